/*
 * Shows one shared progress window whose controls are built once in the constructor and then
 * hidden, shown and resized to form each layout. A caller gets the window from EnsureProgressForm,
 * picks a layout, feeds it values or text and hides it when done. Choosing a layout leaves the
 * message text alone, so text set earlier is still there. The starter given to the window decides
 * which other window it is stacked above, at each show and whenever the starter changes while it
 * is visible.
 */
#include "app/Progress.h"

#include <QCloseEvent>
#include <QWindow>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>

TProgressForm* ProgressForm = nullptr;

TProgressForm* EnsureProgressForm(QWidget* owner)
{
    // The owner becomes the Qt parent only in the call that creates the window. If that parent is
    // destroyed, the form goes with it, the destructor empties the pointer and the next call
    // builds a new form.
    if (!ProgressForm)
        ProgressForm = new TProgressForm(owner);
    if (owner)
        ProgressForm->SetStarter(owner);
    return ProgressForm;
}

void TProgressForm::SetStarter(QWidget* starter)
{
    m_starter = starter;
    // A hidden window is not restacked here; showEvent does it at the next show.
    if (isVisible())
        keepAboveStarter();
}

void TProgressForm::keepAboveStarter()
{
    // m_starter is a QPointer, so a starter destroyed in the meantime reads as null and the
    // stacking is left as it is. The test against this keeps the form from becoming its own
    // transient parent.
    QWidget* top = m_starter ? m_starter->window() : nullptr;
    if (!top || top == this)
        return;
    // The window system keeps a window above its transient parent; the
    // owner that created this window may be another one.
    if (windowHandle() && top->windowHandle() && windowHandle()->transientParent() != top->windowHandle())
        windowHandle()->setTransientParent(top->windowHandle());
    raise();
}

void TProgressForm::showEvent(QShowEvent* ev)
{
    QDialog::showEvent(ev);
    keepAboveStarter();
}

TProgressForm::TProgressForm(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName("ProgressForm");
    setWindowTitle("Progress");
    setModal(false);
    setFixedWidth(360);

    ProgressButtonCancel = new QPushButton("&Cancel", this);
    ProgressButtonCancel->setObjectName("ProgressButtonCancel");
    ProgressButtonCancel->setGeometry(140, 110, 80, 26);

    ProgressLabelTotal = new QLabel("Total", this);
    ProgressLabelTotal->setObjectName("ProgressLabelTotal");
    ProgressLabelTotal->setGeometry(12, 40, 40, 22);
    ProgressLabelTotal->hide();

    // Empty until its caller sets the message: nothing stands in for it.
    ProgressLabelTitle = new QLabel(this);
    ProgressLabelTitle->setObjectName("ProgressLabelTitle");
    ProgressLabelTitle->setAlignment(Qt::AlignCenter);
    ProgressLabelTitle->setWordWrap(true);
    ProgressLabelTitle->setGeometry(8, 8, 344, 70);

    OvcMeterTotal = new QProgressBar(this);
    OvcMeterTotal->setObjectName("OvcMeterTotal");
    OvcMeterTotal->setRange(0, 100);
    OvcMeterTotal->setValue(0);
    OvcMeterTotal->setGeometry(56, 40, 290, 22);
    OvcMeterTotal->hide();

    // Same height as the message layout with Cancel, whose button ends at 110 + 26 = 136.
    SetOuterHeight(184);
}

TProgressForm::~TProgressForm()
{
    // Another instance may be the shared one, and its pointer must survive the end of this one.
    if (ProgressForm == this)
        ProgressForm = nullptr;
}

void TProgressForm::SetOuterHeight(int h)
{
    setFixedHeight(h);
}

void TProgressForm::SetTitleFont(bool red, int points)
{
    QFont f = ProgressLabelTitle->font();
    f.setPointSize(points);
    ProgressLabelTitle->setFont(f);
    QPalette pal = ProgressLabelTitle->palette();
    // The normal colour comes from the form's palette, not the label's, because the label's may
    // still be red from ShowTitle.
    pal.setColor(QPalette::WindowText, red ? QColor(Qt::red) : palette().color(QPalette::WindowText));
    ProgressLabelTitle->setPalette(pal);
}

void TProgressForm::SetMode(const QString& caption, bool meter)
{
    setWindowTitle(caption);
    SetTitleFont(false, 15);
    if (meter) {
        ProgressLabelTitle->hide();
        OvcMeterTotal->show();
        OvcMeterTotal->setTextVisible(true);
        ProgressLabelTotal->show();
        ProgressButtonCancel->hide();
        SetOuterHeight(126);
    } else {
        ProgressLabelTitle->show();
        OvcMeterTotal->hide();
        OvcMeterTotal->setTextVisible(false);
        ProgressLabelTotal->hide();
        ProgressButtonCancel->show();
        SetOuterHeight(184);
    }
}

void TProgressForm::ShowMeter(const QString& caption)
{
    SetMode(caption, true);
    // The form is reused, so without this the meter would open at the last operation's percentage.
    OvcMeterTotal->setValue(0);
    show();
}

void TProgressForm::SetMessage(const QString& caption)
{
    SetMode(caption, false);
}

void TProgressForm::SetMessageNoCancel(const QString& caption)
{
    SetMode(caption, false);
    // Must follow SetMode, which shows Cancel again and sets the height to 184. At 103 the window
    // ends above the button's top at 110.
    SetOuterHeight(103);
    ProgressButtonCancel->hide();
}

void TProgressForm::ShowTitle(const QString& caption)
{
    setWindowTitle(caption);
    ProgressLabelTitle->show();
    SetTitleFont(true, 14);
    OvcMeterTotal->hide();
    ProgressButtonCancel->hide();
    ProgressLabelTotal->hide();
    SetOuterHeight(126);
    OvcMeterTotal->setTextVisible(false);
    show();
}

void TProgressForm::SetProgress(long long done, long long total)
{
    if (total <= 0) {
        SetPercent(0);
        return;
    }
    // Multiplying first keeps the integer division useful: 1 of 3 gives 100 / 3 = 33, while 1 / 3
    // would give 0. A count past its total, such as 5 of 4, gives 125 and SetPercent cuts it to
    // 100.
    SetPercent(static_cast<int>(done * 100 / total));
}

void TProgressForm::SetPercent(int percent)
{
    // QProgressBar ignores a value outside its range and would keep showing the old one, hence the
    // clamp to 0..100.
    if (percent < 0)
        percent = 0;
    if (percent > 100)
        percent = 100;
    OvcMeterTotal->setValue(percent);
}

int TProgressForm::Percent() const { return OvcMeterTotal->value(); }

void TProgressForm::SetTitleText(const QString& text) { ProgressLabelTitle->setText(text); }

QString TProgressForm::TitleText() const { return ProgressLabelTitle->text(); }

void TProgressForm::closeEvent(QCloseEvent* ev)
{
    // A close from the title bar (or the window manager) is refused;
    // callers hide the window through Close().
    if (ev->spontaneous())
        ev->ignore();
    else
        QDialog::closeEvent(ev);
}

void TProgressForm::keyPressEvent(QKeyEvent* ev)
{
    // Escape is consumed here, so it never reaches QDialog, which would call reject().
    if (ev->key() == Qt::Key_Escape) {
        ev->accept();
        return;
    }
    QDialog::keyPressEvent(ev);
}
