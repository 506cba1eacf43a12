/*
 * Makes the text of a readings table on demand from a recording, and passes settings and folder
 * requests on to the data module. SetDocument takes the row and column counts once and cell
 * requests are checked against those counts, so Refresh must follow a change in the document's
 * shape. data() hands a cell to CellText, which makes the four fixed columns itself and leaves the
 * rest to ValueText. The mode setters store a flag and then signal the columns and role it
 * affects. The document is borrowed and must stay alive while it is set.
 */
#include "app/ReadingsModel.h"
#include <QFileInfo>
#include <QDir>

#include "app/TextReport.h"
#include "devicelink/Datamod.h"
#include "devicelink/Settings.h"
#include "devicelink/HostServices.h"
#include "platform/SaveFile.h"
#include "recording/DFileVKT.h"
#include "recording/DeltaCoding.h"

#include <QLocale>

QColor WinColor(int32_t c)
{
    // Unsigned, so that the shifts are well defined for a negative number too. The top byte is
    // dropped: 0x0080FF gives red 255, green 128, blue 0.
    const uint32_t u = uint32_t(c);
    return QColor(int(u & 0xFF), int((u >> 8) & 0xFF), int((u >> 16) & 0xFF));
}

int32_t ToWinColor(const QColor& c)
{
    // The reverse of WinColor. Alpha is not kept and the top byte is zero.
    return int32_t(uint32_t(c.red()) | (uint32_t(c.green()) << 8) | (uint32_t(c.blue()) << 16));
}

namespace viewsettings {
bool PressureInBar() { return settings::Current().PressureUnits == 1; }
bool Advanced() { return settings::Current().AdvancedMode; }
int32_t StatusColour() { return settings::Current().StatusColor; }
int32_t LockedColour() { return settings::Current().LockedColor; }
int32_t TableColour() { return settings::Current().TableColor; }
void SetStatusColour(int32_t c) { settings::Current().StatusColor = c; }
void SetLockedColour(int32_t c) { settings::Current().LockedColor = c; }
void SetTableColour(int32_t c) { settings::Current().TableColor = c; }
bool SaveGroup(settings::Group group)
{
    // Without a data module there is nothing to save to, which counts as success so that the
    // caller reports no failure.
    if (!VKTModule)
        return true;
    // A failed save has been told by the store (once a run).
    return VKTModule->SaveSettings(group);
}
QString SavePathFolder()
{
    // Made when first needed (a fresh profile has none); when the stored
    // folder cannot be made, the default documents folder, else the home
    // folder: a file dialog always opens in a folder that exists.
    for (const QString& f : {settings::Current().SavePath, settings::FallbackQueldFolder() + "/"}) {
        // An empty name is no folder to look for or make, so the next candidate is tried.
        if (f.isEmpty())
            continue;
        if (QFileInfo(f).isDir() || platform::MakeFolders(f, platform::FolderAccess::Private))
            return f;
    }
    return QDir::homePath() + "/";
}
bool RealTimeGraphActive() { return VKTModule && VKTModule->GetRealTimeGraphActive(); }
bool ViewDataGraph(int kind)
{
    if (!VKTModule)
        return false;
    // True means that the request was handed over, not that a graph was drawn.
    VKTModule->ViewDataGraph(kind);
    return true;
}
}  // namespace viewsettings

ReadingsModel::ReadingsModel(QObject* parent) : QAbstractTableModel(parent)
{
    // Taken once, when the model is made. The first character stands for the locale's decimal
    // point, with '.' when the locale names none.
    dp_ = QLocale().decimalPoint().isEmpty() ? QChar('.') : QLocale().decimalPoint().at(0);
}

void ReadingsModel::SetDocument(const DFileVKT* doc)
{
    // The counts change only between begin and end of the reset, so the view never sees old counts
    // with a new document. The 4 added are the fixed columns, so a document of 3 columns gives 7.
    beginResetModel();
    doc_ = doc;
    rows_ = doc ? doc->UsableRecords() : 0;
    cols_ = doc ? doc->Records->ColumnCount + 4 : 0;
    endResetModel();
}

void ReadingsModel::Refresh() { SetDocument(doc_); }

void ReadingsModel::SetModes(bool absolute, bool relative, bool hex)
{
    absolute_ = absolute;
    relative_ = relative;
    hex_ = hex;
    // An empty table has no corner cells to make an index from, so nothing is signalled then.
    if (rows_ > 0 && cols_ > 4)
        emit dataChanged(index(0, 4), index(rows_ - 1, cols_ - 1), {Qt::DisplayRole});
}

void ReadingsModel::SetIntervalMode(bool on)
{
    interval_ = on;
    // Column 1 changes both its heading and its meaning (record number or interval), so both
    // signals are needed.
    emit headerDataChanged(Qt::Horizontal, 1, 1);
    if (rows_ > 0 && cols_ > 1)
        emit dataChanged(index(0, 1), index(rows_ - 1, 1), {Qt::DisplayRole});
}

void ReadingsModel::SetBar(bool bar)
{
    bar_ = bar;
    if (cols_ > 4)
        emit headerDataChanged(Qt::Horizontal, 4, cols_ - 1);
    if (rows_ > 0 && cols_ > 4)
        emit dataChanged(index(0, 4), index(rows_ - 1, cols_ - 1), {Qt::DisplayRole});
}

void ReadingsModel::SetReverseDateHighlight(bool on)
{
    reverse_ = on;
    // Only the background depends on this flag; the texts stay valid.
    if (rows_ > 0 && cols_ > 0)
        emit dataChanged(index(0, 0), index(rows_ - 1, cols_ - 1), {Qt::BackgroundRole});
}

