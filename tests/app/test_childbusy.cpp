// The data window's document while a job uses it: a plot, a production
// integral, a flow column and a raw image decode all let events through.
// Whatever runs meanwhile (an undo, an open, a close, a finished download)
// must neither free the document in use nor rename it; what arrives is
// installed when the job ends. Run under AddressSanitizer, a use after free
// here ends the test program.
#include "app/Child.h"
#include "app/Realgraf.h"

#include "devicelink/HostServices.h"
#include "recording/DFileVKT.h"
#include "recording/DFileVN2.h"
#include "tools/imagebuilder/MemoryImageBuilder.h"
#include "recording/MemoryKinds.h"
#include "recording/XModemArray.h"
#include "recording/ui/Flowcalc.h"
#include "test_childdocs.h"
#include "TestSupport.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

using namespace childdocs;

namespace {

// A document of one column (of the kind given) with n records, 10 s apart.
std::unique_ptr<DFileVKT> LongDoc(int n, int kind = 0)
{
    auto doc = std::make_unique<DFileVKT>();
    CopyText(doc->WellName, "LONG");
    doc->ChannelCount = 1;
    doc->ColumnCount = 1;
    doc->RecordCount = n;
    doc->Records->Resize(1, n);
    DColVKT* c = doc->Column(0);
    CopyText(c->Name, kind == KindFlow ? "FLOW" : "PRESSURE");
    CopyText(c->Units, kind == KindFlow ? "MCF/D" : "PSIA");
    c->Kind = kind;
    c->RangeSpan = 10000;
    const int32_t d = DMYToDate(1, 6, 2024);
    for (int i = 0; i < n; ++i) {
        doc->Records->RecordNumbers[size_t(i)] = i + 1;
        doc->Records->Times[size_t(i)] = uint32_t(i) * 1000u;
        doc->Records->Dates[size_t(i)] = d;
        doc->Records->TimesOfDay[size_t(i)] = i * 10;
        c->Values[size_t(i)] = 1000.0 + (i % 50);
    }
    doc->StartDate = doc->EndDate = d;
    doc->UpdateMinMax();
    return doc;
}

class VKTChildBusy : public ::testing::Test {
protected:
    void SetUp() override
    {
        QStandardPaths::setTestModeEnabled(true);
        w = std::make_unique<TVKTChild>();
        w->fileDialogHook = [this](const QString&, const QString&, const QString&, bool, int* index) {
            ++dialogs;
            if (index)
                *index = 2;  // VN2
            return saveAsAnswer;
        };
    }
    void TearDown() override { w.reset(); }
    QString Path(const char* name) const { return QDir(dir.path()).filePath(name); }

    // Runs what a person or a finished download would do while the job
    // lets events through; the job itself is run by the caller.
    void DuringTheJob(std::function<void()> fn)
    {
        QTimer::singleShot(0, w.get(), [this, fn] {
            ran = true;
            EXPECT_TRUE(w->Busy());
            fn();
        });
    }
    // The actions that would free, replace or close the document in use.
    void TryEverything(DFileVKT* inUse)
    {
        EXPECT_FALSE(w->close());
        w->ChildUndoItemClick();
        w->ReplaceData(Doc2().release());
        w->OpenNamedFile(nullptr, Path("OTHER.VN2"));
        w->ChildCloseItemClick();
        EXPECT_EQ(w->DataFile, inUse);
        // A finished download: kept aside, with its name, and saved aside.
        auto d = Doc2();
        downloaded = d.get();
        host::DataWindow& dw = host::dataWindow();
        dw.ReplaceData(d.release());
        EXPECT_EQ(dw.DataFile(), downloaded);
        dw.SetFileName(Path("DOWNLOAD"));
        dw.SetFileType(host::FileTypeVN2);
        EXPECT_TRUE(dw.SaveFile());
        EXPECT_EQ(w->DataFile, inUse);
        EXPECT_NE(w->FileName, Path("DOWNLOAD.VN2"));
    }
    void ExpectTheDownloadInstalled()
    {
        EXPECT_TRUE(ran);
        EXPECT_FALSE(w->Busy());
        EXPECT_EQ(w->DataFile, downloaded);
        EXPECT_EQ(w->FileName, Path("DOWNLOAD.VN2"));
        EXPECT_TRUE(w->Saved);
        DFileVN2 back;
        EXPECT_TRUE(back.ReadFile(Path("DOWNLOAD.VN2").toStdString()));
        // Refusals were said, never silent.
        EXPECT_FALSE(prompts.messages.isEmpty());
        EXPECT_TRUE(prompts.messages.join("\n").contains("is still running"));
    }

