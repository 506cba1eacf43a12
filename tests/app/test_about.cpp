/*
 * Tests the About box: the key chord that switches advanced mode, and the memory figures it shows.
 * The chord tests put a MenuSpy in place of the main window and compare the setting, the menu call
 * and the label after a key press. The setting and the main window are global, so these tests put
 * the setting back and unregister the spy before it goes out of scope. The memory tests use first
 * a made-up file with known results, then the system's own.
 */
#include "app/About.h"
#include "devicelink/HostServices.h"
#include "devicelink/Settings.h"
#include "ModalHand.h"
#include "TestSupport.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>

#include <QKeySequence>
#include <QLabel>
#include <QRegularExpression>
#include <QLocale>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

struct MenuSpy : host::MainWindow {
    // Counted apart from the last value, so that a repeated call with the same value would show as
    // well.
    int calls = 0;
    bool visible = false;
    void SetAdvancedMenuVisible(bool on) override { ++calls; visible = on; }
};

TEST(AboutBox, ChordTogglesAdvancedModeTwiceBack)
{
    MenuSpy spy;
    host::SetMainWindow(&spy);
    const bool before = settings::Current().AdvancedMode;
    {
        TAboutBox box;
        // The box lives on the stack, so Qt must not delete it when it closes.
        box.setAttribute(Qt::WA_DeleteOnClose, false);
        EXPECT_EQ(box.LabelMode->text(), QString()) << "nothing switched yet";
        QTest::keyClick(&box, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(settings::Current().AdvancedMode, !before);
        EXPECT_EQ(spy.visible, !before);
        EXPECT_EQ(box.LabelMode->text(), TAboutBox::ModeText(!before));
        QTest::keyClick(&box, Qt::Key_K, Qt::ControlModifier);  // one modifier: nothing
        // The right modifiers with a wrong key; the count below must still be 1 after both
        // presses.
        QTest::keyClick(&box, Qt::Key_J, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(spy.calls, 1);
        EXPECT_EQ(box.LabelMode->text(), TAboutBox::ModeText(!before));
        QTest::keyClick(&box, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(settings::Current().AdvancedMode, before);
        EXPECT_EQ(spy.visible, before);
        EXPECT_EQ(box.LabelMode->text(), TAboutBox::ModeText(before));
    }
    host::SetMainWindow(nullptr);
}

// The box as the Help menu opens it: modal, the focus on its OK button.
// The chord reaches the box from whichever control has the focus, and OK
// closes it with the OK result.
TEST(AboutBox, ChordWorksInTheOpenBoxWhateverHasTheFocus)
{
    MenuSpy spy;
    host::SetMainWindow(&spy);
    const bool before = settings::Current().AdvancedMode;
    QWidget owner;
    // Made on the heap because this box deletes itself on closing. The QPointer turns null when
    // that happens, which the end of the test waits for.
    AboutBox = new TAboutBox(&owner);
    QPointer<TAboutBox> box = AboutBox;
    QString focused;
    // exec() below blocks until the box closes, so the checks run from this callback while it is
    // open. Returning false leaves the work for a later call, once the right box is up and active.
    testsupport::ModalHand hand([&](QWidget* modal) {
        if (modal != box)
            return false;
        if (QApplication::activeWindow() != modal) {  // keys go to the active window
            modal->activateWindow();
            return false;
        }
        QWidget* f = QApplication::focusWidget();
        focused = f ? f->metaObject()->className() : QString();
        QTest::keyClick(f ? f : modal, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(settings::Current().AdvancedMode, !before);
        EXPECT_EQ(spy.visible, !before);
        // The open box says so where the user looks, in full.
        auto* said = modal->findChild<QLabel*>(QStringLiteral("LabelMode"));
        // EXPECT with an if, not ASSERT: a fatal assertion returns void, which this bool lambda
        // cannot do, and the box must still be closed further down.
        EXPECT_NE(said, nullptr);
        if (said) {
            // Lets the layout take in the new text before the label is measured.
            QApplication::processEvents();
            EXPECT_TRUE(said->isVisible());
            EXPECT_EQ(said->text(), !before ? QStringLiteral("Advanced mode is on.")
                                            : QStringLiteral("Advanced mode is off."));
            EXPECT_GE(said->width(), said->sizeHint().width()) << "the line is cut";
            EXPECT_EQ(said->visibleRegion().boundingRect(), said->rect());
        }
        QPushButton* ok = nullptr;
        // The button's text includes the ampersand that marks its shortcut letter, so the
        // comparison needs it too.
        for (QPushButton* b : modal->findChildren<QPushButton*>())
            if (b->text() == "&OK")
                ok = b;
        EXPECT_NE(ok, nullptr);
        if (ok)
            ok->click();
        return true;
    });
    EXPECT_EQ(box->exec(), QDialog::Accepted);
    EXPECT_TRUE(hand.Done());
    EXPECT_EQ(focused, "QPushButton") << "the OK button has the focus";
    EXPECT_EQ(spy.calls, 1);
    // Qt frees a box that deletes itself on closing through a deferred delete, which needs the
    // event loop to run once more after exec() returns.
    EXPECT_TRUE(testsupport::WaitFor([&] { return box.isNull(); })) << "freed when closed";
    EXPECT_EQ(AboutBox, nullptr);
    // The chord was pressed only once here, so the setting is put back by hand.
    settings::Current().AdvancedMode = before;
    host::SetMainWindow(nullptr);
}

// The README tells a user how advanced mode is switched on, and the chord
// it names is the one the About box answers to.
TEST(AboutBox, TheReadmeNamesTheChordThatWorks)
{
    const QString readme = QString::fromStdString(testsupport::ReadFileBytes(testsupport::SourceDir() + "/README.md"));
    // Finds a line with "Advanced mode", passes over lines that are not empty up to one with
    // "About", and captures the first bold text after that word. An empty line before the "About"
    // line ends the search from that heading.
    const QRegularExpression told(QStringLiteral(R"(Advanced mode[^\n]*\n(?:[^\n]+\n)*?[^\n]*About[^*]*\*\*([^*]+)\*\*)"));
    const QRegularExpressionMatch m = told.match(readme);
    ASSERT_TRUE(m.hasMatch()) << "the README does not say how advanced mode is switched on";
    const QKeySequence chord = QKeySequence::fromString(m.captured(1), QKeySequence::PortableText);
    // A text such as "Ctrl+K, Ctrl+S" would parse as two combinations, and only chord[0] is
    // pressed below.
    ASSERT_EQ(chord.count(), 1) << m.captured(1).toStdString();
    MenuSpy spy;
    host::SetMainWindow(&spy);
    const bool before = settings::Current().AdvancedMode;
    {
        TAboutBox box;
        box.setAttribute(Qt::WA_DeleteOnClose, false);
        const QKeyCombination k = chord[0];
        QTest::keyClick(&box, k.key(), k.keyboardModifiers());
        EXPECT_EQ(settings::Current().AdvancedMode, !before) << m.captured(1).toStdString();
        EXPECT_EQ(spy.calls, 1);
        QTest::keyClick(&box, k.key(), k.keyboardModifiers());
        EXPECT_EQ(settings::Current().AdvancedMode, before);
    }
    host::SetMainWindow(nullptr);
}

TEST(AboutBox, MemoryFiguresInWholeMegabytes)
{
    // The expected texts have a comma between thousands, so the locale is fixed rather than taken
    // from the machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QTemporaryDir dir;
    const std::string path = dir.filePath("meminfo").toStdString();
    // 16384000 kB / 1024 is 16000 MB, and with the swap 17432576 kB / 1024 is 17024 MB. A quarter
    // of the memory is available, so 75 % is in use; a load worked out from MemFree would come to
    // nearly 100 %.
    ASSERT_TRUE(testsupport::WriteFileBytes(path,
        "MemTotal:       16384000 kB\nMemFree:  100 kB\nMemAvailable:    4096000 kB\nSwapTotal:        1048576 kB\n"));
    const MemoryFigures m = TAboutBox::ReadMemoryFigures(QString::fromStdString(path));
    EXPECT_EQ(m.loadPercent, 75);
    TAboutBox box;
    box.setAttribute(Qt::WA_DeleteOnClose, false);
    box.FillMemoryFigures(m);
    EXPECT_EQ(box.TotalMem->text(), "16,000 MB");
    EXPECT_EQ(box.VirtualMem->text(), "17,024 MB") << "memory and swap";
    EXPECT_EQ(box.MemInUse->text(), "75 %");
    struct Case { qint64 bytes; const char* text; };
    // The step from 0 to 1 MB lies at three quarters of a megabyte: 786432 is 0.75 x 1048576, and
    // one byte less still gives 0.
    for (const Case& c : {Case{786431, "0 MB"}, Case{786432, "1 MB"}, Case{0, "0 MB"}})
        EXPECT_EQ(TAboutBox::MegabyteText(c.bytes), c.text) << c.bytes;
    QLocale::setDefault(QLocale::c());
}

TEST(AboutBox, ReadsTheSystemsMemoryFileToItsEnd)
{
    // /proc/meminfo has a reported size of 0: it must still be read whole.
    if (!QFileInfo::exists("/proc/meminfo"))
        GTEST_SKIP() << "no /proc/meminfo";
    const MemoryFigures m = TAboutBox::ReadMemoryFigures("/proc/meminfo");
    EXPECT_GT(m.totalPhysical, 0);
    // Without swap the virtual memory is still the memory, never 0 MB.
    EXPECT_GE(m.totalVirtual, m.totalPhysical);
    TAboutBox box;
    box.setAttribute(Qt::WA_DeleteOnClose, false);
    box.FillMemoryFigures(m);
    EXPECT_NE(box.VirtualMem->text(), "0 MB");
    // The real figures differ from machine to machine, so only their bounds can be checked.
    EXPECT_GE(m.loadPercent, 0);
    EXPECT_LE(m.loadPercent, 100);
}

}  // namespace
