/*
 * Passes the report's lines to a device and hands back the device's own error text on failure.
 */
#include "app/DeltaTime.h"

#include <QIODevice>

bool WriteDeltaTimeRows(QIODevice& dev, const DFileVKT& doc, const ExportOptions& opt, QString* error)
{
    const bool ok = WriteDeltaTimeText(doc, opt, DeviceSink(dev));
    if (!ok && error)
        *error = dev.errorString();
    return ok;
}
