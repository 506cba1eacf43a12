// The window layer's prompts, file dialogs and folders: every prompt the
// device link may show has a window here; every dialog opens in a folder
// that exists; the dialogs offer exactly what they can do; a refused record
// number is said once.
#include "app/Child.h"
#include "app/Dialogs.h"
#include "app/ReadingsModel.h"
#include "app/RecentFiles.h"
#include "app/Voltage.h"

#include "devicelink/HostServices.h"
#include "devicelink/Settings.h"
#include "ModalSteps.h"
#include "test_childdocs.h"
#include "TestSupport.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTemporaryDir>
#include <QTest>

#include <type_traits>

#include <gtest/gtest.h>

using namespace childdocs;

namespace {

// The text of a class's body in a header of the source tree.
QString ClassBody(const char* header, const char* cls)
{
    const QString text = QString::fromStdString(
        testsupport::ReadFileBytes(testsupport::SourceDir() + "/" + header));
    const int start = text.indexOf(QRegularExpression(QString("class %1\\b[^;{]*\\{").arg(cls)));
    if (start < 0)
        return {};
    const int end = text.indexOf("\n};", start);
    return text.mid(start, end - start);
}

TEST(TWidgetPrompts, OverridesEveryPromptOfTheHostInterface)
{
    // Read from the interface itself: a prompt added there later without a
    // window here fails this test.
    const QString iface = ClassBody("devicelink/HostServices.h", "Prompts");
    ASSERT_FALSE(iface.isEmpty());
    QStringList prompts;
    QRegularExpression virt("virtual\\s+[\\w:<>]+\\s+(\\w+)\\s*\\(");
    for (auto it = virt.globalMatch(iface); it.hasNext();)
        prompts << it.next().captured(1);
    ASSERT_GE(prompts.size(), 5) << iface.toStdString();
    const QString impl = ClassBody("app/Dialogs.h", "TWidgetPrompts");
    ASSERT_FALSE(impl.isEmpty());
    for (const QString& name : prompts) {
        const QRegularExpression over(name + "\\s*\\([^;]*\\)\\s*override");
        EXPECT_TRUE(over.match(impl).hasMatch()) << "TWidgetPrompts does not override " << name.toStdString();
    }
    // The same, checked by the compiler for the prompts known today: a name
    // that is only inherited has the base's member type.
    static_assert(std::is_same_v<decltype(&TWidgetPrompts::Message),
                                 void (TWidgetPrompts::*)(const QString&, const QString&, host::Icon)>);
    static_assert(std::is_same_v<decltype(&TWidgetPrompts::Ask),
                                 host::Answer (TWidgetPrompts::*)(const QString&, const QString&, host::Buttons,
                                                                  host::Answer)>);
    static_assert(std::is_same_v<decltype(&TWidgetPrompts::SaveFileName),
                                 QString (TWidgetPrompts::*)(const QString&, const QString&, const QString&,
                                                             const host::SaveTypes&)>);
    static_assert(std::is_same_v<decltype(&TWidgetPrompts::LowMemoryWarning),
                                 void (TWidgetPrompts::*)(double, bool*)>);
    static_assert(std::is_same_v<decltype(&TWidgetPrompts::LowBatteryWarning),
                                 void (TWidgetPrompts::*)(double, bool*)>);
}

class PromptsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        QStandardPaths::setTestModeEnabled(true);
        oldSavePath = settings::Current().SavePath;
        host::SetBatchMode(false);
    }
    void TearDown() override
    {
        settings::Current().SavePath = oldSavePath;
        TWidgetPrompts::DialogHook = nullptr;
        TWidgetPrompts::FileDialogHook = nullptr;
    }
    QTemporaryDir dir;
    QString oldSavePath;
    TWidgetPrompts prompts;
};

