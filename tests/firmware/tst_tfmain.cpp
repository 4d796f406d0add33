// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/fakedialogs.h"
#include "support/fixedlocaladdress.h"
#include "support/testfiles.h"
#include "support/testhelpers.h"
#include "support/widgets.h"
#include "ui/app/suiteapp.h"
#include "ui/firmware/tfmain.h"
#include "ui/firmware/tfmpfsip.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

namespace {

const QByteArray fullFile = "[FWINFO]\r\n"
                            "Version=2.1\r\n"
                            "Date=2014-03-01\r\n"
                            "Product=plimControl\r\n"
                            "HWVersion=B\r\n"
                            "[BOOTLOADER]\r\n"
                            "Enable=1\r\n"
                            "Method=POR\r\n"
                            "IP=192.168.1.10\r\n"
                            "MAC=00:04:A3:00:00:01\r\n"
                            "Version=1.0\r\n"
                            "Filename=boot.bin\r\n"
                            "[APPLICATION]\r\n"
                            "Hostname=plim\r\n"
                            "IP=192.168.1.50\r\n"
                            "Subnet=255.255.255.0\r\n"
                            "DHCP=0\r\n"
                            "[MPFS]\r\n"
                            "Enable=$1\r\n"
                            "Path=web\r\n"
                            "User=admin\r\n"
                            "Pass=geheim\r\n"
                            "Version=3\r\n"
                            "Filename=mpfs.bin\r\n";

// Flattens the tree into one string per node: each top-level item, then its direct children
// indented by two spaces. A collapsed top-level item gets a "(collapsed) " prefix, so an expected
// list without that prefix also asserts that every section is expanded.
QStringList treeTexts(QTreeWidget *tree)
{
    QStringList texts;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *node = tree->topLevelItem(i);
        // Only top-level items are checked for expansion, and only one level of children is
        // listed; deeper nodes would not appear.
        texts << (node->isExpanded() ? QString() : QStringLiteral("(collapsed) ")) + node->text(0);
        for (int c = 0; c < node->childCount(); ++c)
            texts << QStringLiteral("  ") + node->child(c)->text(0);
    }
    return texts;
}

// The three label styles that checkLook tells apart.
enum Look { Good, Bad, Inactive };

// The tool with a firmware folder and a local address of the test's choosing
struct Tool
{
    // Holds the .xif files and images of one test and is removed with the Tool. Images are looked
    // up relative to the loaded file's folder, so they must be written here too.
    QTemporaryDir dir;
    FakeDialogs dialogs;
    // Shared with the window through the environment, so a test can change the address after
    // construction and the next check sees it. It starts in 192.168.1.x, the same range as both
    // device addresses in fullFile.
    std::shared_ptr<FixedLocalAddress> local
        = std::make_shared<FixedLocalAddress>(QStringLiteral("192.168.1.20"));
    // Declared last, so it is destroyed first, before the dialogs and the address source it was
    // built with.
    std::unique_ptr<TfMain> window;

    Tool()
    {
        // Only the local address source is set; every other environment field keeps its default.
        FirmwareEnvironment environment;
        environment.localAddresses = local;
        window = std::make_unique<TfMain>(dialogs, environment);
    }
    QString path(const QString &name) const { return dir.filePath(name); }
    template<typename T = QWidget>
    T *get(const char *name)
    {
        // Finds a descendant of the window by object name, cast to T.
        return widget<T>(window.get(), name);
    }
    QString text(const char *label) { return get<QLabel>(label)->text(); }
    // Loads a file through "Neue Firmware öffnen"
    void load(const QString &name, const QByteArray &content)
    {
        // QVERIFY returns only from this helper on failure, so the calling test goes on and fails
        // at its next check instead.
        QVERIFY(writeBytes(path(name), content));
        // Queues the path as the answer to the next open request; with no answer queued, the fake
        // dialog behaves as cancelled, as cancelKeepsCurrentFile relies on.
        dialogs.openAnswers.enqueue(path(name));
        // The click opens the file dialog synchronously, so the file is loaded and checked when
        // load returns.
        QTest::mouseClick(get<QPushButton>("btnReload"), Qt::LeftButton);
    }
    // The content is arbitrary; the tests only need the image file to exist.
    void addImage(const QString &name) { QVERIFY(writeBytes(path(name), "image")); }
};

