/*
 * Shows the program's prompts and small data dialogs as Qt windows. Each prompt method hands the
 * call to the base host in batch mode or without an application object, so no window opens then.
 * Message boxes, warnings and the options dialog run through one helper that a hook can replace;
 * the save dialog has a hook of its own. The memory, options and import dialogs each have a global
 * pointer that their destructor clears. The jump dialog has none and keeps its state in its own
 * members.
 */
#include "app/Dialogs.h"
#include "app/ReadingsModel.h"
#include "app/Voltage.h"
#include "platform/SaveFile.h"
#include "platform/ui/FocusKeys.h"
#include "platform/ui/Hints.h"
#include "platform/ui/NumberFields.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTimeEdit>
#include <QUrl>
#include <QVBoxLayout>

#include <climits>

using widgets::ForwardStatusTip;
using widgets::SetHint;

namespace {

// Gives the button that Ask makes the default. The return after the switch covers a value outside
// the four named answers.
QMessageBox::StandardButton ToStd(host::Answer a)
{
    switch (a) {
    case host::Answer::Ok: return QMessageBox::Ok;
    case host::Answer::Cancel: return QMessageBox::Cancel;
    case host::Answer::Yes: return QMessageBox::Yes;
    case host::Answer::No: return QMessageBox::No;
    }
    return QMessageBox::Ok;
}

}  // namespace

// ---------------------------------------------------------------------------

std::function<int(QDialog&)> TWidgetPrompts::DialogHook;
std::function<QString(QFileDialog&)> TWidgetPrompts::FileDialogHook;

namespace {
// The hook's return value stands in for that of exec(), so a hook that answers Ask has to return a
// QMessageBox button value.
int ExecDialog(QDialog& d) { return TWidgetPrompts::DialogHook ? TWidgetPrompts::DialogHook(d) : d.exec(); }
}  // namespace

void TWidgetPrompts::Message(const QString& text, const QString& caption, host::Icon icon)
{
    // Qt cannot create a widget without a QApplication, so this test has to come before the box is
    // built.
    if (host::BatchMode() || !qApp) {
        host::Prompts::Message(text, caption, icon);
        return;
    }
    // With no active window the parent is null and the box becomes a top-level window of its own.
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(caption);
    box.setText(text);
    switch (icon) {
    case host::Icon::Information: box.setIcon(QMessageBox::Information); break;
    case host::Icon::Warning: box.setIcon(QMessageBox::Warning); break;
    case host::Icon::Error: box.setIcon(QMessageBox::Critical); break;
    case host::Icon::Question: box.setIcon(QMessageBox::Question); break;
    case host::Icon::None: break;
    }
    box.setStandardButtons(QMessageBox::Ok);
    ExecDialog(box);
}

host::Answer TWidgetPrompts::Ask(const QString& text, const QString& caption, host::Buttons buttons,
                                 host::Answer defaultAnswer)
{
    if (host::BatchMode() || !qApp)
        return host::Prompts::Ask(text, caption, buttons, defaultAnswer);
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(caption);
    box.setText(text);
    box.setIcon(QMessageBox::Question);
    QMessageBox::StandardButtons set;
    switch (buttons) {
    case host::Buttons::Ok: set = QMessageBox::Ok; break;
    case host::Buttons::OkCancel: set = QMessageBox::Ok | QMessageBox::Cancel; break;
    case host::Buttons::YesNo: set = QMessageBox::Yes | QMessageBox::No; break;
    case host::Buttons::YesNoCancel: set = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel; break;
    }
    box.setStandardButtons(set);
    // Must follow setStandardButtons, because the default is looked up among the buttons already
    // in the box.
    box.setDefaultButton(ToStd(defaultAnswer));
    switch (ExecDialog(box)) {
    case QMessageBox::Ok: return host::Answer::Ok;
    case QMessageBox::Yes: return host::Answer::Yes;
    case QMessageBox::No: return host::Answer::No;
    case QMessageBox::Cancel: return host::Answer::Cancel;
    // Any result that is not one of the four buttons lands here. A hook that returns 0 for a YesNo
    // box yields No; for the other three sets, a lone Ok included, it yields Cancel.
    default:
        // Closed from the title bar: the safe answer.
        return buttons == host::Buttons::YesNo ? host::Answer::No : host::Answer::Cancel;
    }
}


