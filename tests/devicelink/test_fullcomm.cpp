#include "devicelink/Datamod.h"
#include "devicelink/HostServices.h"
#include "devicelink/Settings.h"
#include "devicelink/VKTCOMPortData.h"
#include "devicelink/Vktcomport.h"
#include "devicelink/ui/Fullcomm.h"
#include "platform/PortMap.h"
#include "support/HostStandIns.h"
#include "support/ModalHand.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace {

struct FullCommFixture : ::testing::Test {
    TFullCommForm* form = nullptr;
    void SetUp() override
    {
        form = new TFullCommForm;
        form->setAttribute(Qt::WA_DeleteOnClose, false);
        form->Working.clear();
        for (int n = 1; n <= 4; ++n) {
            VKTCOMPortData d(n);
            form->Working.append(d.Pack());
        }
        form->MaskEditMaxChange("40");
    }
    void TearDown() override { delete form; }
    int Cell(int row, int col) const { return form->CellData(row, col).toInt(); }
    bool Flag(int row, int col) const { return form->CellData(row, col).toBool(); }
};

TEST_F(FullCommFixture, TypeChoiceResetsRates)
{
    struct Case { int type; int defaultBaud; int baud; };
    const Case cases[] = {
        {0, 4, 9}, {1, 4, 9}, {3, 4, 9},          // unknown, RS-232, USB->RS232: 9600 / 115200
        {2, 4, 4}, {4, 4, 4}, {5, 4, 4},          // gauge USB, SCADA, Lantronix: 9600 both
        {6, 7, 7}, {7, 7, 7}, {8, 7, 7}, {9, 7, 7},  // radios: 38400 both
    };
    for (const Case& c : cases) {
        form->ComboChange(2, 1, c.type);
        EXPECT_EQ(Cell(2, 1), c.type);
        EXPECT_EQ(Cell(2, 3), c.defaultBaud) << "type " << c.type;
        EXPECT_EQ(Cell(2, 4), c.baud) << "type " << c.type;
        EXPECT_EQ(form->CellData(2, 0).toString(), "COM2");  // number untouched
    }
    form->ComboChange(3, 3, 2);
    form->ComboChange(3, 4, 8);
    EXPECT_EQ(Cell(3, 3), 2);
    EXPECT_EQ(Cell(3, 4), 8);
}

TEST_F(FullCommFixture, SelectedAndDefaultAreExclusiveToggles)
{
    for (int col : {5, 6}) {
        form->CheckBoxClick(1, col);
        EXPECT_TRUE(Flag(1, col));
        form->CheckBoxClick(3, col);  // moves
        EXPECT_FALSE(Flag(1, col));
        EXPECT_TRUE(Flag(3, col));
        form->CheckBoxClick(3, col);  // clicking the set row leaves none
        for (int r = 1; r <= 4; ++r)
            EXPECT_FALSE(Flag(r, col)) << r;
    }
    const bool allow = Flag(2, 2);
    form->CheckBoxClick(2, 2);
    EXPECT_EQ(Flag(2, 2), !allow);
}

TEST_F(FullCommFixture, MaximumPortField)
{
    form->MaskEditMaxChange("0");
    EXPECT_EQ(form->MaskEditMax->text(), "1");
    EXPECT_EQ(form->RowLimit, 2);
    EXPECT_EQ(form->OvcTableFullCOM->model()->rowCount(), 1);
    EXPECT_FALSE(form->CellData(2, 0).isValid());  // beyond the limit: empty
    form->MaskEditMaxChange("x");
    EXPECT_EQ(form->MaskEditMax->text(), "1");
    EXPECT_EQ(form->RowLimit, 2);
    form->MaskEditMaxChange("99");
    EXPECT_EQ(form->RowLimit, 100);
    EXPECT_EQ(form->MaskEditMax->maxLength(), 2);  // 150 cannot be typed
}

TEST_F(FullCommFixture, DefaultsResetEveryRow)
{
    form->Working.clear();
    for (int n = 1; n <= 99; ++n) {
        VKTCOMPortData d(n);
        d.SetEnabled(false);
        d.SetCOMType(vktRADIOBASE);
        d.SetSelected(n == 7);
        form->Working.append(d.Pack());
    }
    form->CheckBoxAutoSelect->setChecked(false);
    form->ButtonDefaultClick();
    EXPECT_EQ(form->RowLimit, 41);
    EXPECT_TRUE(form->CheckBoxAutoSelect->isChecked());
    EXPECT_TRUE(form->CheckBoxAutoStatus->isChecked());
    for (int i = 0; i < 99; ++i) {
        VKTCOMPortData d;
        d.Unpack(form->Working[i]);
        EXPECT_EQ(d.PortNumber(), i + 1);
        EXPECT_TRUE(d.Enabled());
        EXPECT_EQ(d.DefaultBaudIndex(), 4);
        EXPECT_EQ(d.BaudIndex(), 9);
        EXPECT_EQ(d.COMType(), vktUNKNOWN);
        EXPECT_FALSE(d.Selected());
    }
}