void ReadingsModel::SetUnknown(bool names, uint32_t values)
{
    namesUnknown_ = names;
    valuesUnknown_ = values;
    if (cols_ > 4)
        emit headerDataChanged(Qt::Horizontal, 4, cols_ - 1);
    if (rows_ > 0 && cols_ > 4)
        emit dataChanged(index(0, 4), index(rows_ - 1, cols_ - 1), {Qt::DisplayRole});
}

namespace {
const QString kUnknownText = QStringLiteral("unknown");
// The range test comes first because a shift by 32 or more is undefined. Columns from 32 up
// therefore never count as unknown. Mask 5 marks columns 0 and 2.
bool Bit(uint32_t mask, int k) { return k >= 0 && k < 32 && (mask >> k & 1u); }
}  // namespace

QString ReadingsModel::HeadingText(int c) const
{
    if (!doc_)
        return {};
    switch (c) {
    case 0: return "Record";
    case 1: return interval_ ? "Interval" : "Reading";
    case 2: return "Date";
    case 3: return "Time";
    default: break;
    }
    // Table column 4 is document column 0. A column the document lacks gives an empty heading,
    // even while the names are unknown.
    const DColVKT* col = doc_->Column(c - 4);
    if (col && namesUnknown_)
        return kUnknownText;
    return col ? QString::fromLocal8Bit(TextOf(col->Name).c_str()) : QString();
}

QString ReadingsModel::UnitsText(int c) const
{
    if (!doc_ || c < 4)
        return {};
    const DColVKT* col = doc_->Column(c - 4);
    if (!col || namesUnknown_)
        return {};
    const std::string units = TextOf(col->Units);
    if (c > 4 && bar_ && units == "PSIA")
        return "bar";
    return QString::fromLocal8Bit(units.c_str());
}

namespace {
// Reads an element, or a zero value when the index lies outside. The per-record arrays can thus be
// shorter than the row count without a read past their end.
template <class V, class T = typename V::value_type>
T At(const V& v, int i)
{
    return i >= 0 && size_t(i) < v.size() ? v[size_t(i)] : T{};
}
}  // namespace

// Joins the parts that are switched on, in the order absolute, relative, hex. With 14.50 before
// and 15.00 now, the absolute part is made from 15.00 and the relative part from 0.50.
QString ReadingsModel::ValueText(int i, int k) const
{
    const DColVKT* col = doc_->Column(k);
    if (!col)
        return {};
    if (Bit(valuesUnknown_, k))
        return kUnknownText;
    const double v = At(col->Values, i);
    QString caption;
    if (absolute_) {
        double dv = v;
        if (k == 0 && bar_)
            dv *= PsiToBar;
        caption = reportfmt::FixedText(dv, 2, dp_);
    }
    if (relative_ || hex_) {
        // Record 0 has no record before it, so its change is counted from zero and equals the
        // value itself.
        const double prev = i > 0 ? At(col->Values, i - 1) : 0.0;
        const double dv = i > 0 ? v - prev : v;
        if (relative_)
            caption += "  " + reportfmt::FixedText(dv, 2, dp_);
        if (hex_) {
            caption += " ";
            // The first byte is the number of bytes that follow, of which at most three are shown.
            // Each takes two capital hex digits, so 10 reads "0A".
            const auto bytes = EncodeReadingDelta(float(prev), float(v));
            for (int b = 1; b <= bytes[0] && b <= 3; ++b)
                caption += QString(" %1").arg(bytes[size_t(b)], 2, 16, QChar('0')).toUpper();
        }
    }
    return caption.left(45);
}

QString ReadingsModel::CellText(int i, int c) const
{
    if (!doc_ || i < 0 || i >= rows_ || c < 0 || c >= cols_)
        return {};
    const DRecordVKT& rec = *doc_->Records;
    switch (c) {
    case 0: return QString::number(i + 1);
    case 1:
        return interval_ ? QString::number(int32_t(At(rec.Times, i))) : QString::number(At(rec.RecordNumbers, i));
    case 2: return reportfmt::DateTextPadded(At(rec.Dates, i));
    case 3: return reportfmt::HMSText(At(rec.TimesOfDay, i));
    default: return ValueText(i, c - 4);
    }
}

// Dates are compared first and times only within one date, so a step from 23:59 to 00:01 of the
// next day is not reversed. Equal times are not reversed either, and record 0 has nothing to
// compare with.
bool ReadingsModel::IsReversed(int i) const
{
    if (!doc_ || i <= 0 || i >= rows_)
        return false;
    const DRecordVKT& rec = *doc_->Records;
    const int32_t d = At(rec.Dates, i), pd = At(rec.Dates, i - 1);
    return d < pd || (d == pd && At(rec.TimesOfDay, i) < At(rec.TimesOfDay, i - 1));
}

// A table has no child rows, so a valid parent gets 0.
int ReadingsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int ReadingsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : cols_; }

QVariant ReadingsModel::data(const QModelIndex& index, int role) const
{
    if (!doc_ || !index.isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole: return CellText(index.row(), index.column());
    case Qt::TextAlignmentRole: return int(Qt::AlignCenter);
    case Qt::BackgroundRole:
        // This test comes before the reversed one, so the row-heading cell stays grey in a
        // highlighted row.
        if (index.column() == 0)
            return QColor(0xF0, 0xF0, 0xF0);  // the row-heading cell
        if (reverse_ && IsReversed(index.row()))
            return QColor(Qt::red);
        return {};
    default: return {};
    }
}

QVariant ReadingsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return role == Qt::DisplayRole ? QVariant(section + 1) : QVariant();
    if (role == Qt::DisplayRole) {
        // The line break is there even when the units are empty, so every heading has two lines.
        return HeadingText(section) + "\n" + UnitsText(section);
    }
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    return {};
}
