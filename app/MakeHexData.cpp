/*
 * Turns a document's first column into the byte stream of a recording and has XModemArray save it
 * as hex text. MakeHexDataFile asks for the name, WriteHexDataFile saves the image, and
 * BuildHexDataImage walks the records in order, writing a full header where IsHexBlockStart says
 * so and a delta to the previous record elsewhere. Failure reasons travel up through the error
 * string, and the menu action shows them.
 */
#include "app/MakeHexData.h"
#include "platform/FileNames.h"


#include <algorithm>
#include <cmath>
#include <cstring>

#include "recording/DFileVKT.h"
#include "recording/DeltaCoding.h"
#include "recording/VKTDate.h"
#include "recording/XModemArray.h"

namespace {

// Packed decimal, tens in the high half and units in the low half: 59 gives 0x59. Values outside
// 0..99 are clamped first, so 120 hours would be written as 0x99.
uint8_t Bcd(int n)
{
    n = std::clamp(n, 0, 99);
    return static_cast<uint8_t>((n / 10) * 16 + n % 10);
}

// Most significant byte first, whatever the byte order of the host, because the shifts work on the
// value: 1.0f gives 3F 80 00 00.
void PutFloatBE(uint8_t* p, float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    p[0] = static_cast<uint8_t>(bits >> 24);
    p[1] = static_cast<uint8_t>(bits >> 16);
    p[2] = static_cast<uint8_t>(bits >> 8);
    p[3] = static_cast<uint8_t>(bits);
}

// An index outside the vector yields a zero value, so a column may be shorter than the record
// count.
template <class V>
auto At(const V& v, int i) -> typename V::value_type
{
    return i >= 0 && static_cast<std::size_t>(i) < v.size() ? v[static_cast<std::size_t>(i)]
                                                            : typename V::value_type{};
}

float Column0(const DFileVKT& doc, int record)
{
    const DColVKT* c = doc.Column(0);
    return c ? static_cast<float>(At(c->Values, record)) : 0.0f;
}

// Record indexes at which the recording splits into a new block.
constexpr int kSplitRecords[] = {8022, 8041, 8047, 8048, 8059, 8741, 8757, 8758, 8762};

}  // namespace

HexHeaderRecord BuildHexHeaderRecord(const DFileVKT& doc, int record)
{
    HexHeaderRecord h{};
    h[0] = 23;
    uint8_t* b = h.data();  // b[1] is byte 1 of the record
    int day = 0, month = 0, year = 2000;
    // A date that can't be converted is written as day 0, month 0, year 00; the reset discards
    // whatever the call left in the variables.
    if (!DateToDMY(At(doc.Records->Dates, record), day, month, year)) {
        day = month = 0;
        year = 2000;
    }
    const int tod = At(doc.Records->TimesOfDay, record);
    b[1] = 0xFF;
    // The second modulo keeps years before 2000 within 0..99: 1999 gives -1, then 99.
    b[2] = Bcd(((year - 2000) % 100 + 100) % 100);
    b[3] = Bcd(month);
    b[4] = Bcd(day);
    b[5] = Bcd(tod / 3600);
    b[6] = Bcd(tod / 60 % 60);
    b[7] = Bcd(tod % 60);
    b[8] = 0x00;
    b[9] = 0x1D;
    b[10] = 0x01;
    PutFloatBE(b + 11, static_cast<float>(doc.SampleWindow * 0.1));
    // Divided by 100 and then split as seconds like the time of day: 9000 gives 90, written as 00
    // 01 30.
    const int rate = std::max(0, doc.SampleRate / 100);
    b[15] = Bcd(rate / 3600);
    b[16] = Bcd(rate / 60 % 60);
    b[17] = Bcd(rate % 60);
    b[18] = 0x00;
    // Hundredths of the value, computed in single precision.
    const float v = Column0(doc, record);
    // The 0.001 keeps a reading stored slightly too low from losing a hundredth when it is cut:
    // 12.34 becomes about 1234.1, then 1234.
    const float scaled = (v + 0.001f) * 100.0f;
    int32_t whole = 0;
    // Casting a value that is not finite or does not fit int32_t would be undefined, so such a
    // reading is written as 0.
    if (std::isfinite(scaled) && std::fabs(scaled) < 2147483520.0f)
        whole = static_cast<int32_t>(std::trunc(scaled));
    PutFloatBE(b + 19, static_cast<float>(whole));
    b[23] = 0x00;
    return h;
}

