// The command log window against the simulated gauge through the real
// serial path: the "EU" upload, failures, a close during the upload, the
// refused second upload; loading, saving and the exports.
#include "app/Dialogs.h"
#include "app/Wkstmain.h"
#include "devicelink/test_mainroad_rig.h"
#include "service/LogForm.h"
#include "service/LogModels.h"
#include "service/ServiceOpeners.h"
#include "tools/gaugesim/GaugeTransfer.h"
#include "support/ModalHand.h"
#include "tools/gaugesim/ServiceLog.h"
#include "DataFileSupport.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QPointer>
#include <QTableView>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QBrush>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <cstdlib>

#include <sys/stat.h>

using gaugesim::LogRecordBuilder;
using gaugesim::LogStamp;

namespace {

LogStamp At(int minute)
{
    LogStamp s;
    s.minute = minute;
    return s;
}

// A log of seven records, a rev marker for level 11 among them.
LogRecordBuilder SampleLog()
{
    LogRecordBuilder b(0, 0xFF);
    b.Command(At(1), "NR", "42")
        .Temperature(At(2), false, 200)
        .Temperature(At(2), true, 2500)
        .RevMarker(At(3), 'M')
        .Event(At(4), 0x11)
        .Command(At(5), "ES", "A")
        .Command(At(6), "XR", "LINE 1\r\nLINE 2");
    return b;
}

struct LogRig : roadrig::Rig {
    gaugesim::ServiceLogDevice* svc = gaugesim::AttachServiceLog(sim);
    QString cwd = QDir::currentPath();
    // The user's folder is not the settings folder.
    LogRig()
    {
        QDir(root.path()).mkpath("user");
        QDir::setCurrent(root.filePath("user"));
    }
    ~LogRig() { QDir::setCurrent(cwd); }
    bool WaitUpload(TLogForm& w)
    {
        return testsupport::WaitFor([&] { return !w.Uploading() && !m->TransferLease.Held(); }, 60000);
    }
    QString WriteHex(const std::string& image, const QString& name)
    {
        const std::string h = gaugesim::HexUpload(image, 0, 0xFFFF);
        const QString f = root.filePath(name);
        testsupport::WriteFileBytes(f.toStdString(), h);
        return f;
    }
};

}  // namespace

TEST(TLogForm, UploadFillsTheTable)
{
    LogRig r;
    const LogRecordBuilder b = SampleLog();
    r.svc->SetLog(b.Image());
    const int leases = r.m->LeaseObjects();
    TLogForm w;
    w.show();
    w.UploadItemClick();
    ASSERT_TRUE(r.WaitUpload(w));
    EXPECT_EQ(r.svc->Uploads(), 1);
    EXPECT_EQ(w.TableModel()->rowCount(), int(b.Positions().size()));
    EXPECT_EQ(w.Log().BoardLevel(), 11);
    EXPECT_FALSE(w.Saved());
    EXPECT_TRUE(w.UploadItem->isEnabled());
    EXPECT_EQ(r.m->LeaseObjects(), leases);
    EXPECT_FALSE(r.m->DeviceJob.Busy());
    // It went to the working file, not to the current folder.
    EXPECT_TRUE(QFile::exists(r.m->WorkingFile("QL3CMDLG.HEX")));
    EXPECT_EQ(w.UploadFileName(), r.m->WorkingFile("QL3CMDLG.HEX"));
    // The texts of the first row.
    LogTableModel& t = *w.TableModel();
    EXPECT_EQ(t.index(0, LogTableModel::ColAddress).data().toString(), "0000");
    EXPECT_EQ(t.index(0, LogTableModel::ColDate).data().toString(), "03/15/2024");
    EXPECT_EQ(t.index(0, LogTableModel::ColTime).data().toString(), "10:01:00");
    EXPECT_EQ(t.index(0, LogTableModel::ColInput).data().toString(), "NR");
    EXPECT_EQ(t.index(0, LogTableModel::ColOutput).data().toString(), "42 OK");
    EXPECT_EQ(t.index(0, LogTableModel::ColOptions).data().toString(), "IO ");
    EXPECT_EQ(t.index(4, LogTableModel::ColInput).data().toString(), "XDCR NOT FOUND");
    // Descending: row 0 is the newest.
    w.SetDescending(true);
    EXPECT_EQ(t.index(0, LogTableModel::ColInput).data().toString(), "XR");
    // Saving it is recorded for the gauge it came from (what a flash that
    // clears the log tells).
    const QString serial = r.m->GetVKTSerialNumber();
    ASSERT_FALSE(serial.isEmpty());
    EXPECT_FALSE(r.m->Readings.LogSavedInThisRun(serial));
    ASSERT_TRUE(w.SaveLog(r.root.filePath("saved.hex")));
    EXPECT_TRUE(r.m->Readings.LogSavedInThisRun(serial));
    // A log opened from a file is no gauge's upload.
    r.m->Readings.LogCleared(serial);
    ASSERT_TRUE(w.LoadLogFile(r.root.filePath("saved.hex")));
    ASSERT_TRUE(w.SaveLog(r.root.filePath("again.hex")));
    EXPECT_FALSE(r.m->Readings.LogSavedInThisRun(serial));
    // Closing with the unsaved upload asks once; No closes without a file.
    w.LoadLogFile(r.root.filePath("saved.hex"));
    r.prompts.askAnswer = host::Answer::No;
    r.prompts.messages.clear();
    EXPECT_TRUE(w.close());
    EXPECT_EQ(r.prompts.messages.filter("has not been saved").size(), 1);
}