// Accepts a folder or a file path, and the file need not exist: for /data/run1.dat only /data is
// tested, and /data is returned if it is a folder.
QString ExistingDialogFolder(const QString& proposed)
{
    if (!proposed.isEmpty()) {
        QFileInfo info(proposed);
        const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
        // A relative path is turned down even when it resolves, since its meaning depends on the
        // current working directory.
        if (QFileInfo(proposed).isAbsolute() && QFileInfo(folder).isDir())
            return folder;
    }
    return viewsettings::SavePathFolder();
}

QString TWidgetPrompts::SaveFileName(const QString& caption, const QString& folder, const QString& proposedName,
                                     const host::SaveTypes& types)
{
    if (host::BatchMode() || !qApp)
        return host::Prompts::SaveFileName(caption, folder, proposedName, types);
    QString dir = folder;
    // The order matters: an empty name never reaches MakeFolders, and a folder that already exists
    // is not made again.
    if (dir.isEmpty() || !(QFileInfo(dir).isDir() || platform::MakeFolders(dir, platform::FolderAccess::Private)))
        dir = viewsettings::SavePathFolder();
    QFileDialog dlg(QApplication::activeWindow(), caption);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    dlg.setDirectory(dir);
    // The default types replace an empty filter list, because first() below must not be called on
    // an empty list.
    const host::SaveTypes offered = types.Filters.isEmpty() ? host::SaveTypes::DataFile() : types;
    dlg.setNameFilters(offered.Filters);
    // A Selected index outside the list falls back to the first filter: with three filters, index
    // 5 selects filter 0.
    dlg.selectNameFilter(offered.Filters.value(offered.Selected, offered.Filters.first()));
    dlg.setDefaultSuffix(offered.Suffix);
    // Only the file name part of the proposal is kept, so a path in it cannot move the dialog out
    // of dir: /old/run1.dat with dir /data becomes /data/run1.dat.
    dlg.selectFile(QDir(dir).filePath(QFileInfo(proposedName).fileName()));
    if (FileDialogHook)
        return FileDialogHook(dlg);
    // Cancel and an empty selection both give an empty string, which callers have to treat as no
    // file chosen.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return {};
    return dlg.selectedFiles().first();
}

// When a warning is already up this returns at once and *disableAfter keeps the value the caller
// gave it. disableAfter may be null.
void TWidgetPrompts::LowMemoryWarning(double cutoffPercent, bool* disableAfter)
{
    if (host::BatchMode() || !qApp) {
        host::Prompts::LowMemoryWarning(cutoffPercent, disableAfter);
        return;
    }
    // One warning at a time, reached through MemoryForm while it is up.
    if (MemoryForm)
        return;
    TMemoryForm form(QApplication::activeWindow(), cutoffPercent);
    // The form's constructor turns delete-on-close on. This form lives on the stack, so the
    // attribute must be off before the dialog runs, or Qt would delete an object it does not own.
    form.setAttribute(Qt::WA_DeleteOnClose, false);
    MemoryForm = &form;
    ExecDialog(form);
    // The form outlives its closing until this function returns, so the check box can still be
    // read here. The destructor then clears MemoryForm, which lets the next warning through.
    if (disableAfter)
        *disableAfter = form.CheckBoxMemory->isChecked();
}

void TWidgetPrompts::LowBatteryWarning(double limitVolts, bool* disableAfter)
{
    if (host::BatchMode() || !qApp) {
        host::Prompts::LowBatteryWarning(limitVolts, disableAfter);
        return;
    }
    // One warning at a time: a status query that comes round again while
    // one is up does not stack a second.
    if (VoltageForm)
        return;
    TVoltageForm form(QApplication::activeWindow(), float(limitVolts));
    // As in LowMemoryWarning, a form on the stack must not be deleted by closing it.
    form.setAttribute(Qt::WA_DeleteOnClose, false);
    VoltageForm = &form;
    ExecDialog(form);
    if (disableAfter)
        *disableAfter = form.CheckBoxVoltage->isChecked();
}

void ShowOptionForm(QWidget* owner)
{
    if (!OptionForm)
        OptionForm = new TOptionForm(owner);
    // exec() itself deletes a dialog that has delete-on-close set, which turns this pointer null.
    // When a hook runs instead of exec(), the dialog is still there and has to be closed below.
    QPointer<TOptionForm> form = OptionForm;
    ExecDialog(*form);
    if (form)
        form->close();  // freed on close
}

// ---------------------------------------------------------------------------
// Low-memory warning

TMemoryForm* MemoryForm = nullptr;

// Rounds to a whole percent, so a threshold of 9.6 reads as 10%.
QString TMemoryForm::MemoryText(double threshold)
{
    return "The QUELD has less than " + QString::number(threshold, 'f', 0) + "% memory remaining";
}

