// What the "Manual" terminal decides without a window: its baud items, the
// names and requests of the external-flash bank dump, the checks of a
// captured reply, and the file steps that keep a user's file intact until
// a new one is complete.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace terminal {

// One item of "Change &Baud": its caption, the rate and the digit that
// selects the rate on the gauge (the item's tag is the digit's code).
struct BaudItem {
    const char* caption;
    int rate;
    char digit;
    int Tag() const { return static_cast<unsigned char>(digit); }
};
// "2&400" to "&115200", in menu order (9600 is the one checked at start).
const std::vector<BaudItem>& BaudItems();
constexpr int kInitialBaudItem = 1;
// The baud items act only on an RS-232 link.
bool BaudItemActs(int linkType);

// ---- external flash dump
// The highest bank to fetch from the reply to the bank-count query: its
// second character as one upper-case hexadecimal digit. A shorter reply,
// or any other character there, says nothing of the banks (nullopt): the
// gauge's flash may hold more than bank 0.
std::optional<int> XFBankCountFromReply(const QString& reply);
// The bank as one upper-case hexadecimal digit ('0' to 'F').
QChar XFBankDigit(int bank);
// "UHBB:b:0000-b:FFFF\n" for bank b.
QString XFBankRequest(int bank);
// "XFFILEb.CAP" for bank b.
QString XFBankFileName(int bank);
inline QString XFAllFileName() { return QStringLiteral("XFALL.CAP"); }
inline QString XFFixedFileName() { return QStringLiteral("XFALLFXD.CAP"); }

// ---- captured replies
// What a captured reply holds: Intel HEX records found, lines that start
// a record but are none, and whether the gauge refused ("ERROR" as the
// last line).
struct CaptureCheck {
    int dataRecords = 0;
    int badRecords = 0;
    int firstBadLine = 0;   // 1-based
    bool refused = false;
    bool readable = true;
    bool Ok() const { return readable && !refused && dataRecords > 0 && badRecords == 0; }
    // Why it is no good ("" when it is).
    QString Problem() const;
};
CaptureCheck CheckCapture(const QByteArray& bytes);
CaptureCheck CheckCaptureFile(const QString& file);
// True for a complete Intel HEX record (":" through its checksum, nothing
// after it but blanks); *type receives its record type.
bool IsHexRecord(const QByteArray& text, int* type = nullptr);

// The lines of the files one after another (CR LF ended). False, and
// *error says which, when one cannot be read.
bool JoinCaptures(const QStringList& files, QByteArray* joined, QString* error);
// The Intel HEX lines of a capture: lines holding "UH" and end records
// dropped, every other line cut to its part from the first ":" on, lines
// without one dropped; one end record at the end.
QByteArray CleanCapture(const QByteArray& captured);

// Writes the bytes as target in one step: until they are all written the
// old file stays as it was, and a failure leaves it so. *error says why.
bool WriteFileReplacing(const QString& target, const QByteArray& bytes, QString* error);

}  // namespace terminal
