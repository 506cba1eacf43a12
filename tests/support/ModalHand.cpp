/*
 * Finds the active modal window from timers and has it answered or closed, so that an exec() in a
 * test returns. A hand runs two timers: the quick one offers the window to the act until the act
 * reports success, the slow one restarts a deadline at each sign of progress and gives up when it
 * runs out. Giving up describes the screen, fails the test and closes the modal windows. The guard
 * does the same while the count of living hands is zero. The timers fire only while an event loop
 * turns, as it does inside exec().
 */
#include "ModalHand.h"

#include <algorithm>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>

#include <cstdio>
#include <memory>

#include <gtest/gtest.h>

namespace testsupport {

namespace {

// The hands alive now: while one is, it watches the modal windows itself.
int& liveHands()
{
    // A plain int without a lock: hands are made and destroyed on the thread that runs the guard's
    // timer.
    static int n = 0;
    return n;
}

QString shortened(const QString& t)
{
    // Line breaks are escaped before the cut, so each text keeps to one line of the report and the
    // limit counts the escaped form: 199 letters and a line break make 201 characters and are cut.
    QString s = t;
    s.replace(u'\n', QStringLiteral("\\n"));
    return s.size() > 200 ? s.left(200) + QStringLiteral("...") : s;
}

// What moves in a window that is at work: its progress bars.
std::string progressOf(QWidget* w)
{
    std::string s;
    // A bar at 3 of 10 gives "3/10 ". A window without bars gives an empty string, so only a
    // change of window can restart its deadline.
    for (QProgressBar* p : w->findChildren<QProgressBar*>())
        if (p->isVisibleTo(w))
            s += std::to_string(p->value()) + '/' + std::to_string(p->maximum()) + ' ';
    return s;
}

}  // namespace

void CloseWindowsBut(std::initializer_list<const QWidget*> keep)
{
    // close() only asks: a window that ignores its close event stays open and is not tried again.
    for (QWidget* t : QApplication::topLevelWidgets())
        if (t->isVisible() && std::find(keep.begin(), keep.end(), t) == keep.end())
            t->close();
    QApplication::processEvents();
}

std::string DescribeScreen()
{
    QWidget* modal = QApplication::activeModalWidget();
    QString out;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || qobject_cast<QMenu*>(w) || w->windowType() == Qt::ToolTip)
            continue;
        out += w == modal ? QStringLiteral("[modal] ") : QStringLiteral("[window] ");
        out += QString::fromLatin1(w->metaObject()->className()) + QStringLiteral(" \"") + w->windowTitle() +
               QStringLiteral("\"\n");
        if (auto* d = qobject_cast<QFileDialog*>(w))
            out += QStringLiteral("    folder \"%1\", selected \"%2\"\n")
                       .arg(d->directory().absolutePath(), d->selectedFiles().join(QStringLiteral("\", \"")));
        // Its own texts (not those of a dialog it is the parent of).
        auto add = [&](const char* kind, const QString& text, bool evenEmpty = false) {
            // Empty labels and buttons say nothing, but an empty field is listed, since it may be
            // why a dialog refuses to close.
            if (!text.isEmpty() || evenEmpty)
                out += QStringLiteral("    %1 \"%2\"\n").arg(QLatin1String(kind), shortened(text));
        };
        for (QWidget* c : w->findChildren<QWidget*>()) {
            if (c->window() != w || !c->isVisibleTo(w))
                continue;
            if (auto* l = qobject_cast<QLabel*>(c))
                add("label", l->text());
            else if (auto* b = qobject_cast<QAbstractButton*>(c))
                add(b->isEnabled() ? "button" : "button (disabled)", b->text());
            else if (auto* e = qobject_cast<QLineEdit*>(c))
                add("field", e->text(), true);
            else if (auto* g = qobject_cast<QGroupBox*>(c))
                add("group", g->title());
        }
        for (QProgressBar* p : w->findChildren<QProgressBar*>())
            if (p->isVisibleTo(w))
                out += QStringLiteral("    progress %1 of %2..%3\n").arg(p->value()).arg(p->minimum()).arg(p->maximum());
    }
    if (out.isEmpty())
        out = QStringLiteral("(no window shown)\n");
    return out.toStdString();
}

int CloseModalWindows()
{
    int closed = 0;
    // Bounded: a window that will not go (it reopens itself) ends the loop.
    for (int round = 0; round < 16; ++round) {
        // Asked anew each round: once the topmost window is gone, this gives the one beneath it.
        QWidget* m = QApplication::activeModalWidget();
        if (!m)
            break;
        // Rejecting or closing may delete the window, so the guard is tested before the pointer is
        // used again.
        QPointer<QWidget> guard(m);
        if (auto* d = qobject_cast<QDialog*>(m)) {
            d->reject();
            // reject() is virtual and a dialog may override it to stay open; done() is the next
            // attempt.
            if (guard && d->isVisible())
                d->done(QDialog::Rejected);
        } else {
            m->close();
        }
        if (guard && guard->isVisible())
            guard->hide();  // ends its exec() whatever it thinks of it
        // Counts rounds, not distinct windows: one that keeps coming back is counted each time, up
        // to 16.
        ++closed;
    }
    return closed;
}

