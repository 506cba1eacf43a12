// The first start in a new home folder: the main window paints before the
// default settings and the file associations are written, and they are
// written once it has (or when the window closes without ever painting).
// The serial ports' watch on /dev begins after the first paint too.
#include "app/AppCommandLine.h"
#include "app/Wkstmain.h"
#include "devicelink/FileAssoc.h"
#include "devicelink/Settings.h"
#include "devicelink/test_mainroad_rig.h"
#include "TestSupport.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>

namespace {

// Notes, at the window's first paint, whether the settings file and the
// association files were there yet.
class AtFirstPaint : public QObject {
public:
    AtFirstPaint(QWidget* w, std::function<bool()> written) : w_(w), written_(std::move(written))
    {
        w->installEventFilter(this);
    }
    bool painted = false;
    bool writtenBefore = false;
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o == w_ && e->type() == QEvent::Paint && !painted) {
            painted = true;
            writtenBefore = written_();
        }
        return false;
    }

private:
    QWidget* w_;
    std::function<bool()> written_;
};

struct FirstStart {
    roadrig::Rig rig;
    // The desktop's helpers the program starts write here: it goes once
    // they have ended.
    testsupport::TemporaryDir data;
    QString ini;
    FirstStart()
    {
        qputenv("KESTROM_NO_DEVICE_WATCH", "1");
        rig.m->SetAssociationsDataHome(data.path());
        ini = rig.m->SettingsFileName();
        QFile::remove(ini);
        settings::Current().VN2FileAssociation = true;
        settings::Current().DLDFileAssociation = true;
    }
    bool SettingsWritten() const { return QFileInfo::exists(ini); }
    bool AssociationsWritten() const
    {
        for (const QString& ext : {QStringLiteral(".vn2"), QStringLiteral(".dld")})
            for (const QString& f : devicelink::FileAssociations(data.path()).FilesOf(ext))
                if (!QFileInfo::exists(f))
                    return false;
        return true;
    }
};

}  // namespace

TEST(FirstStart, WritesSettingsAndAssociationsAfterTheFirstPaint)
{
    FirstStart s;
    ASSERT_FALSE(s.SettingsWritten());
    auto w = std::make_unique<TMainForm>();
    host::SetPrompts(&s.rig.prompts);
    EXPECT_FALSE(s.SettingsWritten());
    EXPECT_FALSE(s.AssociationsWritten());
    AtFirstPaint paint(w.get(), [&] { return s.SettingsWritten() || s.AssociationsWritten(); });
    w->show();
    ASSERT_TRUE(testsupport::WaitFor([&] { return s.SettingsWritten() && s.AssociationsWritten(); }));
    EXPECT_TRUE(paint.painted);
    EXPECT_FALSE(paint.writtenBefore);
    // Written whole, under their own names: no temporary file is left.
    for (const QString& dir : {s.data.path() + "/applications", s.data.path() + "/mime/packages"})
        EXPECT_TRUE(QDir(dir).entryList({".kestrom-*"}, QDir::Files | QDir::Hidden).isEmpty()) << dir.toStdString();
    const QByteArray desktop =
        testsupport::ReadFileBytes(devicelink::FileAssociations(s.data.path()).FilesOf(".vn2").at(1).toStdString())
            .c_str();
    EXPECT_TRUE(desktop.startsWith("[Desktop Entry]\n")) << desktop.toStdString();
}

TEST(FirstStart, AWindowClosedBeforeItPaintedStillWritesThem)
{
    FirstStart s;
    auto w = std::make_unique<TMainForm>();
    host::SetPrompts(&s.rig.prompts);
    EXPECT_FALSE(s.AssociationsWritten());
    host::SetBatchMode(true);  // no closing message to wait for
    w->close();
    host::SetBatchMode(false);
    EXPECT_TRUE(s.SettingsWritten());
    EXPECT_TRUE(s.AssociationsWritten());
}

// A port the command line names on a first start is written with the rest
// of the settings once the window has painted: nothing is written before
// the paint, and the file then holds that port.
TEST(FirstStart, ThePortTheCommandLineNamesIsWrittenWithTheRest)
{
    FirstStart s;
    auto w = std::make_unique<TMainForm>();
    host::SetPrompts(&s.rig.prompts);
    ASSERT_TRUE(w->SettingsWritePending());
    AppCommandLineActions actions;
    const int port = roadrig::kGaugePort + 2;
    actions.SelectPort(port);
    EXPECT_EQ(VKTModule->GetSelectedPort(), port);
    EXPECT_FALSE(s.SettingsWritten());
    AtFirstPaint paint(w.get(), [&] { return s.SettingsWritten(); });
    w->show();
    ASSERT_TRUE(testsupport::WaitFor([&] { return s.SettingsWritten() && s.AssociationsWritten(); }));
    EXPECT_TRUE(paint.painted);
    EXPECT_FALSE(paint.writtenBefore);
    EXPECT_FALSE(w->SettingsWritePending());
    const std::string ini = testsupport::ReadFileBytes(s.ini.toStdString());
    const std::string line = "\nCOM_port=" + std::to_string(port);
    const size_t at = ini.find(line);
    ASSERT_NE(at, std::string::npos) << ini;
    EXPECT_TRUE(ini.compare(at + line.size(), 1, "\r") == 0 || ini.compare(at + line.size(), 1, "\n") == 0) << ini;
    // Afterwards a port chosen is written at once, as on any start.
    QFile::remove(s.ini);
    actions.SelectPort(roadrig::kGaugePort);
    EXPECT_TRUE(s.SettingsWritten());
}

// The window watches /dev for serial ports that come and go from its first
// paint on, not before.
TEST(FirstStart, PortsAreWatchedFromTheFirstPaint)
{
    FirstStart s;
    qunsetenv("KESTROM_NO_DEVICE_WATCH");
    auto w = std::make_unique<TMainForm>();
    qputenv("KESTROM_NO_DEVICE_WATCH", "1");
    host::SetPrompts(&s.rig.prompts);
    auto watching = [&] {
        const QFileSystemWatcher* fs = w->findChild<QFileSystemWatcher*>();
        return fs && fs->directories().contains(QStringLiteral("/dev"));
    };
    EXPECT_FALSE(watching());
    AtFirstPaint paint(w.get(), watching);
    w->show();
    ASSERT_TRUE(testsupport::WaitFor(watching));
    EXPECT_TRUE(paint.painted);
    EXPECT_FALSE(paint.writtenBefore) << "watching before the first paint";
}
