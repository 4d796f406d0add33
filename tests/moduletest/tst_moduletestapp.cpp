// SPDX-License-Identifier: GPL-3.0-or-later
// The module test window inside the program: opened from the main window's menu, fed by
// discovery, logging to the log window, and never touching the work image.

#include "core/moduletest/moduletestrun.h"
#include "support/fakecontroller.h"
#include "support/fakedialogs.h"
#include "support/testfiles.h"
#include "ui/app/suiteapp.h"
#include "ui/editor/tfsuite.h"
#include "ui/moduletest/tftest.h"
#include "ui/transfer/tflog.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

class TestModuleTestApp : public QObject
{
    Q_OBJECT
private slots:
    void testLeavesWorkImageAlone();
};

// Drives one whole module test through the window, keys only. The menu item opens the window, a
// discovery signal fills the IP list, a FakeController serves the application image, and eight UDP
// key events finish the key phase. The test then checks that only the controller was touched: its
// image comes back unchanged, while the work image, its name and the message boxes are left alone.
void TestModuleTestApp::testLeavesWorkImageAlone()
{
    QTemporaryDir appData;
    QTemporaryDir programDir;
    FakeDialogs dialogs;
    SuiteApp app(dialogs,
                 SuiteEnvironment {appData.path(), programDir.path(), DiscoverySettings {}});
    TfSuite &suite = app.fSuite();
    TfTest &test = app.fTest();

    auto *menuItem = suite.findChild<QAction *>(QStringLiteral("miModuleTest"));
    QVERIFY(menuItem);
    menuItem->trigger();
    QVERIFY(dialogs.shownWindows.contains(&test));

    emit suite.controllerFound(QStringLiteral("127.0.0.1"));
    auto *cbIP = test.findChild<QComboBox *>(QStringLiteral("cbIP"));
    QCOMPARE(cbIP->count(), 1);
    QCOMPARE(cbIP->itemText(0), QStringLiteral("127.0.0.1"));

    TplimSuite1Image work = randomImage(3);
    suite.NewWorkImage(work, QStringLiteral("Arbeit"));
    const QByteArray workBytes = suite.WorkImage.toByteArray();

    FakeController controller;
    TplimSuite1Image application = randomImage(11);
    // Copies byte 2 into offset 2 of segment 32 (4098 = 32·128 + 2) and of segment 64 (8194 =
    // 64·128 + 2), so those three segments share that byte.
    application.data()[4098] = application.data()[2];
    application.data()[8194] = application.data()[2];
    controller.image = application;
    QVERIFY(controller.listen());
    // Binds a UDP socket to port 0 only to learn a free loopback port. The socket closes at the
    // end of the block so that the run can bind that port for its test events.
    quint16 eventPort = 0;
    {
        QUdpSocket probe;
        QVERIFY(probe.bind(QHostAddress::LocalHost, 0));
        eventPort = probe.localPort();
    }
    test.setControllerPort(controller.port());
    test.run().setTestEventBinding(QHostAddress::LocalHost, eventPort);
    test.show();

    cbIP->setCurrentIndex(0);
    // With the serial box cleared the run has no serial-port phase, so it goes from the key phase
    // straight to finishing.
    test.findChild<QCheckBox *>(QStringLiteral("cbSerial"))->setChecked(false);
    QTest::mouseClick(test.findChild<QPushButton *>(QStringLiteral("btnConnect")), Qt::LeftButton);
    QTest::mouseClick(test.findChild<QPushButton *>(QStringLiteral("btnStart")), Qt::LeftButton);
    QCOMPARE(test.run().testState().phase(), ModuleTestState::Phase::Keys);
    QUdpSocket sender;
    // Each datagram is 00 00 01 k: kind 1 and key k, the form that TestEvent::keyNumber accepts
    // for keys 1 to 8.
    for (int k = 1; k <= 8; ++k)
        sender.writeDatagram(QByteArray::fromHex("000001") + char(k), QHostAddress::LocalHost,
                             eventPort);
    // Waits through the finishing step, in which the saved application image is written back to
    // the controller, until the run is idle again.
    QTRY_COMPARE(test.run().testState().phase(), ModuleTestState::Phase::Idle);

    QCOMPARE(controller.image, application);
    QCOMPARE(test.run().SavedAppImage(), application);
    QCOMPARE(suite.WorkImage.toByteArray(), workBytes);
    QCOMPARE(suite.imageName(), QStringLiteral("Arbeit"));
    QVERIFY(dialogs.boxes.isEmpty());

    const QStringList logged = app.fLog().lines();
    // 96 + 2·97 = 290 lines. The first is the checksum line for segment 0 read from the
    // controller, and the last is the success line for segment 95 written back.
    QCOMPARE(logged.size(), 96 + 2 * 97);
    QCOMPARE(logged.first(), QStringLiteral("ToSuite: Checksum of Byte #0 is OK"));
    QCOMPARE(logged.last(), QStringLiteral("ToPlim: Successful Byte #95"));

    // A click on the transfer bar shows the log window.
    QVERIFY(!app.fLog().isVisible());
    QTest::mouseClick(test.findChild<QProgressBar *>(QStringLiteral("ProgressBar1")),
                      Qt::LeftButton);
    QTRY_VERIFY(app.fLog().isVisible());
}

QTEST_MAIN(TestModuleTestApp)
#include "tst_moduletestapp.moc"