    QTemporaryDir dir;
    ScriptedPrompts prompts;
    std::unique_ptr<TVKTChild> w;
    int dialogs = 0;
    QString saveAsAnswer;
    bool ran = false;
    DFileVKT* downloaded = nullptr;
};

TEST_F(VKTChildBusy, ReplacingTheDocumentDuringAPlot)
{
    w->InstallDocument(LongDoc(5000).release(), true);
    w->show();
    DFileVKT* inUse = w->DataFile;
    DuringTheJob([&] { TryEverything(inUse); });
    w->ShowGraph(0);
    auto* g = qobject_cast<TRealGraphForm*>(w->GraphForm);
    ASSERT_NE(g, nullptr);
    EXPECT_GE(g->PointsPlotted, 5000);
    ExpectTheDownloadInstalled();
    // The graph works on the new document afterwards.
    g->ViewGraph();
    EXPECT_FALSE(w->Busy());
}

TEST_F(VKTChildBusy, ReplacingTheDocumentDuringCumulativeProduction)
{
    w->InstallDocument(LongDoc(3000, KindFlow).release(), true);
    w->ReplaceData(new DFileVKT(*w->DataFile));  // an undo copy exists
    ASSERT_NE(w->UndoFile, nullptr);
    DFileVKT* inUse = w->DataFile;
    DFileVKT* undo = w->UndoFile;
    DuringTheJob([&] {
        TryEverything(inUse);
        EXPECT_EQ(w->UndoFile, undo);
    });
    w->ChildCumulativeItemClick();
    ExpectTheDownloadInstalled();
}

TEST_F(VKTChildBusy, ReplacingTheDocumentDuringAFlowColumn)
{
    auto doc = LongDoc(3000, KindDPCell);
    w->InstallDocument(doc.release(), true);
    DFileVKT* inUse = w->DataFile;
    DuringTheJob([&] { TryEverything(inUse); });
    FlowColumnJob job;
    job.FirstRecord = 1;
    job.LastRecord = 3000;
    const FlowColumnResult r = CalculateFlowColumn(flowHost(), job);
    EXPECT_TRUE(r.Ok);
    ExpectTheDownloadInstalled();
}

TEST_F(VKTChildBusy, OpeningDuringARawImageDecodeNamesNothingElse)
{
    // A raw image of a few thousand readings.
    std::vector<double> values;
    for (int i = 0; i < 3000; ++i)
        values.push_back(100.0 + (i % 7) * 0.25);
    const QString fr = Path("RAW.FR");
    ASSERT_TRUE(childdocs::WriteRawImage(fr.toStdString(), values));

    // Another file the user tries to open meanwhile; it must stay as it is.
    const QString other = Path("OTHER.VN2");
    {
        DFileVN2 vn2;
        auto d = Doc1();
        ASSERT_TRUE(vn2.FromVKT(d.get()));
        ASSERT_TRUE(vn2.WriteFile(other.toStdString()));
    }
    const std::string otherBytes = testsupport::ReadFileBytes(other.toStdString());

    DuringTheJob([&] {
        w->OpenNamedFile(nullptr, other);
        w->FileOpen(nullptr);
        EXPECT_FALSE(w->close());
        // A rename that comes without a document of its own.
        host::dataWindow().SetFileName(other);
    });
    EXPECT_EQ(dialogs, 0);
    w->OpenNamedFile(nullptr, fr);
    EXPECT_TRUE(ran);
    ASSERT_NE(w->DataFile, nullptr);
    EXPECT_EQ(w->DataFile->UsableRecords(), 3000);
    EXPECT_EQ(w->FileName, fr);
    EXPECT_EQ(w->FileType, 10);

    // Save File: an .FR cannot be written, so Save As asks; the other
    // file is never touched.
    w->MarkSavedForTest(false);
    saveAsAnswer = Path("SAVED.VN2");
    EXPECT_TRUE(w->SaveFile(w->FileSaveItem));
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(testsupport::ReadFileBytes(other.toStdString()), otherBytes);
    EXPECT_EQ(testsupport::ReadFileBytes(fr.toStdString()).substr(0, 1), ":");
    DFileVN2 back;
    ASSERT_TRUE(back.ReadFile(saveAsAnswer.toStdString()));

    // A download that finishes during a decode wins over the decoded image.
    ran = false;
    DuringTheJob([&] {
        auto d = Doc2();
        downloaded = d.get();
        host::dataWindow().ReplaceData(d.release());
        host::dataWindow().SetFileName(Path("DOWNLOAD.VN2"));
        host::dataWindow().SetSaved(false);
    });
    w->MarkSavedForTest(true);
    w->OpenNamedFile(nullptr, fr);
    EXPECT_TRUE(ran);
    EXPECT_EQ(w->DataFile, downloaded);
    EXPECT_EQ(w->FileName, Path("DOWNLOAD.VN2"));
    EXPECT_FALSE(w->Saved);
}

TEST_F(VKTChildBusy, TheDownloadIsRefusedWhileAJobRuns)
{
    w->InstallDocument(LongDoc(10).release(), true);
    BusyScope job(w->DocumentBusy, "printing");
    // The download road asks first; a busy window says no (and why).
    EXPECT_FALSE(host::dataWindow().QuerySave());
    ASSERT_FALSE(prompts.messages.isEmpty());
    EXPECT_TRUE(prompts.messages.last().contains("printing is still running"));
    // Nothing written of the document in use.
    EXPECT_FALSE(host::dataWindow().SaveFile());
}

}  // namespace
