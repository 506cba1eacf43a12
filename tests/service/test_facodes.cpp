// The event and field-anomaly code table: every row as written, the gaps,
// the shared event name and the look-ups.
#include "service/FACodes.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

// The table is dense while the codes are not, so a row number is not a code: 106 code rows in
// rising order, then 0xFF at index 106 and the empty entry with code 0 at index 107, which makes
// 108. A new code moves the last two rows and changes the counts here.
TEST(FACodeTable, HasEveryCodeInOrderThenTheTotalAndTheEmptyEntry)
{
    const auto& t = FACodeTable();
    ASSERT_EQ(t.size(), 108u);
    // The code space: 0x11..0xDB without the gaps.
    std::vector<int> expected;
    // Both ends of each range are gaps. 0x11 to 0xDB spans 203 values, and 97 of them are gaps,
    // which leaves the 106 asserted below.
    auto gap = [](int c) {
        return c == 0x20 || (c >= 0x2D && c <= 0x30) || c == 0x36 || c == 0x37 || (c >= 0x3B && c <= 0x40) ||
               (c >= 0x45 && c <= 0x50) || c == 0x5F || c == 0x60 || c == 0x6F || c == 0x70 ||
               (c >= 0x7A && c <= 0x80) || (c >= 0x89 && c <= 0x90) || (c >= 0x92 && c <= 0x97) ||
               (c >= 0x9A && c <= 0xA0) || (c >= 0xA2 && c <= 0xB0) || (c >= 0xB2 && c <= 0xC0) ||
               (c >= 0xC2 && c <= 0xC7) || (c >= 0xCD && c <= 0xD0);
    };
    for (int c = 0x11; c <= 0xDB; ++c)
        if (!gap(c))
            expected.push_back(c);
    ASSERT_EQ(expected.size(), 106u);
    for (size_t i = 0; i < 106; ++i) {
        EXPECT_EQ(t[i].Code, expected[i]) << i;
        char v[8];
        std::snprintf(v, sizeof v, "0x%02X", expected[i]);
        EXPECT_EQ(t[i].ValueText, v);
        EXPECT_FALSE(t[i].Name.empty());
        EXPECT_FALSE(t[i].Description.empty());
        EXPECT_NE(facodes::EventName(expected[i]), nullptr) << std::hex << expected[i];
    }
    EXPECT_EQ(t[106].Code, 0xFF);
    EXPECT_EQ(t[106].ValueText, "0xFF");
    EXPECT_EQ(t[106].Name, "FA_COUNTER");
    EXPECT_EQ(t[106].Description, "Total field anomalies");
    EXPECT_EQ(t[107].Code, 0);
    EXPECT_TRUE(t[107].ValueText.empty() && t[107].Name.empty() && t[107].Description.empty());
}

TEST(FACodeTable, TextsAsWritten)
{
    // The event text comes from EventName and not from the table row, so each line here checks
    // both sources for one code.
    struct Row { int code; const char* name; const char* description; const char* event; };
    const Row rows[] = {
        {0x11, "FA_XD_NTFND", "Transducer not found", "XDCR NOT FOUND"},
        {0x32, "FABDP_EE_ABORT", "EEPROM command error during write", "EEPROM WRITE COMMAND ERROR"},
        {0x38, "FA_OTP_BITLOW", "Attempt to write OTP bit high when it's low", "OTP BIT NOT ERASED"},
        {0x6E, "FA_SV_SEC2PRI", "Secondar to primary power switch", "PRIMARY POWER ACTIVE"},
        {0x86, "FADP_SYS_TEMPHR", "Hourly Temperature reading", "TEMPERATURE"},
        {0xC9, "FA_USB_DSCNCT", "USB state- removal detected", "USB REMOVED"},
        {0xDB, "FA_XD_JMPROFF", "Transducer jumper removed", "XDCR JUMPER REMOVED"},
    };
    for (const Row& r : rows) {
        const int i = facodes::IndexOf(r.code);
        // Stops the test before a negative index is cast to size_t and reads far outside the
        // table.
        ASSERT_GE(i, 0);
        const FAstruct& e = FACodeTable()[size_t(i)];
        EXPECT_EQ(e.Name, r.name);
        EXPECT_EQ(e.Description, r.description);
        EXPECT_STREQ(facodes::EventName(r.code), r.event);
    }
}

TEST(FACodeTable, OnlyUsbRemovedIsShared)
{
    // Turns the look-up around, so that codes with the same event name end up in one list. Codes
    // without a name give nullptr and are skipped. The loop runs upwards, so the shared list is
    // 0x79, then 0xC9.
    std::map<std::string, std::vector<int>> byName;
    for (int c = 1; c < 256; ++c)
        if (const char* n = facodes::EventName(c))
            byName[n].push_back(c);
    for (const auto& [name, codes] : byName) {
        if (name == "USB REMOVED")
            EXPECT_EQ(codes, (std::vector<int>{0x79, 0xC9}));
        else
            EXPECT_EQ(codes.size(), 1u) << name;
    }
}

// Known and named are separate questions: 0 and 0xFF have rows and so are known, yet neither has
// an event name. 0x20 is a gap, and 0xDC lies just past the last code.
TEST(FACodeTable, LookUps)
{
    EXPECT_EQ(facodes::IndexOf(0), 107);  // the empty entry
    EXPECT_TRUE(facodes::IsKnownCode(0));
    EXPECT_FALSE(facodes::IsKnownCode(0x20));
    EXPECT_FALSE(facodes::IsKnownCode(0xDC));
    EXPECT_TRUE(facodes::IsKnownCode(0xFF));
    EXPECT_EQ(facodes::EventName(0xFF), nullptr);
    EXPECT_EQ(facodes::EventName(0), nullptr);
    EXPECT_EQ(facodes::EventName(0x20), nullptr);
    EXPECT_EQ(facodes::EventName(0xDC), nullptr);
}
