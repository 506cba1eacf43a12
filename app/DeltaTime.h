// The delta-time file (.ASC) and its CSV twin (.CSV): one line per record,
// the hours since the start and the values of every column, separated by
// blanks (both files have the same content), each line ended by CR LF.
#pragma once

#include "app/TextReport.h"

#include <string>

// One record's line, CR LF included, appended to out.
void AppendDeltaTimeRow(std::string& out, const DFileVKT& doc, int record, const ExportOptions& opt);

// Writes the lines of every record. False with the reason in *error when
// the device refused a write.
bool WriteDeltaTimeRows(QIODevice& out, const DFileVKT& doc, const ExportOptions& opt,
                        QString* error = nullptr);
