/*
 * Presents a variable list and a memory image to Qt views as a flat, six-column table. SetVars
 * keeps bare pointers to both, and data() builds each text from them on request, so the list and
 * the image must stay alive while they are set.
 */
#include "service/DumpModels.h"

#include "recording/HexArray.h"

#include <QBrush>
#include <QColor>

void VarsModel::SetVars(const varmap::VarList* list, const HexArray* image)
{
    // Both pointers change inside the reset, so views drop their old indexes and ask for the new
    // row count.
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
    // Works on the whole list plus the row, and stays empty while no image is set.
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
