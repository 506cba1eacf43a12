// The helpers every window library shares: hints, Enter moving on, number
// fields.
#include "platform/ui/ElidedLabel.h"
#include "platform/ui/FocusKeys.h"
#include "platform/ui/Hints.h"
#include "platform/ui/NumberFields.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTest>
#include <QValidator>
#include <QVBoxLayout>

namespace {

// The user's locale writes "," as decimal separator while a test runs.
class GermanLocale {
public:
    GermanLocale() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    ~GermanLocale() { QLocale::setDefault(saved_); }

private:
    // Members are initialised before the constructor body runs, so this default-constructed
    // QLocale copies the default in force before German replaces it. The destructor can then put
    // it back for the tests that follow.
    QLocale saved_;
};

// A dialog that offers each key press to EnterMovesFocus first and counts in otherKeys the ones it
// turns down. A count of 0 after Enter therefore proves that the key never reached QDialog.
class EnterForm : public QDialog {
public:
    int otherKeys = 0;

protected:
    void keyPressEvent(QKeyEvent* ev) override
    {
        // Stopping here matters: QDialog answers Enter by clicking its default button, which would
        // close a form whose user just wanted the next field.
        if (widgets::EnterMovesFocus(this, ev))
            return;
        ++otherKeys;
        QDialog::keyPressEvent(ev);
    }
};

}  // namespace

TEST(SetHint, SplitsShortAndLongPart)
{
    // The hint is cut at its first bar, so "A|B|C" gives the tip "A" and the status text "B|C".
    // Without a bar the whole hint serves as both.
    const struct {
        const char* hint;
        const char* tip;
        const char* status;
    } cases[] = {
        {"Accept Changes|Pressing 'OK' accepts", "Accept Changes", "Pressing 'OK' accepts"},
        {"Target record number", "Target record number", "Target record number"},
        {"A|B|C", "A", "B|C"},
        {"|Only long", "", "Only long"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        QLineEdit w;
        // QAction::toolTip falls back to the action's text when no tip is set. The action has no
        // text here, so the rows that expect an empty tip can hold.
        QAction a(nullptr);
        widgets::SetHint(&w, c.hint);
        widgets::SetHint(&a, c.hint);
        EXPECT_EQ(w.toolTip(), c.tip) << c.hint;
        EXPECT_EQ(w.statusTip(), c.status) << c.hint;
        EXPECT_EQ(a.toolTip(), c.tip) << c.hint;
        EXPECT_EQ(a.statusTip(), c.status) << c.hint;
    }
}

TEST(SetHint, StatusTipsReachTheDialogsOwnBar)
{
    QStatusBar bar;
    QStatusTipEvent tip(QStringLiteral("Enter the Company Name"));
    EXPECT_TRUE(widgets::ForwardStatusTip(&tip, &bar));
    EXPECT_EQ(bar.currentMessage(), "Enter the Company Name");
    // Both refusals count: an event of another type is turned down although there is a bar, and a
    // status tip is turned down when there is none.
    QEvent other(QEvent::FocusIn);
    EXPECT_FALSE(widgets::ForwardStatusTip(&other, &bar));
    EXPECT_FALSE(widgets::ForwardStatusTip(&tip, nullptr));

    QLineEdit field;
    field.setStatusTip(QStringLiteral("Orifice diameter"));
    widgets::ShowHint(&bar, &field);
    EXPECT_EQ(bar.currentMessage(), "Orifice diameter");
    // A plain QObject has no status tip, so showing its hint must clear the bar instead of leaving
    // the last field's text there.
    QObject plain;
    widgets::ShowHint(&bar, &plain);
    EXPECT_EQ(bar.currentMessage(), "");
    widgets::ShowHint(nullptr, &field);  // no bar: nothing to show
}

TEST(EnterMovesFocus, SkipsWhatCannotTakeTheFocusAndKeepsTheDialogOpen)
{
    EnterForm form;
    auto* lay = new QVBoxLayout(&form);
    auto* first = new QLineEdit(&form);
    auto* disabled = new QLineEdit(&form);
    disabled->setEnabled(false);
    auto* hidden = new QLineEdit(&form);
    auto* label = new QLabel(QStringLiteral("no focus"), &form);
    auto* second = new QLineEdit(&form);
    auto* ok = new QPushButton(QStringLiteral("OK"), &form);
    // This makes a leaked Enter visible: QDialog would click the default button, and the click
    // accepts the form.
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, &form, &QDialog::accept);
    for (QWidget* w : {static_cast<QWidget*>(first), static_cast<QWidget*>(disabled), static_cast<QWidget*>(hidden),
                       static_cast<QWidget*>(label), static_cast<QWidget*>(second), static_cast<QWidget*>(ok)})
        lay->addWidget(w);
    form.show();
    hidden->hide();
    form.activateWindow();
    // A widget reports hasFocus just while its window is active, and the window system activates
    // it asynchronously, hence the waits before the first key.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    first->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->hasFocus(); }));

    // Return and keypad Enter both move on, past the disabled, hidden and
    // label controls; the default button is not pressed.
    QTest::keyClick(first, Qt::Key_Return);
    EXPECT_TRUE(second->hasFocus());
    QTest::keyClick(second, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(ok->hasFocus());
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Rejected);
    EXPECT_EQ(form.otherKeys, 0);

    // Other keys stay with the form.
    first->setFocus();
    // Sent to the form itself, so that no line edit can take the key first.
    QKeyEvent other(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
    QCoreApplication::sendEvent(&form, &other);
    EXPECT_EQ(form.otherKeys, 1);
    EXPECT_TRUE(first->hasFocus());

    // A focused button still presses on Enter.
    ok->setFocus();
    // The focused push button handles Return in its own key handler, so its click runs accept.
    QTest::keyClick(ok, Qt::Key_Return);
    EXPECT_EQ(form.result(), QDialog::Accepted);
}

TEST(EnterMovesFocus, WrapsAroundAndTakesEnterWithoutAFocusWidget)
{
    EnterForm form;
    auto* lay = new QVBoxLayout(&form);
    auto* a = new QLineEdit(&form);
    auto* b = new QLineEdit(&form);
    lay->addWidget(a);
    lay->addWidget(b);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(&form, &enter);  // not shown, no focus widget
    EXPECT_EQ(form.otherKeys, 0);

    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    b->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return b->hasFocus(); }));
    // The focus is in the last field, so the next one is the first again.
    QTest::keyClick(b, Qt::Key_Return);
    EXPECT_TRUE(a->hasFocus());
}