TMemoryForm::TMemoryForm(QWidget* owner, double threshold) : QDialog(owner)
{
    setObjectName("MemoryForm");
    setWindowTitle("Low Memory Warning!!!");
    // Suits a form made with new; a caller that puts one on the stack has to switch this off
    // again.
    setAttribute(Qt::WA_DeleteOnClose);

    LabelMemory = new QLabel(MemoryText(threshold), this);
    LabelWarning = new QLabel("YOU MUST DOWNLOAD AND REPROGRAM THIS UNIT", this);
    // A widget's font and palette cannot be edited in place, so each is copied, changed and set
    // back.
    QFont f = LabelWarning->font();
    f.setUnderline(true);
    f.setBold(true);
    LabelWarning->setFont(f);
    QPalette pal = LabelWarning->palette();
    pal.setColor(QPalette::WindowText, Qt::red);
    LabelWarning->setPalette(pal);
    LabelNote = new QLabel("For help with downloading and reprogramming, contact QUELD support:", this);
    LabelPhone = new QLabel("Telephone: +1 800 555 0142", this);
    LabelEmail = new QLabel(QStringLiteral("<a href=\"mailto:%1\">%1</a>").arg(QStringLiteral(KESTROM_SUPPORT_EMAIL)),
                            this);
    LabelEmail->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    // The label leaves external links off, as is Qt's default, so a click arrives here as a signal
    // and LabelEmailClick does the opening.
    connect(LabelEmail, &QLabel::linkActivated, this, [this](const QString&) { LabelEmailClick(); });
    CheckBoxMemory = new QCheckBox("Disable This Message", this);
    SetHint(CheckBoxMemory, "Disable Warning|Check this box to disable warning message for this session only");
    // clicked fires on the user's action but not on setChecked, so ticking the box from code
    // leaves the run's setting as it was.
    connect(CheckBoxMemory, &QCheckBox::clicked, this, [this] { CheckBoxMemoryClick(); });
    ButtonClose = new QPushButton("&Close", this);
    SetHint(ButtonClose, "Close Warning|Click here to close the warning window");
    connect(ButtonClose, &QPushButton::clicked, this, [this] { ButtonCloseClick(); });
    StatusBar = new QStatusBar(this);
    StatusBar->setSizeGripEnabled(false);

    auto* lay = new QVBoxLayout(this);
    // The casts give the pointers one common type, without which the element type of the braced
    // list could not be deduced.
    for (QWidget* w : {static_cast<QWidget*>(LabelMemory), static_cast<QWidget*>(LabelWarning),
                       static_cast<QWidget*>(LabelNote), static_cast<QWidget*>(LabelPhone),
                       static_cast<QWidget*>(LabelEmail), static_cast<QWidget*>(CheckBoxMemory)})
        lay->addWidget(w, 0, Qt::AlignHCenter);
    lay->addWidget(ButtonClose, 0, Qt::AlignHCenter);
    lay->addWidget(StatusBar);
}

// A true result from ForwardStatusTip ends the handling here; other events go on to QDialog, which
// needs them to work.
bool TMemoryForm::event(QEvent* ev)
{
    return ForwardStatusTip(ev, StatusBar) || QDialog::event(ev);
}

// The comparison keeps a second instance from clearing the pointer while the first is still up.
TMemoryForm::~TMemoryForm()
{
    if (MemoryForm == this)
        MemoryForm = nullptr;
}

// Takes effect at each click, not on closing, so clearing the box again turns the warning back on.
void TMemoryForm::CheckBoxMemoryClick() { host::Run().LowMemoryWarningOff = CheckBoxMemory->isChecked(); }

void TMemoryForm::ButtonCloseClick() { close(); }

void TMemoryForm::LabelEmailClick()
{
    // The address is joined to the prefix at compile time, so KESTROM_SUPPORT_EMAIL has to stay a
    // string literal macro.
    QDesktopServices::openUrl(QUrl(QStringLiteral("mailto:" KESTROM_SUPPORT_EMAIL)));
}

// ---------------------------------------------------------------------------
// Options dialog

TOptionForm* OptionForm = nullptr;

