// The memory dump viewer's tables as models: the variables of a map with
// their values in an image, and the hex view of one image (16 bytes a row,
// any size: the view asks only for the rows it shows). No widgets here.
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

class HexImageModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit HexImageModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}
    void SetImage(HexArray* image);
    HexArray* Image() const { return m_image; }
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QModelIndex IndexOf(int32_t position) const;
    // After the image changed under the model.
    void Reload();

signals:
    void ByteEdited(int32_t position);

private:
    HexArray* m_image = nullptr;
};