void checkLook(QLabel *label, Look look)
{
    // The label's style is read from its WindowText palette colour and its font, so a label styled
    // any other way fails here.
    const QColor colour = label->palette().color(QPalette::WindowText);
    switch (look) {
    case Good:
        // Good is a fixed opaque colour in a plain font; each colour is compared as an exact ARGB
        // value, alpha included.
        QCOMPARE(colour.rgba(), 0xFF008000u);
        QVERIFY(!label->font().bold());
        QVERIFY(!label->font().italic());
        break;
    case Bad:
        // Bad is a different colour, in bold and never italic.
        QCOMPARE(colour.rgba(), 0xFFFF0000u);
        QVERIFY(label->font().bold());
        QVERIFY(!label->font().italic());
        break;
    case Inactive:
        // Inactive is a third colour, in italic and never bold.
        QCOMPARE(colour.rgba(), 0xFF000000u);
        QVERIFY(!label->font().bold());
        QVERIFY(label->font().italic());
        break;
    }
}

} // namespace

// QtTest runs each private slot as its own test. Each slot builds its own Tool, so no loaded file,
// answer or temporary folder carries over from one test to another.
class TestTfMain : public QObject
{
    Q_OBJECT
private slots:
    void windowAndControls();
    void createdInactive();
    void showingAsksForFileUntilLoaded();
    void openDialogRequest();
    void treeOfFullFile();
    void treeOfSparseFile();
    void valuesShownAsText();
    void prerequisites_data();
    void prerequisites();
    void proposalOncePerLoad();
    void secondLoadReplacesEverything();
    void cancelKeepsCurrentFile();
    void imageInSubfolder();
    void localAddressReadAtEachUse();
    void deviceIpDialog();
    void deviceIpDialogAnswers();
    void createdByProgram();
};

void TestTfMain::windowAndControls()
{
    // Checks the window as built, before any file is loaded or the window is shown.
    Tool t;
    TfMain &w = *t.window;
    QCOMPARE(w.windowTitle(), QStringLiteral("korvalis TFTP Firmware Update Tool"));
    QVERIFY_GROWN_FROM(w.size(), QSize(780, 420));
    // Minimum and maximum both equal the current size, so the window cannot be resized.
    QCOMPARE(w.minimumSize(), w.size());
    QCOMPARE(w.maximumSize(), w.size());
    QVERIFY(w.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));

    // Each row gives a widget's object name, its geometry relative to its parent and its expected
    // text. A nullptr text means the text is not checked.
    const struct
    {
        const char *name;
        QRect geometry;
        const char *text;
    } controls[] = {
        {"imgHeader", {0, 0, 780, 60}, nullptr},
        {"lblFWContent", {8, 72, 257, 15}, "Firmware-Inhalt"},
        {"tvSettings", {9, 88, 280, 233}, nullptr},
        {"grpPrepare", {296, 72, 473, 177}, nullptr},
        {"preName", {18, 20, 120, 15}, "Bootloader"},
        {"lblBootloaderEnabled", {32, 40, 435, 15}, nullptr},
        {"lblBootloaderSubnet", {32, 56, 435, 15}, nullptr},
        {"lblBootloaderFilename", {32, 72, 435, 15}, nullptr},
        {"preMPFS", {24, 104, 120, 15}, "MPFS"},
        {"lblMPFSEnabled", {32, 120, 435, 15}, nullptr},
        {"lblMPFSSubnet", {32, 136, 435, 15}, nullptr},
        {"lblMPFSFilename", {32, 152, 435, 15}, nullptr},
        {"btnBootload", {459, 272, 153, 22}, "Bootloader Update starten"},
        {"btnReload", {299, 299, 153, 22}, "Neue Firmware öffnen"},
        {"btnMPFS", {459, 299, 153, 22}, "MPFS Update starten"},
        {"btnAutomatic", {619, 299, 150, 22}, "Automatisches Update"},
        {"lblStep", {9, 336, 536, 15}, "Schritt (0/0)"},
        {"pbStep", {9, 352, 761, 20}, nullptr},
        {"lblProgress", {9, 376, 504, 15}, "Fortschritt (0/0)"},
        {"pbLoadProgress", {9, 392, 761, 20}, nullptr},
    };
    for (const auto &control : controls) {
        // Labels inside grpPrepare have geometry relative to the group box, which is why preName
        // sits at 18,20 and not at window coordinates.
        QWidget *widget = t.get(control.name);
        QVERIFY2(widget, control.name);
        QVERIFY_GROWN_FROM(widget->geometry(), control.geometry);
        if (control.text) {
            // The literals hold umlauts such as "öffnen", so they are decoded as UTF-8 before
            // comparing.
            const QString text = QString::fromUtf8(control.text);
            // Any control with a text that is not a label is taken to be a push button.
            if (auto *label = qobject_cast<QLabel *>(widget))
                QCOMPARE(label->text(), text);
            else
                QCOMPARE(qobject_cast<QPushButton *>(widget)->text(), text);
        }
    }
    QCOMPARE(t.get<QGroupBox>("grpPrepare")->title(),
             QStringLiteral("Systemanpassungen vor dem Update"));
    // Only the first and last labels of the block are checked for being children of the group box.
    for (const char *name : {"lblBootloaderEnabled", "lblMPFSFilename"})
        QCOMPARE(t.get(name)->parentWidget(), t.get("grpPrepare"));
    QVERIFY(t.get<QLabel>("preName")->font().bold());
    QVERIFY(t.get<QLabel>("preMPFS")->font().bold());
    for (const char *name : {"pbStep", "pbLoadProgress"}) {
        QCOMPARE(t.get<QProgressBar>(name)->value(), 0);
        QCOMPARE(t.get<QProgressBar>(name)->orientation(), Qt::Horizontal);
    }
    // Building the window must not fill the tree: it stays empty until a file is loaded.
    QCOMPARE(t.get<QTreeWidget>("tvSettings")->topLevelItemCount(), 0);
    QVERIFY(!w.isVisible());
    // The header is drawn at the window's final width, when the window is first shown
    QVERIFY(t.get<QLabel>("imgHeader")->pixmap().isNull());
    w.show();
    // Showing the window is what creates the header pixmap, at the same width as the window.
    QVERIFY(!t.get<QLabel>("imgHeader")->pixmap().isNull());
    QCOMPARE(t.get<QLabel>("imgHeader")->width(), w.width());
}

