// Exports on a full disk: a 16 KiB tmpfs mounted over a temporary folder in
// a private mount namespace. Make Text File, Make Delta Time File and the
// CSV file, from the window and as the command line's exports /OT, /OA and
// /OC run them in a batch run (named by /OD: and /ON:): no file is left
// behind, the reason is said, and a batch run's exit status becomes 1. The parent test runs this program
// again under unshare(1) with only the child case selected; where
// namespaces or mounts are not allowed it skips.
#include "app/Child.h"

#include "devicelink/CommandLine.h"
#include "devicelink/HostServices.h"
#include "test_childdocs.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <filesystem>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace childdocs;

namespace {

std::unique_ptr<DFileVKT> BigDoc()
{
    auto doc = Doc1();
    const int n = 3000;
    doc->Records->Resize(1, n);
    doc->RecordCount = n;
    for (int i = 0; i < n; ++i) {
        doc->Records->RecordNumbers[size_t(i)] = i + 1;
        doc->Records->Times[size_t(i)] = uint32_t(i) * 1000u;
        doc->Records->Dates[size_t(i)] = doc->StartDate;
        doc->Records->TimesOfDay[size_t(i)] = 50400 + i * 10;
        doc->Column(0)->Values[size_t(i)] = 1000.0 + i * 0.25;
    }
    doc->UpdateMinMax();
    return doc;
}

QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

TEST(TVKTChildFullDisk, Child)
{
    const char* folder = std::getenv("KESTROM_TINY_TMPFS");
    if (!folder)
        GTEST_SKIP() << "run by TVKTChildExports.AFullDiskLeavesNoFile";
    if (mount("tmpfs", folder, "tmpfs", 0, "size=16k") != 0)
        std::_Exit(77);
    const QString dir = QString::fromLocal8Bit(folder);
    ScriptedPrompts prompts;
    TVKTChild w;
    w.InstallDocument(BigDoc().release(), true);
    QString answer;
    w.fileDialogHook = [&](const QString&, const QString&, const QString&, bool, int*) { return answer; };

    struct Case {
        int type;
        const char* name;
    } cases[] = {{FileTypeTXT, "REPORT.TXT"}, {FileTypeASC, "DELTA.ASC"}, {FileTypeCSV, "DELTA.CSV"}};
    for (bool batch : {false, true}) {
        host::SetBatchMode(batch);
        for (const Case& c : cases) {
            prompts.messages.clear();
            BatchExitStatus = 0;
            answer = QDir(dir).filePath(c.name);
            if (batch) {
                host::Run().OutputFolder = dir;
                host::Run().OutputName = c.name;
            } else {
                host::Run().OutputFolder.clear();
                host::Run().OutputName.clear();
            }
            EXPECT_FALSE(w.ExportFile(nullptr, c.type)) << c.name;
            EXPECT_EQ(Entries(dir), QStringList()) << c.name;
            ASSERT_FALSE(prompts.messages.isEmpty()) << c.name;
            EXPECT_TRUE(prompts.messages.last().contains("No space left on device"))
                << prompts.messages.last().toStdString();
            EXPECT_EQ(BatchExitStatus, batch ? 1 : 0) << c.name;
            EXPECT_FALSE(w.LastExportError.isEmpty());
        }
    }
    host::SetBatchMode(false);
    host::Run().OutputFolder.clear();
    host::Run().OutputName.clear();

    std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
}

TEST(TVKTChildExports, AFullDiskLeavesNoFile)
{
    const testsupport::TinyTmpfsRun run = testsupport::RunUnderTinyTmpfs("TVKTChildFullDisk.Child");
    if (!run.skip.empty())
        GTEST_SKIP() << run.skip;
    EXPECT_EQ(run.exitStatus, 0) << "the full-disk case failed; run it by hand to see why";
}

}  // namespace