// The upload's progress counts against what the gauge sends for the whole
// log: every title with bytes names the total and the share done, the
// counts only grow, and the last one is the total.
TEST(TLogForm, UploadProgressShowsTheTotalAndTheShareDone)
{
    LogRig r;
    r.svc->SetLog(SampleLog().Image());
    // A status at every arrival of bytes rather than twice a second.
    r.m->ApdProtocol->SetStatusInterval(0);
    TLogForm w;
    w.show();
    w.UploadItemClick();
    ASSERT_TRUE(r.WaitUpload(w));
    ASSERT_FALSE(w.Saved()) << "the upload arrived";
    const QRegularExpression title(
        QStringLiteral("^1\\|\\|Bytes Transferred:  (\\d+) of (\\d+) \\((\\d+)%\\)(, \\d+:\\d\\d left)?$"));
    qint64 last = 0;
    int titles = 0;
    for (const QString& p : r.main.progress) {
        if (!p.contains(QLatin1String("Bytes Transferred")))
            continue;
        SCOPED_TRACE(p.toStdString());
        const QRegularExpressionMatch m = title.match(p);
        ASSERT_TRUE(m.hasMatch());
        const qint64 bytes = m.captured(1).toLongLong();
        EXPECT_EQ(m.captured(2).toLongLong(), TLogForm::UploadReplyBytes);
        EXPECT_EQ(m.captured(3).toLongLong(), bytes * 100 / TLogForm::UploadReplyBytes);
        EXPECT_GE(bytes, last);
        last = bytes;
        ++titles;
    }
    EXPECT_GT(titles, 0);
    EXPECT_EQ(last, TLogForm::UploadReplyBytes);
    r.prompts.askAnswer = host::Answer::No;
    w.close();
}

