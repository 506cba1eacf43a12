// The text exports of a data file, as text:
//  - the text report (.TXT): 11 header lines and one line per record in
//    fixed-width columns;
//  - the delta-time file (.ASC) and its CSV twin (.CSV): one line per
//    record, the hours since the start and the values of every column,
//    separated by blanks (both files have the same content).
// Every line ends in CR LF. The writers hand their text to a sink in large
// pieces; the data window's layer writes it to files and devices.
#pragma once

#include <functional>
#include <string>

#include "recording/ReportFormat.h"

class DFileVKT;

struct ExportOptions {
    bool bar = false;          // pressure units setting: bar instead of psi
    char decimalPoint = '.';   // the user's decimal separator
    std::string fileName;      // the export's own file name (line 7 of the report)
};

// Progress of a long export: done out of total records.
using ExportProgress = std::function<void(long long done, long long total)>;
// Takes the next piece of text; false stops the writer (the device refused it).
using ExportSink = std::function<bool(const std::string& text)>;

// The report's 11 header lines appended to out. shownName is what line 7
// shows as the file name (the name part of opt.fileName, in upper case).
void AppendReportHeader(std::string& out, const DFileVKT& doc, const ExportOptions& opt,
                        const std::string& shownName);

// The whole report, in pieces of about 1 MB. The progress callback is
// called about every 1 % of the records (never dividing by zero). False
// when the sink refused a piece (nothing more is written).
bool WriteReportText(const DFileVKT& doc, const ExportOptions& opt, const std::string& shownName,
                     const ExportSink& sink, const ExportProgress& progress = {});

// One record's delta-time line, CR LF included, appended to out.
void AppendDeltaTimeRow(std::string& out, const DFileVKT& doc, int record, const ExportOptions& opt);

// The delta-time lines of every record, in pieces of about 1 MB. False when
// the sink refused a piece.
bool WriteDeltaTimeText(const DFileVKT& doc, const ExportOptions& opt, const ExportSink& sink);
