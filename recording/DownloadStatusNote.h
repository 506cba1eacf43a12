// The status a download read before its transfer, kept beside what a
// download that did not finish brought (QUELDII-PARTIAL.FX and its
// QUELDII-PARTIAL.FX.STATUS): the raw bytes hold the readings, not the
// recording's well name, channel names, interval or the voltage at the
// download. An opened partial takes those from its note; without one they
// are unknown.
//
// A note is a text of "name=value" lines under its own first line, numbers
// with "." whatever the locale. It is no data file: no reader of data files
// takes it, and it is not opened as one.
//
// Standard library only.
#pragma once

#include <string>

class DFileVKT;

namespace statusnote {

// The note's name beside a raw download file.
std::string NameFor(const std::string& rawFile);
// The note of a status document (the download's status read).
std::string Text(const DFileVKT& status);
// Puts what the note says into a document decoded from the raw file: the
// head's texts, interval, sample window and download voltage, and each
// channel's name, units, range and factors where the decoded column is of
// the kind the note gives. False (the document untouched) when the text is
// no note.
bool Apply(const std::string& text, DFileVKT& doc);

}  // namespace statusnote
