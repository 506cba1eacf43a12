// The hand that answers the windows a test's action runs with exec(), and
// the guard that keeps any modal window from holding a test for ever.
//
// A modal window that nobody closes stops its test where it stands: exec()
// returns only when the window closes. Everything here judges by events
// (which window is modal, whether the one acted on has closed); the limit
// is a generous safety net, never a timing: when a modal window stays up
// that long without the hand having closed it, the test fails with what
// was on screen, and the window is closed so that the test goes on to its
// end.
#pragma once

#include <QDeadlineTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <initializer_list>
#include <string>

namespace testsupport {

// How long a modal window may stay up unanswered (a safety net).
constexpr int kModalLimitMs = 120000;

// Every visible top-level window, the modal one marked: its class, title
// and the texts it shows (a file dialog also its folder and selection).
std::string DescribeScreen();

// Closes the modal windows, the topmost first (reject, then done, then
// hide for a window that refuses); how many it closed.
int CloseModalWindows();

// Closes every visible top-level window but those in `keep`, then runs the
// events their closing posts.
void CloseWindowsBut(std::initializer_list<const QWidget*> keep);

// Acts on the window that is modal as soon as it shows: `act` runs on
// every tick while one is up (not again while it runs: it may run a
// nested loop, e.g. a send) until it returns true once it has done its
// part. A modal window that stays up for `limitMs` without the act having
// closed it (one the act does not take, or one that refused what the act
// did: an accept() on a file dialog without a file) fails the test with
// the screen, and the hand closes it. Time spent inside the act, and a
// progress window whose bar moves, do not count against the limit.
class ModalHand {
public:
    using Act = std::function<bool(QWidget* modal)>;
    explicit ModalHand(Act act, int limitMs = kModalLimitMs);
    ~ModalHand();
    ModalHand(const ModalHand&) = delete;
    ModalHand& operator=(const ModalHand&) = delete;

    // The act did its part and the window it acted on closed by itself.
    bool Done() const;
    // Whether the hand had to close a window, and what was on screen then.
    bool GaveUp() const { return !failure_.empty(); }
    const std::string& Failure() const { return failure_; }

private:
    void tick();
    void watch();
    void giveUp(QWidget* w);

    Act act_;
    int limitMs_;
    QTimer tick_;
    QTimer watch_;
    QDeadlineTimer deadline_;
    QPointer<QWidget> seen_;      // the modal window the deadline runs for
    std::string screen_;          // its progress bars then
    QPointer<QWidget> acting_;    // the window the act runs on now
    QPointer<QWidget> actedOn_;   // the window the act did its part on
    bool inAct_ = false;
    bool acted_ = false;
    bool closedActedOn_ = false;  // the hand closed it: the act did not
    std::string failure_;
};

// The program-wide guard of the test programs (installed by their main):
// a modal window that stays up for `limitMs` (a progress window: without
// its bar moving) while no hand is alive fails the running test with the
// screen and is closed.
void InstallModalGuard(int limitMs);

}  // namespace testsupport
