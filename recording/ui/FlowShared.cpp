/*
 * Gives the flow windows one current FlowHost, either an installed one or a built-in fallback, and
 * supplies the fallback's column lookup, event handling and message boxes.
 */
#include "recording/ui/FlowShared.h"

#include <QCoreApplication>
#include <QMessageBox>

#include "recording/DFileVKT.h"

const char* const kOrificeMessage =
    "Orifice value is greater than Pipe value.  Change Orifice and/or Pipe values.";
const char* const kOrificeCaption = "Orifice Diameter Error";

// ---------------------------------------------------------------------------
// Host

int FlowHost::FindColumn(int kind)
{
    DFileVKT* doc = Document();
    return doc ? doc->FindColumn(kind) : -1;
}

void FlowHost::RecalcData()
{
    if (DFileVKT* doc = Document())
        doc->UpdateMinMax();
}

void FlowHost::ProcessMessages() { QCoreApplication::processEvents(); }

void FlowHost::Message(const QString& text, const QString& caption)
{
    QMessageBox::warning(nullptr, caption, text);
}

namespace {
FlowHost& DefaultFlowHost()
{
    static FlowHost host;
    return host;
}
FlowHost* g_flowHost = nullptr;
}  // namespace

FlowHost& flowHost() { return g_flowHost ? *g_flowHost : DefaultFlowHost(); }
// The pointer is borrowed and never deleted here, so an installed host must be taken out with
// nullptr before it is destroyed.
void SetFlowHost(FlowHost* host) { g_flowHost = host; }
