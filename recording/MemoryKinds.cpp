// Text areas, data limits, firmware version and board revision of a memory
// image, by memory kind.
//
// Memory kind selects the layout: 4 and 5 (older boards) keep their texts at
// the top of the first 128 KB, growing downward; 6 and 9 to 12 from 0x6400
// upward; 13 (the status image) from 0x200 upward. Other kinds have none.
#include "recording/MemoryKinds.h"
#include "recording/XModemArray.h"
#include "recording/VKTDate.h"

#include <algorithm>

bool IsDownwardTextKind(int kind) { return kind == 4 || kind == 5; }
bool IsUpwardTextKind(int kind) { return kind == 6 || (kind >= 9 && kind <= 13); }
bool HasTextArea(int kind) { return IsDownwardTextKind(kind) || IsUpwardTextKind(kind); }

int32_t SafeEncodeDate(int year, int month, int day) { return DMYToDate(day, month, year); }

// Gives milliseconds since midnight, so 01:02:03.004 becomes 3723004. A field outside the tested
// ranges gives 0, the same value as midnight.
int64_t SafeEncodeTime(int hours, int minutes, int seconds, int milliseconds) {
    if (hours < 0 || hours > 23 || minutes < 0 || minutes > 60 || seconds < 0 || seconds > 60 ||
        milliseconds < 0 || milliseconds > 999)
        return 0;
    return ((int64_t(hours) * 60 + minutes) * 60 + seconds) * 1000 + milliseconds;
}

// F and G share generation 5, and H to N run on from 6 to 12. Upper case alone matches; -1 makes
// PcbRevisionText leave BoardGeneration as it was.
int BoardGenerationOfLetter(char letter) {
    switch (letter) {
    case 'F': case 'G': return 5;
    case 'H': return 6;
    case 'I': return 7;
    case 'J': return 8;
    case 'K': return 9;
    case 'L': return 10;
    case 'M': return 11;
    case 'N': return 12;
    default: return -1;
    }
}

int32_t XModemArray::TextAreaStart(int kind) {
    if (IsDownwardTextKind(kind)) {
        // Used when none of the top 16 bytes is 0xFF: the area then starts just below them.
        int32_t bound = 0x1FFEF;
        for (int32_t p = 0x1FFFF; p >= 0x1FFF0; --p)
            if (ReadByte(p) == 0xFF) {
                // The scan goes down, so the highest 0xFF decides. With that one at 0x1FFF8 the
                // first count byte is expected at 0x1FFF7.
                bound = p - 1;
                break;
            }
        TextAreaBound = bound;
    } else if (kind == 13) {
        TextAreaBound = 512;
    } else if (IsUpwardTextKind(kind)) {
        TextAreaBound = 25600;
    }
    // A kind without a text area gets whatever bound was set before.
    return TextAreaBound;
}

int32_t XModemArray::FindDataLimit(int kind) {
    if (IsDownwardTextKind(kind)) {
        int32_t c = TextAreaStart(kind);
        // Each entry's count byte is at its top and its line feed at its
        // bottom; c falls by at least 1 each pass, and stops outside.
        for (;;) {
            int32_t n = ReadByte(c);
            if (n <= 0) break;
            // The entry covers c - n + 1 to c. With c at 0x1FFFE and a count of 10, the line feed
            // must be at 0x1FFF5 and the next count byte is at 0x1FFF4.
            if (ReadByte(c - n + 1) != 10) break;
            c -= n;
        }
        // The lowest byte of the last accepted entry. With no entry it lies one above the bound,
        // so TextEntry's loop does not run.
        ScanLimit = c + 1;
    } else if (IsUpwardTextKind(kind)) {
        int32_t c = TextAreaStart(kind);
        for (;;) {
            int32_t n = ReadByte(c);
            if (n <= 0) break;  // a 0 count ends the area; outside reads -1
            c += n;
        }
        // The last byte of the last entry. Entries of 20 and 15 bytes from 512 end the walk at 547
        // and give 546; an empty area gives 511, below the bound.
        ScanLimit = c - 1;
    }
    return ScanLimit;
}

namespace {
std::string trimmed(std::string s) {
    // Cutting comes first, so blanks left at the end by the cut go too. The cast keeps bytes from
    // 128 up, which a signed char would make negative and so strip.
    if (s.size() > 39) s.resize(39);
    while (!s.empty() && (uint8_t(s.back()) <= 32 || s.back() == 127)) s.pop_back();
    return s;
}
}  // namespace