TEST_F(PromptsFixture, TheDownloadsSaveDialogOpensInAFolderThatExists)
{
    // A fresh profile: the data folder does not exist yet.
    const QString folder = dir.filePath("Documents/QUELD/");
    ASSERT_FALSE(QFileInfo::exists(folder));
    QString seenDir;
    QStringList seenFilters;
    bool saveMode = false;
    TWidgetPrompts::FileDialogHook = [&](QFileDialog& d) {
        seenDir = d.directory().absolutePath();
        seenFilters = d.nameFilters();
        saveMode = d.acceptMode() == QFileDialog::AcceptSave;
        return QDir(seenDir).filePath("WELL 010224.VN2");
    };
    const QString chosen = prompts.SaveFileName("Save As", folder, "WELL 010224.VN2");
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(QDir(seenDir), QDir(folder));
    EXPECT_TRUE(saveMode);
    ASSERT_EQ(seenFilters.size(), 1);
    EXPECT_TRUE(seenFilters[0].contains("*.VN2"));
    EXPECT_EQ(chosen, QDir(folder).filePath("WELL 010224.VN2"));

    // A folder that cannot be made: the default data folder instead.
    settings::Current().SavePath = dir.filePath("data") + "/";
    ASSERT_TRUE(testsupport::WriteFileBytes(dir.filePath("file").toStdString(), "x"));
    prompts.SaveFileName("Save As", dir.filePath("file/sub"), "X.VN2");
    EXPECT_EQ(QDir(seenDir), QDir(settings::Current().SavePath));

    // In a batch run nothing is asked: the default host cancels.
    host::SetBatchMode(true);
    seenDir.clear();
    EXPECT_TRUE(prompts.SaveFileName("Save As", folder, "X.VN2").isEmpty());
    EXPECT_TRUE(seenDir.isEmpty());
    host::SetBatchMode(false);
}

