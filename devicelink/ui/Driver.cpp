/*
 * Shows the result of a driver check in a dialog and lets the user run it again. The constructor
 * builds the widgets and runs the first check; each check stores a report and its text, and fills
 * the text box and the result label from them. The stored text is also what the Print Screen key
 * writes to a file. The option to check at program start changes in memory at once, but is saved
 * only when the window closes.
 */
#include "devicelink/ui/Driver.h"

#include "devicelink/Datamod.h"
#include "devicelink/Settings.h"
#include "platform/SaveFile.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>
#include <QVBoxLayout>

TDriverForm* DriverForm = nullptr;

// A null probe is replaced by a default one, so CheckDrivers can dereference it without a test.
TDriverForm::TDriverForm(QWidget* owner, std::unique_ptr<driver::Probe> p)
    : QDialog(owner), probe(p ? std::move(p) : std::make_unique<driver::Probe>())
{
    setWindowTitle("USB Driver Check");
    // The window deletes itself when it is closed, so it has to be created with new and pointers
    // to it end with the close.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    auto* info = new QGroupBox(" Driver Information ", this);
    auto* infoLayout = new QVBoxLayout(info);
    DriverInformation = new QPlainTextEdit(info);
    DriverInformation->setReadOnly(true);
    DriverInformation->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    DriverInformation->setMinimumSize(560, 180);
    infoLayout->addWidget(DriverInformation);
    layout->addWidget(info);

    auto* options = new QGroupBox(" Options ", this);
    auto* optLayout = new QVBoxLayout(options);
    OptionCheck = new QRadioButton("Check for Drivers", options);
    OptionCheck->setChecked(true);
    optLayout->addWidget(OptionCheck);
    layout->addWidget(options);

    DriverCheckBox = new QCheckBox("Check for drivers at program start", this);
    DriverCheckBox->setChecked(settings::Current().CheckUSBDrivers);
    // clicked reports only the user's own action, so loading the stored value above does not mark
    // the settings as changed.
    connect(DriverCheckBox, &QCheckBox::clicked, this, &TDriverForm::DriverCheckBoxClick);
    layout->addWidget(DriverCheckBox);

    DriverLabelInstallation = new QLabel(this);
    QFont big = DriverLabelInstallation->font();
    big.setPixelSize(16);
    DriverLabelInstallation->setFont(big);
    DriverLabelInstallation->setWordWrap(true);
    layout->addWidget(DriverLabelInstallation);

    auto* buttons = new QHBoxLayout;
    DriverButtonExecute = new QPushButton("E&xecute", this);
    DriverButtonClose = new QPushButton("&Close", this);
    buttons->addStretch();
    buttons->addWidget(DriverButtonExecute);
    buttons->addWidget(DriverButtonClose);
    layout->addLayout(buttons);
    connect(DriverButtonExecute, &QPushButton::clicked, this, &TDriverForm::DriverButtonExecuteClick);
    connect(DriverButtonClose, &QPushButton::clicked, this, &QDialog::close);

    // The check writes to the text box and the label, so it must come after both are created.
    CheckDrivers();
}

TDriverForm::~TDriverForm()
{
    // The global pointer may already name another window, which must stay registered.
    if (DriverForm == this)
        DriverForm = nullptr;
}

bool TDriverForm::CheckDrivers()
{
    report = driver::CheckDrivers(*probe);
    InstallationComplete = report.complete;
    LastMessage = driver::ReportText(report);
    // The conversion works on a copy: LastMessage keeps its own line ends for the saved file.
    DriverInformation->setPlainText(QString(LastMessage).replace("\r\n", "\n"));
    DriverLabelInstallation->setText(report.advice.isEmpty() ? report.result
                                                             : report.result + "\n" + report.advice);
    return report.complete;
}

void TDriverForm::DriverButtonExecuteClick()
{
    DriverButtonExecute->setEnabled(false);
    CheckDrivers();
    DriverButtonExecute->setEnabled(true);
}

void TDriverForm::DriverCheckBoxClick()
{
    SettingsChanged = true;
    settings::Current().CheckUSBDrivers = DriverCheckBox->isChecked();
}

QString TDriverForm::SaveMessageCopy(bool open)
{
    QString folder = VKTModule ? VKTModule->GetDocumentsFolder() : QString();
    // Without a data module, or when it names no folder, the copy goes to the home directory.
    if (folder.isEmpty())
        folder = QDir::homePath();
    const QString path = QDir(folder).filePath("VKTMSG.TXT");
    // A failed save returns the empty path before the open step, so no stale file from an earlier
    // copy is shown.
    if (!platform::SaveFileSafely(path, LastMessage.toLocal8Bit()))
        return QString();
    if (open)
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    return path;
}

void TDriverForm::showEvent(QShowEvent* ev)
{
    QDialog::showEvent(ev);
}

void TDriverForm::closeEvent(QCloseEvent* ev)
{
    // The flag limits the write to windows where the check box was clicked, and clearing it keeps
    // a second close from saving again.
    if (SettingsChanged && VKTModule)
        VKTModule->SaveSettings(settings::GroupUsbDrivers);
    SettingsChanged = false;
    ev->accept();
}

void TDriverForm::keyReleaseEvent(QKeyEvent* ev)
{
    // The key is used up here; the others go on to QDialog.
    if (ev->key() == Qt::Key_Print) {
        SaveMessageCopy(true);
        return;
    }
    QDialog::keyReleaseEvent(ev);
}
