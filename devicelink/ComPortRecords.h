// The port component's COM port records: the list of ports with one record
// each, the highest port number that is tested and the SCADA line, which is
// counted as present and free without being opened. Looks records up by port
// number, names link types and tests which ports are there.
#pragma once

#include "devicelink/VKTCOMPortData.h"

#include <QString>

#include <functional>

namespace platform {
enum class PortStatus;  // platform/SerialPort.h
}

class ComPortRecords {
public:
    VKTPortList& GetPortList() { return FPortList; }
    const VKTPortList& GetPortList() const { return FPortList; }

    // Gives entry index a new default record numbered after the entry's
    // text. False for an index outside the list.
    bool AddPortDataFull(int index);
    // The number after "COM" in text (up to three characters); 0 when none.
    static int CheckComNumber(const QString& text);
    // List index of port portNumber's record; -1 when it has none.
    int PortOffset(int portNumber) const;
    VKTCOMPortData* PortData(int portNumber) const;  // nullptr when not listed
    vktCOMTYPE COMType(int portNumber) const;
    static QString COMTypeName(int type);
    // The link type shown for a port: its record's, else, when the gauge
    // has answered on it, a serial link (USB->RS232 for a USB serial
    // device, RS232 for any other), else unknown.
    static vktCOMTYPE ShownType(int recordType, bool answered, const QString& devicePath);
    static bool IsLairdBase(int type) { return type == vktRADIOBASE || type == vktRADIOBASE2; }
    static bool IsLairdRemote(int type)
    {
        return type == vktRADIOCLIENT1 || type == vktRADIOCLIENT2 || type == vktRADIOCLIENT3 ||
               type == vktRADIOCLIENT4;
    }

    // Tests every enabled port from 1 to the highest COM number: the SCADA
    // line is present and free; any other port is as the system tells of
    // the device path pathOf gives (empty: missing), without opening it
    // (platform::PortState), and not free when it is heldPath, the device
    // the program holds open. Then SetSelected. stateOf, when given, tells
    // a device's state in place of platform::PortState (a state already
    // looked up).
    using StateOf = std::function<platform::PortStatus(const QString& path)>;
    int CheckComPorts(int selectedPort, const std::function<QString(int)>& pathOf, const QString& heldPath = {},
                      const StateOf& stateOf = {});
    // Whether a device is there at path (it may be busy or refuse us),
    // told without opening it.
    static bool ProbePresent(const QString& path);
    // Every record's selected flag := its number is portNumber and the port
    // is present. Returns the list's count.
    int SetSelected(int portNumber);
    // The number of the first record whose selected flag is set; 0 when
    // none (how a stored or edited list names the selected port).
    int FirstSelected() const;

    void SetVKTmaxCOMport(int n);  // taken only below 100
    int GetVKTmaxCOMport() const { return FVKTmaxCOMport; }
    int GetSCADANumber() const { return FSCADANumber; }
    void SetSCADANumber(int portNumber) { FSCADANumber = portNumber; }

private:
    VKTPortList FPortList;
    int FVKTmaxCOMport = 40;
    int FSCADANumber = 0;
};
