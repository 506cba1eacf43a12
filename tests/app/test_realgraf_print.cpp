// The live graph's Print Graph, offscreen: without a printer the points so
// far go into a PDF file the user names, the window says where, and the
// screen's curve goes on from where it was.
#include "app/Realgraf.h"

#include "app/Child.h"
#include "app/PrintTarget.h"
#include "devicelink/HostServices.h"
#include "devicelink/Settings.h"
#include "plotting/Vktgraph.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QPrinter>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Keeps the active flag in itself, so the window can start and close with no data module behind
// it. The device steps do nothing, because these tests look at the printing and not at the stream.
struct QuietLiveHost : LiveGraphHost {
    bool active = true;
    bool RealTimeGraphActive() const override { return active; }
    void SetRealTimeGraphActive(bool on) override { active = on; }
    void PacketOff() override {}
    void StopLiveStream() override {}
    void ReleasePort() override {}
    void EndOperation() override {}
    void ShowClosing() override {}
    void HideClosing() override {}
};

// Keeps each message as "caption: text", so one comparison covers both parts and the list's size
// tells how many messages came. The icon is not recorded.
struct TellingPrompts : host::Prompts {
    QStringList messages;
    void Message(const QString& text, const QString& caption, host::Icon) override { messages << caption + ": " + text; }
};

// The window gets plain pointers to liveHost and prompts, and the file name hook captures this
// fixture. TearDown must therefore delete the window and clear the hook while these members still
// exist.
struct LivePrint : ::testing::Test {
    QTemporaryDir dir;
    QuietLiveHost liveHost;
    TellingPrompts prompts;
    // Turns null when Qt deletes the window, which lets TearDown skip a window that is already
    // gone.
    QPointer<TRealGraphForm> w;
    QStringList asked;
    QString answer;
    QDateTime t0 = QDateTime(QDate(2026, 12, 15), QTime(8, 0, 0));

    void SetUp() override
    {
        QStandardPaths::setTestModeEnabled(true);
        settings::Current().PressureUnits = 0;
        host::SetPrompts(&prompts);
        // With the count of printers forced to 0 the print takes the PDF way even on a machine
        // that has printers. TearDown sets -1 again.
        SetPrintersAvailableOverride(0);
        // The name has no extension on purpose: the first test finds the file at this name plus
        // ".pdf", while "second.pdf" later is used as it stands.
        answer = dir.filePath("live print");
        PdfFileNameHook = [this](const QString& suggested) {
            asked << suggested;
            return answer;
        };
        w = new TRealGraphForm(nullptr, nullptr);
        RealGraphForm = w;
        w->SetLiveHost(&liveHost);
        w->LiveChannels.Count = 2;
        for (int i = 0; i < 2; ++i) {
            w->LiveChannels.Present[i] = true;
            w->LiveChannels.Labels[i] = QString("OT%1").arg(i);
            w->LiveChannels.Units[i] = i == 0 ? "PSIA" : "DEGF";
        }
        w->WellName = "LIVE-3";
        w->resize(900, 600);
        w->StartRealTimeGraph();
        w->PointList = std::make_unique<std::vector<RealGraphList>>();
        w->StartTime = t0;
    }
    void TearDown() override
    {
        if (w) {
            w->close();
            // Closing only posts the deletion, and no event loop runs here to deliver it. Sending
            // it by hand destroys the window before its host and prompts go.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        PdfFileNameHook = nullptr;
        SetPrintersAvailableOverride(-1);
        host::SetPrompts(nullptr);
    }
    // Point i stands 10 * i seconds after t0, with 1000 + i and 80 + 0.1 * i as its readings.
    // Feed(50) thus ends at 490 seconds with 1049 and about 84.9. A second call would begin at t0
    // again.
    void Feed(int count)
    {
        for (int i = 0; i < count; ++i) {
            RealGraphList p;
            p.Time = t0.addSecs(i * 10);
            p.Values[0] = 1000.0f + static_cast<float>(i);
            p.Values[1] = 80.0f + 0.1f * static_cast<float>(i);
            w->AppendPoint(p);
        }
    }
};

}  // namespace

TEST_F(LivePrint, TRealGraphFormPrintsThePointsSoFarToPdf)
{
    EXPECT_TRUE(w->PrintMenu->isVisible());
    EXPECT_TRUE(w->GraphPrintItem->isVisible());
    EXPECT_FALSE(w->SetupMenu->isVisible());  // no printer to set up
    Feed(50);
    const long long screenPoints = w->PointsPlotted;
    // A copy, not a reference: the print works on the same window, and the state from before it is
    // needed for the comparison below.
    const auto lastBefore = w->SeriesState[0];
    w->PrintMenu->trigger();

    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].endsWith("Real-time graph LIVE-3.pdf")) << asked[0].toStdString();
    const QString pdf = answer + ".pdf";
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << pdf.toStdString();
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    EXPECT_GT(bytes.size(), 3000);
    // The print draws the whole list again, 50 points for each of the 2 channels, so the counter
    // rises by 100.
    EXPECT_EQ(w->PointsPlotted - screenPoints, 2 * 50);
    EXPECT_EQ(w->LastPrintTarget, "The live graph was written to the PDF file " + pdf + ".");
    ASSERT_FALSE(prompts.messages.isEmpty());
    EXPECT_EQ(prompts.messages.last(), "Print Graph: " + w->LastPrintTarget);

    // The screen again, the controls back, the curve goes on from its last point.
    EXPECT_EQ(w->VKTgraph->PlotDestination(), kplot::TPlotDestination::ScreenOnly);
    EXPECT_TRUE(w->PrintMenu->isEnabled());
    EXPECT_EQ(w->CloseState, 0);
    EXPECT_FALSE(w->Drawing);
    // Override cursors form a stack in Qt, so null shows that each one set during the print was
    // also taken off.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(w->SeriesState[0].LastTime, lastBefore.LastTime);
    EXPECT_EQ(w->SeriesState[0].LastValue, lastBefore.LastValue);
    EXPECT_TRUE(w->HasPrevious[0]);

    // The next print asks again instead of overwriting the file.
    answer = dir.filePath("second.pdf");
    // The first print went through PrintMenu and this one goes through GraphPrintItem. Both must
    // reach the same question, so asked grows from 1 to 2.
    w->GraphPrintItem->trigger();
    EXPECT_EQ(asked.size(), 2);
    EXPECT_TRUE(QFile::exists(answer));
}

TEST_F(LivePrint, TRealGraphFormCancelledOrEmptyPrintsNothing)
{
    // No points yet: said so, nothing asked.
    w->RealGraphPrint();
    EXPECT_TRUE(asked.isEmpty());
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_TRUE(prompts.messages[0].contains("no readings"));

    Feed(5);
    answer.clear();  // the PDF question cancelled
    w->RealGraphPrint();
    EXPECT_EQ(asked.size(), 1);
    EXPECT_TRUE(w->LastPrintTarget.isEmpty());
    // The one message is still the one about missing readings; a cancelled question adds none.
    EXPECT_EQ(prompts.messages.size(), 1);
    EXPECT_EQ(w->CloseState, 0);
    EXPECT_FALSE(w->Drawing);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}
