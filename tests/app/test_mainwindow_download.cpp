// The main window's Download on a fresh profile, offscreen, against the
// simulated gauge through the real serial path: no settings file and no
// data folder yet; the window's own save dialog proposes a name in the
// documents folder's QUELD folder (made when first needed), the file is
// written there and reopens with the gauge's readings.
#include "app/AppCommandLine.h"
#include "app/Child.h"
#include "app/Dialogs.h"
#include "app/Progress.h"
#include "app/Status.h"
#include "app/Wkstmain.h"
#include "devicelink/CommandLine.h"
#include "devicelink/DownloadAction.h"
#include "devicelink/GaugeGate.h"
#include "devicelink/UsbIdent.h"
#include "devicelink/test_mainroad_rig.h"
#include "support/GaugeReadings.h"
#include "support/ModalSteps.h"
#include "test_childdocs.h"
#include "recording/DFileVN2.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QTest>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace {

// A profile of its own: home, settings and documents in a temporary folder
// that holds nothing yet. Set before anything reads the folders.
struct FreshProfile {
    QTemporaryDir dir;
    QByteArray oldHome = qgetenv("HOME");
    QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    QString savedPath = settings::Current().SavePath;
    FreshProfile()
    {
        QStandardPaths::setTestModeEnabled(false);
        qputenv("HOME", dir.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", dir.filePath(".config").toLocal8Bit());
        // What the program starts with before its settings are read.
        settings::Current().SavePath = settings::FallbackQueldFolder() + "/";
    }
    ~FreshProfile()
    {
        qputenv("HOME", oldHome);
        qputenv("XDG_CONFIG_HOME", oldConfig);
        settings::Current().SavePath = savedPath;
    }
    QString Documents() const { return dir.filePath("Documents"); }
};

// The host looks for no gauge and picks no USB port by itself: the test
// says when and where.
void LeaveTheSearchToTheTest(roadrig::Rig& rig, devicelink::FixedUsbPortEnumerator& usb)
{
    rig.m->SetUsbEnumerator(&usb);
    host::Run().NoAutoStatus = true;
    host::Run().NoUSBAutoSelect = true;
}

// The rig's gauge as the selected port, at 9600 baud, and the command speed
// and download settings both downloads here run with.
void UseTheRigsGauge(roadrig::Rig& rig)
{
    rig.m->SetSelectedPort(roadrig::kGaugePort);
    rig.m->SetComNumber(roadrig::kGaugePort);
    rig.m->VKTComPort1->SetBaud(9600);
    rig.m->VKTComPort1->SetReportPortLost(false);
    rig.m->SetCommandSpeed(54);
    settings::Current().CommandSpeedTicks = 54;
    settings::Current().DownloadMode = 0;
    settings::Current().TransferOption = 3;
}

// Message boxes are kept in `boxes` and closed with OK; every file dialog
// is cancelled.
void KeepBoxesCancelFileDialogs(QStringList& boxes)
{
    TWidgetPrompts::DialogHook = [&boxes](QDialog& d) {
        if (auto* box = qobject_cast<QMessageBox*>(&d))
            boxes << box->text();
        return int(QMessageBox::Ok);
    };
    TWidgetPrompts::FileDialogHook = [](QFileDialog&) { return QString(); };
}

// Clicks the transfer window's Cancel as soon as it tells bytes coming;
// true once the download has ended after that. *caption gets the window's
// title then.
bool CancelOnceBytesCome(QString* caption = nullptr)
{
    bool cancelled = false;
    return testsupport::WaitFor([&] {
        if (!cancelled && ProgressForm && ProgressForm->isVisible() &&
            ProgressForm->TitleText().startsWith("Bytes Transferred:  ")) {
            if (caption)
                *caption = ProgressForm->windowTitle();
            cancelled = true;
            ProgressForm->ProgressButtonCancel->click();
        }
        return cancelled && !host::Run().DownloadRunning;
    }, 180000);
}

// The rig's gauge holding a recording, the host's own search left to the
// test, and the main and data windows over it; the windows go first.
struct WindowsOnTheGauge {
    bool noWatch = qputenv("KESTROM_NO_DEVICE_WATCH", "1");
    roadrig::Rig rig;
    devicelink::FixedUsbPortEnumerator usb;
    std::unique_ptr<TMainForm> main;
    std::unique_ptr<TVKTChild> data;
    TVKTChild* oldChild = nullptr;
    TMainForm* oldMain = nullptr;
    bool childSet = false, mainSet = false;

    bool Open(int readings = 60)
    {
        if (!rig.dev->MakeRecording(readings))
            return false;
        LeaveTheSearchToTheTest(rig, usb);
        main = std::make_unique<TMainForm>();
        data = std::make_unique<TVKTChild>();
        return true;
    }
    // Open, the data window the program's, the rig's gauge in use.
    bool OpenAsTheDataWindow(int readings)
    {
        if (!Open(readings))
            return false;
        ActAsTheDataWindow();
        UseTheRigsGauge(rig);
        return true;
    }
    // A download at 9600 baud, long enough to be cancelled in the middle,
    // cancelled once bytes came; *partial gets what it kept, its status
    // note beside it. `boxes` are the messages told so far.
    void DownloadAPartial(const QStringList& boxes, QString* partial)
    {
        rig.dev->SetPaceBaud(9600);
        main->ButtonDownload->click();
        ASSERT_TRUE(CancelOnceBytesCome());
        *partial = rig.m->WorkingFile("QUELDII-PARTIAL.FX");
        ASSERT_TRUE(QFileInfo::exists(*partial)) << boxes.join('\n').toStdString();
        ASSERT_TRUE(QFileInfo::exists(*partial + ".STATUS")) << boxes.join('\n').toStdString();
    }
    // The program's own pointers name these windows until the test ends.
    void ActAsTheDataWindow()
    {
        oldChild = VKTChild;
        VKTChild = data.get();
        childSet = true;
    }
    void ActAsTheMainWindow()
    {
        oldMain = MainForm;
        MainForm = main.get();
        mainSet = true;
    }
    ~WindowsOnTheGauge()
    {
        TWidgetPrompts::DialogHook = nullptr;
        TWidgetPrompts::FileDialogHook = nullptr;
        if (childSet)
            VKTChild = oldChild;
        if (mainSet)
            MainForm = oldMain;
        data.reset();
        main.reset();
        rig.m->SetUsbEnumerator(nullptr);
    }
};

}  // namespace

