// The XF dump window: loading, the data table and its column-0 modes,
// byte edits that change the rows, the hex colours, and the save.
#include "support/WindowChecks.h"
#include "app/Hexframe.h"
#include "devicelink/HostServices.h"
#include "service/XFDumpForm.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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
}  // namespace

TEST(TXFDumpForm, LoadEditColoursAndSave)
{
    QTemporaryDir dir;
    Prompts prompts;
    host::SetPrompts(&prompts);
    QPointer<TXFDumpForm> w = service::OpenXFDumpForm(nullptr);
    QString next;
    w->openFileHook = [&] { return next; };
    w->saveFileHook = [&] { return next; };
    EXPECT_EQ(w->windowTitle(), "XF Dumper");
    EXPECT_FALSE(w->UploadMenu->isEnabled());
    EXPECT_EQ(w->DataModel()->rowCount(), 0);
    EXPECT_EQ(w->VKTHexFrame->HFTable->model()->rowCount(), 65536);

    // F1 count indicator (3 elements), then a marker 0xFF at 0x10000 in
    // bank 1 (no stack byte: the closing byte has bit 7 set).
    const QString file = dir.filePath("XFALLFXD.CAP");
    ASSERT_TRUE(testsupport::WriteFileBytes(
        file.toStdString(), ":03000000F1010209\r\n:020000021000EC\r\n:0C000000FF0200000102030405068080DE\r\n:00000001FF\r\n"));
    next = file;
    w->DumpButtonLoadClick();
    ASSERT_TRUE(prompts.messages.isEmpty()) << prompts.messages.join('\n').toStdString();
    EXPECT_EQ(w->windowTitle(), "XF Dump of XFALLFXD.CAP");
    EXPECT_TRUE(w->UploadMenu->isEnabled());
    QAbstractItemModel* m = w->DataModel();
    ASSERT_EQ(m->rowCount(), 6);
    EXPECT_EQ(m->data(m->index(3, 0)).toString(), "01:0000");
    EXPECT_EQ(m->data(m->index(4, 3)).toString(), "2");
    EXPECT_EQ(m->headerData(0, Qt::Horizontal).toString(), "Address");

    // Column 0 alone follows the pop-up choice.
    w->PopupItemReading->trigger();
    EXPECT_EQ(m->headerData(0, Qt::Horizontal).toString(), "Rdng. #");
    EXPECT_EQ(m->data(m->index(0, 0)).toString(), "N/A");
    EXPECT_EQ(m->data(m->index(3, 0)).toString(), "1");
    EXPECT_EQ(m->data(m->index(3, 1)).toString(), "reading/date indicator");
    w->PopupItemDate->trigger();
    EXPECT_EQ(m->headerData(0, Qt::Horizontal).toString(), "Date/Time");
    w->PopupItemAddress->trigger();

    // Hex colours: odd lime, even red; the address column keeps its own.
    QAbstractItemModel* h = w->VKTHexFrame->HFTable->model();
    EXPECT_EQ(h->data(h->index(0, 1), Qt::BackgroundRole).value<QColor>(), QColor(0, 255, 0));  // F1
    EXPECT_EQ(h->data(h->index(0, 4), Qt::BackgroundRole).value<QColor>(), QColor(255, 0, 0));  // 00
    EXPECT_FALSE(h->data(h->index(0, 0), Qt::BackgroundRole).isValid());

    // An edit that removes the count indicator changes the rows at once.
    ASSERT_TRUE(h->setData(h->index(0, 1), "00", Qt::EditRole));
    EXPECT_EQ(m->rowCount(), 3);

    // Column widths follow each other.
    w->OvcTableData->setColumnWidth(2, 111);
    EXPECT_EQ(w->OvcTableVars->columnWidth(2), 111);

    // Save: over an existing file only after a Yes; the saved file loads back
    // to the same bytes.
    const QString out = dir.filePath("OUT.HEX");
    ASSERT_TRUE(testsupport::WriteFileBytes(out.toStdString(), "old"));
    next = out;
    w->DumpButtonSaveClick();
    EXPECT_EQ(prompts.defaults.last(), host::Answer::No);
    EXPECT_EQ(testsupport::ReadFileBytes(out.toStdString()), "old");
    prompts.answer = host::Answer::Yes;
    w->DumpButtonSaveClick();
    service::XFDumpDocument back;
    QString e;
    ASSERT_TRUE(back.Load(out, &e)) << e.toStdString();
    EXPECT_TRUE(back.Image().Buffer == w->Document().Image().Buffer);

    // A junk file: told, nothing changed.
    next = dir.filePath("JUNK.CAP");
    ASSERT_TRUE(testsupport::WriteFileBytes(next.toStdString(), std::string("\x01\x02\x03 junk", 8)));
    w->DumpButtonLoadClick();
    EXPECT_TRUE(prompts.messages.last().contains("no Intel HEX data records"));
    EXPECT_EQ(m->rowCount(), 3);
    EXPECT_EQ(w->windowTitle(), "XF Dump of XFALLFXD.CAP");

    w->close();
    EXPECT_TRUE(testsupport::WaitFor([&] { return w.isNull(); }, 5000));
    host::SetPrompts(nullptr);
}

// The viewer opens in the middle of the screen, Enter moves to the next
// control as Tab does, and a folder chosen for Load is said to be one
// while the loaded image stays.
TEST(TXFDumpForm, CentredEnterMovesOnAndAFolderIsNoDump)
{
    QTemporaryDir dir;
    Prompts prompts;
    host::SetPrompts(&prompts);
    TXFDumpForm w;
    w.setAttribute(Qt::WA_DeleteOnClose, false);
    w.show();
    QApplication::processEvents();
    windowchecks::ExpectCentredAndEnterMovesOn(w, w.OvcTableData);

    const QString good = dir.filePath("XFALLFXD.CAP");
    ASSERT_TRUE(testsupport::WriteFileBytes(good.toStdString(), ":03000000F1010209\r\n:00000001FF\r\n"));
    QString next = good;
    w.openFileHook = [&] { return next; };
    w.DumpButtonLoadClick();
    ASSERT_EQ(w.DataModel()->rowCount(), 3);
    next = dir.filePath("FOLDER.CAP");
    ASSERT_TRUE(QDir().mkpath(next));
    w.DumpButtonLoadClick();
    ASSERT_FALSE(prompts.messages.isEmpty());
    EXPECT_EQ(prompts.messages.last(),
              "Load|" + next + " cannot be read: it is a folder, not a plain file.  Nothing was loaded.");
    EXPECT_EQ(w.DataModel()->rowCount(), 3);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("XF Dump of XFALLFXD.CAP"));
    EXPECT_TRUE(w.DumpButtonLoad->isEnabled());
    host::SetPrompts(nullptr);
}