TEST_F(PromptsFixture, EachSaveOffersItsOwnTypes)
{
    // An Intel HEX image is no data file, a PDF no VN2: each caller's types
    // and suffix, the caller's first choice selected.
    struct Case {
        const char* what;
        host::SaveTypes types;
        QString selected, suffix;
        int filters;
    } cases[] = {
        {"a data file", host::SaveTypes::DataFile(), "KESTROM Data Files (*.VN2 *.vn2)", "VN2", 1},
        {"a hex image", host::SaveTypes::HexImage(), "Intel Hex Files (*.HEX *.hex)", "HEX", 4},
        {"a PDF", host::SaveTypes::Pdf(), "PDF Files (*.pdf *.PDF)", "pdf", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QStringList filters;
        QString selected, suffix;
        TWidgetPrompts::FileDialogHook = [&](QFileDialog& d) {
            filters = d.nameFilters();
            selected = d.selectedNameFilter();
            suffix = d.defaultSuffix();
            return QString();
        };
        prompts.SaveFileName("Save", dir.path(), "X", c.types);
        EXPECT_EQ(filters.size(), c.filters);
        EXPECT_EQ(selected, c.selected);
        EXPECT_EQ(suffix, c.suffix);
    }
    const QStringList hex = host::SaveTypes::HexImage().Filters;
    ASSERT_EQ(hex.size(), 4);
    EXPECT_TRUE(hex[0].startsWith("UA Files"));
    EXPECT_TRUE(hex[2].startsWith("VN2 Files"));
    EXPECT_TRUE(hex[3].startsWith("All Files"));
}

TEST_F(PromptsFixture, WarningsReportTheDisableTick)
{
    struct Case {
        bool tick;
    } cases[] = {{false}, {true}};
    for (const Case& c : cases) {
        QString title;
        TWidgetPrompts::DialogHook = [&](QDialog& d) {
            title = d.windowTitle();
            for (QCheckBox* box : d.findChildren<QCheckBox*>())
                if (box->text() == "Disable This Message")
                    box->setChecked(c.tick);
            return int(QDialog::Accepted);
        };
        bool off = !c.tick;
        prompts.LowBatteryWarning(3.5, &off);
        EXPECT_EQ(title, "Low Battery Warning!!!");
        EXPECT_EQ(off, c.tick);
        off = !c.tick;
        prompts.LowMemoryWarning(10, &off);
        EXPECT_EQ(title, "Low Memory Warning!!!");
        EXPECT_EQ(off, c.tick);
    }
    host::Run().LowMemoryWarningOff = false;
    host::Run().LowBatteryWarningOff = false;
}

// The status query's low-battery warning is the warning window itself,
// run as a person would: it names the cut-off with one decimal, gives its
// hints short as tool tips and long in its status bar, and its tick
// switches the warning off only when it stays ticked at closing.
TEST_F(PromptsFixture, LowBatteryWarningIsTheWarningWindow)
{
    struct Case {
        double cutoff;
        const char* label;
        const char* ticks;  // clicks on "Disable This Message" before Close
        bool off;
    } cases[] = {
        {3.5, "The voltage in this QUELD is below 3.5 volts", "", false},
        {3.0, "The voltage in this QUELD is below 3.0 volts", "x", true},
        {2.8, "The voltage in this QUELD is below 2.8 volts", "xx", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        host::Run().LowBatteryWarningOff = false;
        QString label, boxTip, boxStatus, closeTip, shown;
        testsupport::ModalSteps person({[&](QWidget* m) {
            auto* f = qobject_cast<TVoltageForm*>(m);
            if (!f)
                return false;
            EXPECT_EQ(VoltageForm, f);
            label = f->LabelVoltage->text();
            boxTip = f->CheckBoxVoltage->toolTip();
            boxStatus = f->CheckBoxVoltage->statusTip();
            closeTip = f->ButtonClose->toolTip();
            QStatusTipEvent tip(f->ButtonClose->statusTip());
            QCoreApplication::sendEvent(f->ButtonClose, &tip);
            shown = f->StatusBar->currentMessage();
            for (const char* t = c.ticks; *t; ++t)
                f->CheckBoxVoltage->click();
            f->ButtonClose->click();
            return true;
        }});
        bool off = !c.off;
        prompts.LowBatteryWarning(c.cutoff, &off);
        EXPECT_TRUE(person.Done());
        EXPECT_EQ(label, c.label);
        EXPECT_EQ(boxTip, "Disable Warning");
        EXPECT_EQ(boxStatus, "Check this box to disable warning message for this session only");
        EXPECT_EQ(closeTip, "Close Warning");
        EXPECT_EQ(shown, "Click here to close the warning window");
        EXPECT_EQ(off, c.off);
        EXPECT_EQ(host::Run().LowBatteryWarningOff, c.off);
        EXPECT_EQ(VoltageForm, nullptr);
    }
    host::Run().LowBatteryWarningOff = false;
}

TEST_F(PromptsFixture, TheDefaultDataFolderIsTheDocumentsFolder)
{
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    ASSERT_FALSE(docs.isEmpty());
    EXPECT_EQ(settings::FallbackQueldFolder(), docs + "/QUELD");
    // Made when first needed.
    settings::Current().SavePath = dir.filePath("fresh/QUELD") + "/";
    EXPECT_EQ(viewsettings::SavePathFolder(), settings::Current().SavePath);
    EXPECT_TRUE(QFileInfo(settings::Current().SavePath).isDir());
    // Every file dialog of the data window starts in a folder that exists.
    for (const QString& proposed : {QString(), QString("UNTITLED"), dir.filePath("gone/W.VN2"),
                                    dir.filePath("fresh/QUELD/W.VN2")})
        EXPECT_TRUE(QFileInfo(ExistingDialogFolder(proposed)).isDir()) << proposed.toStdString();
    EXPECT_EQ(QDir(ExistingDialogFolder(dir.filePath("fresh/QUELD/W.VN2"))), QDir(settings::Current().SavePath));
}

TEST(TVKTChildFilters, OpenOffersEveryFormatSaveOnlyWhatItWrites)
{
    const QString open = childnames::QtFilter(ChildFileFilter);
    for (const char* ext : {"*.VN2", "*.DLD", "*.DAT", "*.VKT", "*.FR"})
        EXPECT_TRUE(open.section(";;", 0, 0).contains(ext)) << ext;
    const QString save = childnames::QtFilter(ChildSaveFilter);
    for (const char* ext : {"*.VN2", "*.DAT", "*.VKT"})
        EXPECT_TRUE(save.contains(ext)) << ext;
    for (const char* ext : {"*.DLD", "*.FR", "*.*"})
        EXPECT_FALSE(save.contains(ext)) << ext;
    struct Case {
        int index, code;
    } cases[] = {{1, 0}, {2, 1}, {3, 2}, {4, 4}};
    for (const Case& c : cases)
        EXPECT_EQ(SaveFilterCode(c.index), c.code) << c.index;
}

// Answers messages and, as a real message box would, takes the focus from
// the field the moment it shows.
class FocusStealingPrompts : public ScriptedPrompts {
public:
    QWidget* field = nullptr;
    void Message(const QString& text, const QString& caption, host::Icon icon) override
    {
        ScriptedPrompts::Message(text, caption, icon);
        if (field) {
            QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
            QCoreApplication::sendEvent(field, &out);
        }
    }
};

TEST(TPictureMessage, ANumberTooHighWithEnterIsSaidOnce)
{
    FocusStealingPrompts prompts;
    TPictureMessage dlg(nullptr);
    dlg.Tag = 10;
    prompts.field = dlg.PictureField;
    dlg.show();
    dlg.PictureField->setFocus();
    dlg.PictureField->setText("99");
    QTest::keyClick(&dlg, Qt::Key_Return);
    EXPECT_EQ(prompts.messages.size(), 1) << prompts.messages.join("\n").toStdString();
    EXPECT_EQ(dlg.Value(), 10);
    // The window checks the field again after the dialog closed: no repeat.
    dlg.PictureFieldExit();
    EXPECT_EQ(prompts.messages.size(), 1);
    // A new text is checked again.
    dlg.PictureField->setText("0");
    dlg.PictureFieldExit();
    EXPECT_EQ(prompts.messages.size(), 2);
    EXPECT_EQ(dlg.Value(), 1);
}

TEST(TRecentFiles, KeepsSixNewestFirstAndDropsWhatCannotOpen)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath("KESTROM.INI");
    QMenu menu;
    QAction* exitItem = menu.addAction("E&xit");
    QStringList opened;
    TRecentFiles list;
    list.Load(ini);
    list.AttachToMenu(&menu, exitItem);
    list.OpenFile = [&](const QString& name) {
        opened << name;
        return !name.endsWith("GONE.VN2");
    };
    for (int i = 1; i <= 8; ++i)
        list.Add(dir.filePath(QString("W%1.VN2").arg(i)));
    list.Add(dir.filePath("W5.VN2"));
    ASSERT_EQ(list.Items().size(), TRecentFiles::kMaxItems);
    EXPECT_EQ(list.Items().first(), dir.filePath("W5.VN2"));
    EXPECT_EQ(list.Items().last(), dir.filePath("W3.VN2"));
    ASSERT_EQ(list.Actions().size(), size_t(TRecentFiles::kMaxItems));
    // Shown before Exit, numbered.
    EXPECT_EQ(menu.actions().last(), exitItem);
    EXPECT_TRUE(list.Actions()[0]->text().startsWith("&1 "));
    ASSERT_TRUE(list.Save());
    TRecentFiles again;
    again.Load(ini);
    EXPECT_EQ(again.Items(), list.Items());

    list.Add(dir.filePath("GONE.VN2"));
    list.Actions()[0]->trigger();
    EXPECT_EQ(opened.last(), dir.filePath("GONE.VN2"));
    EXPECT_FALSE(list.Items().contains(dir.filePath("GONE.VN2")));
    list.Actions()[2]->trigger();
    EXPECT_EQ(list.Items().first(), opened.last());
}

}  // namespace
