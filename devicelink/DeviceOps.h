// Device operations of the data module (OR listing, clear and restart,
// printed status report, field-anomaly read, turbine unit helpers) are
// members of TVKTModule (devicelink/Datamod.h, download section); this
// header holds what they share with their callers.
#pragma once

#include <QString>
#include <QStringList>

namespace deviceops {

// Writes the lines (CR LF after each) to file through a temporary file and
// reads the result back; true only when the file holds exactly the lines.
bool WriteListing(const QString& file, const QStringList& lines, QString* error = nullptr);

}  // namespace deviceops
