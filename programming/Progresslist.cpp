/*
 * Shows a ProgressSteps in a dialog and passes the person's wishes on to the flashing window
 * through ProgressListHost. Each Changed signal redraws the rows, status, button and blink timer;
 * the timer's tick changes the steps, which comes back as another Changed. While the chain runs
 * the window refuses to close, because the chain still writes into it. A close asked for in that
 * time is remembered and carried out after ChainEnded.
 */
#include "programming/Progresslist.h"

#include "programming/ProgressSteps.h"

#include "app/Wkstmain.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLayout>
#include <QListView>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

// The destructor resets this pointer, since the window deletes itself on closing.
TProgressListForm* ProgressListForm = nullptr;

namespace {
QIcon StateIcon(int image)
{
    QPixmap pm(12, 12);
    // A new pixmap has undefined content, so the corners around the dot must be cleared first.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = image == flash::ProgressSteps::Failed ? QColor(200, 0, 0)
                   : image == flash::ProgressSteps::Done  ? QColor(0, 160, 0)
                                                          : QColor(190, 190, 190);
    p.setBrush(c);
    p.setPen(Qt::NoPen);
    p.drawEllipse(1, 1, 10, 10);
    return QIcon(pm);
}
}  // namespace

TProgressListForm::TProgressListForm(QWidget* owner, flash::ProgressSteps& steps, ProgressListHost& host)
    : QDialog(owner), steps_(steps), host_(host)
{
    setWindowTitle(QStringLiteral("Flash Programming Progress"));
    // Closing deletes the form, so it has to be created with new and not used after a successful
    // close.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(312, 425);
    auto* lay = new QVBoxLayout(this);
    ProgressList = new QListView(this);
    ProgressList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Items = new QStandardItemModel(this);
    // The rows are made once and stay; Refresh only fills them in by index and relies on all of
    // them being there.
    for (int i = 0; i < flash::ProgressSteps::kItems; ++i)
        Items->appendRow(new QStandardItem);
    ProgressList->setModel(Items);
    lay->addWidget(ProgressList);
    ProgressListMemo = new QPlainTextEdit(this);
    ProgressListMemo->setReadOnly(true);
    lay->addWidget(ProgressListMemo, 1);
    auto* panel = new QHBoxLayout;
    ProgressListButton = new QPushButton(QStringLiteral("&Cancel"), this);
    ProgressListTerminalButton = new QPushButton(QStringLiteral("&Terminal Mode"), this);
    // Stays hidden until the steps are finished. Whether it is enabled is settled here once, so an
    // opener set later does not enable it.
    ProgressListTerminalButton->setVisible(false);
    // The terminal comes from the service tools through the main window.
    ProgressListTerminalButton->setEnabled(MainForm && bool(MainForm->Openers.TerminalFromFlash));
    connect(ProgressListTerminalButton, &QPushButton::clicked, this, &TProgressListForm::ProgressListTerminalButtonClick);
    panel->addWidget(ProgressListButton);
    panel->addWidget(ProgressListTerminalButton);
    lay->addLayout(panel);
    ProgressStatusBar = new QStatusBar(this);
    lay->addWidget(ProgressStatusBar);
    ProgressTimer = new QTimer(this);
    ProgressTimer->setInterval(250);
    connect(ProgressTimer, &QTimer::timeout, this, [this] { steps_.BlinkTick(); });
    connect(ProgressListButton, &QPushButton::clicked, this, &TProgressListForm::ProgressListButtonClick);
    connect(&steps_, &flash::ProgressSteps::Changed, this, &TProgressListForm::Refresh);
    connect(&steps_, &flash::ProgressSteps::MemoAdded, this,
            [this](const QString& line) { ProgressListMemo->appendPlainText(line); });
    // Lines written before the window opened are replayed from the stored memo; later ones arrive
    // through the signal.
    for (const QString& l : steps_.Memo())
        ProgressListMemo->appendPlainText(l);
    // The signal reports only later changes, so the present state is drawn by hand.
    Refresh();
}

TProgressListForm::~TProgressListForm()
{
    // Leaves the pointer alone when it already names another list.
    if (ProgressListForm == this)
        ProgressListForm = nullptr;
}

