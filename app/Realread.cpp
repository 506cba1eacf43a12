#include "app/Realread.h"

#include "platform/ui/StandardKeys.h"
#include "app/Progress.h"
#include "devicelink/HostServices.h"
#include "devicelink/DeviceSearch.h"
#include "platform/Ticks.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>

#include <algorithm>

TFormRealReading* FormRealReading = nullptr;

TFormRealReading::TFormRealReading(QWidget* owner) : QDialog(owner)
{
    setObjectName("FormRealReading");
    setWindowTitle("Real-Time Readings");
    setAttribute(Qt::WA_DeleteOnClose);
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    auto* layout = new QVBoxLayout(this);
    RealReadingNames = new QLabel(this);
    RealReadingNames->setObjectName("RealReadingNames");
    RealReadingNames->setTextFormat(Qt::PlainText);
    RealReadingNames->setFont(fixed);
    RealReadingHeader = new QLabel("     Time      Channel 0   Channel 1   Channel 2", this);
    RealReadingHeader->setObjectName("RealReadingHeader");
    RealReadingHeader->setTextFormat(Qt::PlainText);
    RealReadingHeader->setFont(fixed);
    RealReadingMemo = new QPlainTextEdit(this);
    RealReadingMemo->setObjectName("RealReadingMemo");
    RealReadingMemo->setReadOnly(true);
    RealReadingMemo->setFont(fixed);
    RealReadingMemo->setFocusPolicy(Qt::NoFocus);
    RealReadingMemo->setStyleSheet("QPlainTextEdit { background: blue; color: white; }");
    RealReadingMemo->setMinimumSize(560, 6 + 15 * 16);
    RealReadingPanel = new QWidget(this);
    auto* row = new QHBoxLayout(RealReadingPanel);
    RealReadingClose = new QPushButton("&Close", RealReadingPanel);
    RealReadingWaiting = new QLabel(RealReadingPanel);
    RealReadingWaiting->setObjectName("RealReadingWaiting");
    RealReadingWaiting->setTextFormat(Qt::PlainText);
    RealReadingWaiting->setWordWrap(true);
    RealReadingWaiting->hide();
    row->addWidget(RealReadingWaiting, 1);
    row->addStretch();
    row->addWidget(RealReadingClose);
    row->addStretch();
    layout->addWidget(RealReadingNames);
    layout->addWidget(RealReadingHeader);
    layout->addWidget(RealReadingMemo, 1);
    layout->addWidget(RealReadingPanel);
    connect(RealReadingClose, &QPushButton::clicked, this, [this] { close(); });
    widgets::GiveStandardKey(this, RealReadingClose, QKeySequence::Close);
    widgets::GiveHelpKey(this);
}

TFormRealReading::~TFormRealReading()
{
    StopStream();
    if (FormRealReading == this)
        FormRealReading = nullptr;
}

void TFormRealReading::Adopt(TVKTModule& m, PortLease lease, BusyScope job)
{
    m_ = &m;
    lease_ = std::move(lease);
    job_ = std::move(job);
    stopped_ = false;
}

void TFormRealReading::SetHeadings(const QStringList& headings, const QStringList& names)
{
    headings_ = headings;
    names_ = names;
    // Each column is 13 characters wide, as the rows' values; a name is cut
    // to 12 so that a blank always parts it from the next.
    QString text = QStringLiteral("  Time        ");
    QString over(text.size(), u' ');
    const qsizetype columns = std::max<qsizetype>(4, std::max(headings_.size(), names_.size()));
    for (qsizetype i = 0; i < columns; ++i) {
        text += QString::asprintf("%-13s", headings_.value(i).toLatin1().constData());
        over += QString::asprintf("%-13s", names_.value(i).left(12).toLatin1().constData());
    }
    RealReadingHeader->setText(text);
    while (over.endsWith(u' '))
        over.chop(1);
    RealReadingNames->setText(over);
}