TEST(TMainForm, DownloadOnAFreshProfileSavesUnderTheDocumentsFolderAndReopens)
{
    FreshProfile profile;
    ASSERT_FALSE(QFileInfo::exists(profile.Documents() + "/QUELD"));
    ASSERT_EQ(settings::Current().SavePath, profile.Documents() + "/QUELD/");
    WindowsOnTheGauge g;
    roadrig::Rig& rig = g.rig;
    // The rig's own data folder is not this profile's.
    settings::Current().SavePath = settings::FallbackQueldFolder() + "/";
    ASSERT_TRUE(g.Open());
    auto& main = g.main;
    auto& data = g.data;
    UseTheRigsGauge(rig);

    // The window's own dialogs, answered here as a person would.
    QStringList boxes;
    QString dialogFolder, proposed;
    TWidgetPrompts::DialogHook = [&](QDialog& d) {
        if (auto* box = qobject_cast<QMessageBox*>(&d)) {
            boxes << d.windowTitle() + "|" + box->text();
            // Questions take their default answer.
            return box->defaultButton() ? int(box->standardButton(box->defaultButton())) : int(QMessageBox::Ok);
        }
        return int(QDialog::Accepted);
    };
    QString endWhileAsked, startWhileAsked;
    TWidgetPrompts::FileDialogHook = [&](QFileDialog& d) {
        endWhileAsked = data->BarText(4, 0);
        startWhileAsked = data->BarText(3, 0);
        dialogFolder = d.directory().absolutePath();
        proposed = d.selectedFiles().value(0);
        return proposed;
    };
    main->show();
    main->ButtonDownload->click();
    ASSERT_TRUE(testsupport::WaitFor([&] { return !host::Run().DownloadRunning; }, 180000));
    ASSERT_TRUE(testsupport::WaitFor([&] { return main->ButtonDownload->isEnabled(); }, 10000));

    const QString queld = profile.Documents() + "/QUELD";
    EXPECT_TRUE(QFileInfo(queld).isDir()) << "the data folder is made when first needed";
    EXPECT_EQ(QDir(dialogFolder), QDir(queld));
    ASSERT_FALSE(proposed.isEmpty()) << boxes.join("\n").toStdString();
    EXPECT_TRUE(proposed.endsWith(".VN2")) << proposed.toStdString();
    ASSERT_TRUE(QFileInfo::exists(proposed)) << boxes.join("\n").toStdString();
    EXPECT_FALSE(VKTModule->DownloadFailed) << boxes.join("\n").toStdString();
    EXPECT_TRUE(rig.m->LastDownloadVerified);
    ASSERT_NE(data->DataFile, nullptr);
    EXPECT_EQ(data->FileName, proposed);
    EXPECT_FALSE(data->windowTitle().contains("(modified)")) << data->windowTitle().toStdString();
    // While the name was asked, the bars already told the readings' start
    // and end, never an earlier recording's.
    EXPECT_EQ(endWhileAsked.toStdString(), data->BarText(4, 0).toStdString());
    EXPECT_EQ(startWhileAsked.toStdString(), data->BarText(3, 0).toStdString());
    EXPECT_TRUE(endWhileAsked.startsWith("Ended on:")) << endWhileAsked.toStdString();
    EXPECT_EQ(rig.m->LeaseObjects(), 0);
    EXPECT_EQ(rig.Commands().value(rig.Commands().size() - 1), "PD") << "the gauge is left asleep";

    // Reopened, the file holds the gauge's readings.
    DFileVN2 vn2;
    DFileVKT back;
    ASSERT_TRUE(vn2.ReadFile(proposed.toStdString()));
    ASSERT_TRUE(back.FromVN2(&vn2));
    const std::vector<double> got = testsupport::Channel0(back);
    testsupport::ExpectSameValues(got, testsupport::GaugeValues(*rig.dev));
    // And through the data window's own open.
    data->Saved = true;
    ASSERT_TRUE(data->OpenNamedFile(nullptr, proposed));
    ASSERT_NE(data->DataFile, nullptr);
    EXPECT_EQ(data->DataFile->UsableRecords(), static_cast<int>(got.size()));

}