void TestTfMain::createdInactive()
{
    // Construction alone runs the prerequisite check with no file, which opens no dialog and no
    // box.
    Tool t;
    QVERIFY(t.dialogs.boxes.isEmpty());
    QVERIFY(t.dialogs.openRequests.isEmpty());
    QCOMPARE(t.text("lblBootloaderEnabled"), QStringLiteral("Bootloader inaktiv"));
    QCOMPARE(t.text("lblBootloaderSubnet"), QStringLiteral("nicht verfügbar"));
    QCOMPARE(t.text("lblBootloaderFilename"), QStringLiteral("nicht verfügbar"));
    QCOMPARE(t.text("lblMPFSEnabled"), QStringLiteral("MPFS-Upload inaktiv"));
    QCOMPARE(t.text("lblMPFSSubnet"), QStringLiteral("nicht verfügbar"));
    QCOMPARE(t.text("lblMPFSFilename"), QStringLiteral("nicht verfügbar"));
    // All six status labels start in the Inactive style.
    for (const char *name : {"lblBootloaderEnabled", "lblBootloaderSubnet", "lblBootloaderFilename",
                             "lblMPFSEnabled", "lblMPFSSubnet", "lblMPFSFilename"})
        checkLook(t.get<QLabel>(name), Inactive);
    QVERIFY(!t.get("btnBootload")->isEnabled());
    QVERIFY(!t.get("btnMPFS")->isEnabled());
    QVERIFY(!t.get("btnAutomatic")->isEnabled());
    // Only the reload button is usable before a file is loaded.
    QVERIFY(t.get("btnReload")->isEnabled());
    QVERIFY(!t.window->xifLoaded);
}

void TestTfMain::showingAsksForFileUntilLoaded()
{
    Tool t;
    auto &requests = t.dialogs.openRequests;
    t.window->show();
    // The request may arrive after show() returns, so QTRY polls the event loop until it does. No
    // answer is queued, so it counts as cancelled.
    QTRY_COMPARE(requests.size(), 1);
    // Cancelled: the window stays empty and asks again at the next showing
    QCOMPARE(t.get<QTreeWidget>("tvSettings")->topLevelItemCount(), 0);
    QVERIFY(!t.window->xifLoaded);
    t.window->hide();
    t.window->show();
    // Hiding and showing again asks again, because no file has been loaded yet.
    QTRY_COMPARE(requests.size(), 2);

    QVERIFY(writeBytes(t.path("a.xif"), fullFile));
    // This time the answer is queued, so the third showing loads the file.
    t.dialogs.openAnswers.enqueue(t.path("a.xif"));
    t.window->hide();
    t.window->show();
    QTRY_COMPARE(requests.size(), 3);
    QVERIFY(t.window->xifLoaded);
    // The loaded file yields one top-level item for each of its four sections.
    QCOMPARE(t.get<QTreeWidget>("tvSettings")->topLevelItemCount(), 4);

    t.window->hide();
    t.window->show();
    QTest::qWait(50); // nothing to wait for: a dialog that is not asked for never comes
    // Once a file is loaded, showing the window again asks for nothing.
    QCOMPARE(requests.size(), 3);
}

