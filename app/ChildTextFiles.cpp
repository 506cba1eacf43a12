// The data window's text files: the Make Text and Delta Time exports and
// the text import.
#include "app/ChildParts.h"

#include "app/Dialogs.h"
#include "app/Progress.h"
#include "app/ReadingsModel.h"
#include "recording/TextImport.h"
#include "app/TextReport.h"
#include "devicelink/HostServices.h"
#include "recording/DFileVKT.h"
#include "recording/DataFileIO.h"
#include "recording/VKTDate.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QTimeEdit>

#include <memory>
#include <vector>

using child_detail::Local;
using child_detail::Local8;

// Writes the document out as text, and builds a new document from a text file. Both jobs hold the
// document through TakeDocument while they work, because their progress callbacks let events
// through and other actions could otherwise reach it midway. The export borrows the window's name
// and type to work out the target and then puts them back. The import asks its questions first,
// builds the new document apart from the current one and installs it only when it is complete. A
// failed export in batch mode sets BatchExitStatus to 1.
int BatchExitStatus = 0;

ExportOptions TVKTChild::Options() const
{
    ExportOptions o;
    o.bar = viewsettings::PressureInBar();
    const QString dp = QLocale().decimalPoint();
    // The option holds a single char, so a locale whose decimal point is longer or not ASCII falls
    // back to '.'. A comma passes through as it is.
    o.decimalPoint = dp.size() == 1 && dp[0].unicode() < 128 ? char(dp[0].unicode()) : '.';
    return o;
}

bool TVKTChild::ExportFile(QObject*, int type)
{
    if (!DataFile || RefuseWhileBusy())
        return false;
    // SetFileType works on the window's own members, so both are saved here and must be restored
    // on each way out after this point, or the document would take on the name of its export.
    const QString rememberedName = FileName;
    const int rememberedType = FileType;
    QString filter;
    switch (type) {
    case FileTypeASC: filter = "ASCII files (*.ASC)|*.ASC|All files (*.*)|*.*"; break;
    case FileTypeCSV: filter = "CSV files (*.CSV)|*.CSV|All files (*.*)|*.*"; break;
    default:
        // A type other than ASC and CSV is treated as text, so from here on type is one of the
        // three.
        type = FileTypeTXT;
        filter = "Text files (*.TXT)|*.TXT|All files (*.*)|*.*";
        break;
    }
    // Without a stem the proposal would be the bare extension, such as ".TXT".
    if (FileName.isEmpty())
        FileName = "UNTITLED";
    SetFileType(type);
    QString target;
    // A run with an output name needs no dialog. In batch mode without one or a dialog hook,
    // AskFileName returns an empty name and the export ends as if cancelled.
    if (!host::Run().OutputName.isEmpty()) {
        target = host::Run().OutputName;
        if (!host::Run().OutputFolder.isEmpty())
            target = QDir(host::Run().OutputFolder).filePath(QFileInfo(target).fileName());
    } else {
        int index = 1;
        target = AskFileName("Save QUELD Data as...", filter, FileName, true, &index);
    }
    if (target.isEmpty()) {
        FileName = rememberedName;
        FileType = rememberedType;
        return false;
    }
    FileName = target;
    // Applied again to the answer, so a typed "report" becomes "report.TXT". The result is copied
    // to target before the window's own name returns.
    SetFileType(type);
    target = FileName;
    FileName = rememberedName;
    FileType = rememberedType;

    // Asked for again although RefuseWhileBusy passed above, because the file dialog ran events
    // and another job may have started since.
    BusyScope job = TakeDocument("writing " + QFileInfo(target).fileName().toStdString());
    if (!job)
        return false;
    TProgressForm* progress = nullptr;
    if (type == FileTypeTXT) {
        progress = EnsureProgressForm(this);
        progress->ShowMeter("ASCII Output");
    }
    // Stays empty for types other than text, which are written without a meter.
    ExportProgress tick;
    if (progress)
        tick = [](long long done, long long total) {
            // The global pointer is tested on each call because the events processed below may
            // close the form between two calls.
            if (ProgressForm)
                ProgressForm->SetProgress(done, total);
            QCoreApplication::processEvents();
        };
    QString why;
    const bool ok = ExportToFile(type, target, *DataFile, Options(), tick, &why);
    if (ProgressForm)
        ProgressForm->Close();
    job.End();  // what arrived meanwhile is installed now
    if (!ok) {
        LastExportError = why;
        host::prompts().Message(why, "Error", host::Icon::Error);
        if (host::BatchMode())
            BatchExitStatus = 1;
        return false;
    }
    LastExportError.clear();
    return true;
}

