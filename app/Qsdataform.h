// The view of the "QS" status block (a table above a hex view) and the
// advanced decode options window. Each is built on first use (through its
// Ensure function) and then lives for the rest of the run.
#pragma once

#include <QDialog>
#include <QWidget>

class QTableWidget;
class TVKTHexFrame;

class TQSForm : public QWidget {
    Q_OBJECT
public:
    explicit TQSForm(QWidget* owner = nullptr);
    ~TQSForm() override;
    QTableWidget* QSOvcTable = nullptr;
    TVKTHexFrame* QSHexFrame = nullptr;
};

class TDecodeForm : public QDialog {
    Q_OBJECT
public:
    explicit TDecodeForm(QWidget* owner = nullptr);
    ~TDecodeForm() override;
};

extern TQSForm* QSForm;
extern TDecodeForm* DecodeForm;

// The window behind the global pointer, built (owned by owner) when there
// is none yet.
TQSForm* EnsureQSForm(QWidget* owner);
TDecodeForm* EnsureDecodeForm(QWidget* owner);
