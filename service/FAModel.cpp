/*
 * Presents the anomaly page as a read-only table of 108 rows and four columns. The texts come from
 * the code table and the counts from the page, which the model only refers to, so its owner must
 * keep it alive and report changes through SetPageValid or CountsChanged. The functions at the end
 * check the test registers' values and convert day numbers.
 */
#include "service/FAModel.h"

#include "service/FACodes.h"
#include "service/CommandLog.h"

#include <QBrush>
#include <QColor>

FAModel::FAModel(const fapage::Page& page, QObject* parent) : QAbstractTableModel(parent), m_page(page) {}

int FAModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : FACodeCount;
}

int FAModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 4;
}

int FAModel::Count(int row) const
{
    if (row < 0 || row >= FACodeCount)
        return 0;
    // Row 106 has code 0xFF and reads byte 255; the empty row 107 has code 0 and reads byte 0.
    return m_page[size_t(FACodeTable()[size_t(row)].Code & 0xFF)];
}

QVariant FAModel::data(const QModelIndex& index, int role) const
{
    const int row = index.row();
    if (row < 0 || row >= FACodeCount)
        return {};
    const FAstruct& e = FACodeTable()[size_t(row)];
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case 0: return QString::fromStdString(e.ValueText);
        case 1: return m_valid ? QVariant(Count(row)) : QVariant(QString());
        case 2: return QString::fromStdString(e.Name);
        case 3: return QString::fromStdString(e.Description);
        default: return {};
        }
    }
    if (role == Qt::BackgroundRole && index.column() == 1 && m_valid)
        return QBrush(Count(row) != 0 ? QColor(0xFF, 0x00, 0x00) : QColor(0x00, 0xFF, 0x00));
    return {};
}

QVariant FAModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (role != Qt::DisplayRole || o != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, o, role);
    static const char* names[] = {"Value", "Occurrences", "Name", "Description"};
    return section >= 0 && section < 4 ? QString::fromLatin1(names[section]) : QVariant();
}

void FAModel::SetPageValid(bool valid)
{
    m_valid = valid;
    CountsChanged();
}

void FAModel::CountsChanged()
{
    emit dataChanged(index(0, 0), index(FACodeCount - 1, 3));
}

namespace service {

bool ValidTestTime(int t)
{
    if (t == 0x60)
        return true;
    // Both hex digits are read as decimal ones: 0x59 passes, 0x5A fails on its low digit and 0x61
    // on its high one.
    return t >= 0 && t <= 0xFF && (t & 0x0F) <= 9 && (t >> 4) <= 5;
}

bool ValidTestValue(int v)
{
    return v == 0 || (v > 0 && v <= 0xFF && facodes::IsKnownCode(v));
}

double DayNumberToDateTime(int dayNumber)
{
    // The two dates lie 109571 days apart, so day number 109573 becomes 2.0, which is 1 January
    // 1900.
    return double(dayNumber) - double(VKTCommandLog::EncodeDate(1899, 12, 30) - VKTCommandLog::EncodeDate(1600, 1, 1));
}

}  // namespace service
