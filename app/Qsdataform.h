// The view of the "QS" status block (a table above a hex view) and the
// advanced decode options window. Both exist for the whole run.
#pragma once

#include <QDialog>
#include <QWidget>

class QTableWidget;
class TVKTHexFrame;

class TQSForm : public QWidget {
    Q_OBJECT
public:
    explicit TQSForm(QWidget* owner = nullptr);
    QTableWidget* QSOvcTable = nullptr;
    TVKTHexFrame* QSHexFrame = nullptr;
};

class TDecodeForm : public QDialog {
    Q_OBJECT
public:
    explicit TDecodeForm(QWidget* owner = nullptr);
};

extern TQSForm* QSForm;
extern TDecodeForm* DecodeForm;
