// The delta-time file (.ASC) and its CSV twin (.CSV) written to a device;
// the lines are made by recording/ReportWriters.h.
#pragma once

#include "app/TextReport.h"

// Writes the lines of every record. False with the reason in *error when
// the device refused a write.
bool WriteDeltaTimeRows(QIODevice& out, const DFileVKT& doc, const ExportOptions& opt,
                        QString* error = nullptr);
