// COM port records, link types, the port list and the text helpers for
// COM port names and numbered file names.
#pragma once

#include <QString>

#include <memory>
#include <vector>

// Link type of a COM port.
enum vktCOMTYPE : int {
    vktUNKNOWN = 0,
    vktRS232 = 1,
    vktUSBQUELD = 2,      // the gauge's own USB interface
    vktUSBRS232 = 3,      // USB-to-serial adapter
    vktSCADA = 4,
    vktLANTRONIX = 5,     // network serial server
    vktRADIOBASE = 6,
    vktRADIOCLIENT1 = 7,  // radio remote unit 1
    vktRADIOCLIENT2 = 8,  // radio remote unit 2
    vktLAIRDUNKNOWN = 9,
    vktUSBDIRECT = 10,
    vktRADIOBASE2 = 11,
    vktRADIOCLIENT3 = 12,
    vktRADIOCLIENT4 = 13,
};

// Baud rates by index, as the records and the settings store them.
constexpr int kVKTBaudCount = 10;
int VKTBaudRate(int index);       // 0 for an index out of range
int VKTBaudIndex(int baudRate);   // -1 for a rate not in the table

// One COM port. A plain record; the port list owns it.
class VKTCOMPortData {
public:
    VKTCOMPortData() = default;
    explicit VKTCOMPortData(int portNumber) : m_portNumber(portNumber) {}

    int PortNumber() const { return m_portNumber; }
    bool Available() const { return m_available; }
    bool Present() const { return m_present; }
    bool Enabled() const { return m_enabled; }
    bool Selected() const { return m_selected; }
    bool IsUSB() const { return m_usb; }
    bool Fallback() const { return m_fallback; }
    int DefaultBaudIndex() const { return m_defaultBaudIndex; }
    int BaudIndex() const { return m_baudIndex; }
    vktCOMTYPE COMType() const { return m_comType; }

    void SetPortNumber(int n) { m_portNumber = n; }
    void SetAvailable(bool on) { m_available = on; }
    void SetPresent(bool on) { m_present = on; }
    void SetEnabled(bool on) { m_enabled = on; }
    void SetSelected(bool on) { m_selected = on; }
    void SetIsUSB(bool on) { m_usb = on; }
    void SetFallback(bool on) { m_fallback = on; }
    void SetDefaultBaudIndex(int i) { m_defaultBaudIndex = i; }
    void SetBaudIndex(int i) { m_baudIndex = i; }
    void SetCOMType(vktCOMTYPE t) { m_comType = t; }
    void SetCOMType(int t) { m_comType = static_cast<vktCOMTYPE>(t); }

    // The "Ports" key value: bits 0-7 number, 8-15 link type, 16-19
    // default-baud index, 20-23 baud index, 24 enabled, 25 selected,
    // 26 fallback. Present, available and USB are not stored.
    quint32 Pack() const;
    // Sets the seven stored fields (the port number included).
    void Unpack(quint32 value);

private:
    int m_portNumber = 0;
    bool m_available = false;
    bool m_present = false;
    bool m_enabled = true;
    bool m_selected = false;
    bool m_usb = false;
    bool m_fallback = false;
    int m_defaultBaudIndex = 4;  // 9600
    int m_baudIndex = 9;         // 115200
    vktCOMTYPE m_comType = vktUNKNOWN;
};

// The port component's list of COM ports: entries "COM" + number, each
// owning its record (a string list with objects).
class VKTPortList {
public:
    int Count() const { return static_cast<int>(m_items.size()); }
    QString Strings(int i) const;
    VKTCOMPortData* Objects(int i) const;
    // Appends; the list takes ownership of data (may be nullptr).
    int Add(const QString& text, VKTCOMPortData* data = nullptr);
    // Replaces entry i's record (the old one is freed).
    void SetObject(int i, VKTCOMPortData* data);
    int IndexOf(const QString& text) const;
    void Delete(int i);
    void Clear() { m_items.clear(); }
    // Orders the entries by their records' port numbers (ComparePortNumbers).
    void SortByPortNumber();

private:
    struct Item {
        QString text;
        std::unique_ptr<VKTCOMPortData> data;
    };
    std::vector<Item> m_items;
};

// <0, 0, >0 by the records' port numbers (entries without a record count
// as port 0).
int ComparePortNumbers(const VKTCOMPortData* a, const VKTCOMPortData* b);

// "COM%d" for 1 <= n <= 200, else the empty text.
QString COMPortName(int n);
// The number in the three characters after a leading "COM"; 0 when the
// text does not begin with "COM" or they are not a number.
int COMPortNumber(const QString& text);
// name without extension + "_" + n (at least three digits) + the
// extension in upper case.
QString NumberedFileName(const QString& fileName, int n);
// A numbered name that no file has yet (from firstNumber, 1 when 0, up to
// 999; the one numbered 999 when all exist; empty for 1000 or more).
// Characters a file name must not hold are replaced by "-" in the file
// name itself; the folder part of a path is kept.
QString MakeSafeFileName(const QString& fileName, int firstNumber);
