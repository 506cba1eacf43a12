/*
 * Queues files handed over by a second start and opens them one hand-over at a time from the event
 * loop. Take checks and queues, and a zero timer leads to OpenWhenFree, which either opens the
 * front entry or arranges to be called again through Retry. waiting_ stands for a watch already
 * set and opening_ for an Open in progress; while either is set, no other entry starts. The queue
 * is worked strictly from the front, which keeps the order of arrival.
 */
#include "app/HandedFiles.h"

#include "app/AppCommandLine.h"
#include "app/Child.h"
#include "app/Wkstmain.h"
#include "devicelink/CommandLine.h"
#include "devicelink/Datamod.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>

HandedFiles::HandedFiles(DumpOpener dumpOpener, QObject* parent) : QObject(parent), dumpOpener_(std::move(dumpOpener)) {}

namespace {

// To the front, as the desktop asked (its token lets the window take the
// focus from the program that started the second run).
void BringToFront(QWidget* front, const QByteArray& activationToken)
{
    // Qt's Wayland support reads the token from this variable when a window asks for activation,
    // so it has to be set before activateWindow below.
    if (!activationToken.isEmpty())
        qputenv("XDG_ACTIVATION_TOKEN", activationToken);
    // Done before the test of front, so a minimized main window is restored even when another
    // window, or none, is to be raised.
    if (MainForm && MainForm->isMinimized())
        MainForm->showNormal();
    if (!front)
        return;
    if (front->isMinimized())
        front->showNormal();
    front->raise();
    front->activateWindow();
}

}  // namespace

platform::HandOverAnswer HandedFiles::Take(const platform::HandOver& h)
{
    // A second start with nothing to open: the window it found running
    // comes to the front (the one that waits for an answer, when one does).
    if (h.Empty()) {
        QWidget* modal = QApplication::activeModalWidget();
        BringToFront(modal ? modal : static_cast<QWidget*>(MainForm), h.activationToken);
        return {platform::HandOverAnswer::Taken, QString()};
    }
    // Only what the command line itself opens from a bare name.
    for (const QString& f : h.files)
        if (cmdline::CollectFileArguments({QString(), f}).value(1) != "/OF:" + f)
            return {platform::HandOverAnswer::Refused, f + QStringLiteral(" is not a data file this program opens")};
    // Each name is run through the command line's own parser behind an empty program name, so the
    // result sits at index 1. One name that fails refuses the whole hand-over, as nothing has been
    // queued yet.
    for (const QString& f : h.dumps)
        if (cmdline::CollectFileArguments({QString(), f}).value(1) != "/UD:" + f)
            return {platform::HandOverAnswer::Refused, f + QStringLiteral(" is not a memory dump")};
    pending_.push_back(h);
    QString holder;
    // Asked now only for the answer's wording; OpenWhenFree asks again when the timer fires, since
    // the state may have changed by then.
    Holder(&holder);
    QTimer::singleShot(0, this, [this] { OpenWhenFree(); });
    // The size is 1 when this hand-over is alone in the queue, as it was pushed above. With an
    // older one still queued the answer is Later, even if nothing holds the files.
    if (holder.isEmpty() && !waiting_ && !opening_ && pending_.size() == 1)
        return {platform::HandOverAnswer::Taken, QString()};
    return {platform::HandOverAnswer::Later,
            holder.isEmpty() ? QStringLiteral("the files open after those handed over before them") : holder};
}

HandedFiles::Hold HandedFiles::Holder(QString* text)
{
    QString said;
    Hold hold = Hold::Nothing;
    // The first match wins: a device job hides a busy document, and both hide a modal window. Once
    // the first ends, Retry leads back here and finds the next.
    if (VKTModule && VKTModule->DeviceJob.Busy()) {
        hold = Hold::Job;
        said = QString::fromStdString(VKTModule->DeviceJob.BusyText());
    } else if (VKTChild && VKTChild->Busy()) {
        hold = Hold::Document;
        said = VKTChild->BusyText();
    } else if (QWidget* modal = QApplication::activeModalWidget()) {
        hold = Hold::Window;
        const QString title = modal->windowTitle();
        said = title.isEmpty() ? QStringLiteral("Please wait: a window waits for an answer.")
                               : QStringLiteral("Please wait: the window \"%1\" waits for an answer.").arg(title);
    }
    if (text)
        *text = said;
    return hold;
}

