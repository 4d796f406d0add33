// The demo of the README as a user runs it: two simulated controllers on loopback addresses of
// their own, then the program with discovery on loopback. The window shares the discovery port
// with the simulators (a port it could not open would list nothing) and lists both. Nothing
// leaves loopback.
#include "../cli/simprocess.h"
#include "support/testhost.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestDemo : public QObject
{
    Q_OBJECT
private slots:
    void windowListsTwoSimulators()
    {
        if (!loopbackKeepsSenders())
            QSKIP("this system gives every loopback sender as 127.0.0.1 (Wine)");
        QTemporaryDir dir;
        SimProcess first(
            {"--bind", "127.0.0.2", "--line2", "Halle 1", "--image", dir.filePath("halle1.plim1")});
        SimProcess second(
            {"--bind", "127.0.0.3", "--line2", "Halle 2", "--image", dir.filePath("halle2.plim1")});
        QVERIFY2(first.start(), qPrintable(first.output()));
        QVERIFY2(second.start(), qPrintable(second.output()));

        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("APPDATA", dir.path());
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(PLIMSUITE_PROGRAM),
                      {"--interface", "lo", "--print-discovered"});
        QVERIFY(program.waitForStarted());
        QString found;
        QTRY_VERIFY_WITH_TIMEOUT(
            (found += QString::fromUtf8(program.readAllStandardOutput()), found.count('\n') >= 2),
            30000);
        program.kill();
        program.waitForFinished();
        QStringList lines = found.trimmed().split('\n');
        lines.sort();
        QCOMPARE(
            lines,
            QStringList({"127.0.0.2\tplimControl\tHalle 1", "127.0.0.3\tplimControl\tHalle 2"}));
    }

    // An interface that does not exist ends the program with a German message, as the rest of
    // the program speaks.
    void unknownInterface()
    {
        QProcess window;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        window.setProcessEnvironment(environment);
        window.start(QStringLiteral(PLIMSUITE_PROGRAM),
                     {QStringLiteral("--interface"), QStringLiteral("nope0")});
        QVERIFY(window.waitForFinished(30000));
        QCOMPARE(window.exitCode(), 2);
        // Qt may say something of its own before.
        const QStringList lines
            = QString::fromUtf8(window.readAllStandardError()).trimmed().split(u'\n');
        QCOMPARE(lines.constLast().trimmed(),
                 QStringLiteral("plimsuite: --interface: keine Netzwerkschnittstelle 'nope0'"));
    }
};

QTEST_GUILESS_MAIN(TestDemo)
#include "tst_demo.moc"