void TVKTChild::ImportText(QObject* Sender)
{
    // Cleared before the question, so an earlier answer does not count for this import.
    declinedSave_ = false;
    if (RefuseWhileBusy() || !QuerySave(Sender))
        return;
    // Unless the import (or a download meanwhile) replaces the document,
    // changes the save question was told to drop stay unsaved.
    struct KeepChanges {
        TVKTChild* w;
        // Runs on each return below, so a cancelled dialog, an unreadable file and a failed build
        // all get here without a call of their own.
        ~KeepChanges() { w->KeepDeclinedChanges(); }
    } keep{this};
    int index = 1;
    const QString name = AskFileName("Import Text Data...",
                                     "Text/ASCII files (*.TXT,*.ASC)|*.TXT;*.ASC|All files (*.*)|*.*", {}, false, &index);
    if (name.isEmpty())
        return;
    // A folder or a named pipe is said to be one; a pipe would wait here
    // for a writer for good.
    if (const std::string problem = vktio::PlainFileProblem(Local8(name)); !problem.empty()) {
        host::prompts().Message("Cannot read " + name + ": " + Local(problem) + ".", "ASCII Import",
                                host::Icon::Error);
        return;
    }
    // The text is held once: read straight into the scan's own copy.
    std::string text, why, changed;
    // A false result stops the import with the reason in why. A text in changed is only a warning,
    // and the import goes on with what was read.
    if (!ReadImportText(Local8(name), text, why, &changed)) {
        host::prompts().Message("Cannot read " + name + ": " + Local(why) + ".", "ASCII Import", host::Icon::Error);
        return;
    }
    if (!changed.empty())
        host::prompts().Message(name + ": " + Local(changed) + "; what was read is imported.", "ASCII Import",
                                host::Icon::Warning);
    ImportScan scan;
    std::string error;
    if (!ScanImportText(std::move(text), scan, &error)) {
        host::prompts().Message(name + ": " + Local(error), "ASCII Import", host::Icon::Error);
        return;
    }
    if (!ASCIIForm)
        ASCIIForm = new TASCIIForm(this);
    // Turns null by itself if the form is destroyed while its dialog is running, which a plain
    // pointer would not show.
    QPointer<TASCIIForm> form = ASCIIForm;
    // Zero means that the text gave no start date. One that was found is filled in and locked, so
    // the user is left to supply only what is missing; the start time is handled alike.
    if (scan.startDate != 0) {
        int d = 0, m = 0, y = 0;
        DateToDMY(scan.startDate, d, m, y);
        form->ASCIIValueStartDate->setDate(QDate(y, m, d));
        form->ASCIIValueStartDate->setEnabled(false);
    }
    if (scan.startTime != 0) {
        // The scan counts in hundredths of a second: 360000 gives 3600 seconds, one hour after
        // midnight.
        form->SetStartSeconds(scan.startTime / 100);
        form->ASCIIValueStartTime->setEnabled(false);
    }
    if (!scan.wellName.empty())
        form->ASCIIValueWellname->setText(Local(scan.wellName));
    form->ASCIIValueLocation->setText("ASCII");
    const bool ok = form->exec() == QDialog::Accepted;
    if (!form)
        return;  // its owner went away meanwhile
    ImportAnswers answers;
    answers.company = Local8(form->ASCIIValueCompany->text().left(39));
    answers.location = Local8(form->ASCIIValueLocation->text().left(39));
    answers.wellName = Local8(form->ASCIIValueWellname->text().left(24));
    const QDate date = form->ASCIIValueStartDate->date();
    answers.startDate = DMYToDate(date.day(), date.month(), date.year());
    answers.startSeconds = form->StartSeconds();
    form->deleteLater();
    // The next import creates a new form, so fields locked or filled for this text do not carry
    // over. The answers have been copied out before this, and a cancelled dialog passes here too.
    ASCIIForm = nullptr;
    if (!ok)
        return;  // the data in memory stay as they were

    BusyScope job = TakeDocument("importing " + Local8(QFileInfo(name).fileName()));
    if (!job)
        return;
    TProgressForm* progress = EnsureProgressForm(this);
    progress->ShowMeter("ASCII Conversion");
    std::vector<ImportProblem> problems;
    // Lines that cannot be read are collected in problems and do not stop the build. A null result
    // means that it failed as a whole, with the reason in error.
    std::unique_ptr<DFileVKT> doc = BuildImportedDocument(
        scan, answers, Options().decimalPoint,
        [](long long done, long long total) {
            if (ProgressForm)
                ProgressForm->SetProgress(done, total);
            QCoreApplication::processEvents();
        },
        &problems, &error);
    if (ProgressForm)
        ProgressForm->Close();
    // Tested before the result of the build, so the download wins even if the import failed.
    // Ending the job first installs the download, so the message is true when it appears. The
    // imported document is freed on return.
    if (pendingSet_ && pendingHasDoc_) {
        // A download arrived meanwhile: it wins over the import.
        job.End();
        host::prompts().Message("A download arrived while " + name +
                                    " was imported: the downloaded data are shown, the import was not kept.",
                                "ASCII Import", host::Icon::Warning);
        return;
    }
    if (!doc) {
        host::prompts().Message(name + ": " + Local(error), "ASCII Import", host::Icon::Error);
        return;
    }
    // Drawing stays off until the name and type also belong to the new document, so no
    // half-changed state is painted.
    SetRedraw(false);
    // release gives the document up to the window; the unique_ptr no longer deletes it.
    InstallNow(doc.release(), false);
    job.End();
    // An imported document has no file of its own yet: Save asks for one.
    FileName.clear();
    FileType = FileTypeVN2;
    documentName_.clear();
    documentType_ = FileTypeVN2;
    SetRedraw(true);
    RecalcData();
    // The imported data exist only in memory, so they count as unsaved from the start.
    MarkSaved(false);
    UpdateView();
    ShowData();
    if (!problems.empty()) {
        QString text = QString("%1 line(s) of %2 could not be read and were left out:").arg(problems.size()).arg(name);
        // Lists at most ten lines while the heading gives the full count: with 12 problems, ten
        // are shown and followed by "...".
        for (size_t i = 0; i < problems.size() && i < 10; ++i)
            text += QString("\nline %1: %2").arg(problems[i].line).arg(Local(problems[i].reason));
        if (problems.size() > 10)
            text += "\n...";
        host::prompts().Message(text, "ASCII Import", host::Icon::Warning);
    }
}
