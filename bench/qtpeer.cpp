// kestrom_qtpeer: the least a Qt Widgets program does to show a main window
// and end, as the peer of the program's own start-up: the application,
// a main window with a menu bar, a few buttons and a status bar, shown,
// closed at the first idle moment. It links what a Widgets program links.
#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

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
    w.show();
    QTimer::singleShot(0, &w, &QMainWindow::close);
    return app.exec();
}
