/*
 * Builds a small dialog that runs a sampling pass over three gauge channels and shows one figure
 * for each. The constructor takes the port lease, and a click on Update claims the shared device
 * job before SampleButtonUpdateClick runs the pass. While a pass runs, running_ makes closeEvent
 * refuse, and the pass checks through a QPointer that the dialog still exists before it touches
 * the labels with a reply. Closing hands the lease back, tells MainForm that the operation is over
 * and clears FormSample.
 */
#include "app/Sample.h"

#include "app/Wkstmain.h"
#include "devicelink/DeviceSearch.h"
#include "devicelink/Settings.h"
#include "platform/Ticks.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

// Not set by the constructor. closeEvent and the destructor clear it only when it points at their
// own dialog, so an old dialog going away leaves a newer one's pointer alone.
TFormSample* FormSample = nullptr;

TFormSample::TFormSample(QWidget* owner) : QDialog(owner)
{
    setObjectName("FormSample");
    setWindowTitle("Sample Active Channels");
    // An accepted close frees the dialog, so it must be created with new, and a plain pointer to
    // it is stale after a close.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* outer = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    const char* captions[3] = {"Channel 0 (internal)", "Channel 1 (external)", "Channel 2 (external)"};
    QLabel** values[3] = {&SampleValueCH0, &SampleValueCH1, &SampleValueCH2};
    for (int i = 0; i < 3; ++i) {
        grid->addWidget(new QLabel(captions[i], this), i, 0);
        *values[i] = new QLabel("checking...", this);
        QPalette p = (*values[i])->palette();
        p.setColor(QPalette::WindowText, Qt::blue);
        (*values[i])->setPalette(p);
        (*values[i])->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        (*values[i])->setMinimumWidth((*values[i])->fontMetrics().horizontalAdvance("-00000.000 ") + 8);
        grid->addWidget(*values[i], i, 1);
    }
    outer->addLayout(grid);
    auto* buttons = new QHBoxLayout;
    SampleButtonUpdate = new QPushButton("&Update", this);
    SampleButtonClose = new QPushButton("&Close", this);
    buttons->addWidget(SampleButtonUpdate);
    buttons->addWidget(SampleButtonClose);
    outer->addLayout(buttons);
    SampleStatusBar = new QStatusBar(this);
    SampleStatusBar->setSizeGripEnabled(false);
    outer->addWidget(SampleStatusBar);
    connect(SampleButtonUpdate, &QPushButton::clicked, this, [this] {
        // A pass started from the dialog is a device job of its own.
        if (!VKTModule)
            return;
        // job lives until the lambda returns, so the claim covers the whole pass and not just its
        // start.
        BusyScope job = BusyScope::TryEnter(VKTModule->DeviceJob, "Sample Channels");
        if (!job) {
            host::prompts().Message(QString::fromStdString(VKTModule->DeviceJob.BusyText()), QString());
            return;
        }
        SampleButtonUpdateClick();
    });
    connect(SampleButtonClose, &QPushButton::clicked, this, &TFormSample::SampleButtonCloseClick);
    // The dialog's own lease; Update is offered only when it was taken.
    if (VKTModule)
        lease_.Acquire(*VKTModule);
    // Hidden rather than disabled: each pass switches the enabled state off and on again and would
    // undo a disabled button.
    SampleButtonUpdate->setVisible(lease_.Held());
}

// A dialog deleted by its owner gets no closeEvent, so the lease and the global pointer are given
// up here too.
TFormSample::~TFormSample()
{
    lease_.Release();
    if (FormSample == this)
        FormSample = nullptr;
}

