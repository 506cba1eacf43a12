// kestrom_qtpeer: the least a Qt Widgets program does to show a main window
// and end, as the peer of the program's own start-up: the application,
// a main window with a menu bar, a few buttons and a status bar, shown,
// painted once, closed at the first idle moment after that paint. It links
// what a Widgets program links. Exit status 0 only when the window painted
// (3 when it did not within 10 s), so the bench knows the work was done.
// With KESTROM_REPORT_SHOWN set it prints the program's own line once the
// paint is through ("kestrom shown: main window"), where the benches end
// the peer's time as they end ours.
#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include <cstdio>

namespace {

// Ends the program at the first idle moment after the window's first paint.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(QMainWindow* w) : w_(w) { w->installEventFilter(this); }
    bool painted = false;
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o == w_ && e->type() == QEvent::Paint && !painted) {
            painted = true;
            if (qEnvironmentVariableIsSet("KESTROM_REPORT_SHOWN"))
                QMetaObject::invokeMethod(
                    w_,
                    [] {
                        std::fputs("kestrom shown: main window\n", stdout);
                        std::fflush(stdout);
                    },
                    Qt::QueuedConnection);
            QTimer::singleShot(0, w_, &QMainWindow::close);
        }
        return false;
    }

private:
    QMainWindow* w_;
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow w;
    for (const char* m : {"&File", "&Edit", "&View", "&Tools", "&Options", "&Help"})
        w.menuBar()->addMenu(QString::fromLatin1(m))->addAction(QStringLiteral("Item"));
    auto* central = new QWidget(&w);
    auto* grid = new QGridLayout(central);
    for (int i = 0; i < 4; ++i)
        grid->addWidget(new QPushButton(QStringLiteral("Button %1").arg(i + 1), central), i / 2, i % 2);
    grid->addWidget(new QLabel(QStringLiteral("Ready"), central), 2, 0, 1, 2);
    w.setCentralWidget(central);
    w.statusBar()->showMessage(QStringLiteral("Ready"));
    FirstPaint paint(&w);
    w.show();
    QTimer::singleShot(10000, &w, [&] {
        if (!paint.painted)
            QApplication::exit(3);
    });
    const int rc = app.exec();
    return paint.painted ? rc : 3;
}
