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
}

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
        QTemporaryDir dir;
        gaugesim::GaugeSim sim;
        ASSERT_TRUE(sim.Start());
        platform::SerialPort port;
        ASSERT_TRUE(port.Open(sim.SlavePath())) << port.LastErrorText().toStdString();
        platform::FileTransfer ft;
        ASSERT_TRUE(ft.SetPort(&port));
        ft.SetProtocolType(platform::FileTransfer::Ascii);
        ft.SetAsciiEndText(c.endText);
        ft.SetAsciiEOFTimeout(4);
        ft.SetKeepPartial(true);
        const QString target = dir.filePath("QUELDII.FR");
        ft.SetFileName(target);
        int finished = 1;
        ft.SetOnProtocolFinish([&](platform::FileTransfer&, int code) { finished = code; });
        ASSERT_TRUE(ft.StartReceive());
        QByteArray all;
        for (const QByteArray& piece : c.pieces) {
            all += piece;
            sim.Write(piece);
            ASSERT_TRUE(platform::WaitUntil([&] { return ft.BytesTransferred() == all.size(); }, kLimitMs));
        }
        ASSERT_TRUE(platform::WaitUntil([&] { return finished != 1; }, kLimitMs));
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
        port.Close();
    }
}
