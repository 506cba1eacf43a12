/*
 * Builds two windows on demand: a table above a hex view, and a small dialog of check boxes and
 * buttons. Each has one shared instance in a global pointer, filled by its Ensure function and
 * emptied by its destructor, so a later call can build it afresh. Neither Ensure function shows
 * the window; that is left to the caller.
 */
#include "app/Qsdataform.h"

#include "app/Hexframe.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTableWidget>
#include <QVBoxLayout>

TQSForm* QSForm = nullptr;
TDecodeForm* DecodeForm = nullptr;

// Qt::Window makes this a separate window even when it has an owner; without the flag it would be
// drawn inside the owner.
TQSForm::TQSForm(QWidget* owner) : QWidget(owner, Qt::Window)
{
    setWindowTitle("QSForm");
    resize(705, 576);
    auto* layout = new QVBoxLayout(this);
    auto* split = new QSplitter(Qt::Vertical, this);
    QSOvcTable = new QTableWidget(0, 4, split);
    QSOvcTable->setHorizontalHeaderLabels({"  Offset", "  Bytes", "  Value", "  Description"});
    // The columns add up to 123 + 150 + 150 + 243 = 666 pixels, within the initial width of 705.
    const int widths[] = {123, 150, 150, 243};
    for (int c = 0; c < 4; ++c)
        QSOvcTable->setColumnWidth(c, widths[c]);
    QSOvcTable->verticalHeader()->setDefaultSectionSize(30);
    QSOvcTable->verticalHeader()->hide();
    QSHexFrame = new TVKTHexFrame(split);
    QSHexFrame->RowLimit = 16;
    QSHexFrame->PopupEnabled = false;
    // Both widgets already have the splitter as parent; adding them in this order fixes the table
    // on top and the hex view below.
    split->addWidget(QSOvcTable);
    split->addWidget(QSHexFrame);
    split->setHandleWidth(3);
    layout->addWidget(split);
    auto* bar = new QStatusBar(this);
    layout->addWidget(bar);
}

TQSForm::~TQSForm()
{
    if (QSForm == this)
        QSForm = nullptr;
}

TQSForm* EnsureQSForm(QWidget* owner)
{
    // The owner counts only in the creating call; later calls return the existing window under its
    // first owner.
    if (!QSForm)
        QSForm = new TQSForm(owner);
    return QSForm;
}

TDecodeForm::TDecodeForm(QWidget* owner) : QDialog(owner)
{
    setWindowTitle("Advanced Decode Options");
    resize(696, 480);
    auto* layout = new QVBoxLayout(this);
    auto* boxes = new QHBoxLayout;
    for (int i = 1; i <= 4; ++i)
        boxes->addWidget(new QCheckBox(QString("CheckBox%1").arg(i), this));
    layout->addLayout(boxes);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(new QPushButton("&Decode", this));
    buttons->addWidget(new QPushButton("&Cancel", this));
    layout->addLayout(buttons);
}

TDecodeForm::~TDecodeForm()
{
    if (DecodeForm == this)
        DecodeForm = nullptr;
}

TDecodeForm* EnsureDecodeForm(QWidget* owner)
{
    if (!DecodeForm)
        DecodeForm = new TDecodeForm(owner);
    return DecodeForm;
}
