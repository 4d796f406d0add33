// SPDX-License-Identifier: GPL-3.0-or-later
// The build, test and fuzz scripts take a preset, a build folder, configure options and fuzz target
// names from whoever calls them. Run on copies of the scripts beside stand-ins for cmake, ctest and
// unshare (which record what they were asked to do), a hostile value must neither run a
// command nor remove anything outside the build folders, and a refused one stops the script
// before cmake runs. Configure options are only those the scripts know.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Writes text to path and leaves the file readable, writable and executable by the owner only. It
// returns false if the open fails, if write reports fewer bytes than text.size() (a short write or
// -1), or if the permissions cannot be set. An empty text still gives an existing file.
bool writeScript(const QString &path, const QByteArray &text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return false;
    // Closing flushes the bytes to disk before the file is marked executable and later run.
    file.close();
    return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

// Runs one data-driven test: each row of hostileValues_data runs one copied script once, in a
// temporary tree of its own.
class TestScripts : public QObject
{
    Q_OBJECT

private slots:
    void hostileValues_data();
    void hostileValues();
};

// Each row names a script under scripts/, its command-line arguments, one environment variable
// with its value (an empty name sets none), and whether the script must refuse. hostileValues
// replaces every @ in the value with the repository path.
void TestScripts::hostileValues_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("refused");

    // @ stands for the folder of the copied repository.
    QTest::newRow("test.sh, plain build folder") << "test.sh" << QStringList() << "BUILD_DIR"
                                                 << "build-x" << false;
    // If the script handed BUILD_DIR to a shell unquoted or through eval, the touch would create
    // the marker, and hostileValues fails whenever the marker exists.
    QTest::newRow("test.sh, build folder running a command")
        << "test.sh" << QStringList() << "BUILD_DIR"
        << "b;touch @/marker" << true;
    QTest::newRow("test.sh, build folder with a command substitution")
        << "test.sh" << QStringList() << "BUILD_DIR"
        << "b$(touch @/marker)" << true;
    QTest::newRow("test.sh, sanitizer preset") << "test.sh" << QStringList() << "PLIM_PRESET"
                                               << "asan" << false;
    QTest::newRow("test.sh, preset running a command")
        << "test.sh" << QStringList() << "PLIM_PRESET"
        << "asan;touch @/marker" << true;
    // An accepted row only has to exit with status 0; the marker and the victim folder are checked
    // for every row.
    QTest::newRow("build.sh, plain options")
        << "build.sh" << QStringList() << "PLIM_CMAKE_ARGS"
        << "-DPLIM_SANITIZE=ON -DCMAKE_CXX_COMPILER_LAUNCHER=ccache" << false;
    // No evil.cmake is ever written; the recording cmake touches the marker whenever it is given
    // -P or -C, so passing either through is seen.
    QTest::newRow("build.sh, options running a cmake script")
        << "build.sh" << QStringList() << "PLIM_CMAKE_ARGS"
        << "-DX=1 -P @/evil.cmake" << true;
    QTest::newRow("build.sh, options preloading a cmake script")
        << "build.sh" << QStringList() << "PLIM_CMAKE_ARGS"
        << "-C @/evil.cmake" << true;
    QTest::newRow("build.sh, CI's options")
        << "build.sh" << QStringList() << "PLIM_CMAKE_ARGS"
        << "-DPLIM_WERROR=ON -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=gold" << false;
    QTest::newRow("build.sh, build type, typed option, generator, warnings, unset")
        << "build.sh" << QStringList() << "PLIM_CMAKE_ARGS"
        << "-DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING:BOOL=OFF -GNinja -Wno-dev -UPLIM_SANITIZE"
        << false;
    // Cache variables that name a script or a program that cmake or the build runs
    QTest::newRow("build.sh, project include") << "build.sh" << QStringList() << "PLIM_CMAKE_ARGS"
                                               << "-DCMAKE_PROJECT_INCLUDE=@/evil.cmake" << true;
    QTest::newRow("build.sh, project include with a type")
        << "build.sh" << QStringList() << "PLIM_CMAKE_ARGS"
        << "-DPLIM_WERROR=ON -DCMAKE_PROJECT_INCLUDE:FILEPATH=@/evil.cmake" << true;
    QTest::newRow("build.sh, toolchain file") << "build.sh" << QStringList() << "PLIM_CMAKE_ARGS"
                                              << "-DCMAKE_TOOLCHAIN_FILE=@/evil.cmake" << true;
    QTest::newRow("build.sh, compiler launcher of the caller's")
        << "build.sh" << QStringList() << "PLIM_CMAKE_ARGS"
        << "-DCMAKE_CXX_COMPILER_LAUNCHER=@/evil.sh" << true;
    QTest::newRow("build.sh, C compiler launcher of the caller's")
        << "build.sh" << QStringList() << "PLIM_CMAKE_ARGS"
        << "-DCMAKE_C_COMPILER_LAUNCHER=@/evil.sh" << true;
    QTest::newRow("build.sh, compiler") << "build.sh" << QStringList() << "PLIM_CMAKE_ARGS"
                                        << "-DCMAKE_CXX_COMPILER=@/evil.sh" << true;
    QTest::newRow("build.sh, linker plugin")
        << "build.sh" << QStringList() << "PLIM_CMAKE_ARGS"
        << "-DCMAKE_EXE_LINKER_FLAGS=-Wl,--plugin=@/evil.so" << true;
    // A semicolon separates the items of a cmake list, so the value after -DPLIM_WERROR=ON carries
    // a second item.
    QTest::newRow("build.sh, switch with a list after it")
        << "build.sh" << QStringList() << "PLIM_CMAKE_ARGS"
        << "-DPLIM_WERROR=ON;@/evil.cmake" << true;
    // Both fuzz.sh arguments match the tree hostileValues builds (a corpus folder and a source for
    // xiffile), so only the configure options make this row a refusal.
    QTest::newRow("fuzz.sh, project include")
        << "fuzz.sh" << QStringList {"1", "xiffile"} << "PLIM_CMAKE_ARGS"
        << "-DCMAKE_PROJECT_INCLUDE=@/evil.cmake" << true;
    // If the target were used as a path inside the build folder, it would reach repo/victim, which
    // must still be a folder afterwards.
    QTest::newRow("fuzz.sh, target leading out of the build folder")
        << "fuzz.sh" << QStringList {"1", "../../victim"} << QString() << QString() << true;
    // The blank splits the value into two words, the second of which names the victim folder.
    QTest::newRow("fuzz.sh, target with a blank")
        << "fuzz.sh" << QStringList {"1", "xiffile victim"} << QString() << QString() << true;
}