TEST(FullCommForm, AssociationBoxesFollowAdvancedMode)
{
    const bool saved = settings::Current().AdvancedMode;
    for (bool advanced : {false, true}) {
        settings::Current().AdvancedMode = advanced;
        TFullCommForm form;
        form.setAttribute(Qt::WA_DeleteOnClose, false);
        form.show();
        EXPECT_EQ(form.CheckBoxUD->isVisible(), advanced);
        EXPECT_EQ(form.CheckBoxOSX->isVisible(), advanced);
        EXPECT_TRUE(form.CheckBoxVN2->isVisible());
    }
    settings::Current().AdvancedMode = saved;
}

TEST(FullCommForm, RadioAddressTexts)
{
    EXPECT_EQ(TFullCommForm::MacText(0x0A1B2C, 3), "0A 1B 2C");
    EXPECT_EQ(TFullCommForm::MacValue("0A 1B 2C"), 0x0A1B2C);
    EXPECT_EQ(TFullCommForm::MacText(0x7, 1), "07");
    EXPECT_EQ(TFullCommForm::MacValue(""), 0);
}

}  // namespace

namespace {

// A data module whose settings and file associations live in a scratch
// folder.
struct ModuleEnv {
    testsupport::TemporaryDir home;
    QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    QByteArray oldData = qgetenv("XDG_DATA_HOME");
    testsupport::RecordingPrompts prompts;
    std::unique_ptr<TVKTModule> m;
    ModuleEnv()
    {
        settings::Current() = settings::Values{};
        qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
        qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
        host::SetPrompts(&prompts);
        m = std::make_unique<TVKTModule>();
        m->LoadSettings(true);  // a first run: 99 port records
    }
    ~ModuleEnv()
    {
        m.reset();
        host::SetPrompts(nullptr);
        for (const auto& [name, old] : {std::pair{"XDG_CONFIG_HOME", oldConfig}, std::pair{"XDG_DATA_HOME", oldData}}) {
            if (old.isEmpty())
                qunsetenv(name);
            else
                qputenv(name, old);
        }
    }
};

}  // namespace

TEST(FullCommForm, SelectedColumnChoosesThePortOnlyWhenChanged)
{
    ModuleEnv env;
    TVKTModule& m = *env.m;
    ASSERT_EQ(m.VKTComPort1->GetPortList().Count(), 99);
    m.SetSelectedPort(7);
    // Port 7 is not there: the window shows no port checked as selected.
    m.VKTComPort1->PortData(7)->SetPresent(false);
    m.VKTComPort1->SetSelected(7);
    {
        TFullCommForm form;
        for (int row = 1; row <= 99; ++row)
            ASSERT_FALSE(form.CellData(row, 5).toBool()) << row;
        form.ButtonOKClick();
    }
    EXPECT_EQ(m.GetSelectedPort(), 7) << "OK without a change keeps the choice";
    {
        TFullCommForm form;
        form.CheckBoxClick(3, 5);
        form.ButtonOKClick();
    }
    EXPECT_EQ(m.GetSelectedPort(), 3);
    for (int n = 1; n <= 99; ++n)
        EXPECT_EQ(m.VKTComPort1->PortData(n)->Selected(), n == 3) << n;
}

// Each row shows the device its number leads to, as the port map has it;
// a number with none shows none.
TEST(FullCommForm, EachRowShowsItsDevice)
{
    ModuleEnv env;
    QTemporaryDir root;
    platform::PortMap map(root.path());
    map.SetOverride(3, "/dev/pts/7");
    env.m->VKTComPort1->SetPortMap(&map);
    TFullCommForm form;
    const QAbstractItemModel* model = form.OvcTableFullCOM->model();
    ASSERT_EQ(model->columnCount(), 8);
    EXPECT_EQ(model->headerData(7, Qt::Horizontal, Qt::DisplayRole).toString(), "Device");
    EXPECT_EQ(model->data(model->index(2, 0), Qt::DisplayRole).toString(), "COM3");
    EXPECT_EQ(model->data(model->index(2, 7), Qt::DisplayRole).toString(), "/dev/pts/7");
    EXPECT_EQ(model->data(model->index(3, 7), Qt::DisplayRole).toString(), "");
    EXPECT_FALSE(model->flags(model->index(2, 7)) & Qt::ItemIsEditable);
    env.m->VKTComPort1->SetPortMap(nullptr);
}

