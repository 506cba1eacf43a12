/*
 * Edits the COM port records and the options that go with them in one dialog. On opening, each
 * record is packed into a 32-bit word in Working; the table model reads and changes those words
 * through the form's CellData, CheckBoxClick and ComboChange. Only OK unpacks the words into the
 * port list and stores the options, so Cancel just drops the copies. Model rows count from 0 and
 * form rows from 1, and RowLimit is one more than the number of rows shown. Working and RowLimit
 * are independent, so the table can have rows without a record.
 */
#include "devicelink/ui/Fullcomm.h"

#include "devicelink/Datamod.h"
#include "devicelink/Settings.h"
#include "devicelink/VKTCOMPortData.h"
#include "devicelink/Vktcomport.h"
#include "platform/ui/Hints.h"
#include "platform/ui/WindowFit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

TFullCommForm* FullCommForm = nullptr;

using widgets::SetHint;

namespace {

// These flags sit above the other fields of a packed record: bits 0 to 7 hold the port number, 8
// to 15 the type, 16 to 19 the default rate's index and 20 to 23 the download rate's index.
// CellData and ComboChange take the word apart by the same layout, which has to agree with the
// record's Pack and Unpack.
constexpr quint32 kAllowBit = 1u << 24;
constexpr quint32 kSelectedBit = 1u << 25;
constexpr quint32 kDefaultBit = 1u << 26;

// Combo boxes for the type and rate columns.
class ComboDelegate : public QStyledItemDelegate {
public:
    explicit ComboDelegate(TFullCommForm* f) : QStyledItemDelegate(f) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        auto* box = new QComboBox(parent);
        // The delegate serves the whole table, but flags() makes only columns 1, 3 and 4 editable,
        // so what is not a type here is a rate.
        box->addItems(index.column() == 1 ? TFullCommForm::TypeItems() : TFullCommForm::BaudItems());
        return box;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        // The cell's value is the item's index. A stored type beyond the end of the list selects
        // nothing, and setModelData then leaves the cell alone unless an item is picked.
        static_cast<QComboBox*>(editor)->setCurrentIndex(index.data(Qt::EditRole).toInt());
    }
    // The editor closes whenever the cell is left; only a choice that
    // differs from the cell's value is a change (a new type resets the
    // row's rates).
    void setModelData(QWidget* editor, QAbstractItemModel* m, const QModelIndex& index) const override
    {
        const int chosen = static_cast<QComboBox*>(editor)->currentIndex();
        if (chosen >= 0 && chosen != index.data(Qt::EditRole).toInt())
            m->setData(index, chosen, Qt::EditRole);
    }
};

}  // namespace

// ---------------------------------------------------------------- model

FullCommModel::FullCommModel(TFullCommForm* f) : QAbstractTableModel(f), form(f) {}

int FullCommModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat, so a valid parent has no rows. With a maximum of 40 ports RowLimit is 41
    // and 40 rows are shown; the lower bound keeps an unset limit from giving a negative count.
    return parent.isValid() ? 0 : std::max(0, form->RowLimit - 1);
}

int FullCommModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 8; }

QVariant FullCommModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    // Rows past the last record give an invalid value and stay blank.
    const QVariant v = form->CellData(index.row() + 1, index.column());
    if (!v.isValid())
        return {};
    const int col = index.column();
    // Check box columns answer the check state alone; otherwise the cell would also show the text
    // "true" or "false".
    if (col == 2 || col == 5 || col == 6) {
        if (role == Qt::CheckStateRole)
            return v.toBool() ? Qt::Checked : Qt::Unchecked;
        return {};
    }
    if (role == Qt::DisplayRole) {
        if (col == 0 || col == 7)
            return v;
        const QStringList& items = col == 1 ? TFullCommForm::TypeItems() : TFullCommForm::BaudItems();
        int i = v.toInt();
        // A port of no type of its own shows the type the status bar
        // shows for it (what the gauge's answer on it told).
        if (col == 1 && i == vktUNKNOWN && VKTModule && VKTModule->VKTComPort1) {
            // The port number is cut out of the cell's own text: "COM12" without its first three
            // characters gives 12.
            const int port = form->CellData(index.row() + 1, 0).toString().mid(3).toInt();
            // Only the text shown changes. The edit role still hands out the stored type, so
            // opening the editor does not turn the shown type into a setting.
            i = VKTModule->VKTComPort1->ShownCOMType(port);
        }
        // An index without an item is shown as its number, so a rate index of 12 appears as "12"
        // and does not read past the list.
        return i >= 0 && i < items.size() ? items[i] : QString::number(i);
    }
    if (role == Qt::EditRole)
        return v;
    return {};
}