ModalHand::ModalHand(Act act, int limitMs) : act_(std::move(act)), limitMs_(limitMs), deadline_(limitMs)
{
    ++liveHands();
    QObject::connect(&tick_, &QTimer::timeout, [this] { tick(); });
    QObject::connect(&watch_, &QTimer::timeout, [this] { watch(); });
    tick_.start(20);
    watch_.start(250);
}

ModalHand::~ModalHand()
{
    // Nothing is reported here: a hand whose act never ran ends silently, so a test that needs the
    // act has to check Done().
    tick_.stop();
    watch_.stop();
    --liveHands();
}

bool ModalHand::Done() const
{
    // A window that was deleted leaves the pointer null, which counts as closed.
    return acted_ && !closedActedOn_ && (!actedOn_ || !actedOn_->isVisible());
}

void ModalHand::tick()
{
    // One hand does its part once. Windows that come after that are not offered to the act, but
    // watch() still times them.
    if (inAct_ || acted_)
        return;
    QWidget* w = QApplication::activeModalWidget();
    if (!w)
        return;
    inAct_ = true;
    acting_ = w;
    const bool done = act_(w);
    inAct_ = false;
    acting_ = nullptr;
    if (done) {
        acted_ = true;
        actedOn_ = w;
        // The window should close now; it has the limit to do so.
        seen_ = w;
        deadline_.setRemainingTime(limitMs_);
    }
}

void ModalHand::watch()
{
    QWidget* w = QApplication::activeModalWidget();
    if (!w) {
        // Forgetting the window gives the next one a full limit, even if it is the same window
        // shown again.
        seen_ = nullptr;
        return;
    }
    // Holds only while the act's own window is the modal one. A window opened over it goes on to
    // the deadline below, or a nested loop in the act could wait for ever.
    if (inAct_ && w == acting_) {
        // The act is at work on it (a send, a nested loop): that counts
        // as progress, not as a window left standing.
        seen_ = w;
        deadline_.setRemainingTime(limitMs_);
        return;
    }
    // A progress window that moves is at work, not left standing.
    std::string screen = progressOf(w);
    // A bar going from "3/10 " to "4/10 " restarts the limit just as a new window does.
    if (w != seen_.data() || screen != screen_) {
        seen_ = w;
        screen_ = std::move(screen);
        deadline_.setRemainingTime(limitMs_);
        return;
    }
    if (deadline_.hasExpired())
        giveUp(w);
}

void ModalHand::giveUp(QWidget* w)
{
    // Still the window the act reported as done: it was given a fresh limit to close and did not.
    const bool refused = acted_ && w == actedOn_.data();
    std::string what = refused ? "the modal window stayed open after the hand had done its part (it refused it)"
                       : inAct_ ? "a modal window opened over the one the hand works on and nobody answered it"
                                : "a modal window stayed open that the hand does not answer";
    // The screen is described before anything is closed, or the report would miss the window at
    // fault. The division drops fractions: 1500 ms reads as 1 s.
    what += " for " + std::to_string(limitMs_ / 1000) + " s; on screen:\n" + DescribeScreen();
    if (!failure_.empty())
        failure_ += "\n";
    failure_ += what;
    // A non-fatal failure: the code runs on and closes the windows, which lets the test reach its
    // end.
    ADD_FAILURE() << what;
    // Keeps Done() false although the window is about to disappear.
    if (refused)
        closedActedOn_ = true;
    // Closes the whole stack of modal windows, including one the act may still be working on
    // further up the call stack.
    CloseModalWindows();
    seen_ = nullptr;
}

void InstallModalGuard(int limitMs)
{
    // Owned by the application object, which must exist before this call and ends the timer with
    // itself.
    auto* timer = new QTimer(qApp);
    struct State {
        QPointer<QWidget> seen;
        std::string screen;
        QDeadlineTimer deadline;
    };
    // Shared with the lambda, which keeps the state alive after this function returns.
    auto state = std::make_shared<State>();
    QObject::connect(timer, &QTimer::timeout, [state, limitMs] {
        QWidget* w = QApplication::activeModalWidget();
        std::string screen = w && liveHands() == 0 ? progressOf(w) : std::string();
        // A living hand restarts the deadline on each turn, so a window left behind when the hand
        // goes still gets the full limit from the guard.
        if (!w || liveHands() > 0 || w != state->seen.data() || screen != state->screen) {
            state->seen = w;
            state->screen = std::move(screen);
            state->deadline.setRemainingTime(limitMs);
            return;
        }
        if (!state->deadline.hasExpired())
            return;
        const std::string what = "a modal window stayed open for " + std::to_string(limitMs / 1000) +
                                 " s with nobody to answer it; on screen:\n" + DescribeScreen();
        // Outside a running test there is none to fail, so the report goes to stderr.
        if (::testing::UnitTest::GetInstance()->current_test_info())
            ADD_FAILURE() << what;
        else
            std::fprintf(stderr, "%s\n", what.c_str());
        CloseModalWindows();
        state->seen = nullptr;
    });
    timer->start(500);
}

}  // namespace testsupport
