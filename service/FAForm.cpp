/*
 * Runs a window that lists the gauge's anomaly counts, with two test registers to read and set and
 * a running clock. Page data enters through LoadPageReply or LoadPageLines, which fill FAPage in
 * place; the model reads that same array and is told afterwards to redraw. Refresh, Recall and
 * Store each run between startAction and endAction, which take and return the device lease. Recall
 * leaves a pair of times, the computer's and the gauge's, and Timer1Timer carries that pair
 * forward every second without asking the gauge again.
 */
#include "service/FAForm.h"

#include "platform/ui/StandardKeys.h"
#include "devicelink/HostServices.h"
#include "devicelink/DeviceSearch.h"
#include "devicelink/VktReply.h"
#include "platform/ui/NumberFields.h"
#include "service/FAModel.h"
#include "service/ServiceOpeners.h"

#include <QAction>
#include <QDateTime>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

// A day count from 30 December 1899 with the time of day as its fraction: noon on 1 January 1900
// is 2.5, two days plus 43200000 / 86400000. The clock is read once, so date and time cannot fall
// on different sides of midnight.
double nowDateTime()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDate epoch(1899, 12, 30);
    return double(epoch.daysTo(now.date())) + double(now.time().msecsSinceStartOfDay()) / 86400000.0;
}

QString dateTimeText(double dt)
{
    const QDate epoch(1899, 12, 30);
    // Rounding down, not toward zero, keeps the fraction positive before the epoch: -0.25 gives
    // day -1 and 0.75 of a day, which is 18:00 on 29 December 1899.
    const qint64 days = qint64(std::floor(dt));
    const QDateTime t(epoch.addDays(days), QTime(0, 0).addMSecs(int(std::llround((dt - double(days)) * 86400000.0) % 86400000)));
    return QLocale().toString(t, QLocale::ShortFormat);
}

// The gauge's time of day in seconds; -1 when the reply did not come,
// came as ERROR or is no time.
int TimeOfDay(TVKTModule& m, const QString& command)
{
    if (!m.SendQUELD(command))
        return -1;
    const QString reply = m.GetVKTinS();
    if (reply.isEmpty() || reply == QLatin1String("ERROR"))
        return -1;
    return vktreply::ParseTime(reply.toLatin1());
}

}  // namespace

