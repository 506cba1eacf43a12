// The mark a program leaves, when the environment names KESTROM_REPORT_SHOWN,
// each time a window, or the document in it, has been painted: what a person
// then sees. One line on standard output,
//
//     kestrom shown: <what>
//
// flushed at once, and the same words to whoever listens in the process.
// Whoever times the program (the benchmarks) ends its time there, not at a
// guess of when it fell idle. Without the variable nothing is watched and
// nothing printed.
// Header only: each widget library includes it.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

namespace shownreport {

inline const char* Variable() { return "KESTROM_REPORT_SHOWN"; }
inline const char* Prefix() { return "kestrom shown: "; }

inline bool Enabled() { return qEnvironmentVariableIsSet(Variable()); }

// Tells the line and the listeners; owned by the application.
class Reporter : public QObject {
public:
    explicit Reporter(QObject* parent) : QObject(parent) { setObjectName(QStringLiteral("shownreport.reporter")); }
    using Listener = std::function<void(const QString& what)>;
    // A listener until Forget() with the number returned.
    int Listen(Listener l)
    {
        listeners_.push_back({++last_, std::move(l)});
        return last_;
    }
    void Forget(int id)
    {
        for (auto it = listeners_.begin(); it != listeners_.end(); ++it)
            if (it->first == id) {
                listeners_.erase(it);
                return;
            }
    }
    // Whether the line goes to standard output (a listener in the process
    // may want it there no more).
    void SetPrinting(bool on) { printing_ = on; }
    void Tell(const QString& what)
    {
        if (printing_) {
            std::fputs(Prefix(), stdout);
            std::fputs(what.toLocal8Bit().constData(), stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
        }
        // A listener may add or forget one.
        const auto now = listeners_;
        for (const auto& l : now)
            l.second(what);
    }

private:
    std::vector<std::pair<int, Listener>> listeners_;
    int last_ = 0;
    bool printing_ = true;
};

// The application's reporter (made on first use); nullptr without one.
inline Reporter* Of()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return nullptr;
    // (Found by its name: the class has no meta-object of its own.)
    QObject* r = app->findChild<QObject*>(QStringLiteral("shownreport.reporter"), Qt::FindDirectChildrenOnly);
    return r ? static_cast<Reporter*>(r) : new Reporter(app);
}

namespace detail {

// Waits for w's next paint and tells `what` once that paint is through
// (the events of the moment, the paint among them, are done then).
class NextPaint : public QObject {
public:
    NextPaint(QWidget* w, QString what) : QObject(w), w_(w), what_(std::move(what)) { w->installEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o == w_ && e->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            w_->removeEventFilter(this);
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (Reporter* r = Of())
                        r->Tell(what_);
                    deleteLater();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    QPointer<QWidget> w_;
    QString what_;
    bool seen_ = false;
};

}  // namespace detail

// With the variable set: tells `what` once w has next been painted (a
// widget already up to date is asked to paint again, so that the paint
// that is told shows what it holds now).
inline void WhenPainted(QWidget* w, const QString& what)
{
    if (!w || !Enabled())
        return;
    new detail::NextPaint(w, what);
    w->update();
}

}  // namespace shownreport