// Pointing at a control shows the long part of its hint in the window's
// own status bar.
TEST_F(FullCommFixture, HintsShowInTheStatusBar)
{
    auto button = [this](const QString& text) -> QWidget* {
        for (QPushButton* b : form->findChildren<QPushButton*>())
            if (b->text() == text)
                return b;
        return nullptr;
    };
    const std::pair<QWidget*, const char*> cases[] = {
        {form->UpDownTimeout, "Set QUELD Command Timeout value"},
        {form->CheckBoxAutoSelect, "Allow connection of a USB QUELD to automatically select that COM port"},
        {form->CheckBoxSCADA, "Allow specialized handling of Remote-attached QUELDs"},
        {form->CheckBoxUseAsFallback, "Use the Default Port as the fallback if the selected port is removed while in use"},
        {button("Set &Defaults"), "Pressing 'Set Defaults' will set all of the COM port lists to their default values"},
        {form->UpDownQL3Nominal, "Set QUELD III Nominal Voltage in millivolts"},
        {form->UpDownQL3Low, "Set QUELD III Low Voltage in millivolts"},
        {form->Pressure[0]->parentWidget(), "Set display of Pressure readings as PSIA or Bar"},
        {button("&OK"), "Pressing 'OK' will accept the changes made to the COM port lists"},
        {button("&Cancel"), "Pressing 'Cancel' will abort the changes made to the COM port lists"},
    };
    for (const auto& [w, text] : cases) {
        SCOPED_TRACE(text);
        ASSERT_NE(w, nullptr);
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(w, &enter);
        ASSERT_NE(form->StatusBar, nullptr);
        EXPECT_EQ(form->StatusBar->currentMessage(), QString(text));
    }
}

// Through the window's own buttons: OK applies the choices and saves them
// (the source choice only counts for a data-file destination), Cancel
// drops every edit.
TEST(FullCommForm, OkAppliesAndSavesCancelDrops)
{
    ModuleEnv env;
    TVKTModule& m = *env.m;
    auto button = [](QWidget* w, const QString& text) -> QPushButton* {
        for (QPushButton* b : w->findChildren<QPushButton*>())
            if (b->text() == text)
                return b;
        return nullptr;
    };
    const QString ini = m.GetSettingsFolder() + "/KESTROM.INI";
    auto iniText = [&ini] {
        QFile f(ini);
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    };
    bool sourceEnabledForUA = true;
    bool sourceEnabledForVN2 = false;
    {
        TFullCommForm form;
        form.setAttribute(Qt::WA_DeleteOnClose, false);
        testsupport::ModalHand hand([&](QWidget* w) {
            if (w != &form)
                return false;
            form.Destination[1]->click();
            sourceEnabledForUA = form.RadioGroupSource->isEnabled();
            form.Destination[0]->click();
            sourceEnabledForVN2 = form.RadioGroupSource->isEnabled();
            form.Source[2]->click();
            form.Pressure[1]->click();
            form.UpDownTimeout->setValue(100);
            button(&form, "&OK")->click();
            return true;
        });
        EXPECT_EQ(form.exec(), QDialog::Accepted);
        EXPECT_TRUE(hand.Done()) << hand.Failure();
    }
    EXPECT_FALSE(sourceEnabledForUA);
    EXPECT_TRUE(sourceEnabledForVN2);
    EXPECT_EQ(settings::Current().DownloadMode, 0);
    EXPECT_EQ(settings::Current().TransferOption, 1);
    EXPECT_EQ(settings::Current().SourceType, "INTEL HEX");
    EXPECT_EQ(settings::Current().PressureUnits, 1);
    EXPECT_EQ(settings::Current().CommandSpeedTicks, 100);
    const QString saved = iniText();
    EXPECT_TRUE(saved.contains("INTEL HEX")) << saved.toStdString();
    {
        TFullCommForm form;
        form.setAttribute(Qt::WA_DeleteOnClose, false);
        testsupport::ModalHand hand([&](QWidget* w) {
            if (w != &form)
                return false;
            form.Destination[2]->click();
            form.Pressure[0]->click();
            form.UpDownTimeout->setValue(200);
            button(&form, "&Cancel")->click();
            return true;
        });
        EXPECT_EQ(form.exec(), QDialog::Rejected);
        EXPECT_TRUE(hand.Done()) << hand.Failure();
    }
    EXPECT_EQ(settings::Current().DownloadMode, 0);
    EXPECT_EQ(settings::Current().PressureUnits, 1);
    EXPECT_EQ(settings::Current().CommandSpeedTicks, 100);
    EXPECT_EQ(iniText(), saved) << "nothing written";
}

