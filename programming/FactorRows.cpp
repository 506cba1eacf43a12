/*
 * Ties a fixed table of 8 by 4 factor rows to bytes of a firmware image and converts between those
 * bytes and edit text. InitFactorRows builds the table without looking at an image; ShowFactorTab
 * then fills one tab's rows from the image, and StoreFactorEntry checks an entry, writes it and
 * refreshes the row. Floats are stored high byte first but words low byte first, and the show and
 * store paths must agree on both.
 */
#include "programming/FactorRows.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace flash {

// The index is the tab number used in InitFactorRows, so the order must match it; "&S/N" at index
// 3 is kSerialTab.
const char* const kFactorTabCaptions[8] = {"&A Factor", "&B Factor", "&C Factor", "&S/N",
                                           "&Other",    "&Vnom",     "Vm&in",     "V&max"};

namespace {

FactorStruct Row(int32_t address, uint32_t kind, const char* caption, const char* hint, int32_t length = 0)
{
    FactorStruct f;
    f.Address = address;
    f.Kind = kind;
    f.Caption = caption;
    f.Hint = hint;
    f.Length = length;
    f.Text = std::string(1, '0');
    // A text row carries its length in Value as well; showing or storing such a row leaves Value
    // untouched.
    f.Value = kind == KindText ? static_cast<uint32_t>(length) : 0;
    return f;
}

// Strips blanks and tabs only; a line break stays in the text and makes ParseNumber refuse it. A
// text of nothing but blanks comes back empty.
std::string Trim(const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t'))
        ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t'))
        --b;
    return s.substr(a, b - a);
}

// The number in text, "." as decimal separator; nothing when the whole
// text is not one finite number.
bool ParseNumber(const std::string& text, double& out)
{
    std::string t = Trim(text);
    // from_chars does not accept a leading plus sign, so it is dropped first.
    if (!t.empty() && t[0] == '+')
        t.erase(0, 1);
    if (t.empty())
        return false;
    const char* b = t.data();
    const char* e = b + t.size();
    auto [p, ec] = std::from_chars(b, e, out, std::chars_format::general);
    // The end check refuses trailing text such as "12abc" or "1,5", and isfinite refuses "inf" and
    // "nan", which from_chars itself accepts.
    return ec == std::errc() && p == e && std::isfinite(out);
}

}  // namespace

