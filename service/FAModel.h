// The field-anomaly window's table: one row per entry of the code table
// (value, occurrences, name, description); the occurrences are the page
// bytes at the entry's code, red when not 0 and lime when 0. While the page
// could not be read the occurrences stay empty. No widgets here.
#pragma once

#include "devicelink/FieldAnomalyPage.h"

#include <QAbstractTableModel>

class FAModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit FAModel(const fapage::Page& page, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

    void SetPageValid(bool valid);
    bool PageValid() const { return m_valid; }
    // The count of the entry in row (the page byte at its code).
    int Count(int row) const;
    // The page changed: same rows, new counts.
    void CountsChanged();

private:
    const fapage::Page& m_page;
    bool m_valid = true;
};

namespace service {
// The test registers' values that Store accepts: a BCD minute (or 0x60),
// and 0 or a code of the code table.
bool ValidTestTime(int t);
bool ValidTestValue(int v);
// Days since 30 December 1899 of a day number counted from 1 January 1600.
double DayNumberToDateTime(int dayNumber);
}  // namespace service
