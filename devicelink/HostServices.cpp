#include "devicelink/HostServices.h"

#include "recording/DFileVKT.h"

#include <cstdio>

namespace host {

namespace {
Prompts g_defaultPrompts;
MainWindow g_defaultMain;
DataWindow g_defaultData;
Prompts* g_prompts = &g_defaultPrompts;
MainWindow* g_main = &g_defaultMain;
DataWindow* g_data = &g_defaultData;
}  // namespace

void Prompts::Message(const QString& text, const QString& caption, Icon)
{
    if (caption.isEmpty())
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    else
        std::fprintf(stderr, "%s: %s\n", caption.toLocal8Bit().constData(), text.toLocal8Bit().constData());
}

Answer Prompts::Ask(const QString& text, const QString& caption, Buttons, Answer defaultAnswer)
{
    Message(text, caption, Icon::Question);
    return defaultAnswer;
}

void MainWindow::ReportGaugeNotFound(int comNumber)
{
    (void)comNumber;
    prompts().Message(QStringLiteral("QUELD Not Found!!!"), QString());
}

void DataWindow::delete_doc(DFileVKT* doc) { delete doc; }

Prompts& prompts() { return *g_prompts; }
MainWindow& mainWindow() { return *g_main; }
DataWindow& dataWindow() { return *g_data; }
void SetPrompts(Prompts* p) { g_prompts = p ? p : &g_defaultPrompts; }
void SetMainWindow(MainWindow* w) { g_main = w ? w : &g_defaultMain; }
void SetDataWindow(DataWindow* w) { g_data = w ? w : &g_defaultData; }
bool BatchMode() { return Run().BatchMode; }
void SetBatchMode(bool on) { Run().BatchMode = on; }

}  // namespace host
