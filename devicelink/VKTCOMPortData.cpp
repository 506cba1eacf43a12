/*
 * Packs COM port records into 32-bit values and back, keeps the list that owns the records, and
 * builds and reads port names and numbered file names. The list frees a record when its entry is
 * deleted or the record replaced, so a pointer got from Objects ends there. Its index methods take
 * positions out of range and then answer empty or null, or leave the entries alone. The name
 * helpers keep no state; MakeSafeFileName asks the file system through platform::NameExists.
 */
#include "devicelink/VKTCOMPortData.h"

#include "platform/FileNames.h"

#include <QFileInfo>

#include <algorithm>

namespace {
constexpr int kBaudRates[kVKTBaudCount] = {300, 1200, 2400, 4800, 9600,
                                           19200, 28800, 38400, 57600, 115200};

// The number in up to three characters after position pos; 0 when they
// hold no number.
int numberAfter(const QString& text, int pos)
{
    const QString digits = text.mid(pos, 3).trimmed();
    bool ok = false;
    const int n = digits.toInt(&ok);
    return ok ? n : 0;
}
}  // namespace

int VKTBaudRate(int index)
{
    return (index >= 0 && index < kVKTBaudCount) ? kBaudRates[index] : 0;
}

int VKTBaudIndex(int baudRate)
{
    for (int i = 0; i < kVKTBaudCount; ++i)
        if (kBaudRates[i] == baudRate)
            return i;
    return -1;
}

quint32 VKTCOMPortData::Pack() const
{
    // Each field is masked to its own bits, so an oversized value cannot spill into its neighbour.
    // Port 3 with the other defaults (baud indexes 4 and 9, enabled) gives 0x01940003.
    quint32 v = static_cast<quint32>(m_portNumber) & 0xFFu;
    v |= (static_cast<quint32>(m_comType) & 0xFFu) << 8;
    v |= (static_cast<quint32>(m_defaultBaudIndex) & 0xFu) << 16;
    v |= (static_cast<quint32>(m_baudIndex) & 0xFu) << 20;
    if (m_enabled)
        v |= 1u << 24;
    if (m_selected)
        v |= 1u << 25;
    if (m_fallback)
        v |= 1u << 26;
    return v;
}

void VKTCOMPortData::Unpack(quint32 value)
{
    m_portNumber = static_cast<int>(value & 0xFFu);
    m_comType = static_cast<vktCOMTYPE>((value >> 8) & 0xFFu);
    // Four bits can also hold 10 to 15, which are no index of the baud table; VKTBaudRate answers
    // 0 for those.
    m_defaultBaudIndex = static_cast<int>((value >> 16) & 0xFu);
    m_baudIndex = static_cast<int>((value >> 20) & 0xFu);
    m_enabled = (value >> 24) & 1u;
    m_selected = (value >> 25) & 1u;
    m_fallback = (value >> 26) & 1u;
}

QString VKTPortList::Strings(int i) const
{
    return (i >= 0 && i < Count()) ? m_items[static_cast<size_t>(i)].text : QString();
}

VKTCOMPortData* VKTPortList::Objects(int i) const
{
    return (i >= 0 && i < Count()) ? m_items[static_cast<size_t>(i)].data.get() : nullptr;
}

int VKTPortList::Add(const QString& text, VKTCOMPortData* data)
{
    m_items.push_back({text, std::unique_ptr<VKTCOMPortData>(data)});
    return Count() - 1;
}

void VKTPortList::SetObject(int i, VKTCOMPortData* data)
{
    if (i < 0 || i >= Count()) {
        // The list owns data from the call on, so a record that finds no entry is freed here and
        // the caller must not use it again.
        delete data;
        return;
    }
    m_items[static_cast<size_t>(i)].data.reset(data);
}

int VKTPortList::IndexOf(const QString& text) const
{
    for (int i = 0; i < Count(); ++i)
        if (m_items[static_cast<size_t>(i)].text.compare(text, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void VKTPortList::Delete(int i)
{
    if (i >= 0 && i < Count())
        m_items.erase(m_items.begin() + i);
}

void VKTPortList::SortByPortNumber()
{
    // Entries with equal numbers keep their order, and so do those without a record, which count
    // as port 0 and go before the numbered ones.
    std::stable_sort(m_items.begin(), m_items.end(), [](const Item& a, const Item& b) {
        return ComparePortNumbers(a.data.get(), b.data.get()) < 0;
    });
}

int ComparePortNumbers(const VKTCOMPortData* a, const VKTCOMPortData* b)
{
    const int na = a ? a->PortNumber() : 0;
    const int nb = b ? b->PortNumber() : 0;
    return (na > nb) - (na < nb);
}

QString COMPortName(int n)
{
    return (n >= 1 && n <= 200) ? QStringLiteral("COM%1").arg(n) : QString();
}

int COMPortNumber(const QString& text)
{
    if (!text.startsWith(QLatin1String("COM")))
        return 0;
    return numberAfter(text, 3);
}

QString NumberedFileName(const QString& fileName, int n)
{
    const int slash = static_cast<int>(fileName.lastIndexOf(QLatin1Char('/')));
    const int dot = static_cast<int>(fileName.lastIndexOf(QLatin1Char('.')));
    const QString number = QStringLiteral("_%1").arg(static_cast<uint>(n), 3, 10, QLatin1Char('0'));
    // A dot inside the folder part is no extension, and with neither slash nor dot both positions
    // are -1. Otherwise "logs/run.csv" with 7 becomes "logs/run_007.CSV".
    if (dot <= slash)
        return fileName + number;
    return fileName.left(dot) + number + fileName.mid(dot).toUpper();
}

QString MakeSafeFileName(const QString& fileName, int firstNumber)
{
    if (firstNumber >= 1000)
        return {};
    const int slash = static_cast<int>(fileName.lastIndexOf(QLatin1Char('/')));
    // Without a slash the position is -1, which makes the folder empty and the name the whole
    // text.
    QString folder = fileName.left(slash + 1);
    QString name = fileName.mid(slash + 1);
    static const QString forbidden = QStringLiteral(":*?\"\\<>|");
    for (QChar& c : name)
        if (forbidden.contains(c))
            c = QLatin1Char('-');
    const QString clean = folder + name;
    const int first = firstNumber <= 0 ? 1 : firstNumber;
    QString candidate;
    for (int j = first; j <= 999; ++j) {
        candidate = NumberedFileName(clean, j);
        if (!platform::NameExists(candidate))
            return candidate;
    }
    return NumberedFileName(clean, 999);
}
