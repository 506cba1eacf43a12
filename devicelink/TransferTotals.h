// What a long transfer has done of a size known beforehand: the bytes of
// the total, the percent and the time left at the rate so far, and the
// length of the Intel HEX text a gauge sends for a memory range (16 bytes
// a record, each line ended by CR LF, then the end record).
#pragma once

#include <QString>

#include <cstdint>

namespace transfer {

// "70103 of 161293 (43%), 1:42 left". The time left is left out until a
// second has passed and something came; a count beyond the total (the
// total was wrong) tells the count alone.
QString TotalsText(qint64 done, qint64 total, qint64 elapsedMs);

// The text a gauge sends for the bytes first..last (addresses as they land,
// inclusive), end record included; 0 for an empty range.
qint64 HexUploadLength(uint32_t first, uint32_t last);

// The bytes an XMODEM download of the memory first..last counts: the
// 6-byte head (start, length) and the bytes, in whole 128-byte blocks.
qint64 XmodemDownloadLength(uint32_t first, uint32_t last);

// The Intel HEX text of a memory download of first..last as the gauge
// sends it across banks: 16-byte records within each 64 KiB bank, an
// extended segment record at each bank the range enters after its first,
// and the end record.
qint64 HexDownloadLength(uint32_t first, uint32_t last);

// The length of what comes back for an upload command
// "UH<space>:<first>-<last>/<offset>" (a space may carry a second ":"-part,
// "UHFF:00:8100-81FF/5D00"), as the gauge sends it: the command's echo
// (as given, line feed included), the Intel HEX text of the range where its
// bytes land, and "OK" CR LF; -1 for a command of another form.
qint64 UploadReplyLength(const QString& command);

}  // namespace transfer
