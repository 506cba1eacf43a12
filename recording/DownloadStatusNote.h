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
// The note of a status document (the download's status read) and the rev
// level of the gauge it was read from (the decoder's calibration depends
// on it); a rev level below 0 is not known and not written.
std::string Text(const DFileVKT& status, int revLevel);

// What a note says.
struct Note {
    // The rev level the readings are decoded with; -1 when the note does
    // not give it (a note written before it was kept).
    int RevLevel = -1;
};

// Sets up the new, empty document that the raw file's readings are to be
// decoded into as the download's status read set up its own: the head's
// texts, start, interval, sample window and download voltage, and one
// column per channel with its kind, name, units, range and factors. The
// decode then gives the readings the values the whole download gives
// them. False (the document untouched) when the text is no note.
bool Prepare(const std::string& text, DFileVKT& doc, Note* note = nullptr);

}  // namespace statusnote
