// What a download whose protocol ends well brings is judged before it
// takes the last raw download's place: an Intel HEX text that lacks lines
// or holds a damaged one, an XMODEM image shorter than its head says, a
// memory dump with a damaged line; and a gauge that answers the request
// with ERROR is told as refusing it.
#include "test_mainroad_rig.h"

#include "recording/DownloadStatusNote.h"
#include "platform/FileNames.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>

using roadrig::Rig;

namespace {

QString NoteBeside(const QString& file)
{
    return platform::FileNameOfBytes(statusnote::NameFor(platform::FileNameBytes(file)));
}

}  // namespace

// Each road, first whole, then with its memory not whole although the
// protocol ended well: the last complete raw file stays byte for byte,
// what came is the partial (with its status note on disk before the
// message that names it), nothing is saved, and no .part is left.
TEST(DownloadWhole, AMemoryThatIsNotWholeIsAPartialAndTheLastRawFileStays)
{
    struct Case {
        const char* name;
        bool revD;
        char revLetter;
        int transferOption;
        int mode;
        gaugesim::TransferFaults faults;
        const char* raw;
        const char* partial;
        const char* why;
    };
    const Case cases[] = {
        {"rev D, ten lines lost", true, 0, 3, 0, {.loseAtBlock = 40, .linesLost = 10}, "QUELDII.FR", "QUELDII-PARTIAL.FR",
         "arrived damaged or not at all"},
        {"rev D, a garbled line", true, 0, 3, 0, {.flipAtBlock = 40}, "QUELDII.FR", "QUELDII-PARTIAL.FR",
         "arrived damaged or not at all"},
        {"Intel HEX, rev K, ten lines lost", false, 'K', 1, 0, {.loseAtBlock = 40, .linesLost = 10}, "QUELDII.FR",
         "QUELDII-PARTIAL.FR", "arrived damaged or not at all"},
        {"XMODEM-1K, the end after 3 blocks", false, 0, 3, 0, {.endAfterBlock = 3}, "QUELDII.FX", "QUELDII-PARTIAL.FX",
         "bytes its head announces"},
        {"memory dump UA, a garbled line", false, 0, 3, 1, {.flipAtBlock = 40}, "QUELDII.UA", "QUELDII-PARTIAL.UA",
         "did not arrive whole"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        if (c.revD)
            gaugesim::MakeRevD(r.dev->Model());
        if (c.revLetter)
            r.dev->Model().revLetter = c.revLetter;
        ASSERT_TRUE(r.dev->MakeRecording(4000));
        settings::Current().TransferOption = c.transferOption;
        settings::Current().DownloadMode = c.mode;
        r.m->ApdProtocol->SetAsciiEOFTimeout(18);
        r.prompts.saveAs = r.docs + "first.VN2";
        ASSERT_TRUE(r.Download());
        ASSERT_FALSE(r.m->DownloadFailed) << r.prompts.messages.join("\n").toStdString();
        const QString raw = r.m->WorkingFile(c.raw);
        const QString partial = r.m->WorkingFile(c.partial);
        const QByteArray before = testsupport::ReadBytes(raw);
        ASSERT_GT(before.size(), 4000);
        ASSERT_FALSE(QFileInfo::exists(partial));

        r.prompts.messages.clear();
        r.prompts.saveAs = r.docs + "second.VN2";
        r.dev->SetTransferFaults(c.faults);
        QList<bool> noteWhenTold;
        r.prompts.onMessage = [&](const QString&, const QString& text) {
            if (text.contains(QDir::toNativeSeparators(partial)))
                noteWhenTold << QFileInfo::exists(NoteBeside(partial));
        };
        ASSERT_TRUE(r.Download());
        const std::string all = r.prompts.messages.join("\n").toStdString();
        EXPECT_TRUE(r.m->DownloadFailed);
        EXPECT_TRUE(r.prompts.Shown(c.why)) << all;
        EXPECT_EQ(testsupport::ReadBytes(raw), before) << "the last complete raw download is as it was";
        EXPECT_FALSE(QFileInfo::exists(raw + ".part"));
        const QByteArray came = testsupport::ReadBytes(partial);
        EXPECT_FALSE(came.isEmpty()) << all;
        EXPECT_NE(came, before);
        EXPECT_FALSE(r.prompts.Shown(QStringLiteral("kept in %1.").arg(QDir::toNativeSeparators(raw)))) << all;
        if (noteWhenTold.size() != 1) {
            ADD_FAILURE() << "the partial is named in one message: " << all;
            continue;
        }
        if (c.mode == 0) {
            EXPECT_TRUE(noteWhenTold[0]) << "the status note is on disk when the partial is named";
            EXPECT_TRUE(r.m->LastDownloadError.contains(QDir::toNativeSeparators(partial)))
                << r.m->LastDownloadError.toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(r.docs + "second.VN2"));
        EXPECT_FALSE(r.main.captions.contains("Download Done!") && r.main.captions.last() == "Download Done!");
        EXPECT_TRUE(r.main.downloadEnabled);
        EXPECT_EQ(r.m->GetOpenCount(), 0);
    }
}

// A gauge that answers its download request with ERROR refused it: that
// is told at once, naming the request, and nothing is kept as a partial;
// no silence or time-out is waited for.
TEST(DownloadWhole, ARefusedRequestIsToldAsARefusal)
{
    struct Case {
        const char* name;
        bool revD;
        bool large;
        int transferOption;
        int mode;
        const char* mnemonic;
        const char* told;
        const char* partial;
    };
    const Case cases[] = {
        {"rev D, FR", true, false, 3, 0, "FR", "the QUELD answered ERROR to \"FR\"", "QUELDII-PARTIAL.FR"},
        {"XMODEM-1K, FX", false, false, 3, 0, "FX", "the QUELD answered ERROR to \"FX\"", "QUELDII-PARTIAL.FX"},
        {"XMODEM-1K, UXBB", false, true, 3, 0, "UX", "the QUELD answered ERROR to \"UXBB:00:0006-", "QUELDII-PARTIAL.FX"},
        {"XMODEM, UXBB", false, true, 0, 0, "UX", "the QUELD answered ERROR to \"UXBB:00:0006-", "QUELDII-PARTIAL.FX"},
        {"Intel HEX, UHBB", false, true, 1, 0, "UHBB", "the QUELD answered ERROR to \"UHBB:00:0000-", "QUELDII-PARTIAL.FR"},
        {"memory dump UA", false, false, 3, 1, "UA", "the QUELD answered ERROR to \"UA\"", "QUELDII-PARTIAL.UA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        if (c.revD)
            gaugesim::MakeRevD(r.dev->Model());
        if (c.large)
            r.UseLargeMemory();
        ASSERT_TRUE(r.dev->MakeRecording(200));
        settings::Current().TransferOption = c.transferOption;
        settings::Current().DownloadMode = c.mode;
        // A receive that waited for silence or its retries would take
        // minutes: the refusal ends it long before.
        r.m->ApdProtocol->SetAsciiEOFTimeout(2000);
        r.m->ApdProtocol->SetHandshakeRetry(200);
        r.sim.AddFault(c.mnemonic, gaugesim::FaultKind::Error);
        r.prompts.saveAs = r.docs + "never.VN2";
        ASSERT_TRUE(r.Download());
        const std::string all = r.prompts.messages.join("\n").toStdString();
        EXPECT_TRUE(r.m->DownloadFailed);
        EXPECT_TRUE(r.prompts.Shown(c.told)) << all;
        EXPECT_EQ(r.prompts.messages.filter("answered ERROR").size(), 1) << all;
        EXPECT_FALSE(r.prompts.Shown("Timed out")) << all;
        EXPECT_FALSE(r.prompts.Shown("stopped before")) << all;
        EXPECT_FALSE(r.prompts.Shown("bytes received are kept")) << all;
        EXPECT_TRUE(r.m->LastDownloadError.contains("answered ERROR to")) << r.m->LastDownloadError.toStdString();
        EXPECT_FALSE(QFileInfo::exists(r.m->WorkingFile(c.partial)));
        EXPECT_FALSE(QFileInfo::exists(r.docs + "never.VN2"));
        EXPECT_EQ(r.Commands().value(r.Commands().size() - 1), "PD") << r.Commands().join(' ').toStdString();
        EXPECT_TRUE(r.main.downloadEnabled);
        EXPECT_EQ(r.m->GetOpenCount(), 0);
    }
}
