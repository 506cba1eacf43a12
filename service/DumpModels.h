// The memory dump viewer's variables table as a model: the variables of a
// map with their values in an image. No widgets here.
#pragma once

#include "service/VarMap.h"

#include <QAbstractTableModel>

class HexArray;

class VarsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit VarsModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}
    void SetVars(const varmap::VarList* list, const HexArray* image);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

private:
    const varmap::VarList* m_list = nullptr;
    const HexArray* m_image = nullptr;
};
