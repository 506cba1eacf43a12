// The calibration factor rows of the flashing window: 8 tabs of 4 rows,
// each bound to an address, a kind and a length in the factor area
// 0x0080-0x01A8 of the firmware image. Shown with one fixed convention
// ("." as decimal separator, whatever the locale); an entry is checked
// before anything is stored: text that is not a number, a value outside
// the row's byte or word range and a float that is not finite are refused
// and leave the image as it was.
//
// Standard library and recording/ only.
#pragma once

#include "recording/HexArray.h"

#include <array>
#include <cstdint>
#include <string>

namespace flash {

enum FactorKind : uint32_t { KindNone = 0, KindFloat = 1, KindText = 2, KindByte = 3, KindWord = 4 };

struct FactorStruct {
    uint32_t Value = 0;      // float bits, byte or word, or the text length
    int32_t Address = 0;
    uint32_t Kind = KindNone;
    std::string Text;        // as shown in the edit field
    std::string Caption;
    std::string Hint;
    int32_t Length = 0;      // bytes of a text row
};

using FactorTable = std::array<std::array<FactorStruct, 4>, 8>;

// Tab captions: "&A Factor", "&B Factor", "&C Factor", "&S/N", "&Other",
// "&Vnom", "Vm&in", "V&max".
extern const char* const kFactorTabCaptions[8];
constexpr int kSerialTab = 3;

FactorTable InitFactorRows();

// The float in general format with 7 significant digits ("." decimal).
std::string FormatFactorFloat(float v);
// Characters from address on, at most length - 1, ending before the first
// 0x00 or 0xFF.
std::string ReadFactorText(const HexArray& image, int32_t address, int32_t length);
// Pads with spaces to length - 1, cuts to length - 2, then 0x00 and 0xFF.
void WriteFactorText(HexArray& image, int32_t address, int32_t length, const std::string& text);

// Shows a tab from the image: writes the defaults 25 at 0xEC and 10 at
// 0xED where those bytes are 0, then fills Value and Text of its rows.
void ShowFactorTab(FactorTable& rows, int tab, HexArray& image);

// Stores an entry of row (tab, row) into the image. Empty on success;
// otherwise the reason, and the image and the row are unchanged.
std::string StoreFactorEntry(FactorTable& rows, int tab, int row, const std::string& entry,
                             HexArray& image);

}  // namespace flash
