// The main window's other menu items: About, the options, the Advanced menu's
// tools, editing, viewing and printing, and the windows other libraries open.

#include "app/Wkstmain.h"
#include "app/WkstmainParts.h"

#include "app/About.h"
#include "app/BhpDump.h"
#include "app/Child.h"
#include "app/Dialogs.h"
#include "app/Frmtools.h"
#include "app/Iniedit.h"
#include "app/VarMaps.h"
#include "app/Progress.h"
#include "app/Sample.h"
#include "app/Status.h"
#include "app/StatusReport.h"
#include "app/Utility.h"
#include "app/Voltage.h"
#include "devicelink/CommandLine.h"
#include "devicelink/Datamod.h"
#include "devicelink/DownloadAction.h"
#include "devicelink/PortAccess.h"  // the device watcher, the port log switches
#include "devicelink/PortChoice.h"
#include "devicelink/Settings.h"
#include "devicelink/Vktcomport.h"
#include "devicelink/ui/Driver.h"
#include "devicelink/ui/Fullcomm.h"
#include "platform/IniFile.h"  // the window's own section
#include "recording/DFileVKT.h"
#include "recording/VKTDate.h"

#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QColorDialog>
#include <QDate>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>

// Answers the main window's menu items, mostly by opening a tool window or passing the work to the
// data module, the data window or a function in Openers. The form windows are created on first use
// and kept in members, so a later click meets the same window. Tools that need the variable maps
// go through CheckVarIniFiles first. The dispatch log and the trace are switched on the module's
// port, and their text is written to file when the item is unchecked, or by Shutdown if they are
// still on. AskOpenFile is the file question used here by the BHP dump.
void TMainForm::AboutClick()
{
    if (!AboutBox)
        AboutBox = new TAboutBox(this);
    AboutBox->exec();
}

void TMainForm::OptionsAdvancedItemClick()
{
    if (!FullCommForm)
        FullCommForm = new TFullCommForm(this);
    FullCommForm->exec();
    // exec returns once the dialog is closed, so the port menu is rebuilt after changes made
    // there. During a device job the menu is left as it is.
    if (!(VKTModule && VKTModule->DeviceJob.Busy()))
        BuildPortMenu(false);
}

void TMainForm::OptionsDriverItemClick()
{
    if (!DriverForm)
        DriverForm = new TDriverForm(this);
    // Shown without blocking, unlike the exec dialogs; raise brings a window that is already open
    // to the front.
    DriverForm->show();
    DriverForm->raise();
}

void TMainForm::OptionsDefaultItemClick()
{
    if (host::prompts().Ask("Are you sure you want to reset the default values for Kestrom?", QString(),
                            host::Buttons::YesNo, host::Answer::No) == host::Answer::Yes &&
        VKTModule) {
        // The restored defaults are saved at once in all groups, so they don't depend on the save
        // made at shutdown.
        VKTModule->RestoreDefaults();
        VKTModule->SaveSettings(settings::GroupAll);
    }
}

// Returns true only when no map is missing. Otherwise the user has already been told, so callers
// just stop without a message of their own.
bool TMainForm::CheckVarIniFiles()
{
    const QStringList missing = varmaps::Missing(varmaps::MapNames());
    if (missing.isEmpty())
        return true;
    host::prompts().Message(varmaps::MissingText(varmaps::MapNames()), QString());
    return false;
}

void TMainForm::AdvancedVN2DumpItemClick()
{
    // The maps are checked before the opener, so missing maps are reported even when no opener is
    // set.
    if (CheckVarIniFiles() && Openers.VN2Dump)
        Openers.VN2Dump();
}

void TMainForm::AdvancedUDDumpItemClick()
{
    if (CheckVarIniFiles() && Openers.UDDump)
        Openers.UDDump();
}

void TMainForm::AdvancedXFUploadItemClick()
{
    if (CheckVarIniFiles() && Openers.XFUpload)
        Openers.XFUpload();
}

void TMainForm::AdvancedFlashItemClick()
{
    if (!Openers.Flash)
        return;
    // A COM type other than 2 only brings up a question: OK goes on with the connection as it is,
    // and any other answer quits. Without a module there is no type to check and the opener runs
    // directly.
    if (VKTModule && VKTModule->VKTComPort1->GetCurCOMType() != 2 &&
        host::prompts().Ask("OS programming requires USB Virtual COM port connection.  Change COM type connection, "
                            "or press 'OK' to continue, 'Cancel' to quit.",
                            "COM Type Error", host::Buttons::OkCancel, host::Answer::Cancel) != host::Answer::Ok)
        return;
    Openers.Flash();
}