// Builds a repository in a temporary folder, copies the real scripts into it, and puts recording
// cmake, ctest, ip and unshare scripts ahead of PATH. It then runs the row's script with /bin/sh
// and checks for the marker, the victim folder, the exit status and whether cmake was asked to
// configure.
void TestScripts::hostileValues()
{
    QFETCH(QString, script);
    QFETCH(QStringList, arguments);
    QFETCH(QString, variable);
    QFETCH(QString, value);
    QFETCH(bool, refused);

    // QTemporaryDir removes the folder when it goes out of scope, so each row starts from an empty
    // tree.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString repo = dir.filePath(QStringLiteral("repo"));
    const QString bin = dir.filePath(QStringLiteral("bin"));
    const QString marker = repo + QStringLiteral("/marker");
    QVERIFY(QDir().mkpath(repo + QStringLiteral("/scripts")));
    QVERIFY(QDir().mkpath(repo + QStringLiteral("/victim")));
    QVERIFY(QDir().mkpath(repo + QStringLiteral("/tests/fuzz/corpus/xiffile")));
    QVERIFY(QDir().mkpath(bin));
    // An empty source beside the corpus folder for the xiffile target named by the fuzz.sh rows.
    QVERIFY(writeScript(repo + QStringLiteral("/tests/fuzz/fuzz_xiffile.cpp"), ""));

    // PLIM_SOURCE_DIR must expand to a string literal, since it is joined to the following literal
    // at compile time.
    const QString source = QStringLiteral(PLIM_SOURCE_DIR "/scripts/");
    for (const char *name : {"build.sh", "test.sh", "fuzz.sh", "buildoptions.sh"}) {
        const QString from = source + QLatin1String(name);
        if (!QFile::exists(from))
            continue; // older layouts have no shared check
        QVERIFY(QFile::copy(from, repo + QStringLiteral("/scripts/") + QLatin1String(name)));
    }
    // deps.sh is not among the copied names; this version does nothing and exits 0.
    QVERIFY(writeScript(repo + QStringLiteral("/scripts/deps.sh"), "#!/bin/sh\nexit 0\n"));
    // cmake runs the script that -P or -C names; here that leaves the marker. A configure run
    // leaves a note: a refused value must stop the script before cmake sees any option.
    const QString configured = repo + QStringLiteral("/configured");
    // Checks every argument: -P or -C, alone or with the path attached, touches the marker, and
    // --preset touches configured. It always exits 0. For example, "-C @/evil.cmake" arriving as
    // the two words -C and a path leaves the marker.
    QVERIFY(writeScript(bin + QStringLiteral("/cmake"),
                        "#!/bin/sh\nfor a in \"$@\"; do case $a in -P|-C|-P*|-C*) touch \""
                            + marker.toUtf8() + "\";; --preset) touch \"" + configured.toUtf8()
                            + "\";; esac; done\nexit 0\n"));
    QVERIFY(writeScript(bin + QStringLiteral("/ctest"), "#!/bin/sh\nexit 0\n"));
    QVERIFY(writeScript(bin + QStringLiteral("/ip"), "#!/bin/sh\nexit 0\n"));
    // Skips leading words that start with -, stopping at -- or the first other word. It drops a
    // --, then execs what remains, so "unshare -r -n -- prog a" runs "prog a" directly.
    QVERIFY(writeScript(bin + QStringLiteral("/unshare"),
                        "#!/bin/sh\nwhile [ $# -gt 0 ] && [ \"$1\" != -- ]; do\n"
                        "  case $1 in -*) shift;; *) break;; esac\ndone\n"
                        "[ \"${1:-}\" = -- ] && shift\nexec \"$@\"\n"));

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Prepending bin makes these scripts win over any installed cmake, ctest, ip or unshare.
    environment.insert(QStringLiteral("PATH"),
                       bin + QLatin1Char(':') + environment.value(QStringLiteral("PATH")));
    // Removing the three variables keeps the caller's own settings out of every row; only the
    // row's variable is set again.
    environment.remove(QStringLiteral("BUILD_DIR"));
    environment.remove(QStringLiteral("PLIM_CMAKE_ARGS"));
    environment.remove(QStringLiteral("PLIM_PRESET"));
    if (!variable.isEmpty())
        environment.insert(variable, QString(value).replace(u'@', repo));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(repo);
    // The script is given to /bin/sh as an argument, so its permission bits after QFile::copy do
    // not matter.
    process.start(QStringLiteral("/bin/sh"),
                  QStringList {repo + QStringLiteral("/scripts/") + script} + arguments);
    // A run that takes longer than 60 seconds fails the row.
    QVERIFY(process.waitForFinished(60000));
    const QByteArray output = process.readAllStandardOutput() + process.readAllStandardError();

    // No row may leave the marker, whether it is refused or accepted.
    QVERIFY2(!QFile::exists(marker), output.constData());
    QVERIFY2(QFileInfo(repo + QStringLiteral("/victim")).isDir(), output.constData());
    if (refused) {
        // A refused value must give a nonzero exit and no cmake --preset call, as the configured
        // note shows.
        QVERIFY2(process.exitCode() != 0, output.constData());
        QVERIFY2(!QFile::exists(configured), output.constData());
    } else
        QVERIFY2(process.exitCode() == 0, output.constData());
}

QTEST_GUILESS_MAIN(TestScripts)
#include "tst_scripts.moc"
