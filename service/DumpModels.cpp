#include "service/DumpModels.h"

#include "recording/HexArray.h"

#include <QBrush>
#include <QColor>

void VarsModel::SetVars(const varmap::VarList* list, const HexArray* image)
{
    beginResetModel();
    m_list = list;
    m_image = image;
    endResetModel();
}

int VarsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() || !m_list ? 0 : int(m_list->size());
}

int VarsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 6;
}

QVariant VarsModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !m_list || index.row() >= int(m_list->size()))
        return {};
    const varmap::Var& v = (*m_list)[size_t(index.row())];
    switch (index.column()) {
    case 0: return QString::fromStdString(v.Vals.AddressText);
    case 1: return QString::fromStdString(v.Name);
    case 2: return QString::fromStdString(v.Vals.TypeName);
    case 3: return m_image ? QString::fromStdString(varmap::ValueText(*m_image, *m_list, size_t(index.row()))) : QString();
    case 4: return m_image ? QString::fromStdString(varmap::HexText(*m_image, *m_list, size_t(index.row()))) : QString();
    case 5: return QString::fromStdString(v.Vals.Description);
    default: return {};
    }
}

QVariant VarsModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (role != Qt::DisplayRole || o != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, o, role);
    static const char* names[] = {"Address", "Name", "Type", "Value", "Hex (low to high)", "Description"};
    return section >= 0 && section < 6 ? QString::fromLatin1(names[section]) : QVariant();
}

// ---------------------------------------------------------------------------
void HexImageModel::SetImage(HexArray* image)
{
    beginResetModel();
    m_image = image;
    endResetModel();
}

int HexImageModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() || !m_image ? 0 : int((int64_t(m_image->Size) + 15) / 16);
}

int HexImageModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 18;
}

QModelIndex HexImageModel::IndexOf(int32_t position) const
{
    return position < 0 ? QModelIndex() : index(position / 16, position % 16 + 1);
}

QVariant HexImageModel::data(const QModelIndex& index, int role) const
{
    if (!m_image)
        return {};
    const int row = index.row(), col = index.column();
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        if (col == 0)
            return QString::fromStdString(m_image->RowAddressText(row + 1, false));
        if (col == 17)
            return QString::fromStdString(m_image->RowAsciiText(row + 1));
        const int b = m_image->RowCellByte(row + 1, col);
        return b < 0 ? QString() : QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    }
    if (role == Qt::BackgroundRole && col >= 1 && col <= 16) {
        const int b = m_image->RowCellByte(row + 1, col);
        if (b >= 0)
            return QBrush(b == 0xFF ? QColor(0xFF, 0, 0) : QColor(0, 0xFF, 0));
    }
    return {};
}

QVariant HexImageModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (role != Qt::DisplayRole || o != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, o, role);
    if (section == 0)
        return QStringLiteral(" Addr");
    if (section == 17)
        return QStringLiteral("01234567 89ABCDEF");
    return QStringLiteral("%1").arg(section - 1, 2, 16, QLatin1Char('0')).toUpper();
}

Qt::ItemFlags HexImageModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() >= 1 && index.column() <= 16)
        f |= Qt::ItemIsEditable;
    return f;
}

bool HexImageModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!m_image || role != Qt::EditRole || index.column() < 1 || index.column() > 16)
        return false;
    const QString t = value.toString().trimmed();
    bool ok = false;
    const int v = t.toInt(&ok, 16);
    if (!ok || t.size() > 2 || v < 0 || v > 255)
        return false;
    const int32_t pos = m_image->RowCellAddress(index.row() + 1, index.column());
    if (pos < 0 || pos >= m_image->Size)
        return false;
    // The byte's role tag (kept in the written flags) stays as it was.
    m_image->Buffer[size_t(pos)] = uint8_t(v);
    emit dataChanged(this->index(index.row(), 0), this->index(index.row(), 17));
    emit ByteEdited(pos);
    return true;
}

void HexImageModel::Reload()
{
    beginResetModel();
    endResetModel();
}