// A download over a file that is open: while Save As asks for the new
// recording's name, the data window already names it (not the old file),
// and marks it unsaved; saved, it shows the chosen name.
TEST(TMainForm, WhileSaveAsIsOpenTheNewRecordingIsNotShownUnderTheOldName)
{
    WindowsOnTheGauge g;
    roadrig::Rig& rig = g.rig;
    ASSERT_TRUE(g.Open());
    auto& main = g.main;
    auto& data = g.data;
    UseTheRigsGauge(rig);
    TWidgetPrompts::DialogHook = nullptr;
    TWidgetPrompts::FileDialogHook = nullptr;

    const QString old = rig.docs + "OLD.VN2";
    {
        DFileVN2 vn2;
        std::unique_ptr<DFileVKT> doc = childdocs::Doc2();
        ASSERT_TRUE(vn2.FromVKT(doc.get()));
        ASSERT_TRUE(vn2.WriteFile(old.toStdString()));
    }
    ASSERT_TRUE(data->OpenNamedFile(nullptr, old));
    ASSERT_EQ(data->windowTitle(), "QUELD Data - OLD.VN2");

    QString titleWhileAsked, proposed;
    int recordsWhileAsked = 0;
    main->show();
    {
        testsupport::ModalSteps person({[&](QWidget* m) {
            auto* d = qobject_cast<QFileDialog*>(m);
            if (!d)
                return false;
            titleWhileAsked = data->windowTitle();
            recordsWhileAsked = data->DataFile ? data->DataFile->RecordCount : -1;
            proposed = d->selectedFiles().value(0);
            static_cast<QDialog*>(d)->accept();
            return true;
        }});
        main->ButtonDownload->click();
        ASSERT_TRUE(testsupport::WaitFor(
            [&] { return !host::Run().DownloadRunning && main->ButtonDownload->isEnabled(); }, 180000));
        EXPECT_TRUE(person.Done()) << person.Seen().join(", ").toStdString();
    }
    EXPECT_EQ(recordsWhileAsked, 60);
    ASSERT_FALSE(proposed.isEmpty());
    const QString name = QFileInfo(proposed).fileName().toUpper();
    EXPECT_FALSE(titleWhileAsked.contains("OLD.VN2")) << titleWhileAsked.toStdString();
    EXPECT_EQ(titleWhileAsked.toStdString(), ("QUELD Data - " + name + " (modified)").toStdString());
    EXPECT_TRUE(rig.m->LastDownloadVerified);
    EXPECT_EQ(data->FileName, proposed);
    EXPECT_EQ(data->windowTitle().toStdString(), ("QUELD Data - " + name).toStdString());

}

namespace {

// A file written from a small document, opened in the data window.
QString OpenOldFile(roadrig::Rig& rig, TVKTChild& data)
{
    const QString old = rig.docs + "OLD.VN2";
    DFileVN2 vn2;
    std::unique_ptr<DFileVKT> doc = childdocs::Doc2();
    if (!vn2.FromVKT(doc.get()) || !vn2.WriteFile(old.toStdString()))
        return {};
    return data.OpenNamedFile(nullptr, old) ? old : QString();
}

}  // namespace

// While the readings cross the line the data window holds the open file:
// Save File and Save As (its own and the main window's), an edit, an
// import and Close are refused with the reason, the window keeps the
// file's own name and figures, and the file on disk stays byte for byte
// what it was. The download then saves its readings as usual.
TEST(TMainForm, WhileADownloadRunsTheOpenFileIsNeitherSavedOverNorReplaced)
{
    WindowsOnTheGauge g;
    roadrig::Rig& rig = g.rig;
    ASSERT_TRUE(g.OpenAsTheDataWindow(2000));
    auto& main = g.main;
    auto& data = g.data;
    // Every byte of the gauge's crosses a 9600 baud line: the transfer
    // takes many blocks.
    rig.sim.SetOutputPace(9600);

    const QString old = OpenOldFile(rig, *data);
    ASSERT_FALSE(old.isEmpty());
    const std::string before = testsupport::ReadFileBytes(old.toStdString());
    ASSERT_FALSE(before.empty());
    const QString oldTitle = data->windowTitle();
    const QString oldRecords = data->BarText(2, 2);
    ASSERT_EQ(oldTitle, "QUELD Data - OLD.VN2");
    main->UpdateMenus();

    bool inTransfer = false;
    QStringList refusals, askedInTransfer;
    TWidgetPrompts::DialogHook = [&](QDialog& d) {
        if (auto* box = qobject_cast<QMessageBox*>(&d)) {
            if (inTransfer)
                refusals << box->text();
            return box->defaultButton() ? int(box->standardButton(box->defaultButton())) : int(QMessageBox::Ok);
        }
        if (inTransfer)
            askedInTransfer << d.windowTitle();
        return int(QDialog::Rejected);
    };
    QString saved;
    TWidgetPrompts::FileDialogHook = [&](QFileDialog& d) {
        if (inTransfer) {
            askedInTransfer << d.windowTitle();
            return d.selectedFiles().value(0);
        }
        saved = d.selectedFiles().value(0);
        return saved;
    };
    // The data window's own file dialogs (Save As, the import's open) are
    // not to be asked at all meanwhile: one that is, is cancelled.
    data->fileDialogHook = [&](const QString& title, const QString&, const QString&, bool, int*) {
        askedInTransfer << title;
        return QString();
    };
    main->show();
    QString titleInTransfer, recordsInTransfer;
    bool visibleAfterClose = false;
    bool acted = false;
    main->ButtonDownload->click();
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
            // Once the first block is in and the transfer goes on, the
            // person tries what would replace or write the file.
            if (!acted && host::Run().DownloadRunning && rig.m->ApdProtocol->BytesTransferred() > 0) {
                acted = true;
                inTransfer = true;
                titleInTransfer = data->windowTitle();
                recordsInTransfer = data->BarText(2, 2);
                const std::pair<const char*, std::function<void()>> tries[] = {
                    {"Save File", [&] { data->FileSaveItem->trigger(); }},
                    {"Save File As", [&] { data->FileSaveAsItem->trigger(); }},
                    {"the popup's Save", [&] { data->PopupSaveItem->trigger(); }},
                    {"the main window's Save File", [&] { main->FileSaveItem->trigger(); }},
                    {"the main window's Save File As", [&] { main->FileSaveAsItem->trigger(); }},
                    {"Delete Records", [&] { data->EditItems[0]->trigger(); }},
                    {"the text import", [&] { data->FileImportASCIIItemClick(); }},
                    {"Close", [&] { data->ChildCloseItem->trigger(); }},
                };
                for (const auto& [what, act] : tries) {
                    const qsizetype n = refusals.size();
                    // A window of its own (an edit dialog) is not to open
                    // either: one that does is noted and closed.
                    QTimer::singleShot(0, data.get(), [&] {
                        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                            askedInTransfer << d->windowTitle();
                            d->reject();
                        }
                    });
                    act();
                    EXPECT_EQ(refusals.size(), n + 1) << what << " was not refused";
                }
                visibleAfterClose = data->isVisible();
                EXPECT_TRUE(host::Run().DownloadRunning) << "the transfer ended while the person acted";
                inTransfer = false;
            }
            return acted && !host::Run().DownloadRunning && main->ButtonDownload->isEnabled();
        },
        600000));
    ASSERT_TRUE(acted);

    EXPECT_TRUE(askedInTransfer.isEmpty()) << askedInTransfer.join(", ").toStdString();
    for (const QString& r : refusals)
        EXPECT_EQ(r.toStdString(), "Please wait: the download is still running.");
    EXPECT_EQ(titleInTransfer, oldTitle);
    EXPECT_EQ(recordsInTransfer, oldRecords);
    EXPECT_TRUE(visibleAfterClose);
    // The open file is what it was, and no backup was made of it.
    const std::string after = testsupport::ReadFileBytes(old.toStdString());
    EXPECT_TRUE(after == before) << "OLD.VN2 changed: " << before.size() << " bytes before, " << after.size()
                                 << " after";
    EXPECT_FALSE(QFileInfo::exists(rig.docs + "OLD.BAK"));

    // The download itself went on to its own save.
    EXPECT_TRUE(rig.m->LastDownloadVerified);
    ASSERT_FALSE(saved.isEmpty());
    EXPECT_NE(QFileInfo(saved).fileName(), "OLD.VN2");
    EXPECT_EQ(data->FileName, saved);
    ASSERT_NE(data->DataFile, nullptr);
    EXPECT_EQ(data->DataFile->RecordCount, 2000);
    EXPECT_TRUE(data->BarText(2, 2).startsWith("Records:   2000")) << data->BarText(2, 2).toStdString();
    EXPECT_EQ(rig.m->LeaseObjects(), 0);

}