TEST(NumberField, TakesAndShowsTheDotFormInEveryLocale)
{
    GermanLocale german;
    QWidget parent;
    QLineEdit* f = widgets::NumberField(&parent, "FlowValuePipe", 3, QStringLiteral("Internal pipe diameter"));
    EXPECT_EQ(f->objectName(), "FlowValuePipe");
    EXPECT_EQ(f->statusTip(), "Internal pipe diameter");
    EXPECT_EQ(f->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);

    // Keys are typed one at a time and the field refuses each one that does not fit, while later
    // ones still count. In "1e5" the e is dropped and the 5 stays, giving "15"; "1.23456" stops at
    // "1.234", cut and not rounded.
    const struct {
        const char* typed;
        const char* kept;
        double value;
    } cases[] = {
        {"12.25", "12.25", 12.25},
        {"-0.5", "-0.5", -0.5},
        {"1.23456", "1.234", 1.234},          // no more places than asked for
        {"123456789012", "1234567890", 1234567890.0},  // at most ten characters
        {"1e5", "15", 15.0},                  // no exponent form
        {"", "", 0.0},
    };
    for (const auto& c : cases) {
        f->clear();
        QTest::keyClicks(f, c.typed);
        EXPECT_EQ(f->text(), c.kept) << c.typed;
        EXPECT_DOUBLE_EQ(widgets::Number(f), c.value) << c.typed;
    }

    // The places asked for here apply, not the three the field was made with. German formatting
    // would have put a comma before the decimals.
    widgets::SetNumber(f, 1234.5, 2);
    EXPECT_EQ(f->text(), "1234.50");
    // setText bypasses the validator, so Number has to cope with text that could not have been
    // typed: no number reads as 0, and spaces around one are ignored.
    f->setText(QStringLiteral("abc"));
    EXPECT_EQ(widgets::Number(f), 0.0);
    f->setText(QStringLiteral(" 2.5 "));
    EXPECT_EQ(widgets::Number(f), 2.5);
}