bool FullCommModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const int row = index.row() + 1;
    const int col = index.column();
    if (row > form->Working.size())
        return false;
    if (role == Qt::CheckStateRole && (col == 2 || col == 5 || col == 6)) {
        // The new state in value is not used: the form flips the bit itself, and for columns 5 and
        // 6 it also clears the other rows. The form sends the change signal too, through Refresh.
        form->CheckBoxClick(row, col);
        return true;
    }
    if (role == Qt::EditRole && (col == 1 || col == 3 || col == 4)) {
        form->ComboChange(row, col, value.toInt());
        return true;
    }
    return false;
}

QVariant FullCommModel::headerData(int section, Qt::Orientation o, int role) const
{
    static const char* const heads[] = {"COM Number", "COM Type", "Allow", "Default Baud",
                                        "Download Baud", "Selected", "Default", "Device"};
    if (role == Qt::DisplayRole && o == Qt::Horizontal && section >= 0 && section < 8)
        return QString(heads[section]);
    return {};
}

Qt::ItemFlags FullCommModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // A row without a record can be selected but not changed, which matches the refusal in
    // setData.
    if (index.row() + 1 > form->Working.size())
        return f;
    const int col = index.column();
    if (col == 2 || col == 5 || col == 6)
        f |= Qt::ItemIsUserCheckable;
    else if (col != 0 && col != 7)
        f |= Qt::ItemIsEditable;
    return f;
}

void FullCommModel::Reset()
{
    // Nothing happens between the two calls because the data lives in the form. Working and
    // RowLimit must have their new values before this is called, since the view asks for the row
    // count again afterwards.
    beginResetModel();
    endResetModel();
}

