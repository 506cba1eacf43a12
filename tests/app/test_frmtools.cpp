// The tools window: each button runs its own action once and the window
// closes after it, also when no action was given; Close runs none.
#include "app/Frmtools.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "ModalHand.h"
#include "TestSupport.h"
#include "devicelink/Settings.h"

#include <QApplication>
#include <QImage>

#include <string>
#include <vector>

namespace {

// Each row's name is both the label on a failure and the text its action records, so the expected
// list for the Readings row is exactly {"Readings"}. A second run or a neighbour's action would
// make the lists differ.
TEST(TfmTools, EachButtonRunsItsActionThenCloses)
{
    struct Case {
        const char* name;
        // A pointer to member lets one loop click a different button on each fresh window.
        QPushButton* TfmTools::*button;
    } cases[] = {
        {"SampleChannels", &TfmTools::agbSampleChannels}, {"Readings", &TfmTools::ToolsReadingsButton},
        {"Graphics", &TfmTools::ToolsGraphicsButton},     {"StopRecording", &TfmTools::agbStopRecording},
        {"ProgramQUELD", &TfmTools::agbProgramQUELD},     {"Close", &TfmTools::agbClose},
    };
    for (const Case& c : cases) {
        std::vector<std::string> ran;
        bool visibleWhileRunning = false;
        // Declared before the actions because they capture it by reference: it is still null when
        // they are built and is read only when a button is clicked. It turns null by itself once
        // the window is deleted.
        QPointer<TfmTools> w;
        auto action = [&](const char* name) {
            return [&ran, &visibleWhileRunning, &w, name] {
                ran.push_back(name);
                visibleWhileRunning = w && w->isVisible();
            };
        };
        // The actions are matched to the buttons by position, so their order here matters. Close
        // has none.
        w = new TfmTools(nullptr, {action("SampleChannels"), action("Readings"), action("Graphics"),
                                   action("StopRecording"), action("ProgramQUELD")});
        w->show();
        ASSERT_TRUE(w->isVisible());
        (w->*c.button)->click();
        if (std::string(c.name) == "Close") {
            EXPECT_TRUE(ran.empty());
        } else {
            EXPECT_EQ(ran, std::vector<std::string>{c.name}) << c.name;
            EXPECT_TRUE(visibleWhileRunning) << c.name;  // closes only after the action
        }
        // Closing deletes the window (deferred).
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(w.isNull()) << c.name;
    }
}

// Alt and a button's digit run its action, as its click would.
TEST(TfmTools, AltAndTheDigitPressTheButton)
{
    // The digit is the action's place in the list given to the window: Key_4 goes with the fourth,
    // StopRecording.
    struct Case {
        Qt::Key key;
        const char* ran;
    } cases[] = {{Qt::Key_1, "SampleChannels"}, {Qt::Key_4, "StopRecording"}, {Qt::Key_5, "ProgramQUELD"}};
    for (const Case& c : cases) {
        std::vector<std::string> ran;
        // The name is copied into the inner lambda, since the outer call's parameter is gone by
        // the time a key runs the action.
        auto action = [&ran](const char* name) { return [&ran, name] { ran.push_back(name); }; };
        QPointer<TfmTools> w = new TfmTools(nullptr, {action("SampleChannels"), action("Readings"), action("Graphics"),
                                                      action("StopRecording"), action("ProgramQUELD")});
        w->show();
        w->activateWindow();
        // Qt delivers shortcuts only in the active window, so the key must wait for activation.
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.data()));
        QTest::keyClick(w.data(), c.key, Qt::AltModifier);
        // The button shows itself pressed before it clicks.
        EXPECT_TRUE(testsupport::WaitFor([&] { return !ran.empty(); })) << c.ran;
        EXPECT_EQ(ran, std::vector<std::string>{c.ran});
        // The window may already be deleted here, so the pointer is tested before it is used.
        EXPECT_FALSE(w && w->isVisible());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(w.isNull());
    }
}

// The window as the main window opens it, with exec(): red in normal mode,
// the main window's colour in advanced mode; Alt+4 on the focused button
// runs Stop Recording, and the window closes after it.
TEST(TfmTools, OpenedModallyItsColourAndAltDigit)
{
    // These settings are shared by the whole process, so they are kept here and put back at the
    // end. The loop uses EXPECT and not ASSERT, as an early return would skip that.
    const bool advanced = settings::Current().AdvancedMode;
    const int32_t colour = settings::Current().MainFormColor;
    settings::Current().MainFormColor = 0x00FF00;  // green (BGR)
    struct Case { bool advanced; QColor seen; } cases[] = {{false, QColor(Qt::red)}, {true, QColor(0, 255, 0)}};
    for (const Case& c : cases) {
        settings::Current().AdvancedMode = c.advanced;
        std::vector<std::string> ran;
        auto action = [&ran](const char* name) { return [&ran, name] { ran.push_back(name); }; };
        QPointer<TfmTools> w = new TfmTools(nullptr, {action("SampleChannels"), action("Readings"), action("Graphics"),
                                                      action("StopRecording"), action("ProgramQUELD")});
        QColor seen;
        // Set up before exec(), which blocks until the window closes. Returning false leaves the
        // work for a later call, and true ends it.
        testsupport::ModalHand hand([&](QWidget* modal) {
            if (modal != w)
                return false;
            if (QApplication::activeWindow() != modal) {
                modal->activateWindow();
                return false;
            }
            // The colour is taken before the key is sent, because the key closes the window.
            seen = modal->grab().toImage().pixelColor(1, 1);
            QWidget* f = QApplication::focusWidget();
            QTest::keyClick(f ? f : modal, Qt::Key_4, Qt::AltModifier);
            return true;
        });
        w->exec();
        EXPECT_TRUE(hand.Done()) << c.advanced;
        EXPECT_EQ(seen, c.seen) << c.advanced;
        EXPECT_EQ(ran, std::vector<std::string>{"StopRecording"}) << c.advanced;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(w.isNull()) << c.advanced;
    }
    settings::Current().AdvancedMode = advanced;
    settings::Current().MainFormColor = colour;
}

TEST(TfmTools, ButtonWithoutActionOnlyCloses)
{
    // With an empty list every action is unset, so the click must close the window without calling
    // one.
    QPointer<TfmTools> w = new TfmTools(nullptr, {});
    w->show();
    w->agbStopRecording->click();
    EXPECT_FALSE(w && w->isVisible());
    // No event loop runs in this test, so the deferred deletion is delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());
}

}  // namespace