std::string XModemArray::TextEntry(char token, int kind) {
    if (!HasTextArea(kind)) return {};
    FindDataLimit(kind);
    std::string text;
    // Unsigned, so that tokens from 128 up can equal what ReadByte returns.
    const int32_t tok = uint8_t(token);
    if (IsDownwardTextKind(kind)) {
        int32_t p = TextAreaBound;
        while (p > ScanLimit) {
            int32_t n = ReadByte(p);
            if (n <= 0) break;
            if (ReadByte(p - 1) == tok) {
                std::string t;
                // The count includes the count byte and the token, which leaves n - 2 text bytes,
                // read downward from p - 2. For a count of 10 the last is at p - 9, the line feed,
                // which trimmed removes.
                for (int32_t i = 0; i < n - 2 && t.size() < 39; ++i) {
                    int32_t b = ReadByte(p - 2 - i);
                    if (b < 0) break;
                    t.push_back(char(b));
                }
                // The walk goes on after a match, so the last entry with this token wins.
                text = t;
            }
            p -= n;
        }
    } else {
        int32_t p = TextAreaBound;
        while (p < ScanLimit) {
            int32_t n = ReadByte(p);
            if (n <= 0) break;
            if (ReadByte(p + 1) == tok) {
                std::string t;
                for (int32_t i = 0; i < n - 2 && t.size() < 39; ++i) {
                    int32_t b = ReadByte(p + 2 + i);
                    if (b < 0) break;
                    t.push_back(char(b));
                }
                text = t;
            }
            p += n;
        }
    }
    return trimmed(text);
}

// Tokens come in memory order, repeats included.
std::string XModemArray::TextTokens(int kind) {
    if (!IsUpwardTextKind(kind)) return {};
    FindDataLimit(kind);
    std::string tokens;
    int32_t p = TextAreaBound;
    while (p < ScanLimit) {
        int32_t n = ReadByte(p);
        if (n <= 0) break;
        int32_t t = ReadByte(p + 1);
        if (t < 0) break;
        tokens.push_back(char(t));
        p += n;
    }
    return tokens;
}

namespace {
bool isDigit(int32_t b) { return b >= '0' && b <= '9'; }
}  // namespace

std::string XModemArray::OsVersionText() const {
    auto matches = [&](int32_t p) {
        if (ReadByte(p) != ' ' || ReadByte(p + 1) != 'O' || ReadByte(p + 2) != 'S' || ReadByte(p + 3) != 'V')
            return false;
        int32_t q = p + 4;
        if (!isDigit(ReadByte(q))) return false;
        ++q;
        if (isDigit(ReadByte(q))) ++q;
        return ReadByte(q) == '.' && ReadByte(q + 1) == '0' && ReadByte(q + 2) == '0' &&
               ReadByte(q + 3) == '.' && isDigit(ReadByte(q + 4)) && isDigit(ReadByte(q + 5));
    };
    int32_t start = 0;
    for (int32_t p = 432; p <= 511; ++p)
        if (matches(p)) {
            start = p + 4;
            break;
        }
    // Build "major.minor" from the major digits and the two digits after the
    // second point (the two zeros are left out).
    if (!isDigit(ReadByte(start))) return "ERROR";
    // With "OSV12.00.34", start is at the 1. The 2 is taken as a second major digit, the four
    // bytes ".00." are stepped over, and the result is "12.34".
    std::string text(1, char(ReadByte(start)));
    int32_t q = start + 1;
    if (isDigit(ReadByte(q))) text.push_back(char(ReadByte(q++)));
    text.push_back('.');
    q += 4;  // ".00."
    for (int i = 0; i < 2 && isDigit(ReadByte(q)); ++i) text.push_back(char(ReadByte(q++)));
    return text;
}

// "12.34" gives 12 and "5.07" gives 5; "ERROR" does not begin with a digit and gives 0.
int XModemArray::OsMajorVersion() const {
    std::string t = OsVersionText();
    if (t.empty() || !isDigit(uint8_t(t[0]))) return 0;
    int v = t[0] - '0';
    if (t.size() > 1 && t[1] != '.' && isDigit(uint8_t(t[1]))) v = v * 10 + (t[1] - '0');
    return v;
}

std::string XModemArray::PcbRevisionText() {
    for (int32_t p = 432; p <= 511; ++p) {
        if (ReadByte(p) == ' ' && ReadByte(p + 1) == 'P' && ReadByte(p + 2) == 'C' && ReadByte(p + 3) == 0xC2) {
            // The revision letter stands just before the marker's space: an H gives generation 6
            // and " rev. H PCB".
            int32_t letter = ReadByte(p - 1);
            if (letter < 0) break;
            int gen = BoardGenerationOfLetter(char(letter));
            // An unlisted letter still appears in the text, but the generation keeps its earlier
            // value.
            if (gen >= 0) BoardGeneration = gen;
            return std::string(" rev. ") + char(letter) + " PCB";
        }
    }
    BoardGeneration = 0;
    return " ";
}
