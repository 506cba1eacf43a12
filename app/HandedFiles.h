// The files a second start of the program handed over (platform/HandOver.h):
// opened in this program's windows as its own command line opens them
// (data files in the data window, then its sensor graph, memory dumps in
// the dump window), and the window that shows them comes to the front.
//
// Nothing is opened while a job runs: the gauge's (the data module's
// DeviceJob), the data window's document (DocumentBusy: a download, a
// reading, an export), or a window that waits for an answer. The files are
// then taken and deferred, and the second start is told so; they open in
// the order they came once that job has ended (the jobs' own DeferUntilIdle,
// or the waiting window closing).
#pragma once

#include "platform/HandOver.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <deque>
#include <functional>

class HandedFiles : public QObject {
public:
    using DumpOpener = std::function<bool(const QString& file, bool save)>;
    explicit HandedFiles(DumpOpener dumpOpener = {}, QObject* parent = nullptr);

    // The server's handler: refuses what the command line would not open;
    // otherwise takes the files (Taken, or Later naming the job they wait
    // for) and opens them from the event loop, never inside the call. A
    // hand-over with no files brings the window to the front at once.
    platform::HandOverAnswer Take(const platform::HandOver& h);

    bool eventFilter(QObject* o, QEvent* e) override;

private:
    // What keeps files from opening now (the checks in the order they are
    // waited for), with the program's words for it in `text`.
    enum class Hold { Nothing, Job, Document, Window };
    static Hold Holder(QString* text = nullptr);
    void OpenWhenFree();
    void Open(const platform::HandOver& h);
    void Retry();

    DumpOpener dumpOpener_;
    std::deque<platform::HandOver> pending_;
    bool waiting_ = false;  // a job or a window is watched for its end
    bool opening_ = false;
    QPointer<QWidget> watched_;
};