void TestTfMain::openDialogRequest()
{
    Tool t;
    QTest::mouseClick(t.get<QPushButton>("btnReload"), Qt::LeftButton);
    // A click asks synchronously, so a plain QCOMPARE is enough here, with no QTRY.
    QCOMPARE(t.dialogs.openRequests.size(), 1);
    Dialogs::FileRequest request = t.dialogs.openRequests[0];
    QCOMPARE(request.filter, QStringLiteral("korvalis Firmware Information File (*.xif)|*.xif"));
    QVERIFY(request.defaultExtension.isEmpty());
    // With no file loaded, the dialog starts without a preselected name.
    QVERIFY(request.fileName.isEmpty());
    // The open dialog accepts only files that already exist.
    QVERIFY(request.existingOnly);

    t.load("first.xif", fullFile);
    QCOMPARE(t.window->xifFileName(), t.path("first.xif"));
    QTest::mouseClick(t.get<QPushButton>("btnReload"), Qt::LeftButton);
    request = t.dialogs.openRequests.last();
    // After a load, the next request starts at the full path of the current file.
    QCOMPARE(request.fileName, t.path("first.xif"));
}

void TestTfMain::treeOfFullFile()
{
    Tool t;
    t.load("release.xif", fullFile);
    // Boolean keys appear as sentences and not as "key: value" pairs, so DHCP=0 gives "DHCP
    // inaktiv". No entry carries the collapsed prefix, so all four sections are expanded.
    const QStringList expected = {
        "Firmware-Information",  "  Version: 2.1",
        "  Datum: 2014-03-01",   "  Produkt: plimControl",
        "  Hardware-Version: B", "Bootloader",
        "  Bootloader aktiv",    "  Aufrufmethodik: POR",
        "  IP: 192.168.1.10",    "  MAC: 00:04:A3:00:00:01",
        "  Version: 1.0",        "  Firmware-Image: boot.bin",
        "Applikation",           "  Hostname: plim",
        "  IP: 192.168.1.50",    "  Subnetmaske: 255.255.255.0",
        "  DHCP inaktiv",        "MPFS-Dateisystem",
        "  MPFS-Update aktiv",   "  Verzeichnis: web",
        "  Benutzer: admin",     "  Passwort: geheim",
        "  Version: 3",          "  MPFS-Image: mpfs.bin",
    };
    QCOMPARE(treeTexts(t.get<QTreeWidget>("tvSettings")), expected);
    // The caption shows only the file name, not its folder.
    QCOMPARE(t.text("lblFWContent"), QStringLiteral("Firmware-Inhalt (release.xif)"));

    // The parsed values are also kept in public fields, which later checks read in place of the
    // tree.
    const TfMain &w = *t.window;
    QVERIFY(w.xifLoaded);
    QCOMPARE(w.xifBootloader.sMAC, QStringLiteral("00:04:A3:00:00:01"));
    QCOMPARE(w.xifBootloader.sIP, QStringLiteral("192.168.1.10"));
    QCOMPARE(w.xifBootloader.sVersion, QStringLiteral("1.0"));
    QCOMPARE(w.xifBootloader.sMethod, QStringLiteral("POR"));
    QCOMPARE(w.xifBootloader.sFilename, QStringLiteral("boot.bin"));
    QVERIFY(w.xifBootloader.Enable);
    QCOMPARE(w.xifApplication.sIP, QStringLiteral("192.168.1.50"));
    QCOMPARE(w.xifApplication.sSubnet, QStringLiteral("255.255.255.0"));
    QCOMPARE(w.xifApplication.sHostname, QStringLiteral("plim"));
    QVERIFY(!w.xifApplication.UseDHCP);
    QCOMPARE(w.xifMPFS.sDir, QStringLiteral("web"));
    QCOMPARE(w.xifMPFS.sUser, QStringLiteral("admin"));
    QCOMPARE(w.xifMPFS.sPass, QStringLiteral("geheim"));
    QCOMPARE(w.xifMPFS.sFilename, QStringLiteral("mpfs.bin"));
    QCOMPARE(w.xifMPFS.sVersion, QStringLiteral("3"));
    QVERIFY(w.xifMPFS.Enable);
}