// The question before an unsaved log is given up, asked by the real
// message box and answered as a person would: Esc, Cancel and the box's
// own close keep the window and its log, whether the window was to close,
// to upload again or to open a file; No gives the log up.
TEST(TLogForm, CancellingTheUnsavedLogQuestionKeepsTheWindowAndItsLog)
{
    LogRig r;
    const LogRecordBuilder b = SampleLog();
    r.svc->SetLog(b.Image());
    QPointer<TLogForm> w = new TLogForm;
    w->show();
    w->UploadItemClick();
    ASSERT_TRUE(r.WaitUpload(*w));
    ASSERT_FALSE(w->Saved());
    const int rows = int(b.Positions().size());
    ASSERT_EQ(w->TableModel()->rowCount(), rows);

    TWidgetPrompts boxes;
    host::SetPrompts(&boxes);
    const bool batch = host::BatchMode();
    host::SetBatchMode(false);
    struct Restore {
        LogRig& r;
        bool batch;
        ~Restore()
        {
            host::SetPrompts(&r.prompts);
            host::SetBatchMode(batch);
        }
    } restore{r, batch};

    using Answer = std::function<void(QMessageBox&)>;
    const Answer esc = [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); };
    const Answer cancel = [](QMessageBox& box) {
        QAbstractButton* c = box.button(QMessageBox::Cancel);
        ASSERT_NE(c, nullptr) << "the question offers no Cancel";
        c->click();
    };
    const Answer closeBox = [](QMessageBox& box) { box.close(); };
    const struct {
        const char* what;
        std::function<void(TLogForm&)> action;
        const char* caption;
    } actions[] = {
        {"closing the window", [](TLogForm& f) { EXPECT_FALSE(f.close()); }, "Close"},
        {"uploading again", [](TLogForm& f) { f.UploadItemClick(); }, "Upload"},
        {"opening a file", [](TLogForm& f) { f.OpenItem->trigger(); }, "Open"},
    };
    // The file the open dialog is given: another log.
    const QString other = r.WriteHex(LogRecordBuilder(0, 0xFF).Command(At(9), "AB", "C").Image(), "other.hex");
    const struct {
        const char* how;
        Answer answer;
    } answers[] = {{"Esc", esc}, {"Cancel", cancel}, {"the box's close", closeBox}};
    for (const auto& a : actions)
        for (const auto& [how, answer] : answers) {
            SCOPED_TRACE(std::string(a.what) + ", " + how);
            QStringList asked;
            testsupport::ModalHand hand([&](QWidget* modal) {
                if (auto* open = qobject_cast<QFileDialog*>(modal)) {
                    // Not yet the question: the file is chosen first.
                    open->selectFile(other);
                    static_cast<QDialog*>(open)->accept();
                    return false;
                }
                auto* box = qobject_cast<QMessageBox*>(modal);
                if (!box) {
                    ADD_FAILURE() << "not the question: " << modal->windowTitle().toStdString();
                    modal->close();
                    return true;
                }
                asked << box->windowTitle() + u'|' + box->text();
                answer(*box);
                if (box->isVisible())
                    box->reject();
                return true;
            });
            a.action(*w);
            EXPECT_TRUE(hand.Done()) << hand.Failure();
            EXPECT_EQ(asked, QStringList{QString::fromLatin1(a.caption)
                                         + "|Command Log has not been saved -- do you wish to save?"});
            ASSERT_TRUE(w);
            QApplication::processEvents();
            ASSERT_TRUE(w);
            EXPECT_TRUE(w->isVisible());
            EXPECT_FALSE(w->Saved());
            EXPECT_EQ(w->TableModel()->rowCount(), rows);
            EXPECT_EQ(r.svc->Uploads(), 1);
            EXPECT_TRUE(w->UploadItem->isEnabled());
            EXPECT_FALSE(r.m->DeviceJob.Busy());
        }

    // No: the log is given up and the window closes.
    testsupport::ModalHand no([](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box)
            return false;
        box->button(QMessageBox::No)->click();
        return true;
    });
    EXPECT_TRUE(w->close());
    EXPECT_TRUE(no.Done()) << no.Failure();
    ASSERT_TRUE(testsupport::WaitFor([&] { return w.isNull(); }, 10000));
}

