// The ASCII receive over a pseudo-terminal: a text that must end with its
// end text is whole only once that has come, in one read or split over
// two; without it the receive fails and keeps what came apart.
#include "platform/FileTransfer.h"
#include "platform/SerialPort.h"
#include "platform/Ticks.h"
#include "support/TestSupport.h"
#include "tools/gaugesim/GaugeSim.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
constexpr quint32 kLimitMs = 20000;

// An ASCII receive from the simulated gauge into QUELDII.FR in a fresh
// folder; each test sets what it checks and starts it.
struct AsciiRig {
    QTemporaryDir dir;
    gaugesim::GaugeSim sim;
    platform::SerialPort port;
    platform::FileTransfer ft;
    QString target;
    int finished = 1;

    ::testing::AssertionResult Open(const QByteArray& endText)
    {
        if (!sim.Start())
            return ::testing::AssertionFailure() << "the simulated gauge did not start";
        if (!port.Open(sim.SlavePath()))
            return ::testing::AssertionFailure() << port.LastErrorText().toStdString();
        if (!ft.SetPort(&port))
            return ::testing::AssertionFailure() << "the transfer did not take the port";
        ft.SetProtocolType(platform::FileTransfer::Ascii);
        ft.SetAsciiEndText(endText);
        target = dir.filePath("QUELDII.FR");
        ft.SetFileName(target);
        ft.SetOnProtocolFinish([this](platform::FileTransfer&, int code) { finished = code; });
        return ::testing::AssertionSuccess();
    }

    bool WaitFinished()
    {
        return platform::WaitUntil([this] { return finished != 1; }, kLimitMs);
    }
};
}  // namespace

TEST(AsciiReceive, EndsWholeOnlyWithItsEndText)
{
    struct Case {
        const char* name;
        QList<QByteArray> pieces;  // each reaches the receive before the next goes out
        QByteArray endText;
        int code;
    };
    const Case cases[] = {
        {"end record in one piece", {":0400000001020304F2\r\n:00000001FF\r\nOK\r\n"}, ":00000001FF", platform::teOk},
        {"end record split over two reads", {":0400000001020304F2\r\n:000000", "01FF\r\nOK\r\n"}, ":00000001FF", platform::teOk},
        {"stops before its end record", {":0400000001020304F2\r\n:0400040005060708DE\r\n"}, ":00000001FF", platform::teIncomplete},
        {"no end text asked for", {":0400000001020304F2\r\n"}, QByteArray(), platform::teOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AsciiRig rig;
        ASSERT_TRUE(rig.Open(c.endText));
        platform::FileTransfer& ft = rig.ft;
        const QString& target = rig.target;
        const int& finished = rig.finished;
        ft.SetAsciiEOFTimeout(4);
        ft.SetKeepPartial(true);
        ASSERT_TRUE(ft.StartReceive());
        QByteArray all;
        for (const QByteArray& piece : c.pieces) {
            all += piece;
            rig.sim.Write(piece);
            ASSERT_TRUE(platform::WaitUntil([&] { return ft.BytesTransferred() == all.size(); }, kLimitMs));
        }
        ASSERT_TRUE(rig.WaitFinished());
        EXPECT_EQ(finished, c.code) << platform::FileTransfer::ErrorText(finished).toStdString();
        EXPECT_FALSE(QFileInfo::exists(target + ".part"));
        if (c.code == platform::teOk) {
            EXPECT_EQ(testsupport::ReadBytes(target), all);
            EXPECT_TRUE(ft.KeptPartial().isEmpty());
        } else {
            EXPECT_FALSE(QFileInfo::exists(target));
            EXPECT_EQ(ft.KeptPartial(), platform::FileTransfer::PartialNameFor(target));
            EXPECT_EQ(testsupport::ReadBytes(ft.KeptPartial()), all);
            EXPECT_GT(ft.GaveUpAfterSilenceMs(), 0);
        }
        rig.port.Close();
    }
}

// An answer of ERROR to the request, before any record, is a refusal: the
// receive ends on it (not on silence) and keeps nothing. The same text
// after the records is no refusal.
TEST(AsciiReceive, AnErrorBeforeTheFirstRecordIsARefusal)
{
    struct Case {
        const char* name;
        QByteArray text;
        int code;
    };
    const Case cases[] = {
        {"echo holding a colon, then ERROR", "UHBB:00:0000-00:1F3F\nERROR\r\n", platform::teRefused},
        {"echo and ERROR on one line", "FR ERROR\r\n", platform::teRefused},
        {"ERROR alone", "ERROR\r\n", platform::teRefused},
        // Ended by the end-of-file byte.
        {"ERROR after the records", "FR\n:0400000001020304F2\r\nERROR\r\n:00000001FF\r\n\x1a", platform::teOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AsciiRig rig;
        ASSERT_TRUE(rig.Open(":00000001FF"));
        platform::FileTransfer& ft = rig.ft;
        const QString& target = rig.target;
        const int& finished = rig.finished;
        // Silence would end the receive only after minutes.
        ft.SetAsciiEOFTimeout(3000);
        ft.SetKeepPartial(true);
        ft.SetRefusalText("ERROR");
        ASSERT_TRUE(ft.StartReceive());
        rig.sim.Write(c.text);
        ASSERT_TRUE(rig.WaitFinished());
        EXPECT_EQ(finished, c.code) << platform::FileTransfer::ErrorText(finished).toStdString();
        EXPECT_FALSE(QFileInfo::exists(target + ".part"));
        EXPECT_TRUE(ft.KeptPartial().isEmpty());
        EXPECT_EQ(QFileInfo::exists(target), c.code == platform::teOk);
        rig.port.Close();
    }
}

// With the hold on, a receive that ends well leaves the old file as it
// was until its bytes are judged: committed they take its name, kept as
// a partial they do not.
TEST(AsciiReceive, AHeldReceiveTakesTheNameOnlyWhenCommitted)
{
    for (bool commit : {true, false}) {
        SCOPED_TRACE(commit);
        AsciiRig rig;
        ASSERT_TRUE(rig.Open(":00000001FF"));
        platform::FileTransfer& ft = rig.ft;
        const QString& target = rig.target;
        ft.SetHoldComplete(true);
        ASSERT_TRUE(testsupport::WriteFileBytes(target.toStdString(), "LAST WHOLE"));
        ASSERT_TRUE(ft.StartReceive());
        const QByteArray text = ":0400000001020304F2\r\n:00000001FF\r\n";
        rig.sim.Write(text);
        ASSERT_TRUE(rig.WaitFinished());
        ASSERT_EQ(rig.finished, platform::teOk);
        EXPECT_EQ(testsupport::ReadBytes(target), QByteArray("LAST WHOLE"));
        ASSERT_FALSE(ft.HeldFile().isEmpty());
        EXPECT_EQ(testsupport::ReadBytes(ft.HeldFile()), text);
        if (commit) {
            EXPECT_TRUE(ft.CommitHeld());
            EXPECT_EQ(testsupport::ReadBytes(target), text);
        } else {
            const QString kept = ft.KeepHeldAsPartial();
            EXPECT_EQ(kept, platform::FileTransfer::PartialNameFor(target));
            EXPECT_EQ(testsupport::ReadBytes(kept), text);
            EXPECT_EQ(testsupport::ReadBytes(target), QByteArray("LAST WHOLE"));
        }
        EXPECT_TRUE(ft.HeldFile().isEmpty());
        EXPECT_FALSE(QFileInfo::exists(target + ".part"));
        rig.port.Close();
    }
}
