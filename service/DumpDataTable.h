// The dump viewer's data table: one row per element that the readings
// decoder found in the data image, its texts chosen by the role tag of the
// element's first byte. The texts are plain functions (testable without a
// window); DumpDataModel serves them to a table view. No widgets here.
#pragma once

#include <QAbstractTableModel>

#include <cstdint>
#include <string>

class XModemArray;

namespace dumptable {

// How the first column shows an element's position.
enum class PositionView { Address, ReadingNumber, DateTime };

struct TagTexts {
    const char* name;
    const char* type;
    // How the value cell is made: a fixed text, or one of the rules.
    enum Value { Fixed, ByteNumber, FloatValue, Character, Channel0Difference, PackedInt32 } value;
    const char* valueText;  // for Fixed ("" = an empty cell)
    int hexCount;           // bytes shown in the hex cell; 0: hexText instead
    const char* hexText;
    const char* description;
};

// The texts of a role tag; every code outside the named ones gives the
// "not imp" row.
const TagTexts& TextsOf(int tag);

// The signed difference of a channel 0 reading whose first byte is b0.
int32_t Channel0Difference(int b0, int b1, int b2);
// The packed signed integer of up to five bytes.
int32_t PackedInt32(const int b[5]);
// A float in general format with 7 significant digits ("2.5", "15000").
std::string GeneralFloat(double v);

// The heading of column 0..5 for the view.
std::string Heading(int column, PositionView view);
// The text of element's column; empty beyond the image's element list.
std::string CellText(const XModemArray& image, int32_t element, int column, PositionView view);

}  // namespace dumptable

class DumpDataModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DumpDataModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}
    // The image and whether it was tagged (a raw image gives no rows).
    void SetImage(const XModemArray* image, bool tagged);
    void SetView(dumptable::PositionView view);
    dumptable::PositionView View() const { return m_view; }
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    // After the image was tagged again.
    void Reload();

private:
    const XModemArray* m_image = nullptr;
    bool m_tagged = false;
    dumptable::PositionView m_view = dumptable::PositionView::Address;
};