// Also returns false when there is no module, when a pass is already running, or when the dialog
// was destroyed during the pass.
bool TFormSample::SampleButtonUpdateClick()
{
    if (!VKTModule || running_)
        return false;
    running_ = true;
    // Turns null when the dialog is destroyed; after that no member may be touched, which is why
    // the pass returns at once on a null self.
    QPointer<TFormSample> self(this);
    SampleButtonUpdate->setEnabled(false);
    SampleButtonClose->setEnabled(false);
    SampleStatusBar->showMessage("Finding QUELD...");
    if (!mainroad::FindQUELD(*VKTModule)) {
        if (!self)
            return false;
        SampleStatusBar->clearMessage();
        SampleButtonUpdate->setEnabled(true);
        SampleButtonClose->setEnabled(true);
        // Must be cleared before close(), or closeEvent would refuse and the dialog would stay
        // open.
        running_ = false;
        close();
        return false;
    }
    if (MainForm)
        MainForm->SetActivityText("Select a Function");
    SampleStatusBar->showMessage("Downloading Channels...");
    // A reply that did not come (or came as ERROR) says nothing about the
    // channels: they are shown as unknown, never as inactive or 0.
    const bool answered = VKTModule->SendQUELD(QStringLiteral("OA")) &&
                          VKTModule->GetVKTinS().trimmed() != QLatin1String("ERROR");
    const QString active = answered ? VKTModule->GetVKTinS() : QString();
    if (!self)
        return false;
    const QString noReply = QStringLiteral("no reply");
    struct Ch { QLabel* label; const char* step; const char* command; };
    const Ch channels[3] = {{SampleValueCH0, "Sampling Channel 0...", "MS0"},
                            {SampleValueCH1, "Sampling Channel 1...", "MS1"},
                            {SampleValueCH2, "Sampling Channel 2...", "MS2"}};
    for (int i = 0; i < 3 && self; ++i) {
        const Ch& c = channels[i];
        if (!answered) {
            c.label->setText(noReply);
            c.label->setEnabled(false);
            continue;
        }
        // The reply lists the active channels as digits: with "02", channels 0 and 2 are sampled
        // and channel 1 shows "Not Active".
        if (!active.contains(QChar(char('0' + i)))) {
            c.label->setText("Not Active");
            c.label->setEnabled(false);
            continue;
        }
        SampleStatusBar->showMessage(c.step);
        // NaN as the fallback value keeps a missing reply apart from a genuine reading of 0.
        const float none = std::numeric_limits<float>::quiet_NaN();
        if (i == 0) {
            const float v = VKTModule->GetQUELDPressure(QString::fromLatin1(c.command), none, settings::Current().PressureUnits);
            if (!self)
                return false;
            if (!std::isfinite(v))
                c.label->setText(noReply);
            else if (settings::Current().PressureUnits == 0)
                c.label->setText(QString::number(v, 'f', 2));
            else if (settings::Current().PressureUnits == 1)
                c.label->setText(QString::number(v, 'f', 3));
            c.label->setEnabled(std::isfinite(v));
        } else {
            const float v = VKTModule->GetQUELDFloat(QString::fromLatin1(c.command), none);
            if (!self)
                return false;
            c.label->setText(std::isfinite(v) ? QString::number(v, 'f', 2) : noReply);
            c.label->setEnabled(std::isfinite(v));
        }
    }
    if (!self)
        return false;
    SampleStatusBar->clearMessage();
    SampleButtonUpdate->setEnabled(true);
    SampleButtonClose->setEnabled(true);
    // Cleared before the events are processed, so a close waiting there is accepted; self is
    // therefore tested again before the focus is set.
    running_ = false;
    platform::ProcessMessages();
    if (self && SampleButtonUpdate->isEnabled() && SampleButtonUpdate->isVisible())
        SampleButtonUpdate->setFocus();
    // True means the pass ran to its end, even if the channels show "no reply".
    return true;
}

void TFormSample::closeEvent(QCloseEvent* ev)
{
    // While a pass runs the dialog stays.
    if (running_) {
        ev->ignore();
        return;
    }
    // A second closeEvent must not end the main window's operation twice.
    if (!closed_) {
        closed_ = true;
        lease_.Release();
        if (MainForm)
            MainForm->EndOperation();
    }
    // Closed means gone: the next Sample Channels builds a fresh dialog.
    if (FormSample == this)
        FormSample = nullptr;
    // Accepted here, without QDialog's own close handling: that one calls
    // reject(), which would close again from inside this close and refuse it.
    ev->accept();
}

// Stores the result but leaves the closing to closeEvent, so a running pass holds off accept() and
// done() as well.
void TFormSample::done(int result)
{
    setResult(result);
    close();
}

void TFormSample::keyPressEvent(QKeyEvent* ev)
{
    if (ev->key() == Qt::Key_Escape) {
        ev->accept();
        close();
        return;
    }
    QDialog::keyPressEvent(ev);
}
