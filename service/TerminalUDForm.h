// "UD Download": a window of the terminal's hidden "UD Test" item. It
// only shows its controls; none of them acts.
#pragma once

#include <QDialog>

class QRadioButton;

class TUDForm : public QDialog {
    Q_OBJECT
public:
    explicit TUDForm(QWidget* owner = nullptr);
    ~TUDForm() override;

    QRadioButton* QUELIIRadioButton = nullptr;
    QRadioButton* QUELDJHRadioButton = nullptr;
};

extern TUDForm* UDForm;