// The gauge is pulled in mid-transfer: the data window keeps the file it
// showed (its name, its figures, the file on disk as it was), and the main
// window's panel no longer shows the gauge's status from before the
// transfer: the gauge is not connected, and nothing else of it is known.
TEST(TMainForm, APulledDownloadKeepsTheFileShownAndTellsTheGaugeIsNotConnected)
{
    WindowsOnTheGauge g;
    roadrig::Rig& rig = g.rig;
    ASSERT_TRUE(g.Open(2000));
    auto& main = g.main;
    auto& data = g.data;
    UseTheRigsGauge(rig);
    rig.dev->SetTransferFaults({.disconnectAtBlock = 3});
    const QString old = OpenOldFile(rig, *data);
    ASSERT_FALSE(old.isEmpty());
    ASSERT_EQ(data->windowTitle(), "QUELD Data - OLD.VN2");
    const std::string bytes = testsupport::ReadFileBytes(old.toStdString());
    QStringList bars;
    for (int bar = 0; bar < 5; ++bar)
        for (int panel = 0; panel < 3; ++panel)
            bars << data->BarText(bar, panel);
    const int records = data->DataFile->RecordCount;
    QStringList boxes;
    QStringList panelInTransfer;
    TWidgetPrompts::DialogHook = [&](QDialog& d) {
        if (auto* box = qobject_cast<QMessageBox*>(&d))
            boxes << box->text();
        return int(QDialog::Accepted);
    };
    TWidgetPrompts::FileDialogHook = [&](QFileDialog&) { return QString(); };
    QObject::connect(&rig.sim, &gaugesim::GaugeSim::CommandReceived, main.get(), [&](const QByteArray& line) {
        if (panelInTransfer.isEmpty() && host::Run().DownloadRunning && (line.startsWith("FX") || line.startsWith("UX")))
            panelInTransfer << main->StatusPanelValue(1) << main->StatusPanelValue(2);
    });
    main->show();
    main->ButtonDownload->click();
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return !host::Run().DownloadRunning && main->ButtonDownload->isEnabled(); }, 180000));
    EXPECT_TRUE(VKTModule->DownloadFailed);
    EXPECT_TRUE(boxes.join("\n").contains("Protocol finished")) << boxes.join("\n").toStdString();
    // The download had shown the gauge's status: its serial number, its
    // readings.
    EXPECT_EQ(panelInTransfer, (QStringList{"1234", "2000"}));

    ASSERT_NE(data->DataFile, nullptr);
    EXPECT_EQ(data->DataFile->RecordCount, records);
    EXPECT_EQ(data->FileName, old);
    EXPECT_EQ(data->windowTitle().toStdString(), "QUELD Data - OLD.VN2");
    QStringList after;
    for (int bar = 0; bar < 5; ++bar)
        for (int panel = 0; panel < 3; ++panel)
            after << data->BarText(bar, panel);
    EXPECT_EQ(after, bars);
    EXPECT_TRUE(testsupport::ReadFileBytes(old.toStdString()) == bytes);
    EXPECT_TRUE(main->FileSaveAsItem->isEnabled());

    EXPECT_EQ(main->StatusPanelValue(0).toStdString(), "Not Connected");
    for (int row = 1; row < 6; ++row)
        EXPECT_EQ(main->StatusPanelValue(row).toStdString(), "unknown") << row;
    ASSERT_TRUE(StatusForm);
    EXPECT_EQ(StatusForm->StatusPnl1ValueReadings->text().toStdString(), "unknown");
}

