// The windows' keys and titles as a desktop shows them: the standard
// Close key sent to each real window closes it, F1 answers in each, and
// each title is the window's own, the program's name in it at most once.
#include "app/Child.h"
#include "app/Iniedit.h"
#include "app/ProgramIcon.h"
#include "app/Realgraf.h"
#include "app/Realread.h"
#include "app/Status.h"

#include "ModalSteps.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

struct WindowRow {
    const char* name;
    std::function<QWidget*()> make;
    const char* title;  // its title as it opens
};

const WindowRow kWindows[] = {
    {"data window", [] { return new TVKTChild; }, "QUELD Data"},
    {"text editor", [] { return new TEditForm; }, "Untitled"},
    {"graph window", [] { return new TRealGraphForm; }, "Real-Time Graph"},
    {"status window", [] { return new TStatusForm; }, "QUELD Status"},
    {"live readings", [] { return new TFormRealReading; }, "Real-Time Readings"},
};

void Activate(QWidget& w)
{
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
}

// No manual where the test looks: F1 says so.
class NoManual {
public:
    NoManual() : home_(qgetenv("XDG_DATA_HOME")), dirs_(qgetenv("XDG_DATA_DIRS"))
    {
        qputenv("XDG_DATA_HOME", "/nonexistent/kestrom-test-data");
        qputenv("XDG_DATA_DIRS", "/nonexistent/kestrom-test-data");
    }
    ~NoManual()
    {
        qputenv("XDG_DATA_HOME", home_);
        qputenv("XDG_DATA_DIRS", dirs_);
    }

private:
    QByteArray home_, dirs_;
};

}  // namespace

TEST(WindowKeys, TheCloseKeyClosesEachWindow)
{
    for (const WindowRow& row : kWindows) {
        SCOPED_TRACE(row.name);
        QPointer<QWidget> w = row.make();
        Activate(*w);
        ASSERT_TRUE(w->isVisible());
        QTest::keyClick(w.data(), Qt::Key_W, Qt::ControlModifier);
        EXPECT_TRUE(!w || !w->isVisible()) << "Ctrl+W left the window open";
        delete w.data();
    }
}

TEST(WindowKeys, F1AnswersInEachWindow)
{
    NoManual none;
    for (const WindowRow& row : kWindows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<QWidget> w(row.make());
        Activate(*w);
        QString said;
        testsupport::ModalSteps person({testsupport::AcceptMessage(&said)});
        QTest::keyClick(w.get(), Qt::Key_F1);
        EXPECT_TRUE(said.startsWith("No help is installed.")) << said.toStdString();
        w->close();
    }
}

// Qt adds the application's display name to every window title where one
// is set (the title bar would read "Kestrom - 2017 — Kestrom32"): the
// program sets none, so each title is the window's own.
TEST(WindowTitles, TheProgramSetsNoDisplayNameForQtToAdd)
{
    const QString savedName = QCoreApplication::applicationName();
    app::SetProgramNames();
    EXPECT_EQ(QCoreApplication::applicationName(), "Kestrom32");
    // Without a display name of its own, the display name follows the
    // application's name.
    QCoreApplication::setApplicationName("probe");
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), "probe")
        << "a display name is set: Qt adds it to every title";
    QCoreApplication::setApplicationName(savedName);

    for (const WindowRow& row : kWindows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<QWidget> w(row.make());
        w->show();
        ASSERT_TRUE(w->windowHandle());
        EXPECT_EQ(w->windowHandle()->title(), row.title);
        EXPECT_LE(w->windowTitle().count("Kestrom"), 1);
    }
}
