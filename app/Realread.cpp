/*
 * Shows a stream's readings as rows of text and holds what the stream needs until the window
 * closes. Adopt hands over the module, the port lease and the job. Rows then arrive through the
 * free functions at the end, which pass them to AddRow while FormRealReading is set. SetWaiting
 * fills the time before the first row. Closing, rejecting or destroying the window leads to
 * StopStream, which ends the stream and gives the lease and job back once.
 */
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
#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

TFormRealReading* FormRealReading = nullptr;

TFormRealReading::TFormRealReading(QWidget* owner) : QDialog(owner)
{
    setObjectName("FormRealReading");
    setWindowTitle("Real-Time Readings");
    // Closing deletes the window, and the destructor then clears FormRealReading, so no caller
    // should keep its own plain pointer.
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
    // Without focus the memo takes no keys, so they reach the dialog and its Esc handling.
    RealReadingMemo->setFocusPolicy(Qt::NoFocus);
    RealReadingMemo->setLineWrapMode(QPlainTextEdit::NoWrap);  // one row, one line
    RealReadingMemo->setStyleSheet("QPlainTextEdit { background: blue; color: white; }");
    // Room for sixteen rows in the memo's own font.
    {
        const QFontMetrics fm(fixed);
        // Frame and document margin count twice, for top and bottom. A line spacing of 15, a frame
        // of 1 and a margin of 4 give 240 + 2 + 8 + 2 = 252.
        RealReadingMemo->setMinimumSize(560, 16 * fm.lineSpacing() + 2 * RealReadingMemo->frameWidth() +
                                                 2 * static_cast<int>(std::ceil(RealReadingMemo->document()->documentMargin())) + 2);
    }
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

// Covers a window deleted without being closed; after a normal close StopStream returns at once.
// The global pointer is cleared only if it means this window.
TFormRealReading::~TFormRealReading()
{
    StopStream();
    if (FormRealReading == this)
        FormRealReading = nullptr;
}

// Lease and job are moved in, so the caller must not count on holding them afterwards. Clearing
// stopped_ arms StopStream, which does nothing before a module is adopted.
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
    // The names line starts with as many blanks as the time heading is wide, so that each name
    // stands over its unit.
    QString over(text.size(), u' ');
    // At least four columns are written; value(i) gives an empty text past the end of the shorter
    // list.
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

// Headings only grow here: a shorter row leaves them as they are. A maxRows of 0 or less is taken
// as 1, because QPlainTextEdit reads such a count as no limit.
void TFormRealReading::AddRow(const QString& row, int maxRows)
{
    // The time, then the values.
    const qsizetype values = row.split(u' ', Qt::SkipEmptyParts).size() - 1;
    // The time is the first part, so "12:00:01 14.70 21.50" has two values. With a single heading,
    // the added one is "Channel 1", as channels count from 0.
    if (values > headings_.size()) {
        QStringList h = headings_;
        while (h.size() < values)
            h << QString("Channel %1").arg(h.size());
        SetHeadings(h, names_);
    }
    // The memo drops its oldest rows itself; the new one is appended (the
    // text is never set again, which would scroll back to the top) and the
    // view follows it.
    RealReadingMemo->setMaximumBlockCount(std::max(1, maxRows));
    RealReadingMemo->appendPlainText(row);
    QScrollBar* bar = RealReadingMemo->verticalScrollBar();
    bar->setValue(bar->maximum());
    RealReadingWaiting->hide();
}

QString LiveWaitingText(int intervalSeconds, const QDateTime& started)
{
    if (intervalSeconds <= 0 || !started.isValid())
        return QStringLiteral("Waiting for the first reading: it comes when the QUELD takes its next one.");
    const int s = intervalSeconds;
    // 45 gives "45 s", 300 "5 min", 7200 "2 h", and 5400, which is no whole number of hours,
    // "1:30:00".
    const QString every = s < 60                      ? QStringLiteral("%1 s").arg(s)
                          : s % 3600 == 0             ? QStringLiteral("%1 h").arg(s / 3600)
                          : s % 60 == 0 && s < 3600   ? QStringLiteral("%1 min").arg(s / 60)
                                                      : QStringLiteral("%1:%2:%3")
                                                            .arg(s / 3600)
                                                            .arg(s / 60 % 60, 2, 10, QChar(u'0'))
                                                            .arg(s % 60, 2, 10, QChar(u'0'));
    const QDateTime due = started.addSecs(s);
    // The date is added only when the due time falls on another day: 60 seconds from 23:59:30 end
    // at 00:00:30 on the next.
    const QString at = due.date() == started.date() ? due.toString(QStringLiteral("HH:mm:ss"))
                                                    : due.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return QStringLiteral("Waiting for the first reading, due by %1 (the QUELD reads every %2).")
        .arg(at, every);
}

void TFormRealReading::SetWaiting(int intervalSeconds, const QDateTime& started)
{
    RealReadingWaiting->setText(LiveWaitingText(intervalSeconds, started));
    // A late call cannot bring the notice back over rows already shown; AddRow hides it.
    RealReadingWaiting->setVisible(Rows().isEmpty());
}

QStringList TFormRealReading::Rows() const
{
    const QString t = RealReadingMemo->toPlainText();
    // Splitting an empty text would give one empty row, so an empty memo is answered with an empty
    // list.
    return t.isEmpty() ? QStringList() : t.split('\n');
}

namespace {
// The height of one row as the memo lays its text out.
qreal RowHeight(const QPlainTextEdit& memo)
{
    // The first row stands for all of them, as rows do not wrap. If the layout gives no height,
    // the font's line spacing is used.
    const QTextBlock first = memo.document()->firstBlock();
    const qreal laid = memo.document()->documentLayout()->blockBoundingRect(first).height();
    return laid > 0 ? laid : QFontMetricsF(memo.font()).lineSpacing();
}
}  // namespace

int TFormRealReading::RowLimit() const
{
    const qreal line = RowHeight(*RealReadingMemo);
    // The viewport already excludes the frame, so only the margins come off. A height of 248 with
    // margins of 4 leaves 240, which holds 14 whole rows of 17.
    const qreal room = RealReadingMemo->viewport()->height() - 2 * RealReadingMemo->document()->documentMargin();
    return line > 0 ? std::max(1, static_cast<int>(std::floor(room / line))) : 1;
}

void TFormRealReading::StopStream()
{
    // Returns when no stream was adopted or when the sequence has already run.
    if (stopped_ || !m_)
        return;
    // Set before the other steps, so that a second call arriving during them returns at once.
    stopped_ = true;
    TProgressForm* p = EnsureProgressForm(nullptr);
    p->SetTitleText("Closing...  Please wait...");
    p->ShowTitle("Closing Real-Time Readings...");
    // Packet handling and live reading are switched off before the search and the commands use the
    // same module.
    m_->SetPacketEnabled(false);
    m_->SetVKTRealRead(false);
    // If the gauge is not found, the commands are skipped, but everything below is still given
    // back.
    if (mainroad::FindQUELD(*m_)) {
        m_->SendQUELD("RF");
        m_->SendQUELD("PD");
        platform::Pause(8);
    }
    RealReadingMemo->clear();
    p->Close();
    // The lease is kept until the last command is out, then the job ends, and the main window is
    // told last.
    lease_.Release();
    job_.End();
    host::mainWindow().EndOperation();
}

// The base class may call reject() from here, which finds the stream already stopped.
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
        // Esc takes the same way as the Close button instead of QDialog's own handling, which
        // would call reject() directly.
        ev->accept();
        close();
        return;
    }
    QDialog::keyPressEvent(ev);
}

bool RealReadingsOpen() { return FormRealReading != nullptr; }
// 0 means that no window is open, since an open one answers at least 1.
int RealReadingsRowLimit() { return FormRealReading ? FormRealReading->RowLimit() : 0; }
void AddRealReadingRow(const QString& row, int maxRows)
{
    if (FormRealReading)
        FormRealReading->AddRow(row, maxRows);
}

// The main window's host forwards the packet handler's rows here.
#include "app/Realgraf.h"
bool TLiveGraphMainHost::LiveReadingsOpen() const { return RealReadingsOpen(); }
int TLiveGraphMainHost::LiveReadingsRowLimit() const { return RealReadingsRowLimit(); }
void TLiveGraphMainHost::AddLiveReadingRow(const QString& row, int maxRows) { AddRealReadingRow(row, maxRows); }