// A download whose save is refused (its folder cannot hold files): the
// save folder and the recent files stay as they were; nothing offers the
// file that was never written.
TEST(TMainForm, ARefusedSaveOfADownloadLeavesTheSaveFolderAndRecentFiles)
{
    WindowsOnTheGauge g;
    roadrig::Rig& rig = g.rig;
    ASSERT_TRUE(g.Open());
    auto& main = g.main;
    UseTheRigsGauge(rig);
    // A plain file where the folder would be: no one can write under it.
    const QString notAFolder = rig.docs + "NOTAFOLDER";
    ASSERT_TRUE(testsupport::WriteFileBytes(notAFolder.toStdString(), "x"));
    const QString target = notAFolder + "/WELL.VN2";
    const QString savePath = settings::Current().SavePath;
    const QStringList recent = main->RecentFiles;
    QStringList boxes;
    TWidgetPrompts::DialogHook = [&](QDialog& d) {
        if (auto* box = qobject_cast<QMessageBox*>(&d))
            boxes << box->text();
        return int(QDialog::Accepted);
    };
    TWidgetPrompts::FileDialogHook = [&](QFileDialog&) { return target; };
    main->show();
    main->ButtonDownload->click();
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return !host::Run().DownloadRunning && main->ButtonDownload->isEnabled(); }, 180000));
    EXPECT_TRUE(rig.m->LastSaveFailed);
    EXPECT_TRUE(boxes.join("\n").contains("could not be saved")) << boxes.join("\n").toStdString();
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_EQ(settings::Current().SavePath, savePath);
    EXPECT_EQ(main->RecentFiles, recent);
    EXPECT_FALSE(main->RecentFiles.contains(target));

}

// A download whose Save As was cancelled, saved later with Ctrl+S in the
// data window: unedited, its .VN2 and .DLD hold what the gauge sent, and
// the gauge's readings count as saved (no question before an erase, no
// "not saved"); edited, they still wait as not saved.
TEST(TMainForm, ALaterSaveOfAnUneditedDownloadSavesTheGaugesReadings)
{
    for (const bool edited : {false, true}) {
        SCOPED_TRACE(edited ? "edited" : "unedited");
        WindowsOnTheGauge g;
        roadrig::Rig& rig = g.rig;
        ASSERT_TRUE(g.Open(64));
        auto& main = g.main;
        auto& data = g.data;
        UseTheRigsGauge(rig);
        // The download's Save As is cancelled.
        QStringList boxes;
        KeepBoxesCancelFileDialogs(boxes);
        main->show();
        main->ButtonDownload->click();
        ASSERT_TRUE(testsupport::WaitFor(
            [&] { return !host::Run().DownloadRunning && main->ButtonDownload->isEnabled(); }, 180000));
        ASSERT_NE(data->DataFile, nullptr) << boxes.join("\n").toStdString();
        ASSERT_EQ(data->DataFile->RecordCount, 64);
        ASSERT_TRUE(rig.m->Readings.Unsaved("1234"));
        if (edited)
            data->DataFile->Column(0)->Values[10] += 1.0;
        data->show();
        data->activateWindow();
        QTest::keySequence(data.get(), QKeySequence::Save);
        ASSERT_TRUE(testsupport::WaitFor([&] { return data->Saved; }, 10000)) << boxes.join("\n").toStdString();
        // Under the name the download proposed, with its .DLD beside it.
        const QString later = data->FileName;
        EXPECT_TRUE(later.endsWith(".VN2")) << later.toStdString();
        EXPECT_TRUE(QFileInfo::exists(later));
        EXPECT_TRUE(QFileInfo::exists(later.left(later.size() - 4) + ".DLD"));

        // What Program QUELD's gate reads of the gauge now.
        PortLease lease(*rig.m);
        ASSERT_TRUE(lease);
        ASSERT_TRUE(mainroad::FindQUELD(*rig.m));
        const WaitingReadings w = GaugeGate::Read(*rig.m);
        lease.Release();
        ASSERT_TRUE(w.known) << w.problem.toStdString();
        const std::string text = WaitingReadingsText(w).toStdString();
        if (!edited) {
            EXPECT_FALSE(w.waiting) << text;
            EXPECT_FALSE(w.lastNotSaved) << text;
            EXPECT_EQ(w.savedCount, 64) << text;
            EXPECT_EQ(w.savedFile, later) << text;
        } else {
            EXPECT_TRUE(w.waiting) << text;
            EXPECT_TRUE(w.lastNotSaved) << text;
            EXPECT_NE(text.find("last download was not saved"), std::string::npos) << text;
        }
    }
}

