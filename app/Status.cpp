#include "app/Status.h"

#include "devicelink/Datamod.h"
#include "recording/DFileVKT.h"
#include "recording/VKTDate.h"

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QVBoxLayout>

TStatusForm* StatusForm = nullptr;

namespace {
QString ClockText(int32_t hundredths)
{
    if (hundredths < 0)
        return "--:--:--";
    const int s = hundredths / 100;
    return QString("%1:%2:%3").arg(s / 3600, 2, 10, QChar('0')).arg(s / 60 % 60, 2, 10, QChar('0')).arg(s % 60, 2, 10, QChar('0'));
}
}  // namespace

TStatusForm::TStatusForm(QWidget* owner) : QWidget(owner, Qt::Window)
{
    setWindowTitle("QUELD Status");
    auto* layout = new QVBoxLayout(this);
    table = new QPlainTextEdit(this);
    table->setReadOnly(true);
    table->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    layout->addWidget(table);
    resize(560, 420);
}

TStatusForm::~TStatusForm()
{
    if (StatusForm == this)
        StatusForm = nullptr;
}

void TStatusForm::SetStatusFile(const DFileVKT& doc) { statusFile = std::make_unique<DFileVKT>(doc); }

QString TStatusForm::PanelText() const
{
    if (!statusFile)
        return QString();
    const DFileVKT& d = *statusFile;
    const QString state = (d.StatusByte & 0x20) ? "Recording" : (d.StatusByte & 0x40) ? "Programmed" : "Not Recording";
    const QString battery = VKTModule ? VKTModule->VoltageText(d.BatteryVoltage) : QString::number(d.BatteryVoltage, 'f', 2);
    return QString("%1   Serial %2   Readings %3   Memory free %4 %   Battery %5   Well %6")
        .arg(state)
        .arg(QString::fromLatin1(d.SerialNumber, int(strnlen(d.SerialNumber, sizeof d.SerialNumber))))
        .arg(d.RecordCount)
        .arg(double(d.MemoryFree), 0, 'f', 1)
        .arg(battery)
        .arg(QString::fromLatin1(d.WellName, int(strnlen(d.WellName, sizeof d.WellName))).trimmed());
}

QString TStatusForm::TableText() const
{
    if (!statusFile)
        return QString();
    const DFileVKT& d = *statusFile;
    QString t = PanelText() + "\n\n";
    t += QString("Clock        %1 %2\n").arg(QString::fromStdString(DateText(d.ClockDate)))
             .arg(ClockText(d.ClockTime));
    t += QString("Start        %1 %2\n").arg(QString::fromStdString(DateText(d.StartDate)))
             .arg(ClockText(d.StartTime));
    t += QString("Interval     %1 s\n").arg(d.SampleRate / 100.0, 0, 'f', 2);
    t += QString("Channels     %1\n\n").arg(int(d.ColumnCount));
    t += "Channel        Units       Range\n";
    for (int i = 0; i < d.ColumnCount; ++i) {
        const DColVKT* c = d.Column(i);
        if (!c)
            continue;
        t += QString("%1 %2 %3 .. %4\n")
                 .arg(QString::fromLatin1(c->Name, int(strnlen(c->Name, sizeof c->Name))), -14)
                 .arg(QString::fromLatin1(c->Units, int(strnlen(c->Units, sizeof c->Units))), -11)
                 .arg(c->RangeMin)
                 .arg(c->RangeMin + c->RangeSpan);
    }
    return t;
}

void TStatusForm::FillStatusTable() { table->setPlainText(TableText()); }

void TStatusForm::ShowStatus()
{
    if (!statusFile)
        return;
    FillStatusTable();
}
