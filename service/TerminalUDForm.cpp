/*
 * Builds a dialog of group boxes stacked in one vertical layout, with a row of buttons and a
 * status bar below them. The constructor does all the work, and each control gets a Qt parent, so
 * deleting the dialog takes the controls with it. Closing leads to that deletion, and the
 * destructor then clears the global pointer if it still names this dialog.
 */
#include "service/TerminalUDForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

TUDForm* UDForm = nullptr;

TUDForm::TUDForm(QWidget* owner) : QDialog(owner)
{
    setWindowTitle(QStringLiteral("UD Download"));
    // Closing deletes the object, so it has to be made with new, and pointers to it or to its
    // radio buttons are stale afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* top = new QVBoxLayout(this);

    auto* g1 = new QGroupBox(QStringLiteral("GroupBox1"), this);
    auto* g1l = new QHBoxLayout(g1);
    g1l->addWidget(new QLineEdit(QStringLiteral("Edit1"), g1));
    g1l->addWidget(new QToolButton(g1));
    top->addWidget(g1);

    auto* baud = new QGroupBox(QStringLiteral(" Baud Rate "), this);
    auto* bl = new QGridLayout(baud);
    int i = 0;
    // The & marks the shortcut character and is not shown. With four to a row, the fifth button (i
    // = 4) lands at row 1, column 0 and the last (i = 6) at row 1, column 2.
    for (const char* r : {"2&400", "9&600", "19&200", "&28800", "&38400", "&57600", "&115200"}) {
        auto* b = new QRadioButton(QString::fromLatin1(r), baud);
        bl->addWidget(b, i / 4, i % 4);
        ++i;
    }
    top->addWidget(baud);

    auto* memories = new QGroupBox(this);
    auto* ml = new QVBoxLayout(memories);
    for (const char* c : {"Internal RAM", "PSD Registers", "EEPROM", "RTC Registers", "External RAM/Flash"})
        ml->addWidget(new QCheckBox(QString::fromLatin1(c), memories));
    auto* selects = new QHBoxLayout;
    selects->addWidget(new QPushButton(QStringLiteral("Select All"), memories));
    selects->addWidget(new QPushButton(QStringLiteral("Clear All"), memories));
    ml->addLayout(selects);
    top->addWidget(memories);

    auto* type = new QGroupBox(QStringLiteral(" QUELD Type "), this);
    auto* tl = new QHBoxLayout(type);
    QUELIIRadioButton = new QRadioButton(QStringLiteral("QUELD II"), type);
    QUELDJHRadioButton = new QRadioButton(QStringLiteral("QUELD JH"), type);
    tl->addWidget(QUELIIRadioButton);
    tl->addWidget(QUELDJHRadioButton);
    tl->addWidget(new QPushButton(QStringLiteral("&Scan"), type));
    top->addWidget(type);

    auto* mode = new QGroupBox(QStringLiteral(" Transfer Mode "), this);
    auto* model = new QHBoxLayout(mode);
    auto* ascii = new QRadioButton(QStringLiteral("ASCII"), mode);
    // Radio buttons exclude one another only within the same parent, so this choice leaves the two
    // groups above alone; those start with nothing chosen.
    ascii->setChecked(true);
    model->addWidget(ascii);
    model->addWidget(new QRadioButton(QStringLiteral("XMODEM"), mode));
    top->addWidget(mode);

    auto* buttons = new QHBoxLayout;
    for (const char* b : {"Validate", "Download"})
        buttons->addWidget(new QPushButton(QString::fromLatin1(b), this));
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    buttons->addWidget(close);
    top->addLayout(buttons);
    // "Close" is the window's own close; no control does anything else.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    auto* bar = new QStatusBar(this);
    bar->setSizeGripEnabled(false);
    auto* p1 = new QLabel(bar);
    p1->setFixedWidth(450);
    auto* p2 = new QLabel(bar);
    p2->setFixedWidth(75);
    auto* p3 = new QLabel(bar);
    p3->setFixedWidth(50);
    bar->addWidget(p1);
    bar->addWidget(p2);
    bar->addWidget(p3);
    top->addWidget(bar);
}

TUDForm::~TUDForm()
{
    // If another dialog has been stored in the global meanwhile, the end of this one must not wipe
    // that pointer.
    if (UDForm == this)
        UDForm = nullptr;
}
