// Device operations of the data module (OR listing, clear and restart,
// printed status report, field-anomaly read, turbine unit helpers) are
// members of TVKTModule (devicelink/Datamod.h, download section); this
// header holds what they share with their callers.
//
// The OR listing is read to its end (or a silence of the gauge); the OR
// operations are true when the listing holds a line for every reading the
// gauge reports and was saved (with the restart: and the gauge was then
// cleared and restarted). ClearAndRestart stops at the first step the gauge
// did not confirm (no SR after a failed clear), says so, and is true only
// when every step went through.
#pragma once

#include <QString>
#include <QStringList>

namespace deviceops {

// Writes the lines (CR LF after each) to file through a temporary file and
// reads the result back; true only when the file holds exactly the lines.
bool WriteListing(const QString& file, const QStringList& lines, QString* error = nullptr);

}  // namespace deviceops
