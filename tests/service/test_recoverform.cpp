// The recovery window: loading, the tools through the menus, colours of
// the tables, the labels of the active byte, jumps with synchronised
// scrolling, and saves that ask first and never write over the sources.
#include "app/Dialogs.h"
#include "app/Hexframe.h"
#include "devicelink/HostServices.h"
#include "service/RecoverForm.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using service::RecoveryImage;

namespace {

class Prompts : public host::Prompts {
public:
    void Message(const QString& text, const QString& caption, host::Icon) override { messages << caption + '|' + text; }
    host::Answer Ask(const QString& text, const QString& caption, host::Buttons, host::Answer def) override
    {
        messages << caption + '|' + text;
        defaults << def;
        return answer ? *answer : def;
    }
    QStringList messages;
    QList<host::Answer> defaults;
    std::optional<host::Answer> answer;
};

struct FormRig {
    QTemporaryDir dir;
    Prompts prompts;
    QPointer<TRecoverForm> w;
    QString next;  // what the file dialogs answer
    FormRig()
    {
        host::SetPrompts(&prompts);
        w = new TRecoverForm;
        w->openFileHook = [this](const QString&) { return next; };
        w->saveFileHook = [this](const QString&) { return next; };
        w->show();
    }
    ~FormRig()
    {
        if (w)
            w->close();
        testsupport::WaitFor([&] { return w.isNull(); }, 5000);
        host::SetPrompts(nullptr);
    }
    QString file(const char* name, const std::string& bytes)
    {
        const QString f = dir.filePath(name);
        EXPECT_TRUE(testsupport::WriteFileBytes(f.toStdString(), bytes));
        return f;
    }
    QVariant background(RecoveryImage which, int row, int col)
    {
        QTableView* t = w->Frame(which)->HFTable;
        return t->model()->data(t->model()->index(row - 1, col), Qt::BackgroundRole);
    }
};

}  // namespace

