/*
 * Shows a small tool window with two rows of three buttons. Five run a function given by the
 * caller and then close the window; the sixth only closes it. The background is set from the
 * current settings at each show. Closing deletes the window, and its destructor clears the global
 * pointer.
 */
#include "app/Frmtools.h"

#include "devicelink/Settings.h"

#include <QColor>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

TfmTools* fmTools = nullptr;

namespace {
// Red sits in the lowest byte and blue in the third: 0x00FF8000 gives red 00, green 80 and blue
// FF, so #0080ff.
QString ColourName(int32_t bgr)
{
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF).name();
}
}  // namespace

// The flags name no close button for the title bar, which leaves closing to the buttons inside.
TfmTools::TfmTools(QWidget* owner, Actions actions)
    : QDialog(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint), actions_(std::move(actions))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Tools");
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(3, 3, 3, 3);
    auto* label = new QLabel("Tools", this);
    QFont f("Arial");
    f.setBold(true);
    f.setPointSize(14);
    label->setFont(f);
    label->setStyleSheet("color: white;");
    grid->addWidget(label, 0, 0, 1, 3);
    struct B { QPushButton** slot; const char* caption; };
    const B buttons[] = {{&agbSampleChannels, "&1  Sample Channels"}, {&ToolsReadingsButton, "&2  Real-time Readings"},
                         {&ToolsGraphicsButton, "&3  Real-time Graphics"}, {&agbStopRecording, "&4  Stop Recording"},
                         {&agbProgramQUELD, "&5  Program QUELD"}, {&agbClose, "&6  Close"}};
    int i = 0;
    for (const B& b : buttons) {
        *b.slot = new QPushButton(b.caption, this);
        (*b.slot)->setMinimumSize(150, 48);
        // Row 0 holds the heading, so button index 4 goes to row 1 + 4 / 3 = 2, column 4 % 3 = 1.
        grid->addWidget(*b.slot, 1 + i / 3, i % 3);
        ++i;
    }
    connect(agbSampleChannels, &QPushButton::clicked, this, [this] { RunAndClose(actions_.SampleChannels); });
    connect(ToolsReadingsButton, &QPushButton::clicked, this, [this] { RunAndClose(actions_.Readings); });
    connect(ToolsGraphicsButton, &QPushButton::clicked, this, [this] { RunAndClose(actions_.Graphics); });
    connect(agbStopRecording, &QPushButton::clicked, this, [this] { RunAndClose(actions_.StopRecording); });
    connect(agbProgramQUELD, &QPushButton::clicked, this, [this] { RunAndClose(actions_.ProgramQUELD); });
    connect(agbClose, &QPushButton::clicked, this, &QDialog::close);
}

TfmTools::~TfmTools()
{
    if (fmTools == this)
        fmTools = nullptr;
}

void TfmTools::RunAndClose(const std::function<void()>& action)
{
    // The action runs to its end (it pumps events while it waits for the
    // gauge); whatever its result, the window closes afterwards.
    if (action)
        action();
    // Must stay last: action refers to a member of this window, which closing marks for deletion.
    close();
}

void TfmTools::showEvent(QShowEvent* ev)
{
    // The class selector limits the colour to the window itself, so the buttons do not inherit it.
    setStyleSheet(QString("TfmTools { background-color: %1; }")
                      .arg(settings::Current().AdvancedMode ? ColourName(settings::Current().MainFormColor) : QString("red")));
    QDialog::showEvent(ev);
}
