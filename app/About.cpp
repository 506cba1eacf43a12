/*
 * Builds the dialog's labels once in the constructor and fills in the changing parts later. Each
 * show event reads the memory file, turns its lines into a MemoryFigures and writes the three
 * memory labels, so the figures date from the latest show. Key presses arrive in keyPressEvent,
 * where one chord flips AdvancedMode in the shared settings, passes the new state to the main
 * window and writes it into the mode line.
 */
#include "app/About.h"

#include "devicelink/Datamod.h"
#include "devicelink/HostServices.h"
#include "devicelink/Settings.h"
#include "platform/ui/Hints.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QUrl>

#include <algorithm>

TAboutBox* AboutBox = nullptr;

namespace {
const char* const kWebAddress = KESTROM_HOMEPAGE;
}

TAboutBox::TAboutBox(QWidget* owner) : QDialog(owner)
{
    // Closing the box deletes it, and so does OK, since accept() honours this attribute too. The
    // box must therefore be created with new, and a pointer to it is dead once it has closed.
    setAttribute(Qt::WA_DeleteOnClose);
    const QString name = QApplication::applicationName().isEmpty() ? "Kestrom" : QApplication::applicationName();
    setWindowTitle("About " + name);
    auto* grid = new QGridLayout(this);
    int row = 0;
    ProductLabelName = new QLabel(QApplication::applicationDisplayName().isEmpty()
                                      ? QString("Kestrom, the QUELD gauge program")
                                      : QApplication::applicationDisplayName(),
                                  this);
    QFont bold = ProductLabelName->font();
    bold.setBold(true);
    ProductLabelName->setFont(bold);
    grid->addWidget(ProductLabelName, row++, 0, 1, 2);
    Version = new QLabel("Version " + QApplication::applicationVersion(), this);
    grid->addWidget(Version, row++, 0, 1, 2);

    // The label pointer comes in by reference, so a call sets the class's own member and then
    // moves on to the next grid row. A null hint leaves the value without one.
    auto addPair = [&](const char* caption, QLabel*& value, const char* hint) {
        grid->addWidget(new QLabel(caption, this), row, 0);
        value = new QLabel(this);
        if (hint)
            widgets::SetHint(value, QString::fromLatin1(hint));
        grid->addWidget(value, row++, 1);
    };
    addPair("Physical Memory", TotalMem, "Total RAM|Total installed system RAM");
    addPair("Virtual Memory", VirtualMem, "Total Virtual Memory|Memory and swap space together");
    addPair("Memory in Use", MemInUse, nullptr);

    LabelWinVersion = new QLabel("Designed for Linux desktops with Qt 6", this);
    grid->addWidget(LabelWinVersion, row++, 0, 1, 2);
    LabelQUELDVersion = new QLabel("Supports QUELD versions JA, JB, JC, JE, and (beta) JG", this);
    grid->addWidget(LabelQUELDVersion, row++, 0, 1, 2);
    LabelINIDirectory = new QLabel("<a href=\"ini\">Click here to go to Kestrom INI directory</a>", this);
    // The target "ini" is no real address: this label does not open external links, so a click
    // only emits linkActivated and the lambda does the work.
    connect(LabelINIDirectory, &QLabel::linkActivated, this, [this] { LabelINIDirectoryClick(); });
    grid->addWidget(LabelINIDirectory, row++, 0, 1, 2);
    LabelWeb = new QLabel(QString("<a href=\"%1\">%1</a>").arg(kWebAddress), this);
    LabelWeb->setOpenExternalLinks(true);
    grid->addWidget(LabelWeb, row++, 0, 1, 2);

    LabelMode = new QLabel(this);
    QFont modeFont = LabelMode->font();
    modeFont.setBold(true);
    LabelMode->setFont(modeFont);
    LabelMode->setObjectName(QStringLiteral("LabelMode"));
    // The row is not advanced here, because the OK button takes column 1 of the same row.
    grid->addWidget(LabelMode, row, 0);

    auto* ok = new QPushButton("&OK", this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    grid->addWidget(ok, row++, 1);
    // The line is there from the start, so the box keeps its size when it
    // fills.
    LabelMode->setMinimumWidth(std::max(LabelMode->fontMetrics().horizontalAdvance(ModeText(true)),
                                        LabelMode->fontMetrics().horizontalAdvance(ModeText(false))));
}

TAboutBox::~TAboutBox()
{
    // The global may point to another box by now; that one must stay registered.
    if (AboutBox == this)
        AboutBox = nullptr;
}

MemoryFigures TAboutBox::ReadMemoryFigures(const QString& meminfoPath)
{
    MemoryFigures m;
    QFile f(meminfoPath);
    // An unreadable file leaves the figures at zero, and the box then shows "0 MB" and "0 %".
    if (!f.open(QIODevice::ReadOnly))
        return m;
    qint64 available = -1;
    // /proc files report a size of 0 (atEnd() is true at once): read the
    // whole text and split it.
    const QByteArray all = f.readAll();
    for (const QByteArray& line : all.split('\n')) {
        // simplified() folds the padding into single blanks, so "MemTotal:   16384 kB" splits into
        // three parts and gives 16384 * 1024 = 16777216 bytes. Blank lines drop out at the size
        // check.
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 2)
            continue;
        const qint64 kb = parts[1].toLongLong();
        if (parts[0] == "MemTotal:")
            m.totalPhysical = kb * 1024;
        else if (parts[0] == "SwapTotal:")
            m.totalSwap = kb * 1024;
        else if (parts[0] == "MemAvailable:")
            available = kb * 1024;
    }
    m.totalVirtual = m.totalPhysical + m.totalSwap;
    // Without a MemAvailable line, available is still -1 and the load stays 0; the first test
    // prevents a division by zero. With 8000 in all and 2000 available the result is 6000 * 100 /
    // 8000 = 75, fractions cut off.
    if (m.totalPhysical > 0 && available >= 0)
        m.loadPercent = int((m.totalPhysical - available) * 100 / m.totalPhysical);
    return m;
}