TEST(TRecoverForm, ToolsColoursLabelsAndJumps)
{
    FormRig r;
    EXPECT_EQ(r.w->windowTitle(), "Hex File Recovery");
    EXPECT_EQ(r.w->ValueLabel("Description")->text(), "Edited Data");
    EXPECT_EQ(r.w->Frame(RecoveryImage::Logical)->HFTable->model()->rowCount(), 5120);
    // original bytes 1D 40 00 at 0..2, corrupted 0D 40 00
    r.next = r.file("ORIG.HEX", ":030000001D4000A0\r\n:00000001FF\r\n");
    r.w->FileLoadOriginalItemClick();
    r.next = r.file("CORR.HEX", ":030000000D4000B0\r\n:00000001FF\r\n");
    r.w->FileLoadCorruptedItemClick();
    ASSERT_TRUE(r.prompts.messages.isEmpty()) << r.prompts.messages.join('\n').toStdString();
    EXPECT_EQ(r.w->Document().Byte(RecoveryImage::Original, 0), 0x1D);

    // Original table: coloured only while a Show item is checked.
    EXPECT_FALSE(r.background(RecoveryImage::Original, 1, 1).isValid());
    r.w->ToolsSourceErrorItem->setChecked(true);
    EXPECT_EQ(r.background(RecoveryImage::Original, 1, 1).value<QColor>(), QColor(255, 0, 0)) << "0x1D has 0x10 that 0x0D lacks";
    EXPECT_EQ(r.background(RecoveryImage::Original, 1, 2).value<QColor>(), QColor(0, 255, 0));
    EXPECT_FALSE(r.background(RecoveryImage::Original, 1, 0).isValid()) << "address column";

    r.w->ToolsCopyValidItemClick();
    EXPECT_EQ(r.w->Document().Byte(RecoveryImage::Target, 0), 0x0D);
    EXPECT_EQ(r.w->Document().Byte(RecoveryImage::Logical, 0), 0x01);
    EXPECT_EQ(r.w->Document().Byte(RecoveryImage::Logical, 1), 0x00);
    EXPECT_EQ(r.background(RecoveryImage::Logical, 1, 1).value<QColor>(), QColor(255, 255, 0)) << "copied, not 0x1D";
    EXPECT_EQ(r.background(RecoveryImage::Target, 1, 2).value<QColor>(), QColor(255, 0, 0)) << "unknown";
    r.w->ToolsSynthesizeItemClick();
    EXPECT_EQ(r.w->Document().Byte(RecoveryImage::Logical, 1), 0x03);
    EXPECT_EQ(r.background(RecoveryImage::Logical, 1, 2).value<QColor>(), QColor(0, 128, 128));

    // The active byte of the logical table fills the labels; a manual code
    // acts on it.
    r.w->HFLogical->SetActiveCell(1, 2);
    EXPECT_EQ(r.w->ValueLabel("Address")->text(), "0x000001");
    EXPECT_EQ(r.w->ValueLabel("Original")->text(), "0x40");
    EXPECT_EQ(r.w->ValueLabel("Type")->text(), "0x03");
    EXPECT_EQ(r.w->ValueLabel("Description")->text(), "Possible maximum interval");
    r.w->PopupItemManual05Click();
    EXPECT_EQ(r.w->Document().Byte(RecoveryImage::Target, 1), 0x1D);
    EXPECT_EQ(r.w->ValueLabel("Logical")->text(), "0x05");
    EXPECT_EQ(r.w->ValueLabel("Binary")->text(), "00011101");
    EXPECT_EQ(r.w->HFLogical->ActiveRow(), 1) << "the redraw keeps the active cell";

    // Jumps: the other tables follow while synchronised.
    struct Jump { long long n; int row; };
    for (const Jump& j : {Jump{15, 2}, Jump{16, 2}, Jump{320, 21}}) {
        r.w->jumpDialogHook = [&](TPictureMessage& d) {
            EXPECT_EQ(d.Tag, 81919);
            d.SetValue(j.n);
            return true;
        };
        r.w->PopupItemJumpClick();
        EXPECT_EQ(r.w->TopRow(RecoveryImage::Logical), j.row) << j.n;
        EXPECT_EQ(r.w->TopRow(RecoveryImage::Original), j.row) << j.n;
        EXPECT_EQ(r.w->TopRow(RecoveryImage::Target), j.row) << j.n;
    }
    r.w->jumpDialogHook = [&](TPictureMessage& d) {
        d.SetValue(81919);
        return true;
    };
    r.w->PopupItemJumpClick();
    QTableView* t = r.w->Frame(RecoveryImage::Logical)->HFTable;
    EXPECT_EQ(t->verticalScrollBar()->value(), t->verticalScrollBar()->maximum()) << "as far as the last row";
    EXPECT_EQ(t->rowAt(t->viewport()->height() - 1) + 1 >= 5119 || t->rowAt(t->viewport()->height() - 1) == -1, true);
    // Unsynchronised: the others stay.
    r.w->ToolsSyncItem->setChecked(false);
    r.w->SetTopRow(RecoveryImage::Logical, 3);
    EXPECT_EQ(r.w->TopRow(RecoveryImage::Logical), 3);
    EXPECT_NE(r.w->TopRow(RecoveryImage::Original), 3);
}

TEST(TRecoverForm, SavesAskFirstAndNeverOverTheSources)
{
    FormRig r;
    const std::string origText = ":0100000011EE\r\n:00000001FF\r\n";
    const QString orig = r.file("ORIG.HEX", origText);
    r.next = orig;
    r.w->FileLoadOriginalItemClick();
    r.w->Document().Image(RecoveryImage::Target).Buffer[5] = 0x5A;

    // Over the loaded original: refused, the file is as it was.
    r.next = orig;
    r.w->FileSaveTargetItemClick();
    EXPECT_TRUE(r.prompts.messages.last().contains("never written over"));
    EXPECT_EQ(testsupport::ReadFileBytes(orig.toStdString()), origText);

    // Over another file: asked with No as the default, and kept.
    const QString other = r.file("OTHER.HEX", "keep me");
    r.next = other;
    r.w->FileSaveTargetItemClick();
    ASSERT_FALSE(r.prompts.defaults.isEmpty());
    EXPECT_EQ(r.prompts.defaults.last(), host::Answer::No);
    EXPECT_EQ(testsupport::ReadFileBytes(other.toStdString()), "keep me");
    r.prompts.answer = host::Answer::Yes;
    r.w->FileSaveTargetItemClick();
    EXPECT_NE(testsupport::ReadFileBytes(other.toStdString()), "keep me");

    // What was saved loads back.
    r.next = other;
    r.w->FileLoadLogicalItemClick();
    EXPECT_EQ(r.w->Document().Byte(RecoveryImage::Logical, 5), 0x5A);

    // A junk file: told, nothing changed.
    r.next = r.file("JUNK.HEX", "no records here\r\n");
    const int before = r.prompts.messages.size();
    r.w->FileLoadLogicalItemClick();
    ASSERT_EQ(r.prompts.messages.size(), before + 1);
    EXPECT_TRUE(r.prompts.messages.last().contains("no Intel HEX data records"));
    EXPECT_EQ(r.w->Document().Byte(RecoveryImage::Logical, 5), 0x5A);
    EXPECT_TRUE(r.w->FileLoadLogicalItem->isEnabled());
}

