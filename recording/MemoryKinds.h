// Memory kinds: which text-area layout a memory image has.
//
// Callers pass the gauge's rev level as the kind; the status query passes
// 13 for the 768-byte status image. Kinds 4 and 5 keep their texts at the
// top of the first 128 KB, growing downward (count byte on top, line feed at
// the bottom of each entry); kinds 6 and 9 to 12 from 0x6400 upward, kind 13
// from 0x200 upward (count byte first, then the token, then the text). The
// operations themselves are members of XModemArray (TextAreaStart,
// FindDataLimit, TextEntry, TextTokens, OsVersionText, PcbRevisionText).
#pragma once

#include <cstdint>

// Status image kind.
constexpr int StatusImageKind = 13;

bool IsDownwardTextKind(int kind);
bool IsUpwardTextKind(int kind);
bool HasTextArea(int kind);