// Passing through a row's cells in the table (the type editor opens on
// entry and closes on leaving) changes nothing: only a choice of another
// type resets the row's rates.
TEST_F(FullCommFixture, LeavingTheTypeCellUnchangedKeepsTheRates)
{
    form->ComboChange(2, 1, vktSCADA);
    form->ComboChange(2, 3, 6);  // 28800 for commands
    form->ComboChange(2, 4, 8);  // 57600 for downloads
    const quint32 before = form->Working[1];
    form->show();
    QTableView* table = form->OvcTableFullCOM;
    QAbstractItemModel* model = table->model();
    table->setFocus();
    table->setCurrentIndex(model->index(1, 1));  // opens the type editor
    auto* editor = qobject_cast<QComboBox*>(table->indexWidget(model->index(1, 1)));
    ASSERT_NE(editor, nullptr) << "the type cell opens its combo box";
    EXPECT_EQ(editor->currentIndex(), int(vktSCADA));
    table->setCurrentIndex(model->index(1, 3));  // on to the next cell
    table->setCurrentIndex(model->index(2, 0));
    EXPECT_EQ(form->Working[1], before);
    EXPECT_EQ(Cell(2, 3), 6);
    EXPECT_EQ(Cell(2, 4), 8);

    // Choosing another type in the editor resets the rates.
    table->setCurrentIndex(model->index(1, 1));
    editor = qobject_cast<QComboBox*>(table->indexWidget(model->index(1, 1)));
    ASSERT_NE(editor, nullptr);
    editor->setCurrentIndex(vktRS232);
    table->setCurrentIndex(model->index(2, 0));
    EXPECT_EQ(Cell(2, 1), int(vktRS232));
    EXPECT_EQ(Cell(2, 3), 4);
    EXPECT_EQ(Cell(2, 4), 9);
}

// The window may go away while a cell's editor is open with a new choice
// (closed from the title bar, or by its owner): nothing reaches the
// half-destroyed window.
TEST(FullCommForm, ClosingWithAnOpenEditorIsSafe)
{
    auto* form = new TFullCommForm;
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    form->Working = {VKTCOMPortData(1).Pack(), VKTCOMPortData(2).Pack()};
    form->MaskEditMaxChange("40");
    form->show();
    QTableView* table = form->OvcTableFullCOM;
    table->setFocus();
    table->setCurrentIndex(table->model()->index(0, 1));
    auto* editor = qobject_cast<QComboBox*>(table->indexWidget(table->model()->index(0, 1)));
    ASSERT_NE(editor, nullptr);
    editor->setFocus();
    editor->setCurrentIndex(vktSCADA);
    delete form;
    SUCCEED();
}

// The maximum port field as typed: 0 becomes 1 and the table one row; a
// third digit does not go in.
TEST_F(FullCommFixture, MaximumPortFieldAsTyped)
{
    form->show();
    QLineEdit* max = form->MaskEditMax;
    max->setFocus();
    max->selectAll();
    QTest::keyClicks(max, "0");
    EXPECT_EQ(max->text(), "1");
    EXPECT_EQ(form->OvcTableFullCOM->model()->rowCount(), 1);
    max->selectAll();
    QTest::keyClicks(max, "150");
    EXPECT_EQ(max->text(), "15");
    EXPECT_EQ(form->RowLimit, 16);
    EXPECT_EQ(form->OvcTableFullCOM->model()->rowCount(), 15);
}

// The table keeps its active cell when a box is ticked or a type chosen,
// so the keyboard goes on from there: Space ticks and unticks the same
// cell, and the arrow keys move on from it.
TEST_F(FullCommFixture, TheActiveCellStaysWhenACellChanges)
{
    form->show();
    QTableView* table = form->OvcTableFullCOM;
    QAbstractItemModel* model = table->model();
    table->setFocus();
    table->setCurrentIndex(model->index(2, 5));
    QTest::keyClick(table, Qt::Key_Space);
    EXPECT_TRUE(Flag(3, 5));
    EXPECT_EQ(table->currentIndex(), model->index(2, 5));
    QTest::keyClick(table, Qt::Key_Space);
    EXPECT_FALSE(Flag(3, 5)) << "the second Space unticks the same box";
    QTest::keyClick(table, Qt::Key_Right);
    EXPECT_EQ(table->currentIndex(), model->index(2, 6));

    // A type chosen in the editor: the cell stays the active one.
    table->setCurrentIndex(model->index(1, 1));
    auto* editor = qobject_cast<QComboBox*>(table->indexWidget(model->index(1, 1)));
    ASSERT_NE(editor, nullptr);
    editor->setCurrentIndex(vktRADIOBASE);
    // Enter in the editor hands the choice over.
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(testsupport::WaitFor([&] { return Cell(2, 1) == int(vktRADIOBASE); }));
    EXPECT_EQ(table->currentIndex(), model->index(1, 1));
}