TEST(NumberField, SpinBoxUsesTheDotFormInEveryLocale)
{
    GermanLocale german;
    QWidget parent;
    QDoubleSpinBox* s = widgets::NumberBox(&parent, 2);
    EXPECT_EQ(s->decimals(), 2);
    // QDoubleSpinBox starts with a range of 0 to 99.99 and clamps values to it, so the box has to
    // widen both ends.
    EXPECT_LE(s->minimum(), -3.4e38);
    EXPECT_GE(s->maximum(), 3.4e38);
    s->setValue(2.5);
    EXPECT_EQ(s->text(), "2.50");
    s->clear();
    QTest::keyClicks(s, "3.25");
    // Turns the typed text into the value at once, without waiting for Enter or a loss of focus.
    s->interpretText();
    EXPECT_DOUBLE_EQ(s->value(), 3.25);
}

TEST(NumberField, WholeNumbersAndHexBytes)
{
    QLineEdit whole, hex;
    whole.setValidator(widgets::WholeNumberValidator(&whole));
    hex.setValidator(widgets::HexByteValidator(&hex));
    // A lone "-" has to be allowed as the start of a negative number, so it stays in the field and
    // reads as 0.
    const struct {
        const char* typed;
        const char* kept;
        long long value;
    } wholeCases[] = {
        {"17", "17", 17}, {"-5", "-5", -5}, {"1.5", "15", 15}, {"12345678901", "1234567890", 1234567890},
        {"", "", 0},      {"-", "-", 0},
    };
    for (const auto& c : wholeCases) {
        whole.clear();
        QTest::keyClicks(&whole, c.typed);
        EXPECT_EQ(whole.text(), c.kept) << c.typed;
        EXPECT_EQ(widgets::WholeNumber(&whole), c.value) << c.typed;
    }
    // A byte is at most two digits, so the 7 of "0a7" is refused. An empty field gives -1, which
    // no byte can be, and so differs from a typed 0.
    const struct {
        const char* typed;
        const char* kept;
        int value;
    } hexCases[] = {
        {"1F", "1F", 0x1F}, {"ff", "ff", 0xFF}, {"0a7", "0a", 0x0A}, {"G", "", -1}, {"", "", -1},
    };
    for (const auto& c : hexCases) {
        hex.clear();
        QTest::keyClicks(&hex, c.typed);
        EXPECT_EQ(hex.text(), c.kept) << c.typed;
        EXPECT_EQ(widgets::HexByte(&hex), c.value) << c.typed;
    }
    // Text set by the program is checked when read.
    for (const char* text : {"100", "xz", "-1"}) {
        // The text "-1" also gives -1, but as the mark of a bad byte, not as a parsed number.
        hex.setText(QString::fromLatin1(text));
        EXPECT_EQ(widgets::HexByte(&hex), -1) << text;
    }
    hex.setText(QStringLiteral(" 7 "));
    EXPECT_EQ(widgets::HexByte(&hex), 7);
}

// A label given its font after it is made asks for the width of its first
// text in that font; laid out narrower, it shows the text cut with the
// whole of it as its tip, and widened again the whole text.
TEST(ElidedLabel, AsksForItsTextInItsOwnFontAndCutsWhatDoesNotFit)
{
    const QString text = QStringLiteral("Select a Function");
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* label = new widgets::ElidedLabel(text, &window);
    QFont big = label->font();
    big.setPointSize(24);
    label->setFont(big);
    layout->addWidget(label);
    const QFontMetrics fm(big);
    // The hint is the text's width in the new font, plus frame and margin on both sides, plus 8
    // pixels. A text 200 pixels wide with no frame or margin asks for 208.
    EXPECT_EQ(label->sizeHint().width(), fm.horizontalAdvance(text) + 2 * (label->frameWidth() + label->margin()) + 8);
    EXPECT_EQ(label->text(), text);

    // A third of the text's width forces a cut. It works because the label accepts less than its
    // size hint; otherwise the layout would hold the window wider.
    window.resize(fm.horizontalAdvance(text) / 3, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_NE(label->text(), text);
    // While cut, text() returns the shortened form ending in an ellipsis, so callers who need the
    // original must use FullText.
    EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << label->text().toStdString();
    EXPECT_EQ(label->toolTip(), text);
    EXPECT_EQ(label->FullText(), text);

    // Twice the text's width leaves room for the layout's margins as well.
    window.resize(fm.horizontalAdvance(text) * 2, 100);
    // The new size reaches the label through queued layout events, which may queue more, so a few
    // rounds are run before checking.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
    }
    EXPECT_EQ(label->text(), text);
    // The tip goes once the whole text shows, since it would merely repeat it.
    EXPECT_TRUE(label->toolTip().isEmpty());
}