void TMainForm::AdvancedEditIniItemClick()
{
    // VAR800.INI must be found before the editor opens, although the file loaded by default is
    // VAR400.INI.
    if (varmaps::Find(QStringLiteral("VAR800.INI")).isEmpty()) {
        host::prompts().Message(varmaps::MissingText({QStringLiteral("VAR800.INI")}), QString());
        return;
    }
    if (!EditForm)
        EditForm = new TEditForm(this);
    // The editor opens "VAR400.INI" (where the maps are found) until another
    // file is opened in it; then that file.
    QString path = EditForm->OpenedFileName();
    if (path.isEmpty()) {
        path = varmaps::Find(QStringLiteral("VAR400.INI"));
        // With no VAR400.INI found, the path still names a definite place, so LoadFile has a file
        // name to work with or to report on.
        if (path.isEmpty())
            path = QDir(varmaps::FolderToTell()).filePath(QStringLiteral("VAR400.INI"));
    }
    // Edits not saved are never loaded over without asking.
    const bool keep = EditForm->Modified() &&
                      host::prompts().Ask(QStringLiteral("The text in the editor (%1) has changes that were not saved.  "
                                                         "Load %2 and lose them?")
                                              .arg(EditForm->CurrentFileName().isEmpty()
                                                       ? QStringLiteral("Untitled")
                                                       : QDir::toNativeSeparators(EditForm->CurrentFileName()),
                                                   QDir::toNativeSeparators(path)),
                                          QStringLiteral("Edit INI File"), host::Buttons::OkCancel,
                                          host::Answer::Cancel) != host::Answer::Ok;
    QString err;
    // When the user keeps the edits, loading is skipped but the editor is still shown below with
    // its text untouched.
    if (!keep && !EditForm->LoadFile(path, &err))
        host::prompts().Message(err, "Error", host::Icon::Error);
    EditForm->show();
    EditForm->raise();
}

void TMainForm::AdvancedDispatchItemClick()
{
    if (settings::Current().UseDirectUSB || !VKTModule)
        return;
    auto& port = VKTModule->VKTComPort1->Port();
    QString& logName = DispatchLogName;
    // The check mark has already changed when this runs, so it shows the new state. Unchecked with
    // the log on means stop; every other combination starts a log.
    if (AdvancedDispatchItem->isChecked() == false && port.LogEnabled()) {
        // Unchecked by this click: write the log out and stop.
        if (!logName.isEmpty())
            port.WriteLog(logName, true);
        // Done after WriteLog, so the entries are written while the log is still on.
        port.SetLogEnabled(false);
        return;
    }
    StartDispatchLog();
}

// Needs VKTModule, which the caller has checked. It picks a log name and turns logging on; the
// text reaches the file later, when logging is stopped or at shutdown.
void TMainForm::StartDispatchLog()
{
    // The temporary file serves only to get an unused base name: Qt replaces the six X's, the file
    // is removed, and ADRa1B2c3, for example, becomes ADRa1B2c3.LOG in the same folder.
    QTemporaryFile tmp(QDir(VKTModule->GetDocumentsFolder()).filePath("ADRXXXXXX"));
    QString name;
    if (tmp.open()) {
        name = tmp.fileName();
        tmp.close();
        tmp.remove();
        name = QFileInfo(name).path() + u'/' + QFileInfo(name).completeBaseName() + QStringLiteral(".LOG");
    }
    if (!name.isEmpty())
        DispatchLogName = name.left(255);
    else
        host::prompts().Message("Could not create logging file!!!", QString());
    // Sets the mark here too, since a start can come from a click that cleared it.
    AdvancedDispatchItem->setChecked(true);
    VKTModule->VKTComPort1->Port().SetLogEnabled(true);
}

