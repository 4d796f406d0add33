// SPDX-License-Identifier: GPL-3.0-or-later
// The start-up floor: a Qt Widgets program that shows one empty window of the main window's
// size and ends as soon as it has been painted, as the suite does with PLIMSUITE_QUIT_WHEN_SHOWN.
// With --text it also shows one line of text, which makes Qt load its font database as every
// window with text must (most of the difference to the suite; reported on a line of its own).
//   minimal_window WIDTH HEIGHT [--text]
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <QWidget>

namespace {

class Window final : public QWidget
{
protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        return QWidget::event(event);
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    Window window;
    window.setFixedSize(argc > 2 ? atoi(argv[1]) : 850, argc > 2 ? atoi(argv[2]) : 622);
    if (argc > 3 && QByteArray(argv[3]) == "--text")
        (new QLabel(QStringLiteral("Verfügbare Steuerungen"), &window))->move(8, 8);
    window.show();
    return app.exec();
}
