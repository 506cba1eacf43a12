// The small dialogs: the jump dialog's range check, the record-range
// dialog handing its codes to the copy, the import header dialog and the
// low-memory warning.
#include "app/Child.h"
#include "app/Dialogs.h"
#include "app/Utility.h"

#include "ModalSteps.h"
#include "test_childdocs.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace childdocs;

namespace {

TEST(Dialogs, JumpDialogRangeCheck)
{
    ScriptedPrompts prompts;
    struct Case {
        const char* typed;
        long long kept;
        const char* message;
    } cases[] = {
        {"0", 1, "Jump Error: Record number entered is too low."},
        {"-5", 1, "Jump Error: Record number entered is too low."},
        {"", 1, "Jump Error: Record number entered is too low."},
        {"51", 50, "Jump Error: Record number entered is too high."},
        {"9999999999", 50, "Jump Error: Record number entered is too high."},
        {"17", 17, nullptr},
        {"50", 50, nullptr},
    };
    for (const Case& c : cases) {
        prompts.messages.clear();
        TPictureMessage dlg(nullptr);
        dlg.Tag = 50;
        EXPECT_EQ(dlg.windowTitle(), "Jump to record number");
        dlg.PictureField->setText(c.typed);
        // Enter checks the number and closes with OK.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(&dlg, &enter);
        EXPECT_EQ(dlg.result(), QDialog::Accepted) << c.typed;
        EXPECT_EQ(dlg.Value(), c.kept) << c.typed;
        if (c.message)
            EXPECT_EQ(prompts.messages, QStringList{c.message}) << c.typed;
        else
            EXPECT_TRUE(prompts.messages.isEmpty()) << c.typed;
    }
}

TEST(Dialogs, RangeDialogPassesItsCodesToTheCopy)
{
    ScriptedPrompts prompts;
    TVKTChild child;
    child.InstallDocument(Doc2().release(), true);
    struct Seen {
        int code = 0, first = 0, last = 0;
        double key = 0;
    };
    const char* captions[7] = {"&Delete All",          "Must Go &Up", "Must Go Dow&n", "Filter &less than",
                               "Filter &greater than", "&Condense",   "&Mow the Lawn"};
    for (int tag = -1; tag < 7; ++tag) {
        auto* form = new TUtilityForm(&child, &child);
        Seen seen;
        form->copyRange = [&](const DFileVKT&, int code, int first, int last, double key) -> DFileVKT* {
            seen = {code, first, last, key};
            return nullptr;
        };
        QAction item("item");
        item.setData(tag);
        form->Prepare(tag < 0 ? nullptr : &item);
        EXPECT_EQ(form->FromRecord->text(), "1");
        EXPECT_EQ(form->ToRecord->text(), "5");
        if (tag < 0) {
            EXPECT_EQ(form->windowTitle(), "Offset Intervals");
            EXPECT_FALSE(form->ChoiceGroup->isEnabled());
            EXPECT_EQ(form->KeyValue->toolTip(), "Offset Value");
        } else {
            EXPECT_EQ(form->Choices[tag]->text(), captions[tag]);
            EXPECT_TRUE(form->Choices[tag]->isChecked());
        }
        form->FromRecord->setText("2");
        form->ToRecord->setText("4");
        form->KeyValue->setText("12.5");
        const bool closed = form->ButtonOKClick();
        const int code = tag < 0 ? 8 : tag + 1;
        EXPECT_EQ(seen.code, code);
        EXPECT_EQ(seen.first, 2);
        EXPECT_EQ(seen.last, 4);
        EXPECT_DOUBLE_EQ(seen.key, 12.5);
        // No copy: Condense stays open for another key value.
        EXPECT_EQ(closed, code != 6) << code;
        delete form;
    }
}

TEST(Dialogs, RangeDialogChecksItsFieldsAndInstallsTheCopy)
{
    ScriptedPrompts prompts;
    TVKTChild child;
    child.InstallDocument(Doc2().release(), true);
    TUtilityForm form(&child, &child);
    QAction del("del");
    del.setData(0);
    form.Prepare(&del);
    form.FromRecord->setText("0");
    form.FromRecordExit();
    EXPECT_EQ(form.FromRecord->text(), "1");
    form.ToRecord->setText("6");
    form.ToRecordExit();
    EXPECT_EQ(form.ToRecord->text(), "5");
    EXPECT_EQ(prompts.messages, (QStringList{"Jump Error: Record number entered is too low.",
                                             "Jump Error: Record number entered is too high."}));

    // A key value out of the filters' limits is refused by a filter.
    form.Choices[3]->click();
    form.KeyValue->setText("20000.5");
    form.FromRecord->setText("3");
    form.ToRecord->setText("4");
    EXPECT_FALSE(form.ButtonOKClick());
    EXPECT_EQ(child.DataFile->UsableRecords(), 5);

    // Delete records 3 to 4 with the real copy: the window installs it.
    // Deleting uses no key value, so what the field holds does not matter.
    form.Choices[0]->click();
    EXPECT_TRUE(form.ButtonOKClick());
    EXPECT_EQ(child.DataFile->UsableRecords(), 3);
    ASSERT_NE(child.UndoFile, nullptr);
    EXPECT_EQ(child.UndoFile->UsableRecords(), 5);
    EXPECT_FALSE(child.Saved);
}

// The dialog needs of its data window only the document and the replace:
// any host::DataWindow will do, and a window without a document is left
// alone.
TEST(Dialogs, RangeDialogWorksOnADataWindowInterface)
{
    ScriptedPrompts prompts;
    struct Window : host::DataWindow {
        std::unique_ptr<DFileVKT> doc;
        std::vector<std::unique_ptr<DFileVKT>> received;
        DFileVKT* DataFile() override { return doc.get(); }
        void ReplaceData(DFileVKT* d) override { received.emplace_back(d); }
    };
    Window window;
    window.doc = Doc2();
    TUtilityForm form(nullptr, &window);
    QAction del("del");
    del.setData(0);
    form.Prepare(&del);
    EXPECT_EQ(form.ToRecord->text(), "5");
    form.FromRecord->setText("2");
    form.ToRecord->setText("3");
    form.KeyValue->setText("0");
    EXPECT_TRUE(form.ButtonOKClick());
    ASSERT_EQ(window.received.size(), 1u);
    EXPECT_EQ(window.received[0]->UsableRecords(), 3);
    EXPECT_EQ(window.doc->UsableRecords(), 5);  // the window decides what becomes of its own

    Window empty;
    TUtilityForm none(nullptr, &empty);
    none.Prepare(&del);
    EXPECT_EQ(none.ToRecord->text(), "0");
    EXPECT_TRUE(none.ButtonOKClick());
    EXPECT_TRUE(empty.received.empty());
}

// The key value belongs to the filters, Condense and Mow the Lawn: its
// label and field follow the choice, from the Edit item that opened the
// dialog and from a click on another choice; Offset Intervals always uses
// it.
TEST(Dialogs, RangeDialogKeyValueFollowsTheChoice)
{
    ScriptedPrompts prompts;
    TVKTChild child;
    child.InstallDocument(Doc2().release(), true);
    for (int tag = -1; tag < 7; ++tag) {
        TUtilityForm form(&child, &child);
        QAction item("item");
        item.setData(tag);
        form.Prepare(tag < 0 ? nullptr : &item);
        const bool used = tag < 0 || tag >= 3;
        EXPECT_EQ(form.KeyValue->isEnabled(), used) << tag;
        EXPECT_EQ(form.KeyLabel->isEnabled(), used) << tag;
        if (tag < 0)
            continue;
        // Another choice by click: the key follows it.
        for (int other = 0; other < 7; ++other) {
            form.Choices[other]->click();
            EXPECT_EQ(form.KeyValue->isEnabled(), other >= 3) << tag << " then " << other;
            EXPECT_EQ(form.KeyLabel->isEnabled(), other >= 3) << tag << " then " << other;
        }
    }
}

// Its caption, hints (short as tool tip, long in its own status bar),
// field lengths, and the narrowed Offset Intervals layout.
TEST(Dialogs, RangeDialogLooksAsDesigned)
{
    ScriptedPrompts prompts;
    TVKTChild child;
    child.InstallDocument(Doc2().release(), true);
    TUtilityForm form(&child, &child);
    QAction item("item");
    item.setData(5);
    form.Prepare(&item);
    EXPECT_EQ(form.ChoiceGroup->title(), "  Condition  ");
    auto* bar = form.findChild<QStatusBar*>();
    ASSERT_NE(bar, nullptr);
    struct Hint {
        QWidget* w;
        const char* tip;
        const char* status;
    } hints[] = {
        {form.FromRecord, "Start Record", "First record to perform operation on"},
        {form.ToRecord, "End Record", "Last record to perform operation on"},
        {form.KeyValue, "Key Value", "Reference value for performing operation on data records"},
        {form.ChoiceGroup, "Modify Function", "Defines the type of modification to perform on the data"},
    };
    for (const Hint& h : hints) {
        EXPECT_EQ(h.w->toolTip(), h.tip);
        EXPECT_EQ(h.w->statusTip(), h.status);
        // A hovered control's long hint reaches the dialog's status bar.
        QStatusTipEvent tip(h.w->statusTip());
        QCoreApplication::sendEvent(h.w, &tip);
        EXPECT_EQ(bar->currentMessage(), h.status);
    }
    EXPECT_EQ(form.FromRecord->maxLength(), 8);
    EXPECT_EQ(form.ToRecord->maxLength(), 8);
    EXPECT_EQ(form.KeyValue->maxLength(), 10);
    form.FromRecord->setText("123456789012");
    EXPECT_EQ(form.FromRecord->text(), "12345678");

    TUtilityForm offset(&child, &child);
    offset.Prepare(nullptr);
    offset.show();
    EXPECT_EQ(offset.width(), 230);
    EXPECT_FALSE(offset.ChoiceGroup->isVisible());
    EXPECT_TRUE(offset.FromRecord->isVisible());
    EXPECT_TRUE(offset.ButtonOK->isVisible());
    // What is left fits the narrowed width.
    for (QWidget* w : std::initializer_list<QWidget*>{offset.FromRecord, offset.ToRecord, offset.KeyValue,
                                                     offset.ButtonOK, offset.ButtonCancel})
        EXPECT_LE(w->mapTo(&offset, QPoint(w->width(), 0)).x(), 230) << w->objectName().toStdString();
    EXPECT_EQ(offset.KeyValue->toolTip(), "Offset Value");
    EXPECT_EQ(offset.KeyValue->statusTip(), "Value in hundredths of a second to add");
}

// The -20000 to 20000 limit holds for the filters and Condense; Mow the
// Lawn and Offset Intervals take any number; the operations without a key
// value ignore what the disabled field holds.
TEST(Dialogs, RangeDialogChecksTheKeyOnlyWhereItIsUsed)
{
    ScriptedPrompts prompts;
    TVKTChild child;
    child.InstallDocument(Doc2().release(), true);
    struct Case {
        int tag;  // -1: Offset Intervals
        const char* key;
        bool copied;
    } cases[] = {
        {0, "30000", true},      {1, "-99999", true},   {2, "abc", true},       {3, "20000.5", false},
        {3, "20000", true},      {4, "-20000.01", false}, {5, "25000", false},  {6, "9999999.99", true},
        {6, "-9999999.9", true}, {-1, "20001", true},   {-1, "-20000", true},   {-1, "12.5", true},
        {-1, "360000", true},    {-1, "-8640000", true}, {-1, "-", false},      {4, "-", false},
    };
    for (const Case& c : cases) {
        prompts.messages.clear();
        TUtilityForm form(&child, &child);
        bool copied = false;
        form.copyRange = [&](const DFileVKT&, int, int, int, double) -> DFileVKT* {
            copied = true;
            return nullptr;
        };
        QAction item("item");
        item.setData(c.tag);
        form.Prepare(c.tag < 0 ? nullptr : &item);
        form.KeyValue->setText(c.key);
        form.ButtonOKClick();
        EXPECT_EQ(copied, c.copied) << c.tag << " " << c.key;
        EXPECT_EQ(prompts.messages.size(), c.copied ? 0 : 1) << c.tag << " " << c.key;
    }
}

// Opened from the Edit menu and run as a person would: the focus starts in
// From Record, Enter walks the fields instead of pressing OK.
// Offset Intervals through the data window and the dialog's exec: an hour
// (360000 hundredths) and more are added to the times of the range, the
// filters' limits being theirs alone; a range whose From Record lies after
// its To Record is refused with a message, the dialog stays open and the
// document is left as it was, unmodified.
TEST(Dialogs, RangeDialogOffsetsByAnHourAndRefusesABackwardRange)
{
    struct Case {
        int tag;  // -1: Offset Intervals
        const char *from, *to, *key;
        bool installed;
    } cases[] = {
        {-1, "2", "4", "360000", true},    // an hour
        {-1, "2", "4", "8640000", true},   // a day
        {-1, "2", "4", "-25", true},
        {-1, "4", "2", "360000", false},
        {0, "4", "2", "0", false},         // Delete Records backwards
        {3, "5", "1", "1000.5", false},    // Filter Less Than backwards
    };
    for (const Case& c : cases) {
        ScriptedPrompts prompts;
        TVKTChild child;
        child.InstallDocument(Doc2().release(), true);
        std::vector<uint32_t> before;
        for (int i = 0; i < 5; ++i)
            before.push_back(child.DataFile->Records->Times[size_t(i)]);
        child.show();
        bool openAfterOk = false;
        testsupport::ModalSteps person({[&](QWidget* m) {
            auto* f = qobject_cast<TUtilityForm*>(m);
            if (!f)
                return false;
            f->FromRecord->setText(c.from);
            f->ToRecord->setText(c.to);
            if (f->KeyValue->isEnabled())
                f->KeyValue->setText(c.key);
            f->ButtonOK->click();
            openAfterOk = f->isVisible();
            if (openAfterOk)
                f->ButtonCancel->click();
            return true;
        }});
        if (c.tag < 0) {
            child.ChildEditClick(nullptr);
        } else {
            child.EditItems[size_t(c.tag)]->trigger();
        }
        ASSERT_TRUE(person.Done()) << c.from << "-" << c.to << " " << c.key;
        const std::string what = std::string(c.from) + "-" + c.to + " by " + c.key;
        EXPECT_EQ(openAfterOk, !c.installed) << what;
        if (!c.installed) {
            EXPECT_EQ(prompts.messages.size(), 1) << what;
            EXPECT_TRUE(prompts.messages.value(0).contains("From Record")) << prompts.messages.join('|').toStdString();
            EXPECT_TRUE(child.Saved) << what;
            EXPECT_EQ(child.UndoFile, nullptr) << what;
            EXPECT_EQ(child.DataFile->UsableRecords(), 5) << what;
            continue;
        }
        EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.messages.join('|').toStdString();
        ASSERT_NE(child.UndoFile, nullptr) << what;
        EXPECT_FALSE(child.Saved) << what;
        // The range moves by the key against the records around it: the
        // gap before it grows by the key, the gap after it shrinks by it,
        // the gaps inside stay; the undo copy keeps the old times.
        const double key = std::atof(c.key);
        const auto& now = child.DataFile->Records->Times;
        const auto& undone = child.UndoFile->Records->Times;
        auto gap = [](const auto& t, int i) { return double(t[size_t(i + 1)]) - double(t[size_t(i)]); };
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(undone[size_t(i)], before[size_t(i)]) << what;
        EXPECT_DOUBLE_EQ(gap(now, 0), gap(before, 0) + key) << what;
        EXPECT_DOUBLE_EQ(gap(now, 1), gap(before, 1)) << what;
        EXPECT_DOUBLE_EQ(gap(now, 2), gap(before, 2)) << what;
        EXPECT_DOUBLE_EQ(gap(now, 3), gap(before, 3) - key) << what;
    }
}

TEST(Dialogs, RangeDialogStartsInFromAndEnterMovesOn)
{
    ScriptedPrompts prompts;
    TVKTChild child;
    child.InstallDocument(Doc2().release(), true);
    child.show();
    QStringList focus;
    bool keyEnabled = true;
    testsupport::ModalSteps person({[&](QWidget* m) {
        auto* f = qobject_cast<TUtilityForm*>(m);
        if (!f)
            return false;
        keyEnabled = f->KeyValue->isEnabled();
        auto name = [&] {
            QWidget* w = f->focusWidget();
            return w == f->FromRecord ? "from" : w == f->ToRecord ? "to" : w == f->KeyValue ? "key"
                   : w == f->ButtonOK ? "ok" : w ? "other" : "none";
        };
        focus << name();
        f->FromRecord->setText("2");
        f->ToRecord->setText("3");
        for (int i = 0; i < 2; ++i) {
            QTest::keyClick(f->focusWidget(), Qt::Key_Return);
            focus << name();
        }
        EXPECT_TRUE(f->isVisible());
        // Enter on OK presses it.
        QTest::keyClick(f->focusWidget(), Qt::Key_Return);
        return true;
    }});
    child.EditItems[0]->trigger();
    EXPECT_TRUE(person.Done());
    EXPECT_FALSE(keyEnabled);  // Delete Records uses no key value
    // The key field is disabled for Delete Records: Enter goes on to OK.
    EXPECT_EQ(focus, (QStringList{"from", "to", "ok"}));
    EXPECT_EQ(child.DataFile->UsableRecords(), 3);
}

// The jump dialog as its callers run it, with exec() and the program's
// own message boxes: the number typed into the field and Enter pressed
// there. A number out of range is told and replaced, and the dialog
// closes with OK on the kept number.
TEST(Dialogs, JumpDialogThroughItsExec)
{
    TWidgetPrompts boxes;
    host::SetPrompts(&boxes);
    struct Case { const char* typed; long long kept; const char* told; } cases[] = {
        {"0", 1, "Record number entered is too low."},
        {"51", 50, "Record number entered is too high."},
        {"17", 17, nullptr},
    };
    for (const Case& c : cases) {
        TPictureMessage dlg(nullptr);
        dlg.Tag = 50;
        QStringList told;
        auto typeAndEnter = [&](QWidget* m) {
            if (m != &dlg)
                return false;
            if (QApplication::activeWindow() != m) {
                m->activateWindow();
                return false;
            }
            EXPECT_EQ(QApplication::focusWidget(), dlg.PictureField) << "the number field has the focus";
            QTest::keyClicks(dlg.PictureField, c.typed);
            // Enter after this step: the message box it may open is the
            // next step's.
            QTimer::singleShot(0, dlg.PictureField, [&dlg] { QTest::keyClick(dlg.PictureField, Qt::Key_Return); });
            return true;
        };
        auto answer = [&](QWidget* m) {
            auto* box = qobject_cast<QMessageBox*>(m);
            if (!box)
                return false;
            told << box->windowTitle() + ": " + box->text();
            box->accept();
            return true;
        };
        int result = -1;
        if (c.told) {
            testsupport::ModalSteps person({typeAndEnter, answer});
            result = dlg.exec();
            EXPECT_TRUE(person.Done()) << c.typed;
        } else {
            testsupport::ModalSteps person({typeAndEnter});
            result = dlg.exec();
            EXPECT_TRUE(person.Done()) << c.typed;
        }
        EXPECT_EQ(result, QDialog::Accepted) << c.typed;
        EXPECT_EQ(dlg.Value(), c.kept) << c.typed;
        EXPECT_EQ(told, c.told ? QStringList{QString("Jump Error: ") + c.told} : QStringList{}) << c.typed;
        EXPECT_EQ(dlg.PictureField->toolTip(), "Target record number");
    }
    host::SetPrompts(nullptr);
}

// The low-memory warning as the status query shows it: modal, reached
// through MemoryForm while it is up, "Disable This Message" ticked and
// "&Close" pressed; its hints go to its own status bar.
TEST(Dialogs, LowMemoryWarningThroughItsExec)
{
    TWidgetPrompts boxes;
    host::Run().LowMemoryWarningOff = false;
    bool disable = false;
    QPointer<TMemoryForm> seen;
    testsupport::ModalSteps person({[&](QWidget* m) {
        auto* form = qobject_cast<TMemoryForm*>(m);
        if (!form)
            return false;
        seen = form;
        EXPECT_EQ(MemoryForm, form) << "MemoryForm is the warning while it is up";
        EXPECT_EQ(form->windowTitle(), "Low Memory Warning!!!");
        EXPECT_EQ(form->LabelMemory->text(), "The QUELD has less than 12% memory remaining");
        QStatusTipEvent tip(form->CheckBoxMemory->statusTip());
        QCoreApplication::sendEvent(form->CheckBoxMemory, &tip);
        EXPECT_EQ(form->StatusBar->currentMessage(),
                  "Check this box to disable warning message for this session only");
        form->CheckBoxMemory->click();
        EXPECT_EQ(form->ButtonClose->text(), "&Close");
        form->ButtonClose->click();
        return true;
    }});
    boxes.LowMemoryWarning(12.0, &disable);
    EXPECT_TRUE(person.Done());
    EXPECT_TRUE(disable);
    EXPECT_TRUE(host::Run().LowMemoryWarningOff);
    EXPECT_EQ(MemoryForm, nullptr);
    host::Run().LowMemoryWarningOff = false;
}

TEST(Dialogs, ImportHeaderDialog)
{
    TASCIIForm form(nullptr);
    EXPECT_EQ(form.windowTitle(), "ASCII Import");
    EXPECT_EQ(form.ASCIIValueStartDate->date(), QDate::currentDate());
    form.ASCIIValueCompany->setText(QString(60, 'x'));
    EXPECT_EQ(form.ASCIIValueCompany->text().size(), 39);
    form.ASCIIValueWellname->setText(QString(30, 'w'));
    EXPECT_EQ(form.ASCIIValueWellname->text().size(), 24);
    form.SetStartSeconds(3 * 3600 + 25);
    EXPECT_EQ(form.StartSeconds(), 3 * 3600 + 25);
    EXPECT_EQ(form.ASCIIValueCompany->statusTip(), "Enter the Company Name for the file");
    EXPECT_EQ(form.ASCIIValueCompany->toolTip(), "Company Name");
    // Enter moves on instead of closing.
    form.show();
    form.ASCIIValueCompany->setFocus();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(&form, &enter);
    EXPECT_TRUE(form.isVisible());
}

TEST(Dialogs, LowMemoryWarning)
{
    host::Run().LowMemoryWarningOff = false;
    auto* form = new TMemoryForm(nullptr, 10.0);
    MemoryForm = form;
    EXPECT_EQ(form->windowTitle(), "Low Memory Warning!!!");
    EXPECT_EQ(form->LabelMemory->text(), "The QUELD has less than 10% memory remaining");
    EXPECT_EQ(form->LabelWarning->text(), "YOU MUST DOWNLOAD AND REPROGRAM THIS UNIT");
    form->CheckBoxMemory->click();
    EXPECT_TRUE(host::Run().LowMemoryWarningOff);
    delete form;
    EXPECT_EQ(MemoryForm, nullptr);
    host::Run().LowMemoryWarningOff = false;
}

}  // namespace