// Values of the file are its author's text: never rich text, control characters as symbols.
void TestTfMain::valuesShownAsText()
{
    Tool t;
    QByteArray file = fullFile;
    // Injects markup along with ESC and BEL control bytes into one value.
    file.replace("Version=2.1", "Version=<b>2.1</b>\x1b[2J\x07");
    file.replace("Filename=boot.bin", "Filename=<i>boot</i>.bin");
    t.load("release.xif", file);
    QCOMPARE(treeTexts(t.get<QTreeWidget>("tvSettings")).at(1),
             QStringLiteral("  Version: <b>2.1</b>\u241b[2J\u2407"));
    // All status labels and the caption must use plain text, so a value from the file cannot be
    // read as rich text.
    for (const char *name :
         {"lblFWContent", "lblBootloaderEnabled", "lblBootloaderSubnet", "lblBootloaderFilename",
          "lblMPFSEnabled", "lblMPFSSubnet", "lblMPFSFilename"})
        QVERIFY2(t.get<QLabel>(name)->textFormat() == Qt::PlainText, name);
    // boot.bin was never written, so the missing-image message appears, with the markup of the
    // name kept literally.
    QCOMPARE(t.text("lblBootloaderFilename"),
             QStringLiteral("Bootloader-Image <i>boot</i>.bin nicht im Firmware-Verzeichnis "
                            "gefunden!"));
}

void TestTfMain::treeOfSparseFile()
{
    Tool t;
    // Section and key names are lower case and lines end in LF only, yet the file is still parsed.
    // A key missing from the file reads "not available", while an empty value stays empty
    // ("Version: "). dhcp=-1 reads as active, and the MPFS section is missing altogether.
    t.load("sparse.xif", "[bootloader]\nversion=\n[application]\ndhcp=-1\n");
    const QStringList expected = {
        "Firmware-Information",
        "  Version: not available",
        "  Datum: not available",
        "  Produkt: not available",
        "  Hardware-Version: not available",
        "Bootloader",
        "  Bootloader inaktiv",
        "  Aufrufmethodik: not available",
        "  IP: not available",
        "  MAC: not available",
        "  Version: ",
        "  Firmware-Image: not available",
        "Applikation",
        "  Hostname: not available",
        "  IP: not available",
        "  Subnetmaske: not available",
        "  DHCP aktiv",
        "MPFS-Dateisystem",
        "  MPFS-Update inaktiv",
        "  Verzeichnis: not available",
        "  Benutzer: not available",
        "  Passwort: not available",
        "  Version: not available",
        "  MPFS-Image: not available",
    };
    QCOMPARE(treeTexts(t.get<QTreeWidget>("tvSettings")), expected);
    // No warning box appears here, although the bootloader IP is missing, because the bootloader
    // is inactive. proposalOncePerLoad gets a box for a missing IP when the bootloader is enabled.
    QVERIFY(t.dialogs.boxes.isEmpty());
    QCOMPARE(t.text("lblBootloaderEnabled"), QStringLiteral("Bootloader inaktiv"));
}

void TestTfMain::prerequisites_data()
{
    QTest::addColumn<bool>("bootImage");
    QTest::addColumn<bool>("mpfsImage");
    QTest::addColumn<QString>("local");
    // Three cases: both images present in the same network, no images in the same network, and
    // only the boot image in another network.
    QTest::newRow("images present, same net") << true << true << "192.168.1.20";
    QTest::newRow("images missing, same net") << false << false << "192.168.1.20";
    QTest::newRow("boot image only, other net") << true << false << "10.1.1.1";
}

void TestTfMain::prerequisites()
{
    QFETCH(bool, bootImage);
    QFETCH(bool, mpfsImage);
    QFETCH(QString, local);
    Tool t;
    // The address is set before the load, because loading runs the check and shows its result at
    // once.
    t.local->address = local;
    if (bootImage)
        t.addImage("boot.bin");
    if (mpfsImage)
        t.addImage("mpfs.bin");
    t.load("release.xif", fullFile);

    // The "enabled" labels depend only on the file, so they look Good in every row.
    QCOMPARE(t.text("lblBootloaderEnabled"), QStringLiteral("Bootloader aktiv"));
    checkLook(t.get<QLabel>("lblBootloaderEnabled"), Good);
    QCOMPARE(t.text("lblMPFSEnabled"), QStringLiteral("MPFS-Upload aktiv"));
    checkLook(t.get<QLabel>("lblMPFSEnabled"), Good);

    QCOMPARE(t.text("lblBootloaderFilename"),
             bootImage ? QStringLiteral("Bootloader-Image boot.bin verfügbar.")
                       : QStringLiteral("Bootloader-Image boot.bin nicht im "
                                        "Firmware-Verzeichnis gefunden!"));
    checkLook(t.get<QLabel>("lblBootloaderFilename"), bootImage ? Good : Bad);
    // Each update button is enabled exactly when its image file exists next to the .xif.
    QCOMPARE(t.get("btnBootload")->isEnabled(), bootImage);
    QCOMPARE(t.text("lblMPFSFilename"),
             mpfsImage ? QStringLiteral("MPFS-Image mpfs.bin verfügbar.")
                       : QStringLiteral("MPFS-Image mpfs.bin nicht im Firmware-Verzeichnis "
                                        "gefunden!"));
    checkLook(t.get<QLabel>("lblMPFSFilename"), mpfsImage ? Good : Bad);
    QCOMPARE(t.get("btnMPFS")->isEnabled(), mpfsImage);

    const bool sameNet = local.startsWith("192.168.1.");
    const QString ending
        = sameNet ? QStringLiteral(" möglich.") : QStringLiteral(" nicht möglich!");
    QCOMPARE(t.text("lblBootloaderSubnet"),
             "Verbindung mit 192.168.1.10 über Lokale-IP " + local + ending);
    checkLook(t.get<QLabel>("lblBootloaderSubnet"), sameNet ? Good : Bad);
    QCOMPARE(t.text("lblMPFSSubnet"),
             "Verbindung mit 192.168.1.50 über Lokale-IP " + local + ending);
    checkLook(t.get<QLabel>("lblMPFSSubnet"), sameNet ? Good : Bad);
    // Only the bootloader's address gets a proposal
    QCOMPARE(t.dialogs.boxes.size(), sameNet ? 0 : 1);
    // The automatic update stays disabled in every row, even with both images present in the same
    // network.
    QVERIFY(!t.get("btnAutomatic")->isEnabled());
}

