// A download whose memory size the gauge did not tell: the request was
// sized on a guess, so a short result is named for what it is, the memory
// size that could not be read and a download that is incomplete, and
// nothing is saved.
#include "test_mainroad_rig.h"

#include <QDir>

using roadrig::Rig;

TEST(ConvertDownload, UnreadMemorySizeSaysTheDownloadIsIncomplete)
{
    struct Case {
        const char* name;
        std::optional<gaugesim::FaultKind> me;  // none: "ME" answers
        const char* says;
        const char* notSaid;
    };
    using gaugesim::FaultKind;
    const Case cases[] = {
        {"ME answers ERROR", FaultKind::Error,
         "the QUELD's memory size could not be read (ME answered ERROR), so the download is incomplete: "
         "12 of the 50 readings the QUELD reports arrived",
         "the decode gave"},
        {"ME not answered", FaultKind::Silence,
         "the QUELD's memory size could not be read (ME got no answer), so the download is incomplete",
         "the decode gave"},
        {"ME answered", std::nullopt, "the decode gave 12 of the 50 readings the QUELD reports", "memory size"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Rig r;
        // The memory ends after 12 readings; the gauge reports 50.
        ASSERT_TRUE(r.dev->MakeRecording(50));
        ASSERT_TRUE(r.dev->MakeRecording(12));
        r.dev->SetRecording(r.dev->Memory(), 50, r.dev->Values());
        // Firmware of an even major version tells its memory kind ("ME")
        // only when asked; without a status page it is asked for.
        r.dev->Model().major = 10;
        r.sim.AddFault("QS", FaultKind::Error, 100);
        if (k.me)
            r.sim.AddFault("ME", *k.me, 100);
        r.prompts.saveAs = r.docs + "short.VN2";
        ASSERT_TRUE(r.Download());
        EXPECT_GT(r.sim.CountCommands("ME"), 0);
        EXPECT_TRUE(VKTModule->DownloadFailed);
        EXPECT_FALSE(r.m->LastDownloadVerified);
        EXPECT_TRUE(r.prompts.Shown(k.says)) << r.prompts.messages.join("\n").toStdString();
        EXPECT_FALSE(r.prompts.Shown(k.notSaid)) << r.prompts.messages.join("\n").toStdString();
        EXPECT_FALSE(r.main.captions.contains("Download Done!"));
        EXPECT_TRUE(QDir(r.docs).entryList({"*.VN2", "*.DLD"}, QDir::Files).isEmpty());
        ASSERT_NE(r.data.DataFile(), nullptr);
        EXPECT_FALSE(r.data.Saved());
    }
}