QString TAboutBox::MegabyteText(qint64 bytes)
{
    // Adding a quarter of a megabyte before the division rounds up from three quarters on: 786432
    // bytes give 1 MB, 786431 give 0 MB.
    const qint64 mb = (bytes + 262144) / 1048576;
    return QLocale().toString(mb) + " MB";
}

void TAboutBox::FillMemoryFigures(const MemoryFigures& m)
{
    TotalMem->setText(MegabyteText(m.totalPhysical));
    VirtualMem->setText(MegabyteText(m.totalVirtual));
    MemInUse->setText(QString("%1 %").arg(m.loadPercent));
}

void TAboutBox::showEvent(QShowEvent* ev)
{
    FillMemoryFigures(ReadMemoryFigures());
    QDialog::showEvent(ev);
}

void TAboutBox::keyPressEvent(QKeyEvent* ev)
{
    // The modifiers are masked first, so the chord still counts with a further modifier held. The
    // switch changes the settings in memory; this method does not save them.
    if (ev->key() == kChordKey && (ev->modifiers() & kChordModifiers) == kChordModifiers) {
        settings::Current().AdvancedMode = !settings::Current().AdvancedMode;
        host::mainWindow().SetAdvancedMenuVisible(settings::Current().AdvancedMode);
        LabelMode->setText(ModeText(settings::Current().AdvancedMode));
        ev->accept();
        return;
    }
    QDialog::keyPressEvent(ev);
}

QString TAboutBox::ModeText(bool advanced)
{
    return advanced ? QStringLiteral("Advanced mode is on.") : QStringLiteral("Advanced mode is off.");
}

void TAboutBox::LabelINIDirectoryClick()
{
    // Without the data module, or with an empty folder name, the click does nothing.
    const QString folder = VKTModule ? VKTModule->GetSettingsFolder() : QString();
    if (!folder.isEmpty())
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}
