/*
 * Checks how a TVKTModule turns its state into text: a voltage line chosen by revision level, a
 * level from a revision letter, and a message handed to a status bar. The voltage cases write raw
 * words into StatusImage, set the level and compare the resulting text. AdvancedMode and the
 * default QLocale are shared by the whole process, so the tests that change them put them back.
 */
#include "devicelink/Datamod.h"
#include "devicelink/Vktcomport.h"
#include "recording/XModemArray.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

// Low byte first: 3000 is 0x0BB8, so offset 244 gets 0xB8 and 245 gets 0x0B.
void putWord(XModemArray& image, int at, int word)
{
    image.WriteByte(at, uint8_t(word & 0xFF));
    image.WriteByte(at + 1, uint8_t((word >> 8) & 0xFF));
}

class Bar : public TStatusBarTarget {
public:
    explicit Bar(bool simple) : simple(simple) {}
    bool SimplePanel() const override { return simple; }
    void SetSimpleText(const QString& t) override { simpleText = t; }
    void SetPanelText(int panel, const QString& t) override
    {
        panelText = QString::number(panel) + u':' + t;
    }
    bool simple;
    QString simpleText, panelText;
};

}  // namespace

TEST(TextHelpers, VoltageTextByRevisionLevel)
{
    TVKTModule m;
    // Readings: word * factor / 4096. At 244 3000 words, at 236 2000, at
    // 226 just below or above 2.0 volts.
    putWord(*m.StatusImage, 244, 3000);
    putWord(*m.StatusImage, 236, 2000);
    // Levels 4 and 8 print the argument even with a valid image, 9 and 11 when it is invalid. The
    // factor depends on the level: 3000 at 244 gives 3000 * 5 / 4096 = 3.66 at level 10, but 3000
    // * 3.75 / 4096 = 2.75 at level 12.
    const struct {
        int level;
        bool valid;
        bool advanced;
        int word226;
        const char* text;
    } cases[] = {
        {2, true, true, 0, "rev. D"},
        {3, false, false, 0, "rev. D"},
        {4, true, true, 0, "3.60 Volts"},
        {8, true, false, 0, "3.60 Volts"},
        {9, false, true, 0, "3.60 Volts"},
        {11, false, false, 0, "3.60 Volts"},
        {10, true, false, 547, "3.66"},
        {10, true, true, 547, "3.66/2.44/2.00"},
        {10, true, true, 546, "3.66/2.44"},   // 1.9995 volts at 226: left out
        {9, true, true, 0, "3.66/2.44"},
        {11, true, false, 0, "2.75"},
        {12, true, true, 1000, "2.75/3.66/3.66"},
        {0, true, true, 0, ""},
        {1, true, true, 0, ""},
        {13, true, true, 0, ""},
    };
    for (const auto& c : cases) {
        m.SetRevLevel(c.level);
        m.StatusImageValid = c.valid;
        settings::Current().AdvancedMode = c.advanced;
        // Rewritten on each pass, or the word of the case before would still decide the third
        // reading.
        putWord(*m.StatusImage, 226, c.word226);
        // Level 0 makes the port ask the gauge for its version; with no
        // gauge the level stays unknown and the text empty.
        EXPECT_EQ(m.VoltageText(3.6), QString::fromLatin1(c.text)) << c.level << c.advanced;
    }
    settings::Current().AdvancedMode = false;
}

TEST(TextHelpers, VoltageTextUsesTheUsersNumberFormat)
{
    TVKTModule m;
    // A default-constructed QLocale copies the current default, so it has to be taken before
    // setDefault.
    const QLocale old;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    m.SetRevLevel(5);
    EXPECT_EQ(m.VoltageText(3.456), "3,46 Volts");
    QLocale::setDefault(old);
    EXPECT_EQ(m.VoltageText(3.456), "3.46 Volts");
}

TEST(TextHelpers, RevLetterToLevel)
{
    // Levels count up from C as 1: H is five letters on and gives 6. Letters outside C to N, and
    // lower case, give 0.
    const struct {
        char letter;
        int level;
    } cases[] = {{'C', 1}, {'D', 2}, {'H', 6}, {'M', 11}, {'N', 12}, {'B', 0},
                 {'O', 0}, {'c', 0}, {'n', 0}, {'3', 0}, {' ', 0}};
    for (const auto& c : cases)
        EXPECT_EQ(TVKTModule::RevLetterToLevel(QChar(c.letter)), c.level) << c.letter;
    EXPECT_EQ(TVKTModule::RevLetterToLevel(QChar(0x0421)), 0);  // Cyrillic capital ES
}

TEST(TextHelpers, StatusBarText)
{
    TVKTModule::SetStatusBarText(nullptr, "nothing happens");
    // The two bars differ in SimplePanel alone, which picks between the simple text and panel 0.
    Bar simple(true), panels(false);
    TVKTModule::SetStatusBarText(&simple, "OR File Download proceeding, please wait...");
    TVKTModule::SetStatusBarText(&panels, "QUELD cleared and restarted");
    EXPECT_EQ(simple.simpleText, "OR File Download proceeding, please wait...");
    EXPECT_TRUE(simple.panelText.isEmpty());
    EXPECT_EQ(panels.panelText, "0:QUELD cleared and restarted");
    EXPECT_TRUE(panels.simpleText.isEmpty());
}
