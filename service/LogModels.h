// The command log window's two tables as models: the decoded records (one
// row per record of the walk, ascending or descending) and the editable
// hex dump of the 65,536-byte log image (4,096 rows of 16 bytes).
// No widgets here: the window puts QTableViews over them.
#pragma once

#include "service/CommandLog.h"

#include <QAbstractTableModel>

class LogTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColRecord, ColAddress, ColDate, ColTime, ColInput, ColOutput, ColOptions, ColumnCount };

    explicit LogTableModel(VKTCommandLog& log, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

    // The image position of the record shown in row (0-based); -1 outside.
    int32_t RecordAt(int row) const;
    void SetDescending(bool on);
    bool Descending() const { return m_descending; }
    void SetHighlights(bool faults, bool temperatures);
    // After a rebuild of the record list.
    void Reload();
    // After an edit of the image (same rows, new texts).
    void TextsChanged();

private:
    VKTCommandLog& m_log;
    bool m_descending = false;
    bool m_highlightFA = false;
    bool m_highlightTemp = false;
};

class LogDumpModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int Rows = VKTCommandLog::LogSize / 16;
    explicit LogDumpModel(VKTCommandLog& log, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // A byte cell takes one or two hex digits.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    void Reload();

signals:
    void ByteEdited(int position);

private:
    VKTCommandLog& m_log;
};