void FullCommModel::Refresh()
{
    // The whole table is reported, since one click on Selected or Default can change a second row.
    // The row count does not change, so a full reset is not needed. An empty table has no valid
    // corner cells to report.
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

// ---------------------------------------------------------------- form

const QStringList& TFullCommForm::TypeItems()
{
    // The position in this list is the number stored in the record, so the order must stay and new
    // types belong at the end.
    static const QStringList items{"unknown", "RS-232", "QUELD - COM", "USB->RS232", "SCADA", "Lantronix",
                                   "Radio - Base", "Radio - Remote 1", "Radio - Remote 2", "Radio - unknown"};
    return items;
}

const QStringList& TFullCommForm::BaudItems()
{
    // Records store the position here, not the rate: 4 means 9600, 7 means 38400 and 9 means
    // 115200. The field has four bits, so an index above 15 would not fit.
    static const QStringList items{"300", "1200", "2400", "4800", "9600", "19200", "28800", "38400", "57600", "115200"};
    return items;
}

// Writes the bytes from high to low as two hex digits each: 0x0A1B2C with 3 bytes gives "0A 1B
// 2C". Bits above the requested bytes are left out.
QString TFullCommForm::MacText(int value, int bytes)
{
    QStringList parts;
    for (int i = bytes - 1; i >= 0; --i)
        parts << QString("%1").arg((value >> (8 * i)) & 0xFF, 2, 16, QChar('0')).toUpper();
    return parts.join(' ');
}

// Drops the spaces and reads the rest as one hex number, so "0A 1B 2C" gives 0x0A1B2C. Empty text,
// or text that is not hex, gives 0.
int TFullCommForm::MacValue(const QString& text)
{
    QString digits = text;
    digits.remove(' ');
    bool ok = false;
    const int v = digits.toInt(&ok, 16);
    return ok ? v : 0;
}

TFullCommForm::TFullCommForm(QWidget* owner) : QDialog(owner)
{
    setWindowTitle("Advanced COM Port Selection");
    // Accept and reject delete the dialog as well, so it must be created with new and not be used
    // after either.
    setAttribute(Qt::WA_DeleteOnClose);
    // The table and the options scroll together when the screen is too
    // small for them (large fonts); OK, Cancel and the hints stay in sight.
    auto* body = new QWidget;
    auto* top = new QHBoxLayout(body);

    // The table of port records.
    auto* left = new QVBoxLayout;
    OvcTableFullCOM = new QTableView(this);
    model = new FullCommModel(this);
    OvcTableFullCOM->setModel(model);
    OvcTableFullCOM->setItemDelegate(new ComboDelegate(this));
    OvcTableFullCOM->verticalHeader()->hide();
    // The given widths, widened where a header's text needs more (large
    // fonts, other styles).
    // The device behind each number (the port map's) comes last.
    const int widths[] = {100, 100, 35, 75, 75, 50, 50, 180};
    QHeaderView* heads = OvcTableFullCOM->horizontalHeader();
    // The frame and a vertical scroll bar are counted in, so that all eight columns fit without
    // scrolling sideways.
    int tableWidth = 2 * OvcTableFullCOM->frameWidth() +
                     OvcTableFullCOM->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, OvcTableFullCOM);
    for (int c = 0; c < 8; ++c) {
        const int w = std::max(widths[c], heads->sectionSizeHint(c));
        OvcTableFullCOM->setColumnWidth(c, w);
        tableWidth += w;
    }
    OvcTableFullCOM->setMinimumWidth(tableWidth);
    OvcTableFullCOM->setEditTriggers(QAbstractItemView::AllEditTriggers);
    left->addWidget(OvcTableFullCOM);
    auto* maxRow = new QHBoxLayout;
    maxRow->addWidget(new QLabel("Max COM Port Number", this));
    MaskEditMax = new QLineEdit(this);
    MaskEditMax->setMaxLength(2);
    MaskEditMax->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,2}"), MaskEditMax));
    MaskEditMax->setFixedWidth(40);
    maxRow->addWidget(MaskEditMax);
    maxRow->addStretch();
    left->addLayout(maxRow);
    top->addLayout(left, 3);

    // The options, in two columns so that the window fits a small screen.
    auto* right = new QVBoxLayout;
    auto* right2 = new QVBoxLayout;
    auto* form = new QFormLayout;
    UpDownTimeout = new QSpinBox(this);
    // A stored value outside this range is pulled to the nearer end when it is loaded below, and
    // OK then stores the pulled value.
    UpDownTimeout->setRange(9, 720);
    SetHint(UpDownTimeout, "Set Command Timeout|Set QUELD Command Timeout value");
    form->addRow("Timeout Value", UpDownTimeout);
    right->addLayout(form);
    CheckBoxAutoSelect = new QCheckBox("Allow USB auto-select", this);
    SetHint(CheckBoxAutoSelect, "Allow auto-select for USB QUELD|Allow connection of a USB QUELD to automatically select that COM port");
    CheckBoxAutoStatus = new QCheckBox("Enable Auto Status", this);
    CheckBoxSCADA = new QCheckBox("Allow Remote use", this);
    SetHint(CheckBoxSCADA, "Allow Remote use|Allow specialized handling of Remote-attached QUELDs");
    CheckBoxUseAsFallback = new QCheckBox("Use 'Default' as Fallback", this);
    SetHint(CheckBoxUseAsFallback, "Use Default as Fallback|Use the Default Port as the fallback if the selected port is removed while in use");
    for (QCheckBox* b : {CheckBoxAutoSelect, CheckBoxAutoStatus, CheckBoxSCADA, CheckBoxUseAsFallback})
        right->addWidget(b);
    auto* defaults = new QPushButton("Set &Defaults", this);
    SetHint(defaults, "Reset all lists|Pressing 'Set Defaults' will set all of the COM port lists to their default values");
    connect(defaults, &QPushButton::clicked, this, &TFullCommForm::ButtonDefaultClick);
    right->addWidget(defaults);

    auto* volt = new QGroupBox(" Voltage Warning Levels ", this);
    auto* voltForm = new QFormLayout(volt);
    UpDownQL3Nominal = new QSpinBox(volt);
    UpDownQL3Low = new QSpinBox(volt);
    for (QSpinBox* s : {UpDownQL3Nominal, UpDownQL3Low}) {
        s->setRange(0, 4500);
        s->setSingleStep(10);
    }
    SetHint(UpDownQL3Nominal, "Set QUELDIII Nominal|Set QUELD III Nominal Voltage in millivolts");
    SetHint(UpDownQL3Low, "Set QUELDIII Low|Set QUELD III Low Voltage in millivolts");
    voltForm->addRow("QUELD Nominal", UpDownQL3Nominal);
    voltForm->addRow("QUELD Low", UpDownQL3Low);
    right->addWidget(volt);

    auto* files = new QGroupBox(" Kestrom File Associations ", this);
    auto* filesLayout = new QVBoxLayout(files);
    CheckBoxVN2 = new QCheckBox("Associate .VN2 files", files);
    CheckBoxUD = new QCheckBox("Associate .UD files", files);
    CheckBoxDLD = new QCheckBox("Associate .DLD files", files);
    CheckBoxOSX = new QCheckBox("Associate .OSx files", files);
    for (QCheckBox* b : {CheckBoxVN2, CheckBoxUD, CheckBoxDLD, CheckBoxOSX})
        filesLayout->addWidget(b);
    right->addWidget(files);

    // Builds a captioned group and writes its buttons to out, which must have room for as many
    // entries as there are items. The buttons share the group as parent, and Qt lets only one of
    // them be checked at a time.
    auto radioGroup = [this](const char* caption, std::initializer_list<const char*> items, QRadioButton** out) {
        auto* g = new QGroupBox(caption, this);
        auto* l = new QVBoxLayout(g);
        int i = 0;
        for (const char* it : items) {
            out[i] = new QRadioButton(it, g);
            l->addWidget(out[i]);
            ++i;
        }
        return g;
    };
    // This group has to exist before a destination is checked, because the handler connected below
    // enables or disables it.
    RadioGroupSource = radioGroup("VN2 Source", {"XModem-CRC", "XModem", "Intel Hex"}, Source);
    auto* dest = radioGroup("Destination", {"V&N2 File", "U&A File", "U&D File"}, Destination);
    for (QRadioButton* b : Destination)
        connect(b, &QRadioButton::toggled, this, [this] { RadioGroupDestinationClick(); });
    auto* press = radioGroup("Pressure Units", {"&PSIA", "&Bara"}, Pressure);
    SetHint(press, "Set Pressure Units|Set display of Pressure readings as PSIA or Bar");
    // The buttons are kept only in this local array: the group is fixed on Fahrenheit, and OK does
    // not read it.
    QRadioButton* temp[2];
    auto* tempGroup = radioGroup("Temperature Units", {"Degrees &F", "Degrees &C"}, temp);
    tempGroup->setEnabled(false);
    temp[0]->setChecked(true);
    right->addStretch();
    auto* radios = new QHBoxLayout;
    radios->addWidget(RadioGroupSource);
    radios->addWidget(dest);
    right2->addLayout(radios);
    auto* units = new QHBoxLayout;
    units->addWidget(press);
    units->addWidget(tempGroup);
    right2->addLayout(units);

    auto* radio = new QGroupBox(" Radio ", this);
    auto* radioForm = new QFormLayout(radio);
    auto macField = [radio](int bytes) {
        auto* e = new QLineEdit(radio);
        e->setInputMask(bytes == 3 ? ">HH HH HH;0" : ">HH;0");
        return e;
    };
    OvcPFServerMAC = macField(3);
    OvcPFClient1MAC = macField(3);
    OvcPFClient2MAC = macField(3);
    OvcPFLairdChannel = macField(1);
    OvcPFLairdID = macField(1);
    radioForm->addRow("Server MAC Address", OvcPFServerMAC);
    radioForm->addRow("Client1 MAC Address", OvcPFClient1MAC);
    radioForm->addRow("Client2 MAC Address", OvcPFClient2MAC);
    radioForm->addRow("System Channel", OvcPFLairdChannel);
    radioForm->addRow("System ID", OvcPFLairdID);
    right2->addWidget(radio);
    right2->addStretch();

    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton("&OK", this);
    auto* cancel = new QPushButton("&Cancel", this);
    SetHint(ok, "Accept Changes|Pressing 'OK' will accept the changes made to the COM port lists");
    SetHint(cancel, "Cancel Changes|Pressing 'Cancel' will abort the changes made to the COM port lists");
    connect(ok, &QPushButton::clicked, this, [this] {
        // The values are taken over first, because accept closes the dialog.
        ButtonOKClick();
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    top->addLayout(right, 1);
    top->addLayout(right2, 1);
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(new windowfit::FitScrollArea(body, this), 1);
    outer->addLayout(buttons);
    StatusBar = new QStatusBar(this);
    outer->addWidget(StatusBar);

    // Values from the settings.
    Destination[std::clamp(settings::Current().DownloadMode, 0, 2)]->setChecked(true);
    // A source type that matches neither name falls back to the first button, XModem-CRC.
    const int src = settings::Current().SourceType == "XMODEM" ? 1 : settings::Current().SourceType == "INTEL HEX" ? 2 : 0;
    Source[src]->setChecked(true);
    RadioGroupDestinationClick();
    Pressure[settings::Current().PressureUnits == 1 ? 1 : 0]->setChecked(true);
    UpDownQL3Nominal->setValue(settings::Current().NormalBatteryCutoff3V);
    UpDownQL3Low->setValue(settings::Current().LowBatteryCutoff3V);
    OvcPFServerMAC->setText(MacText(settings::Current().ServerRadioMAC, 3));
    OvcPFClient1MAC->setText(MacText(settings::Current().Client1RadioMAC, 3));
    OvcPFClient2MAC->setText(MacText(settings::Current().Client2RadioMAC, 3));
    OvcPFLairdChannel->setText(MacText(settings::Current().RadioChannel, 1));
    OvcPFLairdID->setText(MacText(settings::Current().RadioSystemID, 1));
    CheckBoxUD->setChecked(settings::Current().UDFileAssociation);
    CheckBoxDLD->setChecked(settings::Current().DLDFileAssociation);
    CheckBoxVN2->setChecked(settings::Current().VN2FileAssociation);
    CheckBoxOSX->setChecked(settings::Current().OSXFileAssociation);
    // The two boxes are hidden after they were loaded, so OK writes their stored values back
    // unchanged.
    if (!settings::Current().AdvancedMode) {
        CheckBoxUD->setEnabled(false);
        CheckBoxUD->hide();
        CheckBoxOSX->setEnabled(false);
        CheckBoxOSX->hide();
    }
    CheckBoxSCADA->setChecked(settings::Current().AllowSCADA);
    UpDownTimeout->setValue(settings::Current().CommandSpeedTicks);
    if (VKTModule && VKTModule->VKTComPort1) {
        VKTPortList& list = VKTModule->VKTComPort1->GetPortList();
        // Sorting has to come before packing: Working is matched to the list by position alone,
        // here and again when OK writes it back.
        list.SortByPortNumber();
        RowLimit = VKTModule->VKTComPort1->GetVKTmaxCOMport() + 1;
        for (int i = 0; i < list.Count(); ++i)
            Working.append(list.Objects(i) ? list.Objects(i)->Pack() : quint32(i + 1) | kAllowBit);
    }
    MaskEditMax->setText(QString::number(RowLimit - 1));
    // textEdited comes only from typing, not from setText, so code that sets the field has to call
    // the handler itself.
    connect(MaskEditMax, &QLineEdit::textEdited, this, &TFullCommForm::MaskEditMaxChange);
    // The view was attached while Working was still empty, so it must be told of the rows now.
    model->Reset();
    windowfit::FitOnScreen(this);
}

TFullCommForm::~TFullCommForm()
{
    // The table goes first, while the window is whole: an editor still
    // open in it hands its choice to the window as it closes.
    delete OvcTableFullCOM;
    OvcTableFullCOM = nullptr;
    if (FullCommForm == this)
        FullCommForm = nullptr;
}

bool TFullCommForm::event(QEvent* ev)
{
    // A status tip that was forwarded to the dialog's own status bar counts as handled and does
    // not reach QDialog.
    return widgets::ForwardStatusTip(ev, StatusBar) || QDialog::event(ev);
}

void TFullCommForm::showEvent(QShowEvent* ev)
{
    // The boxes are loaded at the first show only, so hiding and showing the window again keeps
    // choices that are not yet accepted.
    if (!shownOnce) {
        shownOnce = true;
        CheckBoxSCADA->setChecked(settings::Current().AllowSCADA);
        CheckBoxAutoSelect->setChecked(settings::Current().AllowUSBAutoSelect);
        CheckBoxAutoStatus->setChecked(settings::Current().AllowAutoStatus);
        // This option is held by the data module and not in the settings, so it reads as off when
        // there is no module.
        CheckBoxUseAsFallback->setChecked(VKTModule && VKTModule->UseAsFallback);
        if (VKTModule && VKTModule->VKTComPort1)
            MaskEditMax->setText(QString::number(VKTModule->VKTComPort1->GetVKTmaxCOMport()));
    }
    QDialog::showEvent(ev);
}

int TFullCommForm::SourceIndex() const
{
    for (int i = 0; i < 3; ++i)
        if (Source[i]->isChecked())
            return i;
    // With no button checked the first one counts, so callers get an index from 0 to 2 in every
    // case.
    return 0;
}

int TFullCommForm::DestinationIndex() const
{
    for (int i = 0; i < 3; ++i)
        if (Destination[i]->isChecked())
            return i;
    return 0;
}

QVariant TFullCommForm::CellData(int row, int column) const
{
    // Both limits are needed: Working can be shorter than the table when the maximum was raised,
    // and longer when it was lowered.
    if (row < 1 || row > Working.size() || row > RowLimit - 1)
        return {};
    const quint32 v = Working[row - 1];
    switch (column) {
    case 0: return QString("COM%1").arg(v & 0xFF);
    case 1: return int((v >> 8) & 0xFF);
    case 2: return bool(v & kAllowBit);
    case 3: return int((v >> 16) & 0xF);
    case 4: return int((v >> 20) & 0xF);
    case 5: return bool(v & kSelectedBit);
    case 6: return bool(v & kDefaultBit);
    case 7: return VKTModule && VKTModule->VKTComPort1 ? VKTModule->VKTComPort1->PortPath(int(v & 0xFF)) : QString();
    default: return {};
    }
}

void TFullCommForm::CheckBoxClick(int row, int column)
{
    if (row < 1 || row > Working.size())
        return;
    quint32& v = Working[row - 1];
    if (column == 2) {
        v ^= kAllowBit;
    } else if (column == 5 || column == 6) {
        const quint32 bit = column == 5 ? kSelectedBit : kDefaultBit;
        // The old state must be read before the loop below clears the bit in every row, this one
        // included.
        const bool wasSet = v & bit;
        for (quint32& w : Working)
            w &= ~bit;
        // At most one port is selected, and at most one is the default. With COM3 selected, a
        // click on COM5 moves the mark there, and a second click on COM5 leaves no port selected.
        // The two marks are separate bits, so changing one leaves the other as it was.
        if (!wasSet)
            v |= bit;
    }
    model->Refresh();
}

void TFullCommForm::ComboChange(int row, int column, int itemIndex)
{
    if (row < 1 || row > Working.size() || itemIndex < 0)
        return;
    quint32& v = Working[row - 1];
    if (column == 1) {
        const int type = itemIndex & 0xFF;
        // A new type replaces both rates of the row. Types 0, 1 and 3 get 9600 as default and
        // 115200 for downloads, types 6 to 9 get 38400 for both, and types without a case of their
        // own keep 9600 for both.
        int defaultBaud = 4, baud = 4;
        if (type == 0 || type == 1 || type == 3) {
            defaultBaud = 4;
            baud = 9;
        } else if ((type >= 6 && type <= 9) || (type >= 11 && type <= 13)) {
            defaultBaud = 7;
            baud = 7;
        }
        // The mask clears bits 8 to 23 and keeps the port number and the flags. Choosing type 1
        // for 0x01000003 (COM3, allowed) gives 0x01940103: type 1, default rate 4, download rate
        // 9.
        v = (v & ~0x00FFFF00u) | (quint32(type) << 8) | (quint32(defaultBaud) << 16) | (quint32(baud) << 20);
    } else if (column == 3) {
        // The old index must be cleared before the new one is put in, or the bits of both would
        // mix.
        v = (v & ~0x000F0000u) | (quint32(itemIndex & 0xF) << 16);
    } else if (column == 4) {
        v = (v & ~0x00F00000u) | (quint32(itemIndex & 0xF) << 20);
    }
    model->Refresh();
}

void TFullCommForm::MaskEditMaxChange(const QString& text)
{
    bool ok = false;
    int n = text.trimmed().toInt(&ok);
    // An emptied field arrives here as well: the last valid maximum is put back at once, so the
    // field is not left blank.
    if (!ok) {
        const QSignalBlocker block(MaskEditMax);
        MaskEditMax->setText(QString::number(RowLimit - 1));
        return;
    }
    // The field takes two digits at most, so it is the lower end that acts: typing 0 becomes 1 and
    // leaves one row.
    const int clamped = std::clamp(n, 1, 99);
    if (clamped != n) {
        const QSignalBlocker block(MaskEditMax);
        MaskEditMax->setText(QString::number(clamped));
    }
    OvcTableFullCOM->setUpdatesEnabled(false);
    // The limit must be set before the reset, because rowCount is computed from it. Working keeps
    // its size: a lower maximum only hides records, and rows beyond the last record stay blank.
    // Painting is off meanwhile, so the table is drawn once.
    RowLimit = clamped + 1;
    model->Reset();
    OvcTableFullCOM->setUpdatesEnabled(true);
}

void TFullCommForm::ButtonDefaultClick()
{
    // All records are reset, also those in rows that are not shown. Building each word through
    // VKTCOMPortData leaves the layout to Pack. Only the copies change, so Cancel still undoes
    // this.
    for (int i = 0; i < Working.size(); ++i) {
        VKTCOMPortData d(i + 1);
        d.SetEnabled(true);
        d.SetBaudIndex(9);
        d.SetDefaultBaudIndex(4);
        d.SetCOMType(vktUNKNOWN);
        d.SetSelected(false);
        d.SetFallback(false);
        Working[i] = d.Pack();
    }
    // The other options, such as remote use, the fallback and the timeout, keep their values.
    CheckBoxAutoSelect->setChecked(true);
    CheckBoxAutoStatus->setChecked(true);
    MaskEditMax->setText("40");
    // setText does not run the handler, so it is called here to resize the table to 40 rows.
    MaskEditMaxChange("40");
}

void TFullCommForm::RadioGroupDestinationClick()
{
    // The source can be chosen only for the VN2 destination. Disabling the group keeps its checked
    // button, and OK stores that choice in either case.
    RadioGroupSource->setEnabled(DestinationIndex() == 0);
}

void TFullCommForm::ButtonOKClick()
{
    if (VKTModule && VKTModule->VKTComPort1) {
        VKTPortList& list = VKTModule->VKTComPort1->GetPortList();
        // Taken before the records are overwritten, so that a changed selection can be told from
        // one that was there already.
        const int shown = VKTModule->VKTComPort1->Records().FirstSelected();
        // Both sizes are checked, since the list is fetched anew and need not have as many entries
        // as when the window opened.
        for (int i = 0; i < Working.size() && i < list.Count(); ++i) {
            // An empty slot gets a record first, so that Unpack has an object to fill.
            if (!list.Objects(i))
                list.SetObject(i, new VKTCOMPortData);
            list.Objects(i)->Unpack(Working[i]);
        }
        // A port checked as selected here becomes the selected port.
        if (const int chosen = VKTModule->VKTComPort1->Records().FirstSelected(); chosen != shown)
            VKTModule->SetSelectedPort(chosen);
    }
    settings::Current().AllowSCADA = CheckBoxSCADA->isChecked();
    settings::Current().AllowUSBAutoSelect = CheckBoxAutoSelect->isChecked();
    settings::Current().AllowAutoStatus = CheckBoxAutoStatus->isChecked();
    if (VKTModule)
        VKTModule->UseAsFallback = CheckBoxUseAsFallback->isChecked();
    settings::Current().DownloadMode = DestinationIndex();
    // The mode's number and its name are stored side by side and must agree: 1 goes with "UA", 2
    // with "UD", and 0 with "VN2".
    settings::Current().DestinationType = settings::Current().DownloadMode == 1 ? "UA" : settings::Current().DownloadMode == 2 ? "UD" : "VN2";
    // The transfer option is not the button's index: XModem-CRC is button 0 but option 3, XModem
    // is button 1 but option 0, and Intel Hex is button 2 but option 1. The name set beside it is
    // what the constructor reads to check the button again.
    switch (SourceIndex()) {
    case 1: settings::Current().TransferOption = 0; settings::Current().SourceType = "XMODEM"; break;
    case 2: settings::Current().TransferOption = 1; settings::Current().SourceType = "INTEL HEX"; break;
    default: settings::Current().TransferOption = 3; settings::Current().SourceType = "XMODEMCRC"; break;
    }
    settings::Current().PressureUnits = Pressure[1]->isChecked() ? 1 : 0;
    settings::Current().CommandSpeedTicks = UpDownTimeout->value();
    if (VKTModule && VKTModule->VKTComPort1) {
        bool ok = false;
        const int n = MaskEditMax->text().toInt(&ok);
        // Text that is not a number leaves the maximum as it was; the handler keeps typed values
        // between 1 and 99.
        if (ok)
            VKTModule->VKTComPort1->SetVKTmaxCOMport(n);
    }
    settings::Current().NormalBatteryCutoff3V = UpDownQL3Nominal->value();
    settings::Current().LowBatteryCutoff3V = UpDownQL3Low->value();
    settings::Current().ServerRadioMAC = MacValue(OvcPFServerMAC->text());
    settings::Current().Client1RadioMAC = MacValue(OvcPFClient1MAC->text());
    settings::Current().Client2RadioMAC = MacValue(OvcPFClient2MAC->text());
    settings::Current().RadioChannel = MacValue(OvcPFLairdChannel->text());
    settings::Current().RadioSystemID = MacValue(OvcPFLairdID->text());
    settings::Current().UDFileAssociation = CheckBoxUD->isChecked();
    settings::Current().DLDFileAssociation = CheckBoxDLD->isChecked();
    settings::Current().VN2FileAssociation = CheckBoxVN2->isChecked();
    settings::Current().OSXFileAssociation = CheckBoxOSX->isChecked();
    // This comes last, because the settings have to hold the new values, the four association
    // flags among them, before they are applied and written. Without a data module the options
    // stay changed in memory only.
    if (VKTModule) {
        VKTModule->CheckFileAssociations();
        VKTModule->SaveSettings(settings::GroupPortWindow);
        VKTModule->SaveSettings(settings::GroupOptions);
    }
}
