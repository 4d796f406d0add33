// SPDX-License-Identifier: GPL-3.0-or-later
// Editor: one undo step, one keystroke in the event search and one saved configuration report,
// each beside a repaint of the main window with its editing area (what the user waits for after
// either). Undo and a keystroke should fit in a frame (16 ms) with the repaint; the report of a
// full image (87 events with ten actions each) should take less than a second.
// Runs offscreen; the window is shown and painted for real.
//   bench_editor [repetitions]
#include "benchstats.h"
#include "core/image/configurationreport.h"
#include "core/image/imagecodes.h"
#include "core/report/reportpdf.h"
#include "support/fakedialogs.h"
#include "ui/app/suiteapp.h"
#include "ui/editor/tfsuite.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTreeWidget>

namespace {

double msSince(const QElapsedTimer &clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

TplimSuite1Image fullImage()
{
    TplimSuite1Image image {};
    for (int id = 0; id < HandlerCount; ++id) {
        for (int n = 1; n <= ActionsPerHandler && IsValidInTaskID(quint8(id)); ++n)
            image.action(quint8(id), n) = {quint8(10 + n % 8), 12};
    }
    return image;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, atoi(argv[1])) : 200;

    QTemporaryDir appData, programDir;
    FakeDialogs dialogs;
    SuiteApp app(dialogs, {appData.path(), programDir.path(), {}});
    TfSuite &suite = app.fSuite();
    suite.NewWorkImage(fullImage(), QStringLiteral("voll"));
    suite.setEditorShown(true);
    suite.show();
    QCoreApplication::processEvents();

    auto *tree = suite.findChild<QTreeWidget *>(QStringLiteral("tvFunctions"));
    auto *search = suite.findChild<QLineEdit *>(QStringLiteral("edSearch"));
    auto *undo = suite.findChild<QAction *>(QStringLiteral("miUndo"));
    auto *redo = suite.findChild<QAction *>(QStringLiteral("miRedo"));
    auto *interfaceList = suite.findChild<QComboBox *>(QStringLiteral("cbIF1"));
    emit tree->itemClicked(tree->topLevelItem(0)->child(0), 0);

    std::vector<double> repaint, undoStep, keystroke;
    for (int i = 0; i < repetitions; ++i) {
        QElapsedTimer clock;
        clock.start();
        suite.repaint();
        repaint.push_back(msSince(clock));

        // One change, then its undo and the repaint that shows it
        interfaceList->setCurrentIndex(i % 2 ? 3 : 5);
        emit interfaceList->activated(interfaceList->currentIndex());
        clock.restart();
        undo->trigger();
        suite.repaint();
        undoStep.push_back(msSince(clock));
        redo->trigger();

        // "LED 3" typed, one character per measurement, then cleared
        const QString query = QStringLiteral("LED 3");
        for (int c = 0; c <= query.size(); ++c) {
            clock.restart();
            search->setText(c < query.size() ? query.left(c + 1) : QString());
            suite.repaint();
            keystroke.push_back(msSince(clock));
        }
    }

    std::vector<double> report;
    const ConfigurationReport full(suite.WorkImage, QStringLiteral("voll.plim1"),
                                   QStringLiteral("heute"));
    int pages = 0;
    for (int i = 0; i < std::max(3, repetitions / 20); ++i) {
        QElapsedTimer clock;
        clock.start();
        ReportPdf::render(full, &pages);
        report.push_back(msSince(clock));
    }

    const double paint = median(repaint);
    result("Editor repaint (main window with editing area)", fmt("%.2f ms", paint), "",
           "reference");
    result("Editor undo of one step with repaint", fmt("%.2f ms", median(undoStep)), "<= 16 ms",
           fmt("%.2f ms without the repaint", median(undoStep) - paint));
    result("Editor search keystroke with repaint", fmt("%.2f ms", median(keystroke)), "<= 16 ms",
           fmt("%.2f ms without the repaint", median(keystroke) - paint));
    result("Editor report PDF, 87 events x 10 actions", fmt("%.0f ms", median(report)), "< 1000 ms",
           fmt("%.0f pages", pages));
    return 0;
}