void TestTfMain::proposalOncePerLoad()
{
    Tool t;
    t.local->address = QStringLiteral("192.168.1.20");
    QByteArray file = fullFile;
    // Only the bootloader moves to 192.168.2.x; the MPFS address stays in the local range.
    file.replace("IP=192.168.1.10", "IP=192.168.2.10");
    const auto &boxes = t.dialogs.boxes;
    // The warning box is answered with Cancel.
    t.dialogs.answers.enqueue(Dialogs::Cancel);
    t.load("far.xif", file);
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].kind, Dialogs::MsgKind::Warning);
    QCOMPARE(boxes[0].buttons, Dialogs::Ok | Dialogs::Cancel);
    QCOMPARE(boxes[0].text,
             QStringLiteral("Vergewissern Sie sich, dass die Schnittstelle, welche Sie für die "
                            "Kommunikation mit dem Zielgerät im selben IP-Adress-Bereich ist."
                            "\r\n\r\nVorschlag: 192.168.2.11"));
    // Set once the proposal has been shown for this load; it is what keeps a later check from
    // showing it again.
    QVERIFY(t.window->dlgBootloaderProposal);
    // Cancel continued the check
    QCOMPARE(t.text("lblMPFSEnabled"), QStringLiteral("MPFS-Upload aktiv"));

    // A later check of the same load proposes nothing
    t.window->xifCheckPrereqs();
    QCOMPARE(boxes.size(), 1);

    // The same file loaded again proposes again
    t.load("far.xif", file);
    QCOMPARE(boxes.size(), 2);
    QCOMPARE(boxes[1].text, boxes[0].text);

    // An address that is no address: empty proposal
    QByteArray noIp = fullFile;
    // Removing the line leaves the bootloader IP as "not available", which yields a proposal with
    // an empty address and a label that can never match.
    noIp.replace("IP=192.168.1.10\r\n", "");
    t.load("noip.xif", noIp);
    QCOMPARE(boxes.size(), 3);
    QVERIFY(boxes[2].text.endsWith("\r\n\r\nVorschlag: "));
    QCOMPARE(
        t.text("lblBootloaderSubnet"),
        QStringLiteral("Verbindung mit not available über Lokale-IP 192.168.1.20 nicht möglich!"));
}

void TestTfMain::secondLoadReplacesEverything()
{
    Tool t;
    t.addImage("boot.bin");
    t.addImage("mpfs.bin");
    t.load("first.xif", fullFile);
    QVERIFY(t.get("btnBootload")->isEnabled());
    QVERIFY(t.get("btnMPFS")->isEnabled());

    // The boot image name now points to a file that does not exist. The renamed section is not
    // recognised as MPFS, so MPFS reads as absent. The version change shows whether the tree was
    // rebuilt.
    QByteArray second = fullFile;
    second.replace("Filename=boot.bin", "Filename=other.bin");
    second.replace("[MPFS]", "[MPFS-OLD]");
    second.replace("Version=2.1", "Version=2.2");
    t.load("second.xif", second);
    // Still four sections: the old tree is cleared, not appended to.
    QCOMPARE(t.get<QTreeWidget>("tvSettings")->topLevelItemCount(), 4);
    QCOMPARE(t.get<QTreeWidget>("tvSettings")->topLevelItem(0)->child(0)->text(0),
             QStringLiteral("Version: 2.2"));
    QCOMPARE(t.window->xifBootloader.sFilename, QStringLiteral("other.bin"));
    // The MPFS fields fall back to their defaults and keep nothing from the first file.
    QVERIFY(!t.window->xifMPFS.Enable);
    QCOMPARE(t.window->xifMPFS.sUser, QStringLiteral("not available"));
    QVERIFY(!t.get("btnBootload")->isEnabled());
    checkLook(t.get<QLabel>("lblBootloaderFilename"), Bad);
    QVERIFY(!t.get("btnMPFS")->isEnabled());
    QCOMPARE(t.text("lblMPFSEnabled"), QStringLiteral("MPFS-Upload inaktiv"));
    // An inactive block puts its network label in the Inactive style too.
    checkLook(t.get<QLabel>("lblMPFSSubnet"), Inactive);
    QCOMPARE(t.text("lblFWContent"), QStringLiteral("Firmware-Inhalt (second.xif)"));
}