// A download cancelled in the middle keeps what came as QUELDII-PARTIAL.FX
// and, beside it, the status its download read, in a note no one else may
// write and the data window does not open as data. The partial opened in
// the data window shows the well name, the interval and the download
// voltage of that status; without the note, they are unknown, never
// defaults that look measured.
TEST(TMainForm, AnOpenedPartialDownloadShowsItsStatusOrUnknown)
{
    WindowsOnTheGauge g;
    roadrig::Rig& rig = g.rig;
    ASSERT_TRUE(g.OpenAsTheDataWindow(3000));
    auto& main = g.main;
    auto& data = g.data;
    QStringList boxes;
    KeepBoxesCancelFileDialogs(boxes);
    main->show();
    QString partial;
    ASSERT_NO_FATAL_FAILURE(g.DownloadAPartial(boxes, &partial));
    const QString note = partial + ".STATUS";
    EXPECT_EQ(testsupport::ModeOf(note) & 0022u, 0u);
    // The note is no data file.
    EXPECT_FALSE(data->OpenNamedFile(nullptr, note));

    data->ShowDownloadVoltage = true;
    ASSERT_TRUE(data->OpenNamedFile(nullptr, partial)) << boxes.join('\n').toStdString();
    ASSERT_NE(data->DataFile, nullptr);
    EXPECT_GT(data->DataFile->RecordCount, 0);
    EXPECT_EQ(data->BarText(2, 0), "Wellname:    " + QString::fromLatin1(rig.dev->Model().wellName));
    EXPECT_EQ(data->BarText(4, 1), "Sample Rate:   00:01:00");
    EXPECT_TRUE(data->BarText(3, 1).startsWith("Download Voltage:   ")) << data->BarText(3, 1).toStdString();
    EXPECT_TRUE(data->BarText(3, 1).endsWith(" volts")) << data->BarText(3, 1).toStdString();
    EXPECT_FALSE(data->BarText(3, 1).contains("-1")) << data->BarText(3, 1).toStdString();

    // Without its note: unknown.
    ASSERT_TRUE(QFile::remove(note));
    data->Saved = true;
    ASSERT_TRUE(data->OpenNamedFile(nullptr, partial));
    EXPECT_EQ(data->BarText(2, 0), "Wellname:    unknown");
    EXPECT_EQ(data->BarText(4, 1), "Sample Rate:   unknown");
    EXPECT_EQ(data->BarText(3, 1), "Download Voltage:   unknown");
    // Nor is the serial number, nor what its channels are: no channel of a
    // kind, range or values the raw bytes cannot tell.
    EXPECT_EQ(data->BarText(2, 1), "Serial Number:   unknown");
    ASSERT_GE(data->DataFile->ColumnCount, 2);
    EXPECT_EQ(data->BarText(0, 0), "CH1:   unknown");
    EXPECT_EQ(data->BarText(0, 1), "Type:   unknown");
    EXPECT_EQ(data->BarText(0, 2), "Range:   unknown");
    QAbstractItemModel* table = data->VKTChildTable->model();
    EXPECT_EQ(table->headerData(5, Qt::Horizontal, Qt::DisplayRole).toString(), "unknown\n");
    EXPECT_EQ(table->data(table->index(0, 5), Qt::DisplayRole).toString(), "unknown");
    // Channel 0's readings need no calibration: they are what the gauge sent.
    EXPECT_EQ(table->data(table->index(0, 4), Qt::DisplayRole).toString(), "1000.00");
}