bool IsHexBlockStart(const DFileVKT& doc, int record)
{
    if (record == 0)
        return true;
    for (int s : kSplitRecords)
        if (record == s)
            return true;
    // A record without a stored time reads as 0 here and therefore starts a block too.
    return At(doc.Records->TimesOfDay, record) == 0;
}

std::unique_ptr<XModemArray> BuildHexDataImage(const DFileVKT& doc, std::string* error)
{
    auto fail = [error](const char* why) {
        if (error)
            *error = why;
        return nullptr;
    };
    if (doc.Records->ColumnCount < 1 || !doc.Column(0))
        return fail("The data has no column to write.");
    const int n = doc.UsableRecords();
    if (n < 1)
        return fail("The data has no records to write.");
    auto image = std::make_unique<XModemArray>(kHexDataImageSize);
    auto room = [&](int bytes) { return image->Cursor + bytes <= image->Size; };
    for (int i = 0; i < n; ++i) {
        // Together with the three bytes that each block start writes, the image opens with six
        // 0xFF.
        if (i == 0) {
            for (int k = 0; k < 3; ++k)
                image->PushByte(0xFF);
        }
        if (IsHexBlockStart(doc, i)) {
            if (!room(3 + 23))
                return fail("The records do not fit into the 16 MB memory image.");
            for (int k = 0; k < 3; ++k)
                image->PushByte(0xFF);
            const HexHeaderRecord h = BuildHexHeaderRecord(doc, i);
            for (int k = 1; k <= 23; ++k)
                image->PushByte(h[static_cast<std::size_t>(k)]);
        } else {
            // delta[0] counts the bytes that follow it and is not written itself. Record 0 is a
            // block start, so i - 1 is never negative here.
            const auto delta = EncodeReadingDelta(Column0(doc, i - 1), Column0(doc, i));
            if (!room(delta[0]))
                return fail("The records do not fit into the 16 MB memory image.");
            for (int k = 1; k <= delta[0]; ++k)
                image->PushByte(delta[static_cast<std::size_t>(k)]);
        }
    }
    if (error)
        error->clear();
    return image;
}

bool WriteHexDataFile(const DFileVKT& doc, const std::string& fileName, std::string* error)
{
    std::unique_ptr<XModemArray> image = BuildHexDataImage(doc, error);
    if (!image)
        return false;
    // Only the bytes written: the rest of the 16 MB would be zero records.
    image->SetWindowStart(0);
    // The window end is inclusive: a single record leaves Cursor at 6 + 23 = 29, so bytes 0..28
    // are saved.
    image->SetWindowEnd(std::max(0, image->Cursor - 1));
    if (!image->SaveHexFile(fileName, false)) {
        if (error)
            *error = "The file " + fileName + " could not be written.";
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------

bool MakeHexDataFile(QWidget* parent, const DFileVKT* doc)
{
    if (!doc || doc->Records->ColumnCount < 1)
        return false;
    const QString name = AskSaveFileName(parent, "Make Hex Data File", "TSTDMP.HEX",
                                         "Intel HEX files (*.HEX *.hex);;All files (*)");
    if (name.isEmpty())
        return false;
    std::string error;
    if (!WriteHexDataFile(*doc, platform::FileNameBytes(name), &error)) {
        ShowSaveMessage(parent, QString::fromStdString(error), "Error");
        return false;
    }
    return true;
}
