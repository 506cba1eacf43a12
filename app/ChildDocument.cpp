// The data window's document: opening by the file's extension (a raw
// image decoded), saving in the format of the name, Save As, the question
// before unsaved data are dropped, and the document's lifetime: installing,
// keeping a document aside while a job uses the current one, and the
// device link's access to it.
#include "app/ChildParts.h"

#include "app/Progress.h"
#include "app/ReadingsModel.h"
#include "devicelink/HostServices.h"
#include "platform/FileNames.h"
#include "platform/ui/ShownReport.h"
#include "recording/DFileDAT.h"
#include "recording/DFileVKT.h"
#include "recording/DFileVN2.h"
#include "recording/RawImageOpening.h"
#include "recording/SaveGuard.h"
#include "recording/XModemArray.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QEventLoop>
#include <QTimer>
#include <QFileInfo>
#include <QLabel>
#include <QTableView>

#include <algorithm>
#include <memory>
#include <utility>

using child_detail::Local;
using child_detail::Local8;
using namespace childnames;

namespace {

const char* const kSaveQuestion = "Changes have been made to data in memory -- do you wish to save?";

// The format a name and type are saved in (VN2, DAT or VKT); 0 none.
int WritableType(const QString& name, int fileType)
{
    const QString ext = UpperExtension(name);
    if (ext == ".DAT")
        return FileTypeDAT;
    if (ext == ".VN2" || fileType == FileTypeDLD)
        return FileTypeVN2;
    if (ext == ".VKT")
        return FileTypeVKT;
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// The window's services for the device link (the download road).

DFileVKT* TVKTChild::Host::DataFile()
{
    return w_->pendingSet_ && w_->pendingHasDoc_ ? w_->pending_.get() : w_->DataFile;
}

void TVKTChild::Host::ReplaceData(DFileVKT* doc) { w_->InstallDocument(doc, doc ? doc->Saved != 0 : true); }

QString TVKTChild::Host::FileName() const { return w_->pendingSet_ ? w_->pendingName_ : w_->FileName; }

void TVKTChild::Host::SetFileName(const QString& name)
{
    if (w_->Busy()) {
        w_->BeginPending();
        w_->pendingName_ = name;
        return;
    }
    w_->FileName = name;
    // The window never shows its document under another file's name.
    w_->UpdateCaption();
}

int TVKTChild::Host::FileType() const { return w_->pendingSet_ ? w_->pendingType_ : w_->FileType; }

void TVKTChild::Host::SetFileType(int type)
{
    if (w_->Busy()) {
        w_->BeginPending();
        int t = w_->pendingType_;
        w_->pendingName_ = ApplyFileType(w_->pendingName_, type, &t);
        w_->pendingType_ = t;
        return;
    }
    w_->SetFileType(type);
    w_->UpdateCaption();
}

bool TVKTChild::Host::Saved() const { return w_->pendingSet_ ? w_->pendingSaved_ : w_->Saved; }

void TVKTChild::Host::SetSaved(bool saved)
{
    if (w_->Busy()) {
        w_->BeginPending();
        w_->pendingSaved_ = saved;
        if (w_->pendingHasDoc_ && w_->pending_)
            w_->pending_->Saved = saved ? 1 : 0;
        return;
    }
    w_->MarkSaved(saved);
}

bool TVKTChild::Host::QuerySave()
{
    // Nothing may replace the document while a job uses it.
    if (w_->RefuseWhileBusy())
        return false;
    return w_->QuerySave(nullptr);
}

void TVKTChild::Host::ShowGraph(int kind)
{
    TVKTChild* w = w_;
    w_->DocumentBusy.DeferUntilIdle([w, kind] { w->ShowGraph(kind); });
}

bool TVKTChild::Host::SaveFile()
{
    if (!w_->Busy())
        return w_->SaveFile(nullptr);
    // The document in use is never written meanwhile (a job may be
    // changing it); a document kept aside is.
    if (!w_->pendingSet_ || !w_->pendingHasDoc_ || !w_->pending_) {
        host::prompts().Message(w_->BusyText(), "QUELD Data", host::Icon::Information);
        return false;
    }
    const int type = WritableType(w_->pendingName_, w_->pendingType_);
    QString why;
    if (type == 0 || !w_->WriteDocumentOf(w_->pending_.get(), w_->pendingName_, type, &why)) {
        if (!why.isEmpty())
            host::prompts().Message("The data were not saved: " + why, "Error", host::Icon::Error);
        SetSaved(false);
        return false;
    }
    SetSaved(true);
    return true;
}

QString TVKTChild::Host::MakeAutoFileName()
{
    if (!w_->Busy())
        return w_->MakeAutoFileName();
    w_->BeginPending();
    int type = w_->pendingType_;
    w_->pendingName_ = w_->AutoFileNameFor(DataFile(), &type);
    w_->pendingType_ = type;
    return w_->pendingName_;
}

void TVKTChild::Host::RecalcData()
{
    if (!w_->Busy()) {
        // The bars follow the new start and end at once (a download's save
        // dialog is up over them before the table is shown).
        w_->RecalcData();
        w_->UpdateView();
        return;
    }
    if (w_->pendingSet_ && w_->pendingHasDoc_ && w_->pending_) {
        w_->pending_->UpdateMinMax();
        if (w_->pending_->UsableRecords() > 0)
            w_->pending_->RebaseTimes();
    }
}

void TVKTChild::Host::ShowData()
{
    TVKTChild* w = w_;
    w_->DocumentBusy.DeferUntilIdle([w] { w->ShowData(); });
}

BusyState* TVKTChild::Host::DocumentBusy() { return &w_->DocumentBusy; }

void TVKTChild::Host::HoldForDownload(bool on)
{
    if (!on) {
        // What came meanwhile is installed now (unless another job still
        // uses the document).
        w_->downloadHold_.End();
        return;
    }
    if (!w_->downloadHold_)
        w_->downloadHold_ = BusyScope(w_->DocumentBusy, "the download");
}

void TVKTChild::Host::KeepAsDownload(SavedLater savedLater)
{
    w_->unsavedDownload_ = w_->DataFile != nullptr;
    w_->downloadSavedLater_ = w_->unsavedDownload_ ? std::move(savedLater) : SavedLater();
}

bool TVKTChild::WriteDownloadCopy(const QString& vn2, QString* where, QString* why)
{
    const QFileInfo fi(vn2);
    const QString base = fi.path() + QLatin1Char('/') + fi.completeBaseName();
    QString dld = base + QStringLiteral(".DLD");
    for (int n = 1; platform::NameExists(dld); ++n) {
        if (n > 999) {
            *why = QStringLiteral("no free file name");
            return false;
        }
        dld = base + QStringLiteral("_%1.DLD").arg(n, 3, 10, QLatin1Char('0'));
    }
    *where = dld;
    // A .DLD is written in the VN2 format.
    if (!WriteDocument(dld, FileTypeVN2, why)) {
        if (why->isEmpty())
            *why = QStringLiteral("it could not be written");
        return false;
    }
    QFile::setPermissions(dld, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    return true;
}

void TVKTChild::Host::DropDownload()
{
    if (!w_->downloadHold_ || !w_->pendingSet_)
        return;
    w_->pendingSet_ = false;
    w_->pendingHasDoc_ = false;
    w_->pending_.reset();
    w_->pendingShows_ = true;
}

// Waiting for a raw image that is read and decoded on a thread of its
// own. Events go on meanwhile, as in every wait of the program (the busy
// state holds the document). The progress window comes up once the decode
// has gone on for a moment: one that is over sooner (most are) shows none.
class TVKTChild::DecodeProgress {
public:
    DecodeProgress(TVKTChild* w, RawImageOpening& opening) : w_(w), opening_(opening) {}
    void Wait()
    {
        // What came in before the decode is handled first, as it would be
        // at the start of any run that lets events through.
        QCoreApplication::processEvents();
        if (opening_.Done())
            return;
        QEventLoop loop;
        QEventLoop* waiting = &loop;
        opening_.SetWaker([waiting] {
            // On the opening's thread, while the loop still exists (the
            // waker is taken back before it goes): a queued call.
            QMetaObject::invokeMethod(waiting, &QEventLoop::quit, Qt::QueuedConnection);
        });
        QTimer meter;
        meter.setInterval(50);
        QObject::connect(&meter, &QTimer::timeout, &loop, [this] { Update(); });
        clock_.start();
        meter.start();
        if (!opening_.Done())
            loop.exec();
        opening_.SetWaker({});
        meter.stop();
        if (shown_ && ProgressForm)
            ProgressForm->Close();
        shown_ = false;
    }

private:
    static constexpr qint64 kShowAfterMs = 400;
    void Update()
    {
        if (!opening_.ProgressStarted()) {
            // Between the two runs of a decode that needs them.
            if (shown_ && ProgressForm)
                ProgressForm->Close();
            shown_ = false;
            return;
        }
        if (!shown_ && clock_.elapsed() >= kShowAfterMs)
            Show(opening_.ProgressWithFile());
        if (shown_ && ProgressForm)
            ProgressForm->SetPercent(opening_.ProgressPercent());
    }
    void Show(bool withFile)
    {
        shown_ = true;
        TProgressForm* p = EnsureProgressForm(w_);
        if (withFile) {
            p->ShowMeter("Decoding Readings...");
        } else {
            p->SetTitleText("Allocating Memory, Please Wait");
            p->ShowTitle("Allocating Memory...");
        }
    }

    TVKTChild* w_;
    RawImageOpening& opening_;
    bool shown_ = false;
    QElapsedTimer clock_;
};

// ---------------------------------------------------------------------------
// Busy state and the document kept aside

void TVKTChild::InstallPending()
{
    if (!pendingSet_ || Busy())
        return;
    pendingSet_ = false;
    if (pendingHasDoc_) {
        pendingHasDoc_ = false;
        InstallNow(pending_.release(), pendingSaved_);
    }
    FileName = pendingName_;
    FileType = pendingType_;
    documentName_ = FileName;
    documentType_ = FileType;
    MarkSaved(pendingSaved_);
    const bool show = std::exchange(pendingShows_, true);
    if (DataFile && show)
        ShowData();
}

bool TVKTChild::RefuseWhileBusy()
{
    if (!Busy())
        return false;
    host::prompts().Message(BusyText(), "QUELD Data", host::Icon::Information);
    return true;
}

BusyScope TVKTChild::TakeDocument(const std::string& job)
{
    BusyScope scope = BusyScope::TryEnter(DocumentBusy, job);
    if (!scope)
        host::prompts().Message(BusyText(), "QUELD Data", host::Icon::Information);
    return scope;
}

void TVKTChild::BeginPending()
{
    if (pendingSet_)
        return;
    pendingSet_ = true;
    pendingHasDoc_ = false;
    pending_.reset();
    pendingName_ = FileName;
    pendingType_ = FileType;
    pendingSaved_ = Saved;
    pendingShows_ = !downloadHold_.Held();
    DocumentBusy.DeferUntilIdle([this] { InstallPending(); });
}

void TVKTChild::MarkSaved(bool saved)
{
    Saved = saved;
    if (DataFile)
        DataFile->Saved = saved ? 1 : 0;
    UpdateCaption();
}

void TVKTChild::UpdateCaption()
{
    if (DataFile)
        setWindowTitle("QUELD Data - " +
                       (FileName.isEmpty() ? QString("UNTITLED") : QFileInfo(FileName).fileName().toUpper()) +
                       (Saved ? "" : " (modified)"));
    else
        setWindowTitle("QUELD Data");
}

void TVKTChild::ClearView()
{
    // No document: no file's name and no earlier document's figures.
    setWindowTitle("QUELD Data");
    for (auto& bar : panels_)
        for (QLabel* panel : bar)
            if (panel)
                panel->clear();
    bars_[0]->setVisible(false);
    bars_[1]->setVisible(false);
}

// ---------------------------------------------------------------------------
// Documents

void TVKTChild::InstallDocument(DFileVKT* doc, bool saved)
{
    if (Busy()) {
        // Never replaced while a job uses it: the new document waits and
        // is installed when that job ends.
        BeginPending();
        pending_.reset(doc);
        pendingHasDoc_ = true;
        pendingSaved_ = saved;
        return;
    }
    InstallNow(doc, saved);
}

void TVKTChild::InstallNow(DFileVKT* doc, bool saved)
{
    ++installs_;
    declinedSave_ = false;  // the changes were dropped: another document came
    unsavedDownload_ = false;
    downloadSavedLater_ = nullptr;
    headUnknown_ = false;
    valuesUnknown_ = 0;
    model_->SetUnknown(false, 0);
    delete UndoFile;
    UndoFile = nullptr;
    DFileVKT* old = DataFile;
    DataFile = doc;
    model_->SetDocument(doc);
    delete old;
    MarkSaved(saved);
    if (doc)
        UpdateView();
    else
        ClearView();
    // Another document is shown from its first record, wherever the one
    // before it was scrolled to.
    SetTopRow(2);
}

DFileVKT* TVKTChild::ReadDocument(const QString& name, bool* handled)
{
    const QString ext = UpperExtension(name);
    const std::string file = Local8(name);
    *handled = true;
    auto doc = std::make_unique<DFileVKT>();
    if (ext == ".DAT") {
        if (!DFileDAT::ReadInto(*doc, file))
            return nullptr;
        FileType = FileTypeDAT;
    } else if (ext == ".VN2" || ext == ".DLD") {
        if (!DFileVN2::ReadInto(*doc, file))
            return nullptr;
        FileType = FileTypeVN2;
    } else if (ext == ".VKT") {
        if (!doc->ReadFile(file))
            return nullptr;
        FileType = FileTypeVKT;
    } else if (ext == ".FR" || ext == ".FX") {
        // An Intel HEX raw download, or the image of an XMODEM download.
        DFileVKT* raw = DecodeRawImage(name);
        if (raw)
            FileType = FileTypeFR;
        return raw;
    } else {
        *handled = false;
        return nullptr;
    }
    return doc.release();
}

void TVKTChild::SetEarlyOpening(std::unique_ptr<RawImageOpening> opening) { earlyOpening_ = std::move(opening); }

void TVKTChild::DropEarlyOpening() { earlyOpening_.reset(); }

std::string TVKTChild::OpeningName(const QString& name) { return Local8(QFileInfo(name).absoluteFilePath()); }

DFileVKT* TVKTChild::DecodeRawImage(const QString& name)
{
    BusyScope job(DocumentBusy, "decoding " + Local8(QFileInfo(name).fileName()));
    // A raw image may already be on its way: the command line's, started
    // while the program was built. It is taken for that file as long as
    // the file is as it was then; any other open starts now.
    const std::string file = OpeningName(name);
    std::unique_ptr<RawImageOpening> opening = std::move(earlyOpening_);
    if (opening && opening->FileName() != file)
        opening.reset();
    if (opening) {
        DecodeProgress(this, *opening).Wait();
        if (!opening->FileUnchanged())
            opening.reset();
    }
    if (!opening) {
        opening = std::make_unique<RawImageOpening>(file);
        DecodeProgress(this, *opening).Wait();
    }
    // A raw image with damaged lines still holds the readings of its good
    // ones: it loads leniently, and what was skipped is said.
    const RawImageOpen opened = opening->Result();
    if (opened.Result == RawImageOpen::LoadFailed) {
        host::prompts().Message("Cannot read the raw image " + name + ": " + Local(opened.Error), "Error",
                                host::Icon::Error);
        return nullptr;
    }
    if (opened.Result != RawImageOpen::Opened) {
        if (opened.OutOfMemory)
            host::prompts().Message("Not enough memory for the readings of " + name + ".", "Error", host::Icon::Error);
        else
            host::prompts().Message("Cannot decode the raw image " + name + ": " + Local(opened.Error), "Error",
                                    host::Icon::Error);
        return nullptr;
    }
    if (!opened.Changed.empty())
        host::prompts().Message(name + ": " + Local(opened.Changed) + ".", "Warning", host::Icon::Warning);
    if (!opened.Short.empty())
        host::prompts().Message(QStringLiteral("%1 is short (%2): it holds %3 reading(s), those of the bytes it has; "
                                               "the readings after them are missing.")
                                    .arg(name, Local(opened.Short))
                                    .arg(opening->Document() ? opening->Document()->RecordCount : 0),
                                "Warning", host::Icon::Warning);
    if (opened.SkippedLines > 0)
        host::prompts().Message(QStringLiteral("%1 damaged line(s) of %2 were skipped; the readings they held are missing.")
                                    .arg(opened.SkippedLines)
                                    .arg(name),
                                "Warning", host::Icon::Warning);
    std::unique_ptr<DFileVKT> doc = opening->TakeDocument();
    // The raw bytes hold the readings alone: the recording's names,
    // channels, interval and download voltage come from the status its
    // download read, kept beside it (the readings were decoded with it), or
    // are unknown, as are the values that needed its calibration.
    openedHeadUnknown_ = !opening->FromNote();
    if (openedHeadUnknown_)
        openedValuesUnknown_ = opened.RangeColumns | opened.FactorColumns;
    else
        openedValuesUnknown_ = opening->NoteRead().RevLevel < 0 ? opened.RangeColumns : 0;
    return doc.release();
}

bool TVKTChild::LoadFile()
{
    if (RefuseWhileBusy())
        return false;
    // The name is taken now: a decode lets events through, and whatever
    // renames the window meanwhile never names this document.
    const QString name = FileName;
    const int oldType = FileType;
    BusyScope job(DocumentBusy, "reading " + Local8(QFileInfo(name).fileName()));
    bool handled = false;
    openedHeadUnknown_ = false;
    openedValuesUnknown_ = 0;
    DFileVKT* doc = ReadDocument(name, &handled);
    const int readType = FileType;
    if (!doc) {
        if (!handled)
            host::prompts().Message("Files of the kind " + (UpperExtension(name).isEmpty()
                                                                ? QString("without an extension")
                                                                : UpperExtension(name)) +
                                        " cannot be opened as data. The data in memory are unchanged.",
                                    "Error", host::Icon::Error);
        // The current document stays, under its own name.
        FileName = documentName_;
        FileType = DataFile ? documentType_ : oldType;
        return false;
    }
    InstallNow(doc, true);
    headUnknown_ = std::exchange(openedHeadUnknown_, false);
    valuesUnknown_ = std::exchange(openedValuesUnknown_, 0);
    model_->SetUnknown(headUnknown_, valuesUnknown_);
    if (pendingSet_ && !pendingHasDoc_)
        pendingSet_ = false;  // a rename without a document: not this one's name
    FileName = name;
    FileType = readType;
    documentName_ = name;
    documentType_ = readType;
    MarkSaved(true);
    UpdateView();
    ShowData();
    // Told (when asked for) once the table shows the new document.
    shownreport::WhenPainted(VKTChildTable->viewport(), "document " + name);
    return true;
}

void TVKTChild::FileOpen(QObject* Sender)
{
    declinedSave_ = false;
    if (RefuseWhileBusy() || !QuerySave(Sender))
        return;
    int index = 1;
    const QString name = AskFileName("Open QUELD File...", ChildFileFilter, {}, false, &index);
    if (name.isEmpty()) {
        KeepDeclinedChanges();
        return;
    }
    FileName = name;
    if (!LoadFile())
        KeepDeclinedChanges();
}

bool TVKTChild::OpenNamedFile(QObject* Sender, const QString& name)
{
    declinedSave_ = false;
    if (RefuseWhileBusy() || !QuerySave(Sender))
        return false;
    FileName = name;
    if (LoadFile())
        return true;
    KeepDeclinedChanges();
    return false;
}

void TVKTChild::KeepDeclinedChanges()
{
    // The changes were not to be saved because another file was to take
    // their place; it did not, and they are still unsaved.
    if (std::exchange(declinedSave_, false) && DataFile)
        MarkSaved(false);
}


bool TVKTChild::WriteDocument(const QString& name, int type, QString* why)
{
    return WriteDocumentOf(DataFile, name, type, why);
}

bool TVKTChild::WriteDocumentOf(const DFileVKT* doc, const QString& name, int type, QString* why)
{
    if (!doc)
        return false;
    const std::string file = Local8(name);
    switch (type) {
    case FileTypeDAT: return DFileDAT::WriteFrom(*doc, file);
    case FileTypeVN2: return DFileVN2::WriteFrom(*doc, file);
    case FileTypeVKT: return const_cast<DFileVKT*>(doc)->WriteFile(file);
    default:
        if (why)
            *why = "no data format for this name";
        return false;
    }
}

bool TVKTChild::SaveFile(QObject* Sender)
{
    if (!DataFile)
        return true;
    if (RefuseWhileBusy())
        return false;
    const QString ext = UpperExtension(FileName);
    if (ext == ".DLD" && Sender)
        return SaveAs(Sender);
    const int type = FileName.isEmpty() ? 0 : WritableType(FileName, FileType);
    if (type == 0) {
        // Nowhere to write (an untitled import, a .TXT, .FR or .DLD name):
        // ask for a name instead of silently writing nothing.
        if (!host::BatchMode())
            return SaveAs(Sender ? Sender : this);
        host::prompts().Message("The data cannot be saved under the name \"" + FileName +
                                    "\": choose a .VN2, .DAT or .VKT name with Save As.",
                                "Error", host::Icon::Error);
        return false;
    }
    QString why;
    if (!WriteDocument(FileName, type, &why)) {
        // The writers have said why; the data stay marked unsaved.
        MarkSaved(false);
        if (!why.isEmpty())
            host::prompts().Message("The data were not saved: " + why, "Error", host::Icon::Error);
        return false;
    }
    documentName_ = FileName;
    documentType_ = FileType;
    MarkSaved(true);
    // The file now holds this document: the undo copy, saved or not
    // before, is no longer what is on disk.
    if (UndoFile)
        UndoFile->Saved = 0;
    // A download saved later: its read-only .DLD beside the .VN2, as the
    // download's own save writes it.
    if (unsavedDownload_ && type == FileTypeVN2) {
        QString where, dldWhy;
        if (WriteDownloadCopy(FileName, &where, &dldWhy)) {
            unsavedDownload_ = false;
            if (const auto told = std::exchange(downloadSavedLater_, nullptr))
                told(FileName, where);
        } else {
            host::prompts().Message("The data were saved to " + FileName + ", but the download's read-only copy " +
                                        (where.isEmpty() ? QString() : where + " ") + "was not written: " + dldWhy +
                                        ".",
                                    "Error", host::Icon::Error);
        }
    }
    return true;
}

bool TVKTChild::SaveAs(QObject* Sender)
{
    if (!DataFile || RefuseWhileBusy())
        return false;
    const QString remembered = FileName;
    const int rememberedType = FileType;
    // A save that fails leaves the document as it was: saved when it was.
    const bool wasSaved = Saved;
    const int p = remembered.lastIndexOf('.');
    QString proposed = p > std::max(remembered.lastIndexOf('/'), remembered.lastIndexOf('\\')) ? remembered.left(p)
                                                                                                : remembered;
    int index = 1;
    for (;;) {
        const QString name = AskFileName("Save QUELD Data as...", ChildSaveFilter, proposed, true, &index, true);
        if (name.isEmpty()) {
            FileName = remembered;
            FileType = rememberedType;
            return false;
        }
        proposed = name;
        if (UpperExtension(name) == ".DLD") {
            // Download files are written only by the download road.
            host::prompts().Message("Download files (.DLD) are not written from here: choose another file type.",
                                    "Save As", host::Icon::Information);
            continue;
        }
        FileName = name;
        SetFileType(SaveFilterCode(index));
        proposed = FileName;
        if (FileType == FileTypeDLD) {
            host::prompts().Message("Download files (.DLD) are not written from here: choose another file type.",
                                    "Save As", host::Icon::Information);
            continue;
        }
        if (WritableType(FileName, FileType) == 0) {
            host::prompts().Message("Choose a name ending in .VN2, .DAT or .VKT.", "Save As", host::Icon::Information);
            continue;
        }
        if (!ConfirmSaveTarget(Local8(FileName)))
            continue;
        if (!SaveFile(Sender)) {
            FileName = remembered;
            FileType = rememberedType;
            MarkSaved(wasSaved);
            return false;
        }
        UpdateView();
        return true;
    }
}

bool TVKTChild::QuerySave(QObject* Sender)
{
    if (Saved || !DataFile)
        return true;
    const host::Answer a =
        host::prompts().Ask(kSaveQuestion, "Close", host::Buttons::YesNoCancel, host::Answer::Yes);
    if (a == host::Answer::Yes)
        return SaveFile(Sender);
    if (a == host::Answer::No) {
        MarkSaved(true);
        declinedSave_ = true;
        return true;
    }
    return false;
}