TOptionForm::TOptionForm(QWidget* owner) : QDialog(owner)
{
    setObjectName("OptionForm");
    setWindowTitle("OptionForm");
    setAttribute(Qt::WA_DeleteOnClose);
    CheckBoxStatusAfterProgram = new QCheckBox("Status after programming", this);
    ButtonOK = new QPushButton("&OK", this);
    ButtonCancel = new QPushButton("&Cancel", this);
    ButtonDefault = new QPushButton("Set &Defaults", this);
    // The handler runs before accept(), while the dialog is still open.
    connect(ButtonOK, &QPushButton::clicked, this, [this] { ButtonOKClick(); accept(); });
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    // There is no accept() or reject() here, so the dialog stays open after this button.
    connect(ButtonDefault, &QPushButton::clicked, this, [this] { ButtonDefaultClick(); });
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(CheckBoxStatusAfterProgram);
    auto* row = new QHBoxLayout;
    row->addWidget(ButtonOK);
    row->addWidget(ButtonCancel);
    row->addWidget(ButtonDefault);
    lay->addLayout(row);
    auto* bar = new QStatusBar(this);
    bar->setSizeGripEnabled(false);
    lay->addWidget(bar);
}

// ShowOptionForm builds a new dialog only when OptionForm is null, so the pointer must not outlive
// the dialog.
TOptionForm::~TOptionForm()
{
    if (OptionForm == this)
        OptionForm = nullptr;
}

// ---------------------------------------------------------------------------
// Jump dialog

long long CheckRecordNumber(long long value, long long limit)
{
    // The upper bound is inclusive. With a limit of 120, an entry of 0 gives 1, 500 gives 120, and
    // 120 is kept without a message.
    if (value <= 0) {
        host::prompts().Message("Record number entered is too low.", "Jump Error", host::Icon::Error);
        return 1;
    }
    if (value > limit) {
        host::prompts().Message("Record number entered is too high.", "Jump Error", host::Icon::Error);
        return limit;
    }
    return value;
}

