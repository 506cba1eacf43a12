#include "service/ServiceOpeners.h"

#include "devicelink/HostServices.h"
#include "service/DumpForm.h"
#include "service/FAForm.h"
#include "service/LogForm.h"

#include <QPointer>

namespace service {

namespace {
QPointer<TLogForm>& logWindow()
{
    static QPointer<TLogForm> w;
    return w;
}
QPointer<TFAForm>& faWindow()
{
    static QPointer<TFAForm> w;
    return w;
}
QPointer<TDumpForm>& vn2Window()
{
    static QPointer<TDumpForm> w;
    return w;
}
TFAForm* faWindowOrNew(QWidget* parent)
{
    if (!faWindow())
        faWindow() = new TFAForm(parent);
    return faWindow();
}
}  // namespace

TLogForm* OpenCommandLog(QWidget* parent)
{
    if (!logWindow())
        logWindow() = new TLogForm(parent);
    logWindow()->show();
    logWindow()->raise();
    return logWindow();
}

TLogForm* NewCommandLogWithUpload(QWidget* parent)
{
    auto* w = new TLogForm(parent);
    w->show();
    w->UploadItemClick();
    return w;
}

TLogForm* CommandLogWindow()
{
    return logWindow();
}

TFAForm* ShowFieldAnomalies(const QStringList& pageLines, QWidget* parent)
{
    TFAForm* w = faWindowOrNew(parent);
    w->LoadPageLines(pageLines);
    if (w->HasAnomalies()) {
        w->show();
        w->raise();
    }
    return w;
}

TFAForm* OpenFieldAnomalyTest(QWidget* parent)
{
    TFAForm* w = faWindowOrNew(parent);
    w->ShowTestPanel(true);
    w->ShowAllItem->setChecked(true);
    w->show();
    w->ApplyShowAll();
    return w;
}

TFAForm* FieldAnomalyWindow()
{
    return faWindow();
}

TDumpForm* OpenDumpViewer(QWidget* parent)
{
    auto* w = new TDumpForm(parent);
    w->show();
    return w;
}

TDumpForm* OpenVN2Dump(const QString& file, QWidget* parent)
{
    const bool made = !vn2Window();
    if (made)
        vn2Window() = new TDumpForm(parent);
    TDumpForm* w = vn2Window();
    const bool wasRaw = w->Document().RawImageMode;
    w->SetRawImageMode(true);
    if (!w->LoadRawImage(file)) {
        if (made)
            delete w;  // never shown, nothing of it is in use
        else
            w->SetRawImageMode(wasRaw);  // it still shows what it showed
        return nullptr;
    }
    w->show();
    w->raise();
    return w;
}

TDumpForm* VN2DumpWindow()
{
    return vn2Window();
}

bool OpenDumpFromCommandLine(const QString& file, bool save, QWidget* parent)
{
    auto* w = new TDumpForm(parent);
    if (!host::BatchMode())
        w->show();
    // The data window is named only once Make Data has made its document
    // (its automatic name): a dump that does not load or makes no data
    // leaves the window's document and its name as they were.
    // A dump the gauge did not finish (told by the load), or whose memories
    // could not be saved, makes no data: nobody checks an unattended run's
    // warnings.
    const bool ok = w->OpenDumpFile(file) && w->Document().Problems().empty() &&
                    w->Document().SplitSaveError().empty() && w->DumpButtonMakeClick(false, save);
    if (host::BatchMode())
        w->close();
    return ok;
}

}  // namespace service