void TestTfMain::cancelKeepsCurrentFile()
{
    Tool t;
    t.addImage("boot.bin");
    t.load("first.xif", fullFile);
    const QStringList before = treeTexts(t.get<QTreeWidget>("tvSettings"));
    // No answer is queued, so the dialog is cancelled and nothing is reloaded.
    QTest::mouseClick(t.get<QPushButton>("btnReload"), Qt::LeftButton); // cancelled
    QCOMPARE(t.window->xifFileName(), t.path("first.xif"));
    QCOMPARE(treeTexts(t.get<QTreeWidget>("tvSettings")), before);
    QCOMPARE(t.text("lblFWContent"), QStringLiteral("Firmware-Inhalt (first.xif)"));
    // The images are still looked up in the first file's folder
    t.window->xifCheckPrereqs();
    QVERIFY(t.get("btnBootload")->isEnabled());
}

void TestTfMain::imageInSubfolder()
{
    Tool t;
    QVERIFY(QDir(t.dir.path()).mkdir("fw"));
    t.addImage("fw/boot.bin");
    QByteArray file = fullFile;
    // The file names the image with a backslash separator.
    file.replace("Filename=boot.bin", "Filename=fw\\boot.bin");
    t.load("sub.xif", file);
    // fw/boot.bin is found, so the lookup treats the backslash as a folder separator, while the
    // label keeps the name as written.
    QCOMPARE(t.text("lblBootloaderFilename"),
             QStringLiteral("Bootloader-Image fw\\boot.bin verfügbar."));
    QVERIFY(t.get("btnBootload")->isEnabled());
}

void TestTfMain::localAddressReadAtEachUse()
{
    Tool t;
    t.load("a.xif", fullFile);
    // Two comparisons and two label texts
    const int reads = t.local->reads;
    // The load read the address 4 times: once for the comparison and once for the label of each of
    // the two blocks. The window does not cache the address.
    QCOMPARE(reads, 4);
    // The new address is read by the next check. It is still in 192.168.1.x, so the result stays
    // "möglich".
    t.local->address = QStringLiteral("192.168.1.77");
    t.window->xifCheckPrereqs();
    QCOMPARE(t.text("lblMPFSSubnet"),
             QStringLiteral("Verbindung mit 192.168.1.50 über Lokale-IP 192.168.1.77 möglich."));
}

void TestTfMain::deviceIpDialog()
{
    // The dialog is built on its own, with no parent and no TfMain.
    TfMPFSip dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("IP Adresse überprüfen"));
#ifdef Q_OS_WIN
    // Qt's offscreen platform on Windows finds no fonts and draws texts as wide boxes: the
    // dialog only grows to fit them, at a fixed size all the same
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        QVERIFY(dialog.minimumWidth() >= 426 && dialog.minimumHeight() >= 151);
        QCOMPARE(dialog.maximumSize(), dialog.minimumSize());
    } else {
        QCOMPARE(dialog.minimumSize(), QSize(426, 151));
        QCOMPARE(dialog.maximumSize(), QSize(426, 151));
    }
#else
    QCOMPARE(dialog.minimumSize(), QSize(426, 151));
    QCOMPARE(dialog.maximumSize(), QSize(426, 151));