void HandedFiles::Retry()
{
    // Must be cleared before the timer fires, or OpenWhenFree would return at once. Hide and
    // destroyed may both call Retry for one window; the extra pass merely looks at the state
    // again.
    waiting_ = false;
    if (watched_) {
        watched_->removeEventFilter(this);
        watched_ = nullptr;
    }
    QTimer::singleShot(0, this, [this] { OpenWhenFree(); });
}

bool HandedFiles::eventFilter(QObject* o, QEvent* e)
{
    // A dialog may be hidden on closing without being deleted, so waiting for destroyed alone
    // could leave the files queued. The event itself is passed on.
    if (o == watched_ && e->type() == QEvent::Hide)
        Retry();
    return false;
}

void HandedFiles::OpenWhenFree()
{
    // Several timers can be pending at once; those that find a watch set, an opening under way or
    // an empty queue do nothing.
    if (waiting_ || opening_ || pending_.empty())
        return;
    // Waits for the job's end by the job's own deferral: run from the event
    // loop, not from inside the job's last step.
    const QPointer<HandedFiles> self(this);
    // The job keeps this callback and may outlive this object, so it holds a QPointer and does
    // nothing once the object is gone.
    auto later = [self] {
        if (self)
            QTimer::singleShot(0, self, [self] { self->Retry(); });
    };
    switch (Holder()) {
    case Hold::Nothing:
        break;
    case Hold::Job:
        waiting_ = true;
        VKTModule->DeviceJob.DeferUntilIdle(later);
        return;
    case Hold::Document:
        waiting_ = true;
        VKTChild->DocumentBusy.DeferUntilIdle(later);
        // A data window that goes drops what it deferred.
        connect(VKTChild, &QObject::destroyed, this, [this] { Retry(); }, Qt::UniqueConnection);
        return;
    case Hold::Window: {
        QWidget* modal = QApplication::activeModalWidget();
        waiting_ = true;
        watched_ = modal;
        modal->installEventFilter(this);
        connect(modal, &QObject::destroyed, this, [this] { Retry(); });
        return;
    }
    }
    // Copied and removed before opening, because Take may add to the queue if events are processed
    // during Open.
    const platform::HandOver h = pending_.front();
    pending_.pop_front();
    opening_ = true;
    Open(h);
    opening_ = false;
    // The next entry gets its own pass, so that Holder is asked again in case this one started a
    // job or left a window open.
    if (!pending_.empty())
        QTimer::singleShot(0, this, [this] { OpenWhenFree(); });
}

void HandedFiles::Open(const platform::HandOver& h)
{
    AppCommandLineActions actions;
    actions.DumpOpener = dumpOpener_;
    for (const QString& f : h.files)
        actions.OpenFile(f);
    for (const QString& f : h.dumps)
        actions.OpenDump(f);
    // The graph needs both files in this hand-over and a data file actually loaded; a hand-over of
    // dumps alone ends with the main window in front.
    const bool shown = VKTChild && VKTChild->DataFile && !h.files.isEmpty();
    if (h.graph && shown)
        actions.ShowSensorGraph();
    QWidget* front = shown && !h.graph ? static_cast<QWidget*>(VKTChild) : nullptr;
    // After the graph has been shown, the window active by then is brought forward instead of the
    // data window.
    if (!front && h.graph && shown)
        front = QApplication::activeWindow();
    BringToFront(front ? front : static_cast<QWidget*>(MainForm), h.activationToken);
}
