// The programme window's colour: a double-click in advanced mode asks for a
// colour, the window takes it and the settings file keeps it; outside
// advanced mode, or when the dialog is cancelled, nothing changes.
#include "programming/Program.h"
#include "devicelink/Datamod.h"
#include "devicelink/Settings.h"

#include "platform/IniFile.h"
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct ColourRig : ::testing::Test {
    QTemporaryDir config;
    std::unique_ptr<TVKTModule> module;
    int asked = 0;
    void SetUp() override
    {
        ASSERT_TRUE(config.isValid());
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        module = std::make_unique<TVKTModule>();
        VKTModule = module.get();
        settings::Current().ProgramFormColor = 0x00FF0000;  // blue, in the stored order
    }
    void TearDown() override
    {
        VKTModule = nullptr;
        module.reset();
        settings::Current().AdvancedMode = false;
    }
    int StoredColour() const
    {
        const platform::IniFile ini(module->GetSettingsFolder() + "/KESTROM.INI");
        return ini.ReadInteger("QUELD_II", "Program Form Color", -1);
    }
    void DoubleClick(TProgramForm& w, QColor answer)
    {
        w.ColourDialogHook = [this, answer](const QColor& start) {
            ++asked;
            EXPECT_EQ(start, QColor(0, 0, 255));  // opens on the window's colour
            return answer;
        };
        QTest::mouseDClick(&w, Qt::LeftButton, {}, QPoint(2, 2));
    }
};

}  // namespace

TEST_F(ColourRig, TProgramFormDoubleClickStoresTheChosenColour)
{
    settings::Current().AdvancedMode = true;
    TProgramForm w(nullptr, 9, 4, QString());
    w.show();
    EXPECT_TRUE(w.styleSheet().contains("rgb(0,0,255)"));
    DoubleClick(w, QColor(10, 20, 30));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(settings::Current().ProgramFormColor, 10 | (20 << 8) | (30 << 16));
    EXPECT_TRUE(w.styleSheet().contains("rgb(10,20,30)"));
    EXPECT_EQ(StoredColour(), settings::Current().ProgramFormColor);
}

TEST_F(ColourRig, TProgramFormCancelOrNormalModeChangesNothing)
{
    settings::Current().AdvancedMode = true;
    {
        TProgramForm w(nullptr, 9, 4, QString());
        w.show();
        DoubleClick(w, QColor());  // cancelled
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(settings::Current().ProgramFormColor, 0x00FF0000);
        EXPECT_TRUE(w.styleSheet().contains("rgb(0,0,255)"));
    }
    settings::Current().AdvancedMode = false;
    TProgramForm w(nullptr, 9, 4, QString());
    w.show();
    DoubleClick(w, QColor(10, 20, 30));
    EXPECT_EQ(asked, 1);  // no dialog outside advanced mode
    EXPECT_EQ(settings::Current().ProgramFormColor, 0x00FF0000);
    EXPECT_TRUE(w.styleSheet().contains("rgb(255,0,0)"));
}