#endif
    // The dialog shows no minimize button.
    QVERIFY(!(dialog.windowFlags() & Qt::WindowMinimizeButtonHint));
    // An empty text ("") for eIP means the line edit starts empty.
    const struct
    {
        const char *name;
        QRect geometry;
        const char *text;
    } controls[] = {
        {"Label1",
         {8, 8, 417, 65},
         "Das Gerät ist über die Standard-IP-Adresse im Netzwerk nicht erreichbar. Sofern Sie "
         "einen DHCP Server verwenden, geben Sie bitte hier die Adresse ein, welche dem Gerät "
         "zugewiesen worden ist. Vergewissern Sie sich außerdem, dass sich die Lokale IP "
         "Adresse, sowie die Geräte-IP-Adresse im selben Subnet befinden."},
        {"Label2", {8, 88, 73, 15}, "IP-Adresse"},
        {"eIP", {88, 84, 329, 22}, ""},
        {"btnOK", {248, 120, 80, 22}, "OK"},
        {"btnCancel", {336, 120, 80, 22}, "Abbrechen"},
    };
    for (const auto &control : controls) {
        QWidget *shown = widget<QWidget>(&dialog, control.name);
        QVERIFY_GROWN_FROM(shown->geometry(), control.geometry);
        const QString text = QString::fromUtf8(control.text);
        // Each control is a label, a push button or a line edit, and its text is read through the
        // matching cast.
        if (auto *label = qobject_cast<QLabel *>(shown))
            QCOMPARE(label->text(), text);
        else if (auto *button = qobject_cast<QPushButton *>(shown))
            QCOMPARE(button->text(), text);
        else
            QCOMPARE(qobject_cast<QLineEdit *>(shown)->text(), text);
    }
    // The long hint only fits in its rectangle with word wrap turned on.
    QVERIFY(widget<QLabel>(&dialog, "Label1")->wordWrap());
}

void TestTfMain::deviceIpDialogAnswers()
{
    TfMPFSip dialog;
    auto *ok = widget<QPushButton>(&dialog, "btnOK");
    auto *cancel = widget<QPushButton>(&dialog, "btnCancel");

    dialog.show();
    // continueProcess is false after each show() and turns true only through OK.
    QVERIFY(!dialog.continueProcess);
    QTest::mouseClick(ok, Qt::LeftButton);
    QVERIFY(dialog.continueProcess);
    // Both buttons also close the dialog.
    QVERIFY(!dialog.isVisible());

    // Showing again forgets the last answer
    dialog.show();
    QVERIFY(!dialog.continueProcess);
    QTest::mouseClick(cancel, Qt::LeftButton);
    QVERIFY(!dialog.continueProcess);
    QVERIFY(!dialog.isVisible());

    dialog.show();
    dialog.close(); // the title bar's close button
    QVERIFY(!dialog.continueProcess);
    QVERIFY(!dialog.isVisible());

    // Each showing starts in the address field, whichever button was pressed before; Enter
    // after typing the address presses OK, on the keypad too
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        dialog.show();
        dialog.activateWindow();
        // hasFocus reports true only for a widget in the active window, so the test waits for
        // activation before checking focus.
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        auto *address = widget<QLineEdit>(&dialog, "eIP");
        QVERIFY(address->hasFocus());
        // The field keeps its text across showings, as the check at the end of the loop shows, so
        // it is cleared before typing.
        address->clear();
        QTest::keyClicks(address, QStringLiteral("192.168.0.7"));
        QTest::keyClick(address, key);
        QVERIFY(dialog.continueProcess);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(address->text(), QStringLiteral("192.168.0.7"));
    }

    // Enter on the focused Cancel button cancels; Escape cancels too
    dialog.show();
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    // With focus on Cancel, Return presses the focused button and not the OK button.
    cancel->setFocus();
    QTest::keyClick(cancel, Qt::Key_Return);
    QVERIFY(!dialog.continueProcess);
    QVERIFY(!dialog.isVisible());
    dialog.show();
    // Escape closes the dialog with no answer, leaving continueProcess false.
    QTest::keyClick(widget<QLineEdit>(&dialog, "eIP"), Qt::Key_Escape);
    QVERIFY(!dialog.continueProcess);
    QVERIFY(!dialog.isVisible());
}

void TestTfMain::createdByProgram()
{
    QTemporaryDir appData;
    FakeDialogs dialogs;
    // The same temporary folder serves as both environment paths, and the discovery settings are
    // default.
    SuiteApp app(dialogs, SuiteEnvironment {appData.path(), appData.path(), DiscoverySettings {}});
    // The program creates both windows with fixed object names, and both stay hidden until shown.
    QCOMPARE(app.fMain().objectName(), QStringLiteral("fMain"));
    QCOMPARE(app.fMPFSip().objectName(), QStringLiteral("fMPFSip"));
    QVERIFY(!app.fMain().isVisible());
    QVERIFY(!app.fMPFSip().isVisible());
    // Creation ran the check: both blocks inactive, no file dialog, no box
    QCOMPARE(widget<QLabel>(&app.fMain(), "lblBootloaderEnabled")->text(),
             QStringLiteral("Bootloader inaktiv"));
    // Creation opens no file dialog, unlike showing the window, which does.
    QVERIFY(dialogs.openRequests.isEmpty());
    QVERIFY(dialogs.boxes.isEmpty());
}

QTEST_MAIN(TestTfMain)
#include "tst_tfmain.moc"