TEST(TLogForm, FailedUploadsAreReportedAndKeepTheLog)
{
    struct Case { const char* what; std::function<void(LogRig&)> fault; const char* message; };
    const Case cases[] = {
        {"no gauge", [](LogRig& r) { r.sim.SetSilent(true); }, "QUELD Not Found"},
        {"ERROR", [](LogRig& r) { r.sim.AddFault("EU", gaugesim::FaultKind::Error); }, "answered ERROR"},
        {"no data", [](LogRig& r) { r.sim.AddFault("EU", gaugesim::FaultKind::Terminator, 1, gaugesim::Terminator::OK); }, "no Intel HEX data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogRig r;
        r.svc->SetLog(SampleLog().Image());
        // A log file of the user's in the current folder stays as it is.
        testsupport::WriteFileBytes(r.root.filePath("user/QL3CMDLG.HEX").toStdString(), "keep");
        TLogForm w;
        w.show();
        const QString before = r.WriteHex(LogRecordBuilder(0, 0xFF).Command(At(9), "AB", "C").Image(), "old.hex");
        ASSERT_TRUE(w.LoadLog(before));
        ASSERT_EQ(w.TableModel()->rowCount(), 1);
        c.fault(r);
        w.UploadItemClick();
        ASSERT_TRUE(r.WaitUpload(w));
        EXPECT_TRUE(r.prompts.Shown(c.message)) << r.prompts.messages.join("\n").toStdString();
        EXPECT_EQ(w.TableModel()->rowCount(), 1);
        EXPECT_TRUE(w.Saved());
        EXPECT_TRUE(w.UploadItem->isEnabled());
        EXPECT_EQ(r.m->LeaseObjects(), 0);
        EXPECT_EQ(testsupport::ReadFileBytes(r.root.filePath("user/QL3CMDLG.HEX").toStdString()), "keep");
    }
}

// Quitting the program asks for an uploaded log that was not saved, as the
// log window's own Close does: Cancel keeps the program and the log, No
// lets both go.
TEST(TLogForm, QuittingAsksForTheUnsavedUploadAndCancelKeepsTheProgram)
{
    qputenv("KESTROM_NO_DEVICE_WATCH", "1");
    LogRig r;
    r.svc->SetLog(SampleLog().Image());
    auto main = std::make_unique<TMainForm>();
    host::SetPrompts(&r.prompts);
    r.SelectGaugePort();
    main->show();
    QPointer<TLogForm> w = new TLogForm;
    w->show();
    w->UploadItemClick();
    ASSERT_TRUE(r.WaitUpload(*w));
    ASSERT_FALSE(w->Saved());
    r.prompts.messages.clear();
    r.prompts.askAnswer = host::Answer::Cancel;
    EXPECT_FALSE(main->close());
    EXPECT_TRUE(main->isVisible());
    ASSERT_TRUE(w && w->isVisible());
    EXPECT_EQ(w->TableModel()->rowCount(), int(SampleLog().Positions().size()));
    EXPECT_EQ(r.prompts.messages.filter("has not been saved").size(), 1);
    r.prompts.askAnswer = host::Answer::No;
    EXPECT_TRUE(main->close());
    EXPECT_FALSE(w && w->isVisible());
    EXPECT_EQ(r.prompts.messages.filter("has not been saved").size(), 2);
    EXPECT_EQ(r.svc->Uploads(), 1);
    main.reset();
    delete w.data();
    host::SetPrompts(&r.prompts);
}

TEST(TLogForm, CloseDuringTheUploadWaitsForItsEnd)
{
    LogRig r;
    r.svc->SetLog(SampleLog().Image());
    r.prompts.askAnswer = host::Answer::No;
    QPointer<TLogForm> w = new TLogForm;
    w->show();
    w->UploadItemClick();
    ASSERT_TRUE(w->Uploading());
    // A second upload is refused while this one runs.
    w->UploadItemClick();
    EXPECT_TRUE(r.prompts.Shown("transfer is still running"));
    EXPECT_FALSE(w->close());
    EXPECT_TRUE(w->ClosePending());
    ASSERT_TRUE(testsupport::WaitFor([&] { return w.isNull(); }, 60000));
    EXPECT_EQ(r.svc->Uploads(), 1);
    ASSERT_TRUE(testsupport::WaitFor([&] { return r.m->LeaseObjects() == 0; }, 10000));
    EXPECT_FALSE(r.m->DeviceJob.Busy());
    EXPECT_FALSE(r.m->DownloadCompletion);
}

TEST(TLogForm, DestroyedDuringTheUploadIsClean)
{
    LogRig r;
    r.svc->SetLog(SampleLog().Image());
    auto* w = new TLogForm;
    w->show();
    w->UploadItemClick();
    ASSERT_TRUE(w->Uploading());
    delete w;  // its owner went away: the completion finds no window
    ASSERT_TRUE(testsupport::WaitFor([&] { return !r.m->TransferLease.Held(); }, 60000));
    EXPECT_EQ(r.m->LeaseObjects(), 0);
    EXPECT_FALSE(r.m->DeviceJob.Busy());
}

TEST(TLogForm, LoadStartsFromAClearedImageAndSaveMarksSavedOnlyWhenWritten)
{
    LogRig r;
    TLogForm w;
    w.show();
    const QString a = r.WriteHex(SampleLog().Image(), "a.hex");
    ASSERT_TRUE(w.LoadLogFile(a));
    EXPECT_EQ(w.TableModel()->rowCount(), 7);
    EXPECT_FALSE(w.Saved());
    // A file that covers only the first 32 bytes: nothing of the first log
    // is left beyond them.
    LogRecordBuilder small(0, 0xFF);
    small.Command(At(30), "AB", "C");
    const std::string h = gaugesim::HexUpload(small.Image(), 0, 31);
    testsupport::WriteFileBytes(r.root.filePath("b.hex").toStdString(), h);
    ASSERT_TRUE(w.LoadLog(r.root.filePath("b.hex")));
    EXPECT_EQ(w.TableModel()->rowCount(), 1);
    // A file without a log changes nothing.
    testsupport::WriteFileBytes(r.root.filePath("c.hex").toStdString(), "no records here\r\n");
    EXPECT_FALSE(w.LoadLog(r.root.filePath("c.hex")));
    EXPECT_EQ(w.TableModel()->rowCount(), 1);
    // A failed save leaves the log unsaved; a good one saves it whole.
    ASSERT_TRUE(w.LoadLogFile(a));
    EXPECT_FALSE(w.SaveLog(r.root.filePath("no/such/folder/x.hex")));
    EXPECT_FALSE(w.Saved());
    r.prompts.saveAs.clear();
    w.SaveItemClick();  // cancelled
    EXPECT_FALSE(w.Saved());
    r.prompts.saveAs = r.root.filePath("saved.hex");
    w.SaveItemClick();
    EXPECT_TRUE(w.Saved());
    TLogForm w2;
    ASSERT_TRUE(w2.LoadLog(r.root.filePath("saved.hex")));
    EXPECT_EQ(w2.TableModel()->rowCount(), 7);
    for (int p = 0; p < VKTCommandLog::LogSize; ++p)
        ASSERT_EQ(w2.Log().At(p), w.Log().At(p)) << p;
}

// A folder or a named pipe under a log's name is refused at once (a pipe
// is never waited on) with what it is; the log shown stays.
TEST(TLogForm, NamesThatAreNoFileSayWhatTheyAreAndKeepTheLog)
{
    LogRig r;
    TLogForm w;
    w.show();
    ASSERT_TRUE(w.LoadLogFile(r.WriteHex(SampleLog().Image(), "a.hex")));
    const QString pipe = r.root.filePath("pipe.HEX");
    ASSERT_EQ(mkfifo(pipe.toLocal8Bit().constData(), 0600), 0);
    const QString folder = r.root.filePath("folder.HEX");
    ASSERT_TRUE(QDir().mkdir(folder));
    const struct { QString file; const char* says; } cases[] = {
        {pipe, "named pipe"},
        {folder, "folder"},
        {r.root.filePath("missing.HEX"), "No such file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        r.prompts.messages.clear();
        EXPECT_FALSE(w.LoadLog(c.file));
        ASSERT_EQ(r.prompts.messages.size(), 1);
        EXPECT_TRUE(r.prompts.messages[0].contains(QLatin1String(c.says))) << r.prompts.messages[0].toStdString();
        EXPECT_EQ(w.TableModel()->rowCount(), 7);
        EXPECT_FALSE(w.Saved());
    }
}

// An export on a full disk keeps the old file and says why.
TEST(TLogForm, AnExportOnAFullDiskKeepsTheOldFile)
{
    LogRig r;
    TLogForm w;
    w.OpenExportedFile = [](const QString&) { return true; };
    w.ExportFolder = r.root.path();
    ASSERT_TRUE(w.LoadLog(r.WriteHex(SampleLog().Image(), "a.hex")));
    const std::string old = r.root.filePath("HRLYTEMP.TXT").toStdString();
    ASSERT_TRUE(testsupport::WriteFileBytes(old, "last week's temperatures\r\n"));
    const QStringList before = QDir(r.root.path()).entryList(QDir::Files | QDir::Hidden);
    r.prompts.messages.clear();
    {
        testsupport::FailingOutput full(0);
        EXPECT_FALSE(w.ExportList(TLogForm::Export::Temperature));
    }
    EXPECT_EQ(testsupport::ReadFileBytes(old), "last week's temperatures\r\n");
    EXPECT_EQ(QDir(r.root.path()).entryList(QDir::Files | QDir::Hidden), before);
    EXPECT_TRUE(r.prompts.Shown("No space left on device")) << r.prompts.messages.join("\n").toStdString();
    ASSERT_TRUE(w.ExportList(TLogForm::Export::Temperature));
    EXPECT_EQ(testsupport::ReadFileBytes(old), "03/15/2024 10:02:00  77.00\r\n");
}

TEST(TLogForm, ExportsAndViews)
{
    LogRig r;
    TLogForm w;
    QStringList opened;
    w.OpenExportedFile = [&](const QString& f) {
        opened << f;
        return true;
    };
    w.ExportFolder = r.root.path();
    w.show();
    ASSERT_TRUE(w.LoadLog(r.WriteHex(SampleLog().Image(), "a.hex")));
    auto read = [&](const char* name) { return testsupport::ReadFileBytes(r.root.filePath(name).toStdString()); };
    ASSERT_TRUE(w.ExportList(TLogForm::Export::XdcrTemperature));
    EXPECT_EQ(read("HRLYXDTEMP.TXT"), "");  // the loads build mode 3 only
    ASSERT_TRUE(w.ExportList(TLogForm::Export::Temperature));
    EXPECT_EQ(read("HRLYTEMP.TXT"), "03/15/2024 10:02:00  77.00\r\n");
    ASSERT_TRUE(w.ExportList(TLogForm::Export::Both));
    EXPECT_EQ(read("BOTHTEMP.TXT"), "03/15/2024 10:02:00  77.00   77.00\r\n");
    ASSERT_TRUE(w.ExportList(TLogForm::Export::XdcrTemperature));
    EXPECT_EQ(read("HRLYXDTEMP.TXT"), "03/15/2024 10:02:00  77.00\r\n");
    ASSERT_TRUE(w.ExportList(TLogForm::Export::Voltage));
    EXPECT_EQ(read("DAILYVLT.TXT"), "");
    EXPECT_EQ(opened.size(), 5);
    // The status bar says where the file went, folder and all.
    EXPECT_EQ(w.StatusBar->currentMessage(),
              "0 lines written to " + QDir::toNativeSeparators(r.root.filePath("DAILYVLT.TXT")));
    w.ExportFolder = r.root.filePath("missing");
    EXPECT_FALSE(w.ExportList(TLogForm::Export::Voltage));
    EXPECT_EQ(opened.size(), 5);

    // File > Open moves the exports to the chosen file's folder.
    const QString cwd = QDir::currentPath();
    QTemporaryDir other;
    w.ExportFolder = cwd;
    const QString moved = QDir(other.path()).filePath("b.hex");
    ASSERT_TRUE(QFile::copy(r.root.filePath("a.hex"), moved));
    ASSERT_TRUE(w.OpenChosenFile(moved));
    EXPECT_EQ(QDir(w.ExportFolder), QDir(other.path()));
    ASSERT_TRUE(w.ExportList(TLogForm::Export::Temperature));
    EXPECT_TRUE(QFileInfo::exists(QDir(other.path()).filePath("HRLYTEMP.TXT")));
    QDir::setCurrent(cwd);

    // A desktop that has nothing to open the file with: the file is written
    // all the same, and a message says so and where it is.
    w.OpenExportedFile = [](const QString&) { return false; };
    w.ExportFolder = r.root.path();
    r.prompts.messages.clear();
    ASSERT_TRUE(w.ExportList(TLogForm::Export::Temperature));
    EXPECT_EQ(read("HRLYTEMP.TXT"), "03/15/2024 10:02:00  77.00\r\n");
    ASSERT_EQ(r.prompts.messages.size(), 1);
    EXPECT_TRUE(r.prompts.Shown(QDir::toNativeSeparators(r.root.filePath("HRLYTEMP.TXT"))
                                + " was written, but the desktop has no program to open it with"))
        << r.prompts.messages.join("\n").toStdString();

    // The Output double-click opens "Log Display" only for multi-line text.
    w.ShowOutputOf(0);
    EXPECT_EQ(w.LogEditForm(), nullptr);
    w.ShowOutputOf(6);
    ASSERT_NE(w.LogEditForm(), nullptr);
    EXPECT_TRUE(w.LogEditForm()->LogMemo->toPlainText().contains("LINE 2"));

    // Editing a dump byte changes the record's text at once.
    LogDumpModel& d = *w.DumpModel();
    ASSERT_TRUE(d.setData(d.index(0, 7), "4F", Qt::EditRole));  // 'N' -> 'O'
    EXPECT_EQ(w.TableModel()->index(0, LogTableModel::ColInput).data().toString(), "OR");
    EXPECT_FALSE(d.setData(d.index(0, 7), "XYZ", Qt::EditRole));
    EXPECT_EQ(d.index(0, 0).data().toString().right(4), "0000");

    // The decoder panel reads the stamp flags at a byte.
    w.DecodeAt(0);
    EXPECT_TRUE(w.FlagBoxes[5]->isChecked());   // INPUT
    EXPECT_TRUE(w.FlagBoxes[6]->isChecked());   // OUTPUT
    EXPECT_FALSE(w.FlagBoxes[8]->isChecked());  // EMPTY

    // Highlights: events red, temperatures orange.
    w.SetHighlights(true, true);
    const QColor temp = w.TableModel()->index(1, 2).data(Qt::BackgroundRole).value<QBrush>().color();
    const QColor fa = w.TableModel()->index(4, 2).data(Qt::BackgroundRole).value<QBrush>().color();
    EXPECT_EQ(temp, QColor(0xFF, 0xA5, 0x00));
    EXPECT_EQ(fa, QColor(0xFF, 0x00, 0x00));
    EXPECT_FALSE(w.TableModel()->index(0, 2).data(Qt::BackgroundRole).isValid());
    // The table is aqua, its locked record column lime.
    EXPECT_EQ(w.LogTable->palette().color(QPalette::Base), QColor(0x00, 0xFF, 0xFF));
    EXPECT_EQ(w.TableModel()->index(0, 0).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(0x00, 0xFF, 0x00));
    EXPECT_EQ(w.TableModel()->index(4, 0).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(0x00, 0xFF, 0x00));

    // One of the two tables always stays shown.
    w.CommandLogItem->trigger();
    EXPECT_FALSE(w.LogTable->isVisibleTo(&w));
    w.DumpTableItem->trigger();
    EXPECT_TRUE(w.DumpTableItem->isChecked());
    EXPECT_TRUE(w.DumpTable->isVisibleTo(&w));
}

// Hidden and shown again, the dump table takes half of the room below the
// menu; hidden, it leaves the whole room to the log table.
TEST(TLogForm, ShowingTheDumpTableAgainSplitsTheRoomInHalves)
{
    LogRig r;
    TLogForm w;
    w.resize(1001, 540);
    w.show();
    w.layout()->activate();
    QWidget* lower = w.DumpTable->parentWidget();
    const int first = w.LogTable->height();
    EXPECT_EQ(lower->height(), 180);
    w.DumpTableItem->trigger();
    w.layout()->activate();
    EXPECT_FALSE(lower->isVisibleTo(&w));
    EXPECT_GT(w.LogTable->height(), first + 150);
    w.DumpTableItem->trigger();
    w.layout()->activate();
    EXPECT_TRUE(lower->isVisibleTo(&w));
    EXPECT_LE(std::abs(w.LogTable->height() - lower->height()), 2 * w.layout()->spacing() + 2)
        << w.LogTable->height() << " " << lower->height();
}

TEST(TLogForm, ZeroTimestampRebuildsAtOnce)
{
    LogRig r;
    LogRecordBuilder b(0, 0xFF);
    LogStamp zero;
    zero.month = 0;
    zero.day = 0;
    b.Command(At(1), "NR", "1").Command(zero, "NR", "2");
    TLogForm w;
    ASSERT_TRUE(w.LoadLog(r.WriteHex(b.Image(), "z.hex")));
    EXPECT_EQ(w.TableModel()->rowCount(), 1);
    w.ZeroItem->trigger();
    EXPECT_EQ(w.TableModel()->rowCount(), 2);
    w.ZeroItem->trigger();
    EXPECT_EQ(w.TableModel()->rowCount(), 1);
}

TEST(TLogForm, OpenCommandLogKeepsOneWindow)
{
    LogRig r;
    TLogForm* a = service::OpenCommandLog(nullptr);
    EXPECT_EQ(service::OpenCommandLog(nullptr), a);
    EXPECT_EQ(service::CommandLogWindow(), a);
    a->close();
    ASSERT_TRUE(testsupport::WaitFor([] { return service::CommandLogWindow() == nullptr; }));
}

// An upload that lost a record on the way: on the SCADA link with SCADA
// use allowed the log is asked for again and merged whole; elsewhere
// nothing is asked again.
TEST(TLogForm, UploadWithAHoleIsAskedAgainOnlyOnTheScadaLink)
{
    for (const roadrig::ScadaCase& c : {roadrig::kScadaCases[0], roadrig::kScadaCases[2]}) {
        SCOPED_TRACE(c.name);
        LogRig r;
        const LogRecordBuilder b = SampleLog();
        r.svc->SetLog(b.Image());
        roadrig::PutGaugeOnLink(*r.m, c);
        // The first upload loses its record of log bytes 0x20 to 0x2F.
        bool dropped = false;
        roadrig::LoseFirstLine(r.sim, ":10002000", dropped);
        TLogForm w;
        w.show();
        w.UploadItemClick();
        ASSERT_TRUE(r.WaitUpload(w));
        ASSERT_TRUE(dropped);
        EXPECT_EQ(r.svc->Uploads(), c.asksAgain ? 2 : 1);
        EXPECT_EQ(QFileInfo::exists(r.m->GetSettingsFolder() + "/UHCMDS.TXT"), c.asksAgain);
        if (c.asksAgain) {
            EXPECT_EQ(w.TableModel()->rowCount(), int(b.Positions().size()));
        }
        EXPECT_FALSE(r.m->DeviceJob.Busy());
        settings::Current().AllowSCADA = 0;
        r.m->VKTComPort1->PortData(roadrig::kGaugePort)->SetCOMType(vktRS232);
        r.prompts.askAnswer = host::Answer::No;
        w.close();
    }
}