namespace {

// The window's CSV export of its document into `folder` as `name`, as the
// command line names one (no dialog); the file's bytes.
std::string ExportedCsv(TVKTChild& data, const QString& folder, const QString& name)
{
    host::Run().OutputName = name;
    host::Run().OutputFolder = folder;
    const bool ok = data.ExportFile(nullptr, FileTypeCSV);
    host::Run().OutputName.clear();
    host::Run().OutputFolder.clear();
    if (!ok)
        return {};
    QFile f(folder + "/" + QFileInfo(name).completeBaseName() + ".CSV");
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

// The first n lines of a text.
std::string FirstLines(const std::string& text, int n)
{
    size_t at = 0;
    for (int i = 0; i < n && at != std::string::npos; ++i) {
        at = text.find('\n', at);
        if (at != std::string::npos)
            ++at;
    }
    return at == std::string::npos ? text : text.substr(0, at);
}

}  // namespace

// A download cancelled in the middle, its partial opened: its readings are
// the first readings of the whole download of the same gauge, value for
// value on every channel, with that download's channel names, kinds and
// ranges; its CSV export is the first lines of the whole download's.
TEST(TMainForm, AnOpenedPartialDownloadReadsAsTheWholeDownload)
{
    WindowsOnTheGauge g;
    roadrig::Rig& rig = g.rig;
    ASSERT_TRUE(g.OpenAsTheDataWindow(3000));
    auto& main = g.main;
    auto& data = g.data;
    QStringList boxes;
    KeepBoxesCancelFileDialogs(boxes);
    main->show();

    // The whole download (its Save As cancelled: it stays in the window).
    main->ButtonDownload->click();
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return !host::Run().DownloadRunning && main->ButtonDownload->isEnabled(); }, 180000));
    ASSERT_NE(data->DataFile, nullptr) << boxes.join('\n').toStdString();
    ASSERT_EQ(data->DataFile->RecordCount, 3000) << boxes.join('\n').toStdString();
    const DFileVKT whole(*data->DataFile);
    ASSERT_GE(whole.ColumnCount, 2);
    QStringList wholeBar;
    for (int p = 0; p < 3; ++p)
        wholeBar << data->BarText(0, p);
    QStringList wholeHeadings;
    for (int c = 4; c < 4 + whole.ColumnCount; ++c)
        wholeHeadings << data->VKTChildTable->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    const std::string wholeCsv = ExportedCsv(*data, rig.docs, "WHOLE");
    ASSERT_FALSE(wholeCsv.empty());
    data->Saved = true;

    // The same gauge's download, cancelled once bytes came.
    QString partial;
    ASSERT_NO_FATAL_FAILURE(g.DownloadAPartial(boxes, &partial));
    data->Saved = true;
    ASSERT_TRUE(data->OpenNamedFile(nullptr, partial)) << boxes.join('\n').toStdString();
    ASSERT_NE(data->DataFile, nullptr);
    const DFileVKT& part = *data->DataFile;
    const int n = part.RecordCount;
    ASSERT_GT(n, 0);
    ASSERT_LT(n, whole.RecordCount);
    ASSERT_EQ(part.ColumnCount, whole.ColumnCount);
    for (int c = 0; c < whole.ColumnCount; ++c) {
        SCOPED_TRACE("column " + std::to_string(c));
        const DColVKT* a = whole.Column(c);
        const DColVKT* b = part.Column(c);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(TextOf(b->Name), TextOf(a->Name));
        EXPECT_EQ(TextOf(b->Units), TextOf(a->Units));
        EXPECT_EQ(b->Kind, a->Kind);
        EXPECT_EQ(b->RangeMin, a->RangeMin);
        EXPECT_EQ(b->RangeSpan, a->RangeSpan);
        int differ = 0;
        for (int i = 0; i < n; ++i)
            if (b->Values[size_t(i)] != a->Values[size_t(i)] && differ++ < 3)
                ADD_FAILURE() << "reading " << i + 1 << ": " << b->Values[size_t(i)] << " where the whole download has "
                              << a->Values[size_t(i)];
        EXPECT_EQ(differ, 0);
    }
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(part.Records->RecordNumbers[size_t(i)], whole.Records->RecordNumbers[size_t(i)]) << i;
        ASSERT_EQ(part.Records->Times[size_t(i)], whole.Records->Times[size_t(i)]) << i;
        ASSERT_EQ(part.Records->Dates[size_t(i)], whole.Records->Dates[size_t(i)]) << i;
        ASSERT_EQ(part.Records->TimesOfDay[size_t(i)], whole.Records->TimesOfDay[size_t(i)]) << i;
    }
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(data->BarText(0, p), wholeBar[p]);
    for (int c = 4; c < 4 + whole.ColumnCount; ++c)
        EXPECT_EQ(data->VKTChildTable->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(),
                  wholeHeadings[c - 4]);
    const std::string partCsv = ExportedCsv(*data, rig.docs, "PART");
    ASSERT_FALSE(partCsv.empty());
    EXPECT_EQ(partCsv, FirstLines(wholeCsv, n));
}

namespace {

// Counts the paints a widget gets.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
    int paints = 0;
};

// Lets every posted event, repaint and window event that is due run.
void Settle()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

}  // namespace

// A batch download as the program runs it: the command line downloads
// before the main window is shown, then the main window shows and takes
// the activation. The data window ends visible and inactive, with the
// main window active and its Show Status button in focus, and its table
// is painted once, as it then stands (not first active, then again when
// the main window takes the activation).
TEST(TMainForm, BatchDownloadPaintsTheDataTableOnceBehindTheActiveMainWindow)
{
    WindowsOnTheGauge g;
    roadrig::Rig& rig = g.rig;
    ASSERT_TRUE(g.Open());
    auto& main = g.main;
    auto& data = g.data;
    g.ActAsTheMainWindow();
    g.ActAsTheDataWindow();
    UseTheRigsGauge(rig);
    PaintCounter table(data->VKTChildTable->viewport());
    PaintCounter mainPaints(main.get());

    host::SetBatchMode(true);
    rig.m->CommandLineRunning = true;
    rig.m->BatchDownload = false;
    rig.m->DownloadFailed = false;
    rig.m->LastDownloadVerified = false;
    AppCommandLineActions actions;
    const cmdline::Result r = cmdline::Run({"/usr/bin/kestrom", "/NS", "/DF:" + rig.docs + "WELL"}, actions);
    rig.m->CommandLineRunning = rig.m->BatchDownload;
    EXPECT_EQ(actions.ExitStatus(r), 0) << rig.prompts.messages.join("\n").toStdString();
    EXPECT_TRUE(rig.m->LastDownloadVerified);
    ASSERT_NE(data->DataFile, nullptr);
    const QStringList saved = QDir(rig.docs).entryList({"*.DLD"}, QDir::Files);
    EXPECT_EQ(saved.size(), 1) << saved.join(' ').toStdString();

    main->show();
    ASSERT_TRUE(testsupport::WaitFor([&] {
        return mainPaints.paints > 0 && table.paints > 0 && QApplication::activeWindow() == main.get();
    }));
    Settle();
    EXPECT_TRUE(data->isVisible());
    EXPECT_TRUE(main->isVisible());
    EXPECT_EQ(QApplication::activeWindow(), main.get());
    EXPECT_FALSE(data->isActiveWindow());
    EXPECT_EQ(QApplication::focusWidget(), main->ButtonStatus);
    EXPECT_EQ(data->focusWidget(), static_cast<QWidget*>(data->VKTChildTable));
    EXPECT_EQ(table.paints, 1);
    EXPECT_TRUE(data->BarText(2, 2).startsWith("Records:   60")) << data->BarText(2, 2).toStdString();
    EXPECT_TRUE(data->windowTitle().contains("WELL")) << data->windowTitle().toStdString();

    // The status window, which nobody can open in a batch run, is not
    // built; the main window's panel has the status the download read.
    EXPECT_EQ(StatusForm, nullptr);
    QStringList panel;
    for (int row = 0; row < 6; ++row)
        panel << main->StatusPanelValue(row);
    EXPECT_FALSE(panel.mid(1).contains("unknown")) << panel.join('|').toStdString();
    EXPECT_EQ(panel.value(2), "60");
    EXPECT_EQ("Serial Number:   " + panel.value(1), data->BarText(2, 1)) << panel.join('|').toStdString();
    EXPECT_EQ("Wellname:    " + panel.value(5), data->BarText(2, 0)) << panel.join('|').toStdString();

    host::SetBatchMode(false);
}