void TProgressListForm::Refresh()
{
    for (int i = 0; i < flash::ProgressSteps::kItems; ++i) {
        QStandardItem* it = Items->item(i);
        it->setText(steps_.Caption(i));
        it->setIcon(StateIcon(steps_.ItemImage(i)));
    }
    ProgressStatusBar->showMessage(steps_.StatusText());
    fitItems();
    ProgressListButton->setText(steps_.Finished() && !host_.ChainRunning() ? QStringLiteral("&Close")
                                                                            : steps_.ButtonCaption());
    if (steps_.Finished())
        ProgressListTerminalButton->setVisible(true);
    // An active timer is not started again: that would restart its 250 ms, and frequent status
    // updates during a transfer could hold the blink back indefinitely.
    if (steps_.Blinking() && !ProgressTimer->isActive())
        ProgressTimer->start();
    else if (!steps_.Blinking())
        ProgressTimer->stop();
}

void TProgressListForm::fitItems()
{
    // Every step's caption shows whole, without a scroll bar: the list is
    // as high as its eleven rows and as wide as its widest caption, and
    // the window grows (never shrinks) to it and to the status text.
    const int frame = 2 * ProgressList->frameWidth();
    int rows = 0;
    for (int i = 0; i < Items->rowCount(); ++i)
        rows += ProgressList->sizeHintForRow(i);
    // Eleven rows of 20 pixels with a frame of 2 give 222; rows of 15 give 167, which is raised to
    // 195.
    ProgressList->setFixedHeight(std::max(195, rows + frame));
    ProgressList->setMinimumWidth(ProgressList->sizeHintForColumn(0) + frame + 4);
    const QMargins m = layout()->contentsMargins();
    // Leaves 24 pixels beside the text. A longer status widens the window, and a shorter one later
    // does not narrow it again.
    const int status = ProgressStatusBar->fontMetrics().horizontalAdvance(steps_.StatusText()) + 24;
    const int wanted = std::max(layout()->minimumSize().width(), status + m.left() + m.right());
    if (width() < wanted)
        resize(wanted, std::max(height(), layout()->minimumSize().height()));
}

void TProgressListForm::ProgressListButtonClick()
{
    if (host_.ChainRunning()) {
        if (steps_.Stopped()) {
            // "&Close" while the chain finishes its wait: the list stays
            // until it has ended (the chain writes into it), then goes.
            closeWhenEnded_ = true;
            return;
        }
        // The first press only asks for the cancel. It leaves closeWhenEnded_ false, so the list
        // stays open to be read unless the button is pressed again.
        host_.CancelChain();
        steps_.ShowStopped();
        return;
    }
    // No chain is running here, so closeEvent lets the close through.
    host_.CloseFlashWindow();
    close();
}

void TProgressListForm::ChainEnded()
{
    // The host must report the chain as not running before it calls this, or the wish to close
    // just stays pending.
    if (!closeWhenEnded_ || host_.ChainRunning())
        return;
    // Cleared before the close is queued, so a second call cannot queue another one.
    closeWhenEnded_ = false;
    // Not inside the chain's own end: once it has returned.
    QTimer::singleShot(0, this, [this] {
        // A new chain may have started before this queued call runs; the wish is then put back and
        // waits for that chain's end.
        if (host_.ChainRunning()) {
            closeWhenEnded_ = true;
            return;
        }
        host_.CloseFlashWindow();
        close();
    });
}

void TProgressListForm::ShowRoadEnded()
{
    if (host_.ChainRunning())
        return;
    // Stopping is permanent. During a running chain it would end the blink and make the next press
    // a close instead of a cancel, hence the test above.
    steps_.ShowStopped();
}

void TProgressListForm::ProgressListTerminalButtonClick()
{
    if (host_.ChainRunning())
        return;  // offered only once the chain has ended
    // The terminal takes the flashing window's place: that window and this
    // list close, the terminal opens.
    host_.CloseFlashWindow();
    // Tested again, because the button's state dates from when the list was built.
    if (MainForm && MainForm->Openers.TerminalFromFlash)
        MainForm->Openers.TerminalFromFlash();
    // Comes last because the close hands this form over for deletion.
    close();
}

void TProgressListForm::closeEvent(QCloseEvent* e)
{
    // The chain writes into the list until it ends.
    if (host_.ChainRunning()) {
        // Ignoring the event keeps the window open and also prevents the deletion that goes with
        // closing.
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}
