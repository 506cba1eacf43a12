// The readings table's model: it stores nothing and makes every cell's
// text when the view asks for it, from the data window's document.
//
// Columns: 0 "Record" (the record's position from 1), 1 "Reading" (record
// number) or "Interval" (hundredths since the start), 2 "Date", 3 "Time",
// 4 + k the values of document column k. Model row i is record i; the two
// heading rows (names and units) are the horizontal header.
#pragma once

#include "devicelink/Settings.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QString>

#include <cstdint>

class DFileVKT;

// Windows colour numbers (red in the lowest byte) as colours.
QColor WinColor(int32_t c);
int32_t ToWinColor(const QColor& c);

// The settings and data-module services the data window reads. One place,
// so the window's files need no settings headers of their own.
namespace viewsettings {
bool PressureInBar();
bool Advanced();
int32_t StatusColour();
int32_t LockedColour();
int32_t TableColour();
void SetStatusColour(int32_t c);
void SetLockedColour(int32_t c);
void SetTableColour(int32_t c);
// Saves one settings group; false (with a message shown) when that fails.
bool SaveGroup(settings::Group group);
// The data folder for automatic file names.
QString SavePathFolder();
bool RealTimeGraphActive();
// The data module's graph request (refused while the live graph runs).
// False when there is no data module, so the caller shows the graph itself.
bool ViewDataGraph(int kind);
}  // namespace viewsettings

class ReadingsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ReadingsModel(QObject* parent = nullptr);

    // The document shown (not owned); nullptr for none. Resets the model.
    void SetDocument(const DFileVKT* doc);
    const DFileVKT* Document() const { return doc_; }
    // Tells the view that the document's shape or values changed.
    void Refresh();

    // Display modes (independent of each other).
    void SetModes(bool absolute, bool relative, bool hex);
    bool Absolute() const { return absolute_; }
    bool Relative() const { return relative_; }
    bool Hex() const { return hex_; }
    void SetIntervalMode(bool on);
    void SetBar(bool bar);
    void SetReverseDateHighlight(bool on);
    // What the document does not know: the names and units of its columns
    // (the headings read "unknown"), and the values of the columns whose
    // bit is set (their cells read "unknown"). Kept until set again.
    void SetUnknown(bool names, uint32_t values);

    // Row 0 and row 1 of the heading.
    QString HeadingText(int column) const;
    QString UnitsText(int column) const;
    // The text of record i in a column; empty outside the document.
    QString CellText(int record, int column) const;
    // True when the record's clock went backwards against the one before.
    bool IsReversed(int record) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QString ValueText(int record, int k) const;

    const DFileVKT* doc_ = nullptr;
    int rows_ = 0;
    int cols_ = 0;
    bool absolute_ = true;
    bool relative_ = false;
    bool hex_ = false;
    bool interval_ = false;
    bool bar_ = false;
    bool reverse_ = false;
    bool namesUnknown_ = false;
    uint32_t valuesUnknown_ = 0;
    QChar dp_ = '.';
};
