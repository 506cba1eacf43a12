#include "service/DumpDataTable.h"

#include "recording/VKTDate.h"
#include "service/VarMap.h"
#include "recording/XModemArray.h"

#include <cstdio>

namespace dumptable {

namespace {

using V = TagTexts;

// Codes the firmware does not define (0, 29 to 35, anything outside 0 to
// 49) show as "not imp": that is the text the dump viewer gives them.
const TagTexts kNotImp{"not imp", "N/A", V::Fixed, "N/A", 0, "N/A", "Not implemented yet"};

struct Entry {
    int tag;
    TagTexts texts;
};

const Entry kTags[] = {
    {1, {"unknown", "N/A", V::ByteNumber, "", 1, "", "Unknown, probably bad data"}},
    {2, {"byte", "byte", V::ByteNumber, "", 1, "", "Single-byte variable"}},
    {3, {"word", "word", V::Fixed, "word", 2, "", "Two-byte variable"}},
    {4, {"float", "float", V::Fixed, "float", 4, "", "4-byte floating point value"}},
    {5, {"double", "double", V::Fixed, "double", 8, "", "8-byte floating point value"}},
    {6, {"array", "array", V::Fixed, "array", 0, "array", "Generic byte array"}},
    {7, {"1st rdng", "marker", V::Fixed, "marker", 1, "", "Address of first data byte"}},
    {8, {"SOH", "byte", V::ByteNumber, "", 1, "", "Start of recording header"}},
    {9, {"start time", "array", V::Fixed, "array", 7, "", "Time recording started"}},
    {10, {"max intvl.", "byte", V::ByteNumber, "", 1, "", "Maximum interval allowed"}},
    {11, {"channels", "byte", V::ByteNumber, "", 1, "", "Active channel indicator"}},
    {12, {"EOH", "marker", V::Fixed, "", 3, "", "End of recording header"}},
    {13, {"intvl. count", "byte", V::ByteNumber, "", 1, "", "Number of intervals elapsed"}},
    {14, {"window", "float", V::FloatValue, "", 4, "", "Sample window value"}},
    {15, {"interval", "array", V::Fixed, "array", 4, "", "Actual time between readings"}},
    {16, {"abs. CH0", "float", V::FloatValue, "", 4, "", "Channel 0 absolute value"}},
    {17, {"CH0 byte 1", "byte", V::Channel0Difference, "", 1, "", "1st byte of Channel 0 reading"}},
    {18, {"CH0 byte 2", "byte", V::Fixed, "", 1, "", "2nd byte of Channel 0 reading"}},
    {19, {"CH0 byte 3", "byte", V::Fixed, "", 1, "", "3rd byte of Channel 0 reading"}},
    {20, {"CHx byte 1", "byte", V::Fixed, "byte", 1, "", "1st byte of external channel data"}},
    {21, {"CHx byte 2", "byte", V::Fixed, "", 1, "", "2nd byte of external channel data "}},
    {22, {"null block", "array", V::Fixed, "N/A", 0, "all zeros", "Block of empty memory"}},
    {23, {"text count", "byte", V::ByteNumber, "", 1, "", "Counter byte for text entries"}},
    {24, {"text byte", "byte", V::Character, "", 1, "", "Text bytes from text entries"}},
    {25, {"text token", "byte", V::Character, "", 1, "", "Text token for locating string"}},
    {26, {"text marker", "marker", V::Fixed, "", 1, "", "Address of high end of text"}},
    {27, {"test byte", "byte", V::Fixed, "N/A", 1, "", "Test byte used during programming"}},
    {28, {"not imp", "integer", V::Fixed, "N/A", 4, "", "Not implemented yet"}},
    {36, {"TRBN byte 1", "byte", V::Fixed, "N/A", 1, "", "1st byte of Turbine reading"}},
    {37, {"TRBN byte 2", "byte", V::Fixed, "N/A", 1, "", "2nd byte of Turbine reading"}},
    {38, {"TRBN byte 3", "byte", V::Fixed, "N/A", 1, "", "3rd byte of Turbine reading"}},
    {39, {"voltage hdr", "byte", V::ByteNumber, "", 1, "", "Voltage header"}},
    {40, {"Voltage1 byte", "word", V::Fixed, "word", 2, "", "A/D value for Voltage 1"}},
    {41, {"Voltage2 byte", "word", V::Fixed, "word", 2, "", "A/D value for Voltage 2"}},
    {42, {"Voltage3 byte", "word", V::Fixed, "word", 2, "", "A/D value for Voltage 3"}},
    {43, {"Voltage4 byte", "word", V::Fixed, "word", 2, "", "A/D value for Voltage 4"}},
    {44, {"Voltage5 byte", "word", V::Fixed, "word", 2, "", "A/D value for Voltage 5"}},
    {45, {"INT32 byte1", "integer", V::PackedInt32, "", 4, "", "1st byte of INT32"}},
    {46, {"INT32 byte2", "integer", V::Fixed, "N/A", 0, "N/A", "2nd byte of INT32"}},
    {47, {"INT32 byte3", "integer", V::Fixed, "N/A", 0, "N/A", "3rd byte of INT32"}},
    {48, {"INT32 byte4", "integer", V::Fixed, "N/A", 0, "N/A", "4th byte of INT32"}},
    {49, {"INT32 byte5", "integer", V::Fixed, "N/A", 0, "N/A", "5th byte of INT32"}},
};

// A byte of the image; beyond it 0xFF.
int byteAt(const XModemArray& image, int64_t p)
{
    if (p < 0 || p >= image.Size)
        return 0xFF;
    return image.Buffer[size_t(p)];
}

std::string two(int v)
{
    char b[4];
    std::snprintf(b, sizeof b, "%02d", v % 100);
    return b;
}

}  // namespace

const TagTexts& TextsOf(int tag)
{
    for (const Entry& e : kTags)
        if (e.tag == tag)
            return e.texts;
    return kNotImp;
}

int32_t Channel0Difference(int b0, int b1, int b2)
{
    int32_t v = b0 & 0x3F;
    if (b0 & 0x80) {
        v = v * 128 + (b1 & 0x7F);
        if (b1 & 0x80) {
            v = v * 128 + (b2 & 0x7F);
            if (b2 & 0x80)
                v |= 0x100000;
        }
    }
    return (b0 & 0x40) ? -v : v;
}

int32_t PackedInt32(const int b[5])
{
    // Unsigned arithmetic: the bits beyond 32 of a five-byte value drop out.
    uint32_t v = uint32_t(b[0] & 0x3F);
    if (b[0] & 0x80) {
        int i = 1;
        while (i <= 3 && (b[i] & 0x80)) {
            v = v * 128u + uint32_t(b[i] & 0x7F);
            ++i;
        }
        v = v * 64u + uint32_t(b[i] & 0x3F);  // i is 4 when b1..b3 all went on
    }
    const int32_t s = int32_t(v);
    return (b[0] & 0x40) ? int32_t(0u - uint32_t(s)) : s;
}

std::string GeneralFloat(double v)
{
    return varmap::General(v, 7);
}

std::string Heading(int column, PositionView view)
{
    static const char* names[] = {"Address", "Name", "Type", "Value", "Hex (low to high)", "Description"};
    if (column == 0)
        return view == PositionView::Address ? "Address" : view == PositionView::ReadingNumber ? "Rdng. #" : "Date/Time";
    return column > 0 && column < 6 ? names[column] : "";
}

std::string CellText(const XModemArray& image, int32_t element, int column, PositionView view)
{
    if (element < 0 || element >= image.EntryCount || size_t(element) >= image.EntryIndex.size())
        return {};
    const int32_t p = image.EntryIndex[size_t(element)];
    if (p < 0 || p >= image.Size)
        return {};
    const int tag = size_t(p) < image.Written.size() ? int(int8_t(image.Written[size_t(p)])) : 0;
    const TagTexts& t = TextsOf(tag);
    switch (column) {
    case 0:
        if (view == PositionView::Address)
            return image.AddressText(p);
        if (view == PositionView::ReadingNumber) {
            const int32_t n = size_t(p) < image.ReadingNumbers.size() ? image.ReadingNumbers[size_t(p)] : 0;
            return n == 0 ? "N/A" : std::to_string(n);
        } else {
            const int32_t d = size_t(p) < image.ReadingDates.size() ? image.ReadingDates[size_t(p)] : 0;
            int day = 0, month = 0, year = 0;
            if (d == 0 || !DateToDMY(d, day, month, year))
                return "N/A";
            const int32_t s = size_t(p) < image.ReadingTimes.size() ? image.ReadingTimes[size_t(p)] : 0;
            const int32_t secs = s < 0 ? 0 : s % 86400;
            return two(month) + "/" + two(day) + " " + two(secs / 3600) + ":" + two(secs / 60 % 60) + ":" +
                   two(secs % 60);
        }
    case 1:
        return t.name;
    case 2:
        return t.type;
    case 3: {
        const int b0 = byteAt(image, p);
        switch (t.value) {
        case TagTexts::Fixed:
            return t.valueText;
        case TagTexts::ByteNumber:
            return std::to_string(b0);
        case TagTexts::FloatValue:
            return GeneralFloat(double(image.ReadFloatBE(p)));
        case TagTexts::Character:
            if (b0 == 10)
                return "Line Feed";
            return std::string("'") + char(b0) + "'";
        case TagTexts::Channel0Difference:
            return std::to_string(Channel0Difference(b0, byteAt(image, int64_t(p) + 1), byteAt(image, int64_t(p) + 2)));
        case TagTexts::PackedInt32: {
            int b[5];
            for (int i = 0; i < 5; ++i)
                b[i] = byteAt(image, int64_t(p) + i);
            return std::to_string(PackedInt32(b));
        }
        }
        return {};
    }
    case 4:
        return t.hexCount > 0 ? image.HexText(p, t.hexCount) : t.hexText;
    case 5:
        return t.description;
    default:
        return {};
    }
}

}  // namespace dumptable

// ---------------------------------------------------------------------------

void DumpDataModel::SetImage(const XModemArray* image, bool tagged)
{
    beginResetModel();
    m_image = image;
    m_tagged = tagged;
    endResetModel();
}

void DumpDataModel::SetView(dumptable::PositionView view)
{
    m_view = view;
    emit headerDataChanged(Qt::Horizontal, 0, 0);
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0));
}

int DumpDataModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !m_image || !m_tagged)
        return 0;
    return std::max<int32_t>(0, std::min<int64_t>(m_image->EntryCount, int64_t(m_image->EntryIndex.size())));
}

int DumpDataModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 6;
}

QVariant DumpDataModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !m_image || !m_tagged || !index.isValid())
        return {};
    return QString::fromStdString(dumptable::CellText(*m_image, index.row(), index.column(), m_view));
}

QVariant DumpDataModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (role != Qt::DisplayRole || o != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, o, role);
    return QString::fromStdString(dumptable::Heading(section, m_view));
}

void DumpDataModel::Reload()
{
    beginResetModel();
    endResetModel();
}