// A window destroyed while it shows (its owner, the main window, goes
// first): its tables let go of the images before the images go.
TEST(TRecoverForm, DestroyedWhileShownWithLoadedImages)
{
    Prompts prompts;
    host::SetPrompts(&prompts);
    QTemporaryDir dir;
    const QString hex = dir.filePath("GOOD.HEX");
    ASSERT_TRUE(testsupport::WriteFileBytes(hex.toStdString(), ":0400000001020304F2\r\n:00000001FF\r\n"));
    auto* owner = new QWidget;
    auto* w = new TRecoverForm(owner);
    w->setWindowFlag(Qt::Window);
    w->openFileHook = [&](const QString&) { return hex; };
    w->FileLoadOriginalItemClick();
    w->FileLoadCorruptedItemClick();
    ASSERT_TRUE(prompts.messages.isEmpty()) << prompts.messages.join('\n').toStdString();
    owner->show();
    w->show();
    QApplication::processEvents();
    QPointer<TRecoverForm> gone(w);
    delete owner;
    EXPECT_TRUE(gone.isNull());
    host::SetPrompts(nullptr);
}

// What a download that did not finish kept loads: a download image that
// holds fewer bytes than its head announces (as the original), a text cut
// off before its end record (any image); each is said to be short.
TEST(TRecoverForm, APartialDownloadLoadsAndIsSaidToBeShort)
{
    FormRig r;
    const std::string head = {char(0x10), 0, 0, char(0x00), char(0x01), 0};  // 256 bytes announced
    r.next = r.file("QUELDII-PARTIAL.FX", head + std::string("\x41\x42\x43", 3));
    r.w->FileLoadOriginalItemClick();
    ASSERT_EQ(r.prompts.messages.size(), 1);
    EXPECT_TRUE(r.prompts.messages[0].startsWith("Load|")) << r.prompts.messages[0].toStdString();
    EXPECT_TRUE(r.prompts.messages[0].contains("holds 3 of the 256 bytes")) << r.prompts.messages[0].toStdString();
    EXPECT_FALSE(r.prompts.messages[0].contains("Nothing was loaded"));
    EXPECT_EQ(r.w->Document().Byte(RecoveryImage::Original, 0x10), 0x41);
    EXPECT_EQ(r.w->Document().Byte(RecoveryImage::Original, 0x12), 0x43);
    EXPECT_EQ(r.w->Document().Byte(RecoveryImage::Original, 0x13), 0xFF) << "end mark after what came";

    // The torn last record, after lines that hold none (a capture's blank
    // lines, a lone CR, the echoed request) or not.
    for (const char* text : {":0400000001020304F2\r\n:0200040005", "\r\n:0400000001020304F2\r\n\r\n\r:0200040005",
                             "\n\n:0400000001020304F2\n\n:0200040005\n",
                             "UHBB:00:0000-00FF\r\n:0400000001020304F2\r\n:0200040005"}) {
        SCOPED_TRACE(text);
        r.prompts.messages.clear();
        r.next = r.file("QUELDII-PARTIAL.FR", text);
        r.w->FileLoadCorruptedItemClick();
        ASSERT_EQ(r.prompts.messages.size(), 1);
        EXPECT_TRUE(r.prompts.messages[0].contains("cut short")) << r.prompts.messages[0].toStdString();
        EXPECT_EQ(r.w->Document().Byte(RecoveryImage::Corrupted, 0), 0x01);
        EXPECT_EQ(r.w->Document().Byte(RecoveryImage::Corrupted, 3), 0x04);
    }
}
