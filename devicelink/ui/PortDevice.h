// "Choose Serial Device": points a COM number at any serial device (a USB
// adapter, a Bluetooth rfcomm port, a pseudo-terminal, a bridge to a
// network serial server), picked from the devices present or typed as a
// path. The window only asks; the main window checks the device, keeps the
// number in the settings and selects the port.
#pragma once

#include <QDialog>
#include <QList>
#include <QStringList>

#include <functional>

class QComboBox;
class QDialogButtonBox;

class TPortDeviceForm : public QDialog {
    Q_OBJECT
public:
    // choices: the devices offered; numbersFor: the COM numbers a path may
    // take, the one to propose first.
    TPortDeviceForm(QWidget* owner, const QStringList& choices, std::function<QList<int>(const QString&)> numbersFor);

    QString Path() const;
    int Number() const;  // 0 when there is none to take

    QComboBox* DeviceBox = nullptr;
    QComboBox* NumberBox = nullptr;
    QDialogButtonBox* Buttons = nullptr;

private:
    void RefreshNumbers();

    std::function<QList<int>(const QString&)> numbersFor_;
    bool numberPicked_ = false;
};