// The download shows the downloaded gauge's status in the status window
// and hides it; a later Show Status replaces only the status window's own
// file: the data window keeps the downloaded readings.
TEST(TMainForm, DownloadGivesTheStatusWindowItsOwnCopy)
{
    WindowsOnTheGauge g;
    roadrig::Rig& rig = g.rig;
    rig.dev->Model().wellName = "FIRST WELL";
    ASSERT_TRUE(g.Open(60));
    auto& main = g.main;
    auto& data = g.data;
    g.ActAsTheDataWindow();
    UseTheRigsGauge(rig);
    TWidgetPrompts::DialogHook = [&](QDialog& d) {
        if (auto* box = qobject_cast<QMessageBox*>(&d))
            return box->defaultButton() ? int(box->standardButton(box->defaultButton())) : int(QMessageBox::Ok);
        return int(QDialog::Accepted);
    };
    TWidgetPrompts::FileDialogHook = [&](QFileDialog&) { return rig.docs + "first.VN2"; };
    main->show();
    main->ButtonStatusClick();
    ASSERT_TRUE(StatusForm);
    main->PanelStatusClick();
    ASSERT_TRUE(StatusForm->isVisible());

    main->ButtonDownload->click();
    ASSERT_TRUE(testsupport::WaitFor([&] { return !host::Run().DownloadRunning; }, 180000));
    ASSERT_NE(data->DataFile, nullptr);
    ASSERT_TRUE(StatusForm);
    EXPECT_FALSE(StatusForm->isVisible());
    EXPECT_EQ(StatusForm->StatusPnl1ValueWellname->text(), "FIRST WELL");
    EXPECT_EQ(StatusForm->StatusPnl1ValueReadings->text(), "60");

    rig.dev->Model().wellName = "SECOND WELL";
    main->ButtonStatusClick();
    EXPECT_EQ(StatusForm->StatusPnl1ValueWellname->text(), "SECOND WELL");
    ASSERT_NE(data->DataFile, nullptr);
    EXPECT_STREQ(data->DataFile->WellName, "FIRST WELL");
    EXPECT_EQ(data->DataFile->RecordCount, 60);

}

// The transfer's own progress window: on RS-232 its caption tells the
// rate, its title the bytes; its Cancel button ends the transfer with
// "Protocol finished: ", the data window without a document and the gauge
// back at 9600 baud and asleep.
TEST(TMainForm, CancelInTheTransferWindowEndsTheDownload)
{
    WindowsOnTheGauge g;
    roadrig::Rig& rig = g.rig;
    ASSERT_TRUE(g.OpenAsTheDataWindow(3000));
    auto& main = g.main;
    auto& data = g.data;
    rig.m->VKTComPort1->PortData(roadrig::kGaugePort)->SetCOMType(vktRS232);
    rig.dev->SetPaceBaud(9600);  // long enough to be cancelled in the middle
    QStringList boxes;
    TWidgetPrompts::DialogHook = [&](QDialog& d) {
        if (auto* box = qobject_cast<QMessageBox*>(&d)) {
            boxes << box->text();
            return box->defaultButton() ? int(box->standardButton(box->defaultButton())) : int(QMessageBox::Ok);
        }
        return int(QDialog::Rejected);
    };
    TWidgetPrompts::FileDialogHook = [&](QFileDialog&) { return rig.docs + "never.VN2"; };
    main->show();
    main->ButtonDownload->click();
    QString caption;
    ASSERT_TRUE(CancelOnceBytesCome(&caption));
    EXPECT_EQ(caption, QString("Transfer Progress at %1 baud").arg(rig.m->GetBaud()));
    EXPECT_TRUE(boxes.filter("Protocol finished: ").size() == 1) << boxes.join('\n').toStdString();
    EXPECT_EQ(data->DataFile, nullptr);
    EXPECT_FALSE(QFileInfo::exists(rig.docs + "never.VN2"));
    EXPECT_FALSE(ProgressForm && ProgressForm->isVisible());
    EXPECT_TRUE(testsupport::WaitFor([&] { return main->ButtonDownload->isEnabled(); }, 10000));
    const QStringList cmds = rig.Commands();
    EXPECT_GE(cmds.lastIndexOf("SB4"), 0) << cmds.join(' ').toStdString();
    EXPECT_LT(cmds.lastIndexOf("SB4"), cmds.lastIndexOf("RF")) << cmds.join(' ').toStdString();
    EXPECT_EQ(cmds.value(cmds.size() - 1), "PD");
    EXPECT_EQ(rig.sim.Baud(), 9600);
    EXPECT_TRUE(testsupport::WaitFor([&] { return !rig.sim.Awake(); }, 20000));
    EXPECT_EQ(rig.m->LeaseObjects(), 0);

}