// CustomizeWindowHint drops the default title bar controls, so the hints after it list all that is
// wanted: title, system menu and close button.
TPictureMessage::TPictureMessage(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint)
{
    setObjectName("PictureMessage");
    setWindowTitle("Jump to record number");
    PictureLabel = new QLabel("Enter record number to jump to:", this);
    PictureField = new QLineEdit(this);
    PictureField->setObjectName("PictureField");
    PictureField->setValidator(widgets::WholeNumberValidator(PictureField));
    widgets::CaretToEndOnEntry(PictureField);
    SetHint(PictureField, "Target record number");
    // Routes the field's events through eventFilter below, which is how leaving the field starts
    // the range check.
    PictureField->installEventFilter(this);
    PictureButtonOK = new QPushButton("&OK", this);
    PictureButtonCancel = new QPushButton("&Cancel", this);
    // With auto-default off, the dialog does not make either button its target for Enter, and the
    // key is left to keyPressEvent.
    PictureButtonOK->setAutoDefault(false);
    PictureButtonCancel->setAutoDefault(false);
    // On some platforms a click does not move the focus, so the check is run here as well. If
    // leaving the field has already checked the same text, the call returns at once. A corrected
    // number is accepted without another click.
    connect(PictureButtonOK, &QPushButton::clicked, this, [this] {
        PictureFieldExit();
        accept();
    });
    connect(PictureButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(PictureLabel);
    lay->addWidget(PictureField);
    auto* row = new QHBoxLayout;
    row->addWidget(PictureButtonOK);
    row->addWidget(PictureButtonCancel);
    lay->addLayout(row);
}

long long TPictureMessage::Value() const
{
    return widgets::WholeNumber(PictureField);
}

void TPictureMessage::SetValue(long long v) { PictureField->setText(QString::number(v)); }

// Reached from the OK button, from Enter and from loss of focus. Tag must be set before the first
// check: changing Tag alone does not cause a text that was already checked to be checked again.
void TPictureMessage::PictureFieldExit()
{
    if (checking_ || (checked_ && PictureField->text() == checkedText_))
        return;
    checking_ = true;
    const long long v = Value();
    const long long kept = CheckRecordNumber(v, Tag);
    // An entry within range stays as typed; only a changed number or an empty field is written
    // back.
    if (kept != v || PictureField->text().isEmpty())
        SetValue(kept);
    // Remembered after the correction, so the new text counts as checked. With Tag 120, an entry
    // of 500 becomes 120, and leaving the field again with 120 shows no message.
    checkedText_ = PictureField->text();
    checked_ = true;
    checking_ = false;
}

// The event is passed on after the check, because the field still has to handle its own loss of
// focus.
bool TPictureMessage::eventFilter(QObject* o, QEvent* ev)
{
    if (o == PictureField && ev->type() == QEvent::FocusOut)
        PictureFieldExit();
    return QDialog::eventFilter(o, ev);
}

void TPictureMessage::keyPressEvent(QKeyEvent* ev)
{
    if (ev->key() == Qt::Key_Return || ev->key() == Qt::Key_Enter) {
        // Enter checks the number (as leaving the field does) and closes
        // with OK.
        ev->accept();
        // Has to come before accept(), so that the caller reads the corrected number from Value().
        PictureFieldExit();
        accept();
        return;
    }
    // Other keys keep their usual meaning, such as Escape, which rejects the dialog.
    QDialog::keyPressEvent(ev);
}

// ---------------------------------------------------------------------------
// ASCII import header

TASCIIForm* ASCIIForm = nullptr;

TASCIIForm::TASCIIForm(QWidget* owner) : QDialog(owner)
{
    setObjectName("ASCIIForm");
    setWindowTitle("ASCII Import");
    // Not freed on close: the import reads the answers after exec() and
    // frees the dialog itself.
    ASCIIValueCompany = new QLineEdit(this);
    ASCIIValueCompany->setMaxLength(39);
    ASCIIValueLocation = new QLineEdit(this);
    ASCIIValueLocation->setMaxLength(39);
    ASCIIValueWellname = new QLineEdit(this);
    ASCIIValueWellname->setMaxLength(24);
    ASCIIValueStartDate = new QDateEdit(QDate::currentDate(), this);
    ASCIIValueStartDate->setDisplayFormat("MM/dd/yyyy");
    ASCIIValueStartDate->setCalendarPopup(true);
    ASCIIValueStartTime = new QTimeEdit(QTime(0, 0), this);
    // A 24-hour clock with no leading zero on the hour, so the initial midnight shows as 0:00:00.
    ASCIIValueStartTime->setDisplayFormat("H:mm:ss");
    SetHint(ASCIIValueCompany, "Company Name|Enter the Company Name for the file");
    SetHint(ASCIIValueLocation, "Location|Enter the Location for the file");
    SetHint(ASCIIValueWellname, "Wellname|Enter the Wellname for the file");
    SetHint(ASCIIValueStartDate, "Start Date|Enter the Start Date for the file");
    SetHint(ASCIIValueStartTime, "Start Time|Enter the Start Time for the file");
    ASCIIButtonOK = new QPushButton("&OK", this);
    ASCIIButtonCancel = new QPushButton("&Cancel", this);
    // Auto-default is off so that Enter is free to move between the fields; see keyPressEvent.
    ASCIIButtonOK->setAutoDefault(false);
    ASCIIButtonCancel->setAutoDefault(false);
    connect(ASCIIButtonOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(ASCIIButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    StatusBar = new QStatusBar(this);
    StatusBar->setSizeGripEnabled(false);

    auto* form = new QFormLayout;
    // The letter after & becomes an Alt shortcut to the field, because QFormLayout makes each
    // field the buddy of its label. The letters have to differ within the form.
    form->addRow("Company &Name", ASCIIValueCompany);
    form->addRow("&Location", ASCIIValueLocation);
    form->addRow("&Wellname", ASCIIValueWellname);
    form->addRow("Start &Date", ASCIIValueStartDate);
    form->addRow("Start &Time", ASCIIValueStartTime);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(form);
    auto* row = new QHBoxLayout;
    row->addWidget(ASCIIButtonOK);
    row->addWidget(ASCIIButtonCancel);
    lay->addLayout(row);
    lay->addWidget(StatusBar);
}

TASCIIForm::~TASCIIForm()
{
    if (ASCIIForm == this)
        ASCIIForm = nullptr;
}

// Drops any fraction of a second: 1:02:03 gives 3723.
int TASCIIForm::StartSeconds() const { return ASCIIValueStartTime->time().msecsSinceStartOfDay() / 1000; }

void TASCIIForm::SetStartSeconds(int seconds)
{
    // Wraps any number into 0 to 86399. The remainder of a negative number is negative in C++,
    // hence the added day and the second modulo: -1 gives 86399, shown as 23:59:59, and 90000
    // gives 3600, shown as 1:00:00.
    seconds = ((seconds % 86400) + 86400) % 86400;
    ASCIIValueStartTime->setTime(QTime(0, 0).addSecs(seconds));
}

void TASCIIForm::keyPressEvent(QKeyEvent* ev)
{
    // A key used to move the focus must stop here, or QDialog would handle it a second time.
    if (widgets::EnterMovesFocus(this, ev))
        return;
    QDialog::keyPressEvent(ev);
}

bool TASCIIForm::event(QEvent* ev)
{
    return ForwardStatusTip(ev, StatusBar) || QDialog::event(ev);
}