TFAForm::TFAForm(QWidget* parent) : TToolWindow(parent)
{
    setWindowTitle(QStringLiteral("Field Anomalies"));
    setAttribute(Qt::WA_DeleteOnClose);
    // The model keeps a reference to FAPage, so a load only has to change the bytes and tell the
    // model; no copy has to be kept in step.
    m_model = new FAModel(FAPage, this);

    OvcTable1 = new QTableView(this);
    OvcTable1->setObjectName(QStringLiteral("OvcTable1"));
    OvcTable1->setModel(m_model);
    OvcTable1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    OvcTable1->verticalHeader()->hide();
    // A description of two lines gets a row of two lines.
    OvcTable1->setWordWrap(true);
    OvcTable1->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    const int widths[] = {76, 124, 159, 259};
    for (int c = 0; c < 4; ++c)
        OvcTable1->setColumnWidth(c, widths[c]);

    TestPanel = new QWidget(this);
    auto* grid = new QGridLayout(TestPanel);
    QValidator* hex2 = widgets::HexByteValidator(this);
    grid->addWidget(new QLabel(QStringLiteral("Time"), TestPanel), 0, 0);
    TimeEdit = new QLineEdit(TestPanel);
    TimeEdit->setValidator(hex2);
    grid->addWidget(TimeEdit, 0, 1);
    TimeLabel = new QLabel(QStringLiteral("Time is currently unknown"), TestPanel);
    grid->addWidget(TimeLabel, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Value"), TestPanel), 1, 0);
    ValueEdit = new QLineEdit(TestPanel);
    ValueEdit->setValidator(hex2);
    grid->addWidget(ValueEdit, 1, 1);
    ValueLabel = new QLabel(QStringLiteral("Value is currently unknown"), TestPanel);
    grid->addWidget(ValueLabel, 1, 2);
    StoreButton = new QPushButton(QStringLiteral("Store"), TestPanel);
    RecallButton = new QPushButton(QStringLiteral("Recall"), TestPanel);
    grid->addWidget(StoreButton, 0, 3);
    grid->addWidget(RecallButton, 1, 3);
    connect(StoreButton, &QPushButton::clicked, this, &TFAForm::Button1Click);
    connect(RecallButton, &QPushButton::clicked, this, &TFAForm::Button2Click);
    ShowTestPanel(false);

    StatusBar = new QStatusBar(this);
    StatusBar->setSizeGripEnabled(false);
    ClockPanel0 = new QLabel(StatusBar);
    ClockPanel0->setMinimumWidth(320);
    ClockPanel1 = new QLabel(StatusBar);
    ClockPanel1->setMinimumWidth(50);
    PageStatus = new QLabel(StatusBar);
    StatusBar->addWidget(ClockPanel0);
    StatusBar->addWidget(ClockPanel1, 1);
    StatusBar->addPermanentWidget(PageStatus);

    auto* menu = new QMenuBar(this);
    RefreshItem = menu->addAction(QStringLiteral("&Refresh"), this, &TFAForm::RefreshItemClick);
    CommandItem = menu->addAction(QStringLiteral("Command &Log"), this, &TFAForm::CommandItemClick);
    QMenu* options = menu->addMenu(QStringLiteral("&Options"));
    ShowAllItem = options->addAction(QStringLiteral("&Show All"));
    ShowAllItem->setCheckable(true);
    connect(ShowAllItem, &QAction::triggered, this, &TFAForm::ApplyShowAll);
    widgets::GiveStandardKey(this, menu->addAction(QStringLiteral("&Close"), this, &QWidget::close),
                             QKeySequence::Close);
    widgets::GiveHelpKey(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setMenuBar(menu);
    layout->addWidget(OvcTable1, 1);
    layout->addWidget(TestPanel);
    layout->addWidget(StatusBar);
    resize(660, 520);

    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TFAForm::Timer1Timer);
    Timer1->start();
    // Fills both clock labels at once, as the timer's own first tick comes a second later.
    // RecallQUELDTime is still 0 here, so the gauge's time starts as unknown.
    Timer1Timer();
}

void TFAForm::ShowTestPanel(bool on)
{
    // Visibility and enabled state change together, so the buttons of a hidden panel also ignore a
    // click made from code.
    TestPanel->setVisible(on);
    TestPanel->setEnabled(on);
}

void TFAForm::showEvent(QShowEvent* ev)
{
    TToolWindow::showEvent(ev);
    // A page can be loaded before the window is shown, so the row filter is brought up to date at
    // each showing.
    ApplyShowAll();
}

void TFAForm::WindowClosing()
{
    Timer1->stop();
}

bool TFAForm::LoadPageLines(const QStringList& lines)
{
    // The raw lines are kept whether or not they hold a page. The page is cleared before it is
    // filled, so a failed read does not leave counts of an earlier one. SetPageValid must follow
    // the fill, because it makes the view fetch the counts again.
    FAList = lines;
    FAPage.fill(0);
    m_pageValid = fapage::LoadPage(lines, FAPage) > 0;
    m_model->SetPageValid(m_pageValid);
    PageStatus->setText(m_pageValid ? QString() : QStringLiteral("The anomaly page could not be read."));
    return m_pageValid;
}

bool TFAForm::LoadPageReply(bool requestOk, const QString& replyText)
{
    // The text of a refused request is kept in FAList but not parsed, so an error reply cannot be
    // taken for counts.
    if (!requestOk) {
        FAList = fapage::ReplyLines(replyText);
        FAPage.fill(0);
        m_pageValid = false;
        m_model->SetPageValid(false);
        PageStatus->setText(QStringLiteral("The anomaly page could not be read."));
        return false;
    }
    return LoadPageLines(fapage::ReplyLines(replyText));
}

void TFAForm::ApplyShowAll()
{
    // Painting is held back while the rows change, so the table is redrawn once and not row by
    // row. After a refused request every count is 0, and without Show All no row is then left
    // visible.
    OvcTable1->setUpdatesEnabled(false);
    // A row with a count is never left hidden (a refresh may have given a
    // hidden row a count).
    for (int r = 0; r < m_model->rowCount(); ++r)
        OvcTable1->setRowHidden(r, m_model->Count(r) == 0 && !ShowAllItem->isChecked());
    OvcTable1->setUpdatesEnabled(true);
}

// The device actions share their start and end.
bool TFAForm::startAction(ToolJob& job, const QString& name)
{
    // Three gates in order: the job, the lease, the gauge. A failure undoes just what was gained
    // before it: a refused lease ends the job only, a failed search gives the lease back too. On
    // true the caller owes one endAction. The job sits in the caller's variable, so it spans the
    // whole exchange and not just this method.
    job = BeginJob(name);
    if (!job)
        return false;
    if (!TakeLease()) {
        job.End();
        return false;
    }
    if (!mainroad::FindQUELD(*VKTModule)) {
        endAction();
        job.End();
        return false;
    }
    return true;
}

void TFAForm::endAction()
{
    ReleaseLease();
    host::mainWindow().EndOperation();
}

void TFAForm::RefreshItemClick()
{
    ToolJob job;
    RefreshItem->setEnabled(false);
    if (startAction(job, QStringLiteral("Field anomaly refresh"))) {
        TVKTModule& m = *VKTModule;
        const bool ok = m.SendQUELD(fapage::PageRequest(m.GetRevLevel()));
        LoadPageReply(ok, m.GetVKTinS());
        endAction();
    }
    RefreshItem->setEnabled(true);
}

void TFAForm::Button2Click()
{
    ToolJob job;
    RecallButton->setEnabled(false);
    if (startAction(job, QStringLiteral("Field anomaly recall"))) {
        TVKTModule& m = *VKTModule;
        // A register whose reply did not come, or came as ERROR, is unknown.
        auto recall = [&m](const QString& command, const QString& what) {
            if (m.SendQUELD(command))
                return QStringLiteral("Current %1 is 0x%2").arg(what, m.GetVKTinS());
            return QStringLiteral("Current %1 is unknown (%2)").arg(what, mainroad::NotTaken(m, command));
        };
        TimeLabel->setText(recall(QStringLiteral("FT"), QStringLiteral("time")));
        ValueLabel->setText(recall(QStringLiteral("FV"), QStringLiteral("value")));
        // The gauge's clock is known only when both its date and its time
        // came: a time not read is not midnight. The time is not asked
        // for after a date that did not come.
        const int date = m.GetQUELDDate(QStringLiteral("DT"));
        const int time = date > 0 ? TimeOfDay(m, QStringLiteral("TM")) : -1;
        // The value 0.0 doubles as the mark for an unknown clock, which Timer1Timer tests. A known
        // one is the day plus the seconds as a fraction of a day: 21600 seconds add 0.25.
        RecallQUELDTime = date > 0 && time >= 0 ? service::DayNumberToDateTime(date) + double(time) / 86400.0 : 0.0;
        // Taken straight after the gauge's answers: the distance between the two times is what
        // each later tick carries forward, so a delay here would shift the estimate.
        RecallComputerTime = nowDateTime();
        endAction();
        Timer1Timer();
    }
    RecallButton->setEnabled(true);
}

void TFAForm::Button1Click()
{
    // Both fields are checked before anything is sent, so a bad value cannot leave the time stored
    // without its value, and it costs neither a job nor the lease.
    if (Busy())
        return;
    const int t = widgets::HexByte(TimeEdit);
    if (t < 0 || !service::ValidTestTime(t))
        return;
    const int v = widgets::HexByte(ValueEdit);
    if (v < 0 || !service::ValidTestValue(v))
        return;
    // Two digits, zero filled and in upper case: 0x05 goes out as FT05 and 0xFF as FVFF.
    const QString ft = QStringLiteral("FT%1").arg(t, 2, 16, QLatin1Char('0')).toUpper();
    const QString fv = QStringLiteral("FV%1").arg(v, 2, 16, QLatin1Char('0')).toUpper();
    ToolJob job;
    StoreButton->setEnabled(false);
    if (startAction(job, QStringLiteral("Field anomaly store"))) {
        // The value goes only after the time was taken; what was not taken
        // is told.
        TVKTModule& m = *VKTModule;
        QString untaken;
        if (!m.SendQUELD(ft))
            untaken = QStringLiteral("The test registers were not stored: %1.").arg(mainroad::NotTaken(m, ft));
        else if (!m.SendQUELD(fv))
            untaken = QStringLiteral("The test time was stored, the test value was not: %1.").arg(mainroad::NotTaken(m, fv));
        endAction();
        // Told only after endAction, so the lease is not held while the message waits for an
        // answer.
        if (!untaken.isEmpty())
            host::prompts().Message(untaken, QStringLiteral("Field Anomaly"), host::Icon::Error);
    }
    StoreButton->setEnabled(true);
}

void TFAForm::Timer1Timer()
{
    ComputerTime = nowDateTime();
    ClockPanel0->setText(QStringLiteral("Computer Date/Time:   ") + dateTimeText(ComputerTime));
    // The computer time passed since the recall is added to the gauge's recalled time. Recalled at
    // 45000.50 with the gauge at 45000.49, a computer time of 45000.75 gives 45000.74. Without a
    // recalled clock the sum means nothing and is not shown.
    QUELDTime = (ComputerTime - RecallComputerTime) + RecallQUELDTime;
    ClockPanel1->setText(RecallQUELDTime == 0 ? QStringLiteral("QUELD Date/Time:   unknown")
                                              : QStringLiteral("QUELD Date/Time:   ") + dateTimeText(QUELDTime));
}

void TFAForm::CommandItemClick()
{
    service::NewCommandLogWithUpload(parentWidget());
}
