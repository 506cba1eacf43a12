// The gauge's 256-byte field-anomaly counter page: byte n is the count of
// anomaly code n, byte 0xFF the total. One loader for every rev level: the
// gauge sends the page at 0x6400 (rev level 6 and below), 0x8000 (7 to 10)
// or 0x0000 (11 and above), and byte i of a data record lands at
// (address + i) & 0xFF whatever the base. The download road, the printed
// status report's anomaly read and the field-anomaly window share it.
#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

namespace fapage {

using Page = std::array<uint8_t, 256>;

// "UE64FF", "UE80FF" or "UE00FF": the gauge answers "00" when it counted
// nothing.
QString PresenceQuery(int revLevel);
// "UHFF:00:6400-64FF", "UHFF:00:8000-80FF" or "UHFF:00:0000-00FF".
QString PageRequest(int revLevel);

// Loads the Intel HEX data records of the reply lines into page (which it
// does not clear first). Lines that are no well-formed record (bad digits,
// length or checksum) are skipped; the end record ends the load. Returns
// the number of data bytes stored: 0 means the reply held no page.
int LoadPage(const QStringList& lines, Page& page);
// The reply text split into lines.
QStringList ReplyLines(const QString& reply);

// True when a counter at offsets 0x10..0xEF is not 0, the codes 0x17, 0x1C,
// 0x86 and 0x87 excepted (checksum notes and temperature readings).
bool HasAnomalies(const Page& page);

}  // namespace fapage