FactorTable InitFactorRows()
{
    FactorTable t{};
    const char letters[3] = {'A', 'B', 'C'};
    // Each letter's four floats run downwards in steps of 4, factor 0 highest: tab 1, row 2 is
    // "Factor B2" at 0xF9, filling 0xF9-0xFC.
    const int32_t addr[3][4] = {{0xDC, 0xD8, 0xD4, 0xD0}, {0x101, 0xFD, 0xF9, 0xF5}, {0x122, 0x11E, 0x11A, 0x116}};
    for (int tab = 0; tab < 3; ++tab)
        for (int r = 0; r < 4; ++r) {
            std::string caption = "Factor A0";
            caption[7] = letters[tab];
            caption[8] = static_cast<char>('0' + r);
            const std::string hint = "Current " + caption + "|Value of " + caption + ", select User Entered to edit";
            t[size_t(tab)][size_t(r)] = Row(addr[tab][r], KindFloat, caption.c_str(), hint.c_str());
        }
    // The four serial numbers lie end to end: 0x80 + 10 = 0x8A, + 23 = 0xA1, + 23 = 0xB8, ending
    // at 0xCE. Lengthening one would overwrite the start of the next.
    t[3][0] = Row(0x80, KindText, "QUELD S/N", "Current QUELD S/N|Current QUELD S/N, select User Entered to edit", 10);
    t[3][1] = Row(0x8A, KindText, "Ixdcr S/N", "Current Transducer S/N|Current Transducer S/N, select User Entered to edit", 23);
    t[3][2] = Row(0xA1, KindText, "CH1 S/N", "Current CH1 S/N|Current CH1 S/N, select User Entered to edit", 23);
    t[3][3] = Row(0xB8, KindText, "CH2 S/N", "Current CH2 S/N|Current CH2 S/N, select User Entered to edit", 23);
    t[4][0] = Row(0xF0, KindFloat, "Pmin Factor", "Current Pmin Factor|Current Pmin Factor, select User Entered to edit");
    t[4][1] = Row(0x111, KindFloat, "Pmax Factor", "Current Pmax Factor|Current Pmax Factor, select User Entered to edit");
    t[4][2] = Row(0xEC, KindByte, "Ixdcr Value",
                  "Ixdcr Stabilization Value|Current Ixdcr Stabilization Value (default 25), select User Entered to edit");
    t[4][3] = Row(0xED, KindByte, "Exdcr Value",
                  "Exdcr Stabilization Value|Current Exdcr Stabilization Value (default 10), select User Entered to edit");
    const char* what[4] = {"Vbatnom", "Vbatlow", "Vxdcrlow", "Vcclow"};
    const char* whatHint[4] = {"Vbat nominal", "Vbat low", "Vxdcr low", "Vcc low"};
    const int32_t vaddr[3][4] = {{0xE4, 0xE6, 0xE8, 0xEA}, {0x109, 0x10B, 0x10D, 0x10F}, {0x12A, 0x12C, 0x12E, 0x130}};
    const char* kinds[3] = {"Default", "Minimum", "Maximum"};
    const char* kindsLower[3] = {"Default", "Minimum", "Maximum"};
    for (int g = 0; g < 3; ++g)
        for (int r = 0; r < 4; ++r) {
            const std::string caption = std::string(what[r]) + " " + kinds[g];
            const std::string hint = std::string(kindsLower[g]) + " for " + whatHint[r] + "|" + kindsLower[g]
                                   + " value for " + whatHint[r] + ", select User Entered to edit";
            // Groups 0 to 2 land on tabs 5 to 7: g = 2, r = 1 is "Vbatlow Maximum" at 0x12C. Words
            // are two bytes, hence the address step of 2.
            t[size_t(5 + g)][size_t(r)] = Row(vaddr[g][r], KindWord, caption.c_str(), hint.c_str());
        }
    return t;
}

std::string FormatFactorFloat(float v)
{
    char buf[64];
    // Seven digits do not always identify a float: 16777216 shows as "1.677722E+07", and storing
    // that text again gives 16777220.
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 7);
    if (ec != std::errc())
        return "0";
    std::string s(buf, p);
    // "1.5e+10" -> "1.5E+10" (the general format's exponent form).
    for (char& c : s)
        if (c == 'e')
            c = 'E';
    return s;
}

std::string ReadFactorText(const HexArray& image, int32_t address, int32_t length)
{
    std::string s;
    for (int32_t i = 0; i < length - 1; ++i) {
        const int32_t b = image.ReadByte(address + i);
        // A negative result from ReadByte ends the text just as the two terminator values do.
        if (b < 0 || b == 0x00 || b == 0xFF)
            break;
        s.push_back(static_cast<char>(b));
    }
    return s;
}

void WriteFactorText(HexArray& image, int32_t address, int32_t length, const std::string& text)
{
    // Without room for the two closing bytes nothing is written, and the sizes computed below
    // would go negative.
    if (length < 2)
        return;
    std::string s = text;
    if (static_cast<int32_t>(s.size()) < length - 1)
        s.append(size_t(length - 1) - s.size(), ' ');
    // With length 10, "AB12" is padded to 9 and cut to 8 characters, then 0x00 goes to offset 8
    // and 0xFF to offset 9. A ten-character entry loses its last two.
    s.resize(size_t(length - 2));
    for (int32_t i = 0; i < length - 2; ++i)
        image.WriteByte(address + i, static_cast<uint8_t>(s[size_t(i)]));
    image.WriteByte(address + length - 2, 0x00);
    image.WriteByte(address + length - 1, 0xFF);
}

