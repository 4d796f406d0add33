// SPDX-License-Identifier: GPL-3.0-or-later
// The tool's text on its way out: German text arrives whole through a pipe (as UTF-8) and on a
// Windows console (as its characters, whatever the console's code page), and a progress bar
// leaves nothing behind on a console, whether that takes escape sequences or not.

#include "cli/terminaloutput.h"
#include "cli/terminaloutput_p.h"
#include "support/testhost.h"

#include <QTest>

#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

using namespace Cli;

namespace {

const QString german
    = QStringLiteral("Taste 1 / drücken -> Relais 2 | an (Größe \u00c4\u00d6\u00dc)");

#ifdef Q_OS_WIN
// The characters of the console's row, without the blanks that fill it.
QString consoleRow(HANDLE console, SHORT row)
{
    CONSOLE_SCREEN_BUFFER_INFO info {};
    if (!GetConsoleScreenBufferInfo(console, &info))
        return QStringLiteral("(no screen buffer)");
    QList<wchar_t> characters(info.dwSize.X);
    DWORD read = 0;
    if (!ReadConsoleOutputCharacterW(console, characters.data(), DWORD(characters.size()),
                                     COORD {0, row}, &read))
        return QStringLiteral("(not readable)");
    return QString::fromWCharArray(characters.constData(), qsizetype(read)).trimmed();
}

SHORT cursorRow(HANDLE console)
{
    CONSOLE_SCREEN_BUFFER_INFO info {};
    GetConsoleScreenBufferInfo(console, &info);
    return info.dwCursorPosition.Y;
}
#endif

} // namespace

class TestTerminalOutput : public QObject
{
    Q_OBJECT

private slots:
    void pipeTakesUtf8()
    {
        int ends[2];
#ifdef Q_OS_WIN
        QCOMPARE(_pipe(ends, 4096, _O_BINARY), 0);
#else
        QCOMPARE(pipe(ends), 0);
#endif
        std::FILE *stream = fdopen(ends[1], "wb");
        QVERIFY(stream);
        QVERIFY(!TerminalStream::isTerminal(stream));
        QVERIFY(!TerminalStream::takesEscapes(stream));
        TerminalStream::writeText(stream, german + u'\n');
        std::fclose(stream);
        QByteArray bytes(4096, '\0');
        const auto size = read(ends[0], bytes.data(), unsigned(bytes.size()));
        close(ends[0]);
        QVERIFY(size > 0);
        bytes.truncate(size);
        QCOMPARE(bytes, german.toUtf8() + '\n');
        QVERIFY(bytes.contains("dr\xc3\xbc"
                               "cken"));
    }

    // On a console of the test's own: standard error is turned to it, as the tool's is when it
    // runs in one.
    void consoleShowsGermanAndLosesTheBar()
    {
#ifndef Q_OS_WIN
        QSKIP("a Windows console; a Unix terminal takes the UTF-8 bytes as they are");
#else
        // The console the test runs in, or one of its own. Its screen is read back, which
        // needs a handle that may read.
        AllocConsole();
        const HANDLE screen
            = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        DWORD mode = 0;
        if (screen == INVALID_HANDLE_VALUE || !GetConsoleMode(screen, &mode))
            QSKIP("no console here (Wine gives one only to a program on a terminal: script(1))");
        const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(screen), _O_WRONLY);
        QVERIFY(descriptor >= 0);
        std::fflush(stderr);
        QCOMPARE(_dup2(descriptor, _fileno(stderr)), 0);
        const auto console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stderr)));
        QVERIFY(TerminalStream::isTerminal(stderr));
        QVERIFY(errorIsTerminal());

        const SHORT row = cursorRow(console);
        err(german + u'\n');
        QCOMPARE(consoleRow(console, row), german);

        // Whatever the console, the bar is gone once cleared, and no escape sequence shows
        const bool escapes = terminalTakesEscapes();
        qInfo("the console %s escape sequences", escapes ? "takes" : "does not take");
        QVERIFY(GetConsoleMode(console, &mode));
        QCOMPARE(bool(mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING), escapes);
        TerminalBar bar;
        bar.draw(QStringLiteral("backup 10.0.0.21"), 15, 48, 96);
        QVERIFY2(consoleRow(console, cursorRow(console)).endsWith(QStringLiteral("] 48/96")),
                 qPrintable(consoleRow(console, cursorRow(console))));
        bar.clear();
        const SHORT barRow = cursorRow(console);
        if (escapes && runsUnderWine()) {
            QEXPECT_FAIL("",
                         "Wine's console hands escape sequences on to the terminal it runs on "
                         "but keeps them in its own screen as characters",
                         Abort);
        }
        QCOMPARE(consoleRow(console, barRow), QString());
        err(QStringLiteral("fertig\n"));
        QCOMPARE(consoleRow(console, barRow), QStringLiteral("fertig"));
#endif
    }
};

QTEST_GUILESS_MAIN(TestTerminalOutput)
#include "tst_terminaloutput.moc"