void TMainForm::AdvancedTraceItemClick()
{
    if (settings::Current().UseDirectUSB || !VKTModule)
        return;
    auto& port = VKTModule->VKTComPort1->Port();
    const QString trace = QDir(VKTModule->GetSettingsFolder()).filePath("APROVKT.TRC");
    if (!AdvancedTraceItem->isChecked() && port.TraceEnabled()) {
        port.WriteTrace(trace, true);
        port.SetTraceEnabled(false);
        return;
    }
    const QString backup = QDir(VKTModule->GetSettingsFolder()).filePath("APROVKT.BAK");
    // One earlier trace is kept. The old backup has to go first because QFile::rename does not
    // overwrite an existing file; with no trace to rename, the call just fails and the start goes
    // on.
    QFile::remove(backup);
    QFile::rename(trace, backup);
    AdvancedTraceItem->setChecked(true);
    // Cleared before enabling, so the new trace holds nothing from the previous run.
    port.ClearTrace();
    port.SetTraceEnabled(true);
}

void TMainForm::AdvancedDLDOnlyItemClick()
{
    host::Run().DLDOnly = AdvancedDLDOnlyItem->isChecked();
    const QDate today = QDate::currentDate();
    // The day is stored with the switch: today's date when it is on, 0 when it is off.
    VKTModule->DLDOnlyDay = host::Run().DLDOnly ? DMYToDate(today.day(), today.month(), today.year()) : 0;
}

void TMainForm::AdvancedBHPDumpItemClick()
{
    // Disabled until the dump ends, so the item can't be started again while the file dialog is
    // open.
    AdvancedBHPDumpItem->setEnabled(false);
    const QString path = AskOpenFile(QStringLiteral("Open"),
                                     QStringLiteral("UA, UD, and Hex Files (*.UA *.UD *.HEX);;Text Files (*.TXT *.ASC);;"
                                                    "VN2 Files (*.VN2);;All Files (*);;BHP Files (*.BHP)"),
                                     5);
    // An empty path means the question was cancelled or could not be asked; the item is still
    // enabled again below.
    if (!path.isEmpty()) {
        QString error;
        if (!bhp::DumpFile(path, nullptr, &error))
            host::prompts().Message(error, "Error", host::Icon::Error);
    }
    AdvancedBHPDumpItem->setEnabled(true);
}

void TMainForm::AdvancedOffsetIntervalItemClick()
{
    if (!VKTChild || !VKTChild->DataFile) {
        host::prompts().Message("No data loaded.  Load a data file to continue.", "Data Error", host::Icon::Error);
        return;
    }
    if (!UtilityForm)
        UtilityForm = new TUtilityForm(this, VKTChild);
    // A null item opens the form without an edit action; EditItemClick shows the same form with
    // the action clicked.
    UtilityForm->ShowForItem(nullptr);
    UpdateMenus();
}

void TMainForm::EditItemClick(QAction* item)
{
    // Quiet here, where the offset and interval item reports that no data is loaded.
    if (!VKTChild || !VKTChild->DataFile)
        return;
    if (!UtilityForm)
        UtilityForm = new TUtilityForm(this, VKTChild);
    UtilityForm->ShowForItem(item);
    UpdateMenus();
}

void TMainForm::ViewDataItemClick()
{
    if (TVKTChild* c = DataChild())
        c->ShowData();
}

void TMainForm::FilePrintItemClick()
{
    // The data window's own print: the same choice of records, then the
    // printer (or, without one, a PDF file).
    if (TVKTChild* c = DataChild())
        c->ChildPrintItemClick();
}

// Returns an empty string when no file is chosen. OpenFileName, if set, answers in place of the
// dialog, even in batch mode; otherwise batch mode returns empty without opening a window.
QString TMainForm::AskOpenFile(const QString& caption, const QString& filter, int filterIndex)
{
    if (OpenFileName)
        return OpenFileName(caption, filter, filterIndex);
    if (host::BatchMode())
        return {};
    const QStringList filters = filter.split(QStringLiteral(";;"));
    // filterIndex counts from 1: the BHP dump passes 5, which picks filters[4], "BHP Files
    // (*.BHP)". An index out of range leaves the choice to the dialog.
    QString selected = filterIndex >= 1 && filterIndex <= filters.size() ? filters[filterIndex - 1] : QString();
    const QString folder = VKTModule ? VKTModule->GetDocumentsFolder() : QDir::homePath();
    return QFileDialog::getOpenFileName(this, caption, folder, filter, &selected);
}