void ShowFactorTab(FactorTable& rows, int tab, HexArray& image)
{
    if (tab < 0 || tab >= 8)
        return;
    // Runs for any valid tab, not just the one holding these rows, so showing a tab can change the
    // image. A 0 stored in either row is replaced by its default at the next show.
    if (image.ReadByte(0xEC) == 0)
        image.WriteByte(0xEC, 25);
    if (image.ReadByte(0xED) == 0)
        image.WriteByte(0xED, 10);
    for (FactorStruct& f : rows[size_t(tab)]) {
        switch (f.Kind) {
        case KindFloat: {
            // High byte at the lowest address: 3F 80 00 00 gives 0x3F800000, shown as "1". The
            // masks keep a negative ReadByte result from spilling into the other bytes.
            const uint32_t bits = uint32_t(image.ReadByte(f.Address + 3) & 0xFF)
                                | uint32_t(image.ReadByte(f.Address + 2) & 0xFF) << 8
                                | uint32_t(image.ReadByte(f.Address + 1) & 0xFF) << 16
                                | uint32_t(image.ReadByte(f.Address) & 0xFF) << 24;
            f.Value = bits;
            f.Text = FormatFactorFloat(std::bit_cast<float>(bits));
            break;
        }
        case KindText:
            f.Text = ReadFactorText(image, f.Address, f.Length);
            break;
        case KindByte:
            f.Value = uint32_t(image.ReadByte(f.Address) & 0xFF);
            f.Text = std::to_string(f.Value);
            break;
        case KindWord:
            // Low byte first, unlike the floats: 10 27 is 16 + 256 * 39 = 10000.
            f.Value = uint32_t(image.ReadByte(f.Address) & 0xFF) + 256u * uint32_t(image.ReadByte(f.Address + 1) & 0xFF);
            f.Text = std::to_string(f.Value);
            break;
        default:
            break;
        }
    }
}

std::string StoreFactorEntry(FactorTable& rows, int tab, int row, const std::string& entry, HexArray& image)
{
    if (tab < 0 || tab >= 8 || row < 0 || row >= 4)
        return "no such factor row";
    FactorStruct& f = rows[size_t(tab)][size_t(row)];
    if (f.Kind == KindText) {
        WriteFactorText(image, f.Address, f.Length, entry);
        // Read back so that the row shows what the image now holds, including padding or a cut.
        f.Text = ReadFactorText(image, f.Address, f.Length);
        return {};
    }
    double v = 0;
    if (!ParseNumber(entry, v))
        return "\"" + entry + "\" is not a number (" + f.Caption + " keeps its value).";
    switch (f.Kind) {
    case KindFloat: {
        // Checked while still a double, because a value beyond the float range cannot be converted
        // meaningfully. Very small values pass and may become 0.
        if (std::fabs(v) > std::numeric_limits<float>::max())
            return "\"" + entry + "\" is too large for " + f.Caption + ".";
        const float x = static_cast<float>(v);
        const uint32_t bits = std::bit_cast<uint32_t>(x);
        f.Value = bits;
        image.WriteByte(f.Address + 3, uint8_t(bits & 0xFF));
        image.WriteByte(f.Address + 2, uint8_t((bits >> 8) & 0xFF));
        image.WriteByte(f.Address + 1, uint8_t((bits >> 16) & 0xFF));
        image.WriteByte(f.Address, uint8_t((bits >> 24) & 0xFF));
        f.Text = FormatFactorFloat(x);
        return {};
    }
    case KindByte:
    case KindWord: {
        // The fraction is dropped before the range check, so "255.9" is stored as 255 in a byte
        // row and "-0.5" as 0, while "256" is refused. The check must precede the cast to
        // unsigned, which is undefined outside its range.
        const double t = std::trunc(v);
        const double top = f.Kind == KindByte ? 255.0 : 65535.0;
        if (t < 0.0 || t > top)
            return "\"" + entry + "\" is outside 0 to " + std::to_string(int(top)) + " for " + f.Caption + ".";
        const uint32_t n = static_cast<uint32_t>(t);
        f.Value = n;
        image.WriteByte(f.Address, uint8_t(n & 0xFF));
        // The high byte follows the low one, as ShowFactorTab reads it: 1000 = 0x03E8 is written
        // as E8, then 03.
        if (f.Kind == KindWord)
            image.WriteByte(f.Address + 1, uint8_t((n >> 8) & 0xFF));
        f.Text = std::to_string(n);
        return {};
    }
    // InitFactorRows gives all 32 rows a kind handled above; this catches a row left at KindNone.
    default:
        return "no such factor row";
    }
}

}  // namespace flash
