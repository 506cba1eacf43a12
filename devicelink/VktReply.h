#pragma once

#include <QByteArray>
#include <QString>

#include <QtGlobal>

// The reply parsers, free of any port (the component and the fuzz target
// use them).
namespace vktreply {

// Without leading and trailing blanks and control characters (bytes up to
// 0x20).
QByteArray Trimmed(const QByteArray& s);

// Value of an upper-case hex digit; 0 for anything else.
int CheckNib(char c);
// The first two characters as a hex byte (missing or bad digits count 0).
int HexByte(const QByteArray& reply);
// A reply that starts with two hex digits (either case), as the status
// registers answer; false for anything else (value untouched).
bool ParseHexByte(const QByteArray& reply, int* value);
// A serial number has 4 or 5 characters, the first four digits 0-9.
bool CheckSN(const QByteArray& text);

struct Version {
    int revLevel = 0;   // vktREVLEVEL
    int boardType = 0;  // 1 JH, 2 JA, 3 JB, 4 JC, 5 JE, 6 revision M
    int major = 0;
    int minor = 0;
    QString osVerDate;  // "10.05 03/14/19"
};
// Parses a stripped "VR" reply. Every index is checked against the reply's
// length: a short or malformed reply yields zeros, never a read past its
// end.
Version ParseVersion(const QByteArray& reply);

// A decimal number with "." as separator whatever the locale; the text
// from the first "%" on is ignored. False for text that is no number.
bool ParseFloat(const QByteArray& reply, double* value);
// "hh:mm:ss" (hundredths after a "." are dropped) to seconds since
// midnight; -1 for text that is no time.
qint32 ParseTime(const QByteArray& reply);
// "mm/dd/yyyy" (two-digit years from 1990 to 2089) to a day number counted
// from 1 January 1600; -1 for text that is no date.
qint32 ParseDate(const QByteArray& reply);

}  // namespace vktreply
