// The shared progress window: its three layouts and its lifetime.
#include "app/Progress.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

// The cases run in order on one window, so each layout must also undo what the one before it left.
// The message cases call Close first because setting a message does not show the window: shown is
// false there, and a window still open from an earlier case would fail the check.
TEST(Progress, Layouts)
{
    QWidget owner;
    TProgressForm* p = EnsureProgressForm(&owner);
    ASSERT_EQ(p, ProgressForm);
    EXPECT_EQ(p->windowTitle(), "Progress");
    struct Case {
        const char* what;
        std::function<void()> run;
        int height;
        bool title, meter, total, cancel, shown, red;
        const char* caption;
    } cases[] = {
        {"meter", [&] { p->ShowMeter("ASCII Output"); }, 126, false, true, true, false, true, false, "ASCII Output"},
        {"message", [&] { p->Close(); p->SetMessage("Transfer Progress"); }, 184, true, false, false, true, false, false,
         "Transfer Progress"},
        {"title", [&] { p->ShowTitle("Closing Real-Time Graphing..."); }, 126, true, false, false, false, true, true,
         "Closing Real-Time Graphing..."},
        {"message without cancel", [&] { p->Close(); p->SetMessageNoCancel("Closing Kestrom"); }, 103, true, false,
         false, false, false, false, "Closing Kestrom"},
    };
    for (const Case& c : cases) {
        c.run();
        EXPECT_EQ(p->height(), c.height) << c.what;
        EXPECT_EQ(p->windowTitle(), c.caption) << c.what;
        // isHidden reads the label's own flag, where isVisible would be false for every child
        // while the window itself is closed, as in both message cases.
        EXPECT_EQ(!p->ProgressLabelTitle->isHidden(), c.title) << c.what;
        EXPECT_EQ(!p->OvcMeterTotal->isHidden(), c.meter) << c.what;
        EXPECT_EQ(!p->ProgressLabelTotal->isHidden(), c.total) << c.what;
        EXPECT_EQ(!p->ProgressButtonCancel->isHidden(), c.cancel) << c.what;
        EXPECT_EQ(p->isVisible(), c.shown) << c.what;
        EXPECT_EQ(p->ProgressLabelTitle->palette().color(QPalette::WindowText) == QColor(Qt::red), c.red) << c.what;
    }
}

TEST(Progress, TitleTextStaysAndMeterNeverDividesByZero)
{
    QWidget owner;
    TProgressForm* p = EnsureProgressForm(&owner);
    // ShowTitle puts its text in the window caption, while the label keeps what SetTitleText gave
    // it.
    p->SetTitleText("Closing...  Please wait...");
    p->ShowTitle("Closing Real-Time Readings...");
    EXPECT_EQ(p->TitleText(), "Closing...  Please wait...");
    p->SetMessage("Transfer Progress");
    p->show();
    EXPECT_EQ(p->TitleText(), "Closing...  Please wait...");  // the previous text shows

    p->ShowMeter("ASCII Conversion");
    // 50 of 200 gives 25 percent; a total of 0 gives 0 instead of a division; 300 of 200 would be
    // 150 and is held at 100.
    p->SetProgress(50, 200);
    EXPECT_EQ(p->Percent(), 25);
    p->SetProgress(5, 0);
    EXPECT_EQ(p->Percent(), 0);
    p->SetProgress(300, 200);
    EXPECT_EQ(p->Percent(), 100);
}

TEST(Progress, UserCannotCloseItAndItGoesWithItsOwner)
{
    // On the heap, so the test picks the moment the owner dies and can look at ProgressForm
    // afterwards.
    auto* owner = new QWidget;
    TProgressForm* p = EnsureProgressForm(owner);
    p->ShowMeter("ASCII Output");
    // No close button in the title bar, and Escape does nothing.
    EXPECT_FALSE(p->windowFlags() & Qt::WindowCloseButtonHint);
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // sendEvent delivers the key before it returns, so the next check already sees its effect.
    QCoreApplication::sendEvent(p, &esc);
    EXPECT_TRUE(p->isVisible());
    p->Close();
    EXPECT_FALSE(p->isVisible());
    EXPECT_EQ(ProgressForm, p);  // closing keeps it
    delete owner;
    // The global must be cleared with the window, or the next EnsureProgressForm could hand out a
    // dangling pointer.
    EXPECT_EQ(ProgressForm, nullptr);
    QWidget other;
    EXPECT_NE(EnsureProgressForm(&other), nullptr);
}

// The window was made by one window (the main window) and is then used by
// another (the programme window): it shows above the one that uses it, and
// a starter that goes away leaves it working.
TEST(Progress, ShowsAboveTheWindowThatStartedIt)
{
    auto* main = new QWidget;
    main->show();
    TProgressForm* p = EnsureProgressForm(main);
    p->ShowTitle("Status");
    // A widget has a window handle only once its native window exists, hence the check after
    // showing and before the handle is used.
    ASSERT_TRUE(p->windowHandle());
    EXPECT_EQ(p->windowHandle()->transientParent(), main->windowHandle());
    p->Close();
    auto* programme = new QWidget;
    programme->show();
    // A second call returns the same window and changes only its starter; main still owns it, as
    // the two deletes below show.
    EXPECT_EQ(EnsureProgressForm(programme), p);
    p->ShowTitle("Programming QUELD...");
    EXPECT_EQ(p->windowHandle()->transientParent(), programme->windowHandle())
        << "above the programme window, not behind it";
    EXPECT_EQ(p->Starter(), programme);
    delete programme;
    EXPECT_EQ(p->Starter(), nullptr);
    p->Close();
    // With the starter gone, showing must cope with a null Starter.
    p->ShowMeter("Download");
    EXPECT_TRUE(p->isVisible());
    p->Close();
    delete main;
    EXPECT_EQ(ProgressForm, nullptr);
}

}  // namespace
