/*
 * Shows one command log as two tables: its decoded records and a hex dump of its image. Both
 * models hold only a reference to the log and ask it for texts on demand, so the log has to
 * outlive them. A shown row goes through RecordAt to an image position, from which the record's
 * cells are made. An edit in the dump writes into the log and emits ByteEdited; the record table
 * is not refreshed from here, so a listener has to do that.
 */
#include "service/LogModels.h"

#include <QBrush>
#include <QColor>

LogTableModel::LogTableModel(VKTCommandLog& log, QObject* parent) : QAbstractTableModel(parent), m_log(log) {}

int LogTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_log.Records().size());
}

int LogTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

int32_t LogTableModel::RecordAt(int row) const
{
    const auto& r = m_log.Records();
    const int n = static_cast<int>(r.size());
    if (row < 0 || row >= n)
        return -1;
    // Descending order only mirrors the index: with 5 records, row 0 reads element 4 and row 4
    // reads element 0.
    return r[size_t(m_descending ? n - 1 - row : row)];
}

QVariant LogTableModel::data(const QModelIndex& index, int role) const
{
    const int32_t pos = RecordAt(index.row());
    if (pos < 0)
        return {};
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        // Counts the shown rows, so the first row is 1 in either order; the record's own identity
        // is the address.
        case ColRecord: return index.row() + 1;
        case ColAddress: return QStringLiteral("%1").arg(pos, 4, 16, QLatin1Char('0')).toUpper();
        case ColDate:
        case ColTime: {
            // The text is cut at fixed places: ten characters of date, one separator, eight of
            // time. It must hold at least 11 characters, because substr throws when the start lies
            // beyond the end.
            const std::string s = VKTCommandLog::StampText(m_log.StampAt(pos));
            return index.column() == ColDate ? QString::fromLatin1(s.substr(0, 10).c_str())
                                             : QString::fromLatin1(s.substr(11, 8).c_str());
        }
        case ColInput: return QString::fromLatin1(m_log.RecordText(pos).c_str());
        case ColOutput: return QString::fromLatin1(m_log.OutputText(pos).c_str());
        case ColOptions: return QString::fromLatin1(m_log.OptionsText(pos).c_str());
        default: return {};
        }
    }
    // The record number stands in the table's locked column: lime.
    if (role == Qt::BackgroundRole && index.column() == ColRecord)
        return QBrush(QColor(0x00, 0xFF, 0x00));
    if (role == Qt::BackgroundRole && index.column() != ColRecord && (m_highlightFA || m_highlightTemp)) {
        // IsEvent takes no position, so it is read only after EventCode was asked for this record;
        // keep the two in this order.
        const int code = m_log.EventCode(pos);
        if (m_log.IsEvent) {
            // Codes 134 and 135 answer to the temperature switch alone: with it off they stay
            // uncoloured even when faults are highlighted.
            if (code == 134 || code == 135) {
                if (m_highlightTemp)
                    return QBrush(QColor(0xFF, 0xA5, 0x00));
            } else if (m_highlightFA) {
                return QBrush(QColor(0xFF, 0x00, 0x00));
            }
        }
    }
    return {};
}

QVariant LogTableModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (role != Qt::DisplayRole || o != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, o, role);
    // The order has to follow the Column enum, which indexes this array.
    static const char* names[] = {"Record", "Address", "Date", "Time", "Input", "Output", "Options"};
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(names[section]) : QVariant();
}

void LogTableModel::SetDescending(bool on)
{
    // The number of rows stays the same, so a change of the cells is enough and no reset is
    // needed.
    m_descending = on;
    TextsChanged();
}

void LogTableModel::SetHighlights(bool faults, bool temperatures)
{
    m_highlightFA = faults;
    m_highlightTemp = temperatures;
    TextsChanged();
}

void LogTableModel::Reload()
{
    beginResetModel();
    endResetModel();
}

void LogTableModel::TextsChanged()
{
    // An empty table has no valid corner cells to name in the signal.
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}

// ---------------------------------------------------------------------------
LogDumpModel::LogDumpModel(VKTCommandLog& log, QObject* parent) : QAbstractTableModel(parent), m_log(log) {}

int LogDumpModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : Rows;
}

int LogDumpModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 18;
}

QVariant LogDumpModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    const int row = index.row();
    const int col = index.column();
    if (col == 0)
        return QString::fromLatin1(m_log.Image().RowAddressText(row + 1, false).c_str());
    if (col == 17)
        return QString::fromLatin1(m_log.Image().RowAsciiText(row + 1).c_str());
    // Column 0 holds the address, so bytes start at column 1: row 2, column 5 is position 2 * 16 +
    // 5 - 1 = 36.
    return QStringLiteral("%1").arg(m_log.At(int64_t(row) * 16 + col - 1), 2, 16, QLatin1Char('0')).toUpper();
}

QVariant LogDumpModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (role != Qt::DisplayRole || o != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, o, role);
    if (section == 0)
        return QStringLiteral(" Addr");
    if (section == 17)
        return QStringLiteral("01234567 89ABCDEF");
    return QStringLiteral("%1").arg(section - 1, 2, 16, QLatin1Char('0')).toUpper();
}

Qt::ItemFlags LogDumpModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() >= 1 && index.column() <= 16)
        f |= Qt::ItemIsEditable;
    return f;
}

bool LogDumpModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || index.column() < 1 || index.column() > 16)
        return false;
    const QString t = value.toString().trimmed();
    if (t.isEmpty() || t.size() > 2)
        return false;
    bool ok = false;
    const int v = t.toInt(&ok, 16);
    // Two characters may be a sign and a digit: "-1" converts to -1 and is refused here.
    if (!ok || v < 0 || v > 255)
        return false;
    const int pos = index.row() * 16 + index.column() - 1;
    m_log.SetByte(pos, static_cast<uint8_t>(v));
    // The whole row is announced because the text in column 17 changes with the byte.
    emit dataChanged(this->index(index.row(), 0), this->index(index.row(), 17));
    emit ByteEdited(pos);
    return true;
}

void LogDumpModel::Reload()
{
    emit dataChanged(index(0, 0), index(Rows - 1, 17));
}