void TFormRealReading::AddRow(const QString& row, int maxRows)
{
    // The time, then the values.
    const qsizetype values = row.split(u' ', Qt::SkipEmptyParts).size() - 1;
    if (values > headings_.size()) {
        QStringList h = headings_;
        while (h.size() < values)
            h << QString("Channel %1").arg(h.size());
        SetHeadings(h, names_);
    }
    const int keep = std::max(1, maxRows);
    QStringList rows = Rows();
    while (rows.size() > keep - 1 && !rows.isEmpty())
        rows.removeFirst();
    rows << row;
    RealReadingMemo->setPlainText(rows.join('\n'));
    RealReadingWaiting->hide();
}

QString LiveWaitingText(int intervalSeconds, const QDateTime& started)
{
    if (intervalSeconds <= 0 || !started.isValid())
        return QStringLiteral("Waiting for the first reading: it comes when the QUELD takes its next one.");
    const int s = intervalSeconds;
    const QString every = s < 60                      ? QStringLiteral("%1 s").arg(s)
                          : s % 3600 == 0             ? QStringLiteral("%1 h").arg(s / 3600)
                          : s % 60 == 0 && s < 3600   ? QStringLiteral("%1 min").arg(s / 60)
                                                      : QStringLiteral("%1:%2:%3")
                                                            .arg(s / 3600)
                                                            .arg(s / 60 % 60, 2, 10, QChar(u'0'))
                                                            .arg(s % 60, 2, 10, QChar(u'0'));
    const QDateTime due = started.addSecs(s);
    const QString at = due.date() == started.date() ? due.toString(QStringLiteral("HH:mm:ss"))
                                                    : due.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return QStringLiteral("Waiting for the first reading, due by %1 (the QUELD reads every %2).")
        .arg(at, every);
}

void TFormRealReading::SetWaiting(int intervalSeconds, const QDateTime& started)
{
    RealReadingWaiting->setText(LiveWaitingText(intervalSeconds, started));
    RealReadingWaiting->setVisible(Rows().isEmpty());
}

QStringList TFormRealReading::Rows() const
{
    const QString t = RealReadingMemo->toPlainText();
    return t.isEmpty() ? QStringList() : t.split('\n');
}

int TFormRealReading::MemoHeight() const { return RealReadingMemo->height(); }

void TFormRealReading::StopStream()
{
    if (stopped_ || !m_)
        return;
    stopped_ = true;
    TProgressForm* p = EnsureProgressForm(nullptr);
    p->SetTitleText("Closing...  Please wait...");
    p->ShowTitle("Closing Real-Time Readings...");
    m_->SetPacketEnabled(false);
    m_->SetVKTRealRead(false);
    if (mainroad::FindQUELD(*m_)) {
        m_->SendQUELD("RF");
        m_->SendQUELD("PD");
        platform::Pause(8);
    }
    RealReadingMemo->clear();
    p->Close();
    lease_.Release();
    job_.End();
    host::mainWindow().EndOperation();
}

void TFormRealReading::closeEvent(QCloseEvent* ev)
{
    StopStream();
    QDialog::closeEvent(ev);
}

void TFormRealReading::reject()
{
    // Esc, Close and the close box all run the full stop sequence.
    StopStream();
    QDialog::reject();
}

void TFormRealReading::keyPressEvent(QKeyEvent* ev)
{
    if (ev->key() == Qt::Key_Escape) {
        ev->accept();
        close();
        return;
    }
    QDialog::keyPressEvent(ev);
}

bool RealReadingsOpen() { return FormRealReading != nullptr; }
int RealReadingsMemoHeight() { return FormRealReading ? FormRealReading->MemoHeight() : 0; }
void AddRealReadingRow(const QString& row, int maxRows)
{
    if (FormRealReading)
        FormRealReading->AddRow(row, maxRows);
}

// The main window's host forwards the packet handler's rows here.
#include "app/Realgraf.h"
bool TLiveGraphMainHost::LiveReadingsOpen() const { return RealReadingsOpen(); }
int TLiveGraphMainHost::LiveReadingsMemoHeight() const { return RealReadingsMemoHeight(); }
void TLiveGraphMainHost::AddLiveReadingRow(const QString& row, int maxRows) { AddRealReadingRow(row, maxRows); }
