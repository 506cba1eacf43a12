// Stand-ins for the host windows the device link talks to: prompts and a
// main window that record what they are asked to show instead of showing
// it. Everything they return is what the default host returns, unless a
// test sets it; tests that record more derive from them.
#pragma once

#include "devicelink/HostServices.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace testsupport {

// Messages and questions as "caption|text"; questions take `askAnswer`
// when set, else their default.
class RecordingPrompts : public host::Prompts {
public:
    void Message(const QString& text, const QString& caption, host::Icon icon) override
    {
        messages << caption + u'|' + text;
        icons << icon;
    }
    host::Answer Ask(const QString& text, const QString& caption, host::Buttons,
                     host::Answer def) override
    {
        messages << caption + u'|' + text;
        return askAnswer ? *askAnswer : def;
    }
    bool Shown(const QString& part) const
    {
        for (const QString& m : messages)
            if (m.contains(part))
                return true;
        return false;
    }
    QStringList messages;
    QList<host::Icon> icons;  // of each Message, in order
    std::optional<host::Answer> askAnswer;
};

// The main window: port menu builds, closes, status panels, the activity
// caption, operation ends, the download button and the transfer progress
// window ("phase|caption|title", then `onProgress`).
class RecordingMainWindow : public host::MainWindow {
public:
    bool BuildPortMenu() override
    {
        ++portMenuBuilds;
        return false;
    }
    void CloseMainWindow() override { ++closes; }
    int StatusPanelCount() const override { return panels; }
    void SetStatusPanelText(int panel, const QString& text) override
    {
        panelTexts << QString::number(panel) + u':' + text;
    }
    void SetActivityText(const QString& t) override { captions << t; }
    void EndOperation() override { ++endOps; }
    void EnableDownloadButton(bool on) override { downloadEnabled = on; }
    void TransferProgress(int phase, const QString& caption, const QString& title) override
    {
        progress << QString::number(phase) + u'|' + caption + u'|' + title;
        if (onProgress)
            onProgress(phase, title);
    }

    int portMenuBuilds = 0;
    int closes = 0;
    int panels = 3;
    QStringList panelTexts;
    QStringList captions;
    int endOps = 0;
    bool downloadEnabled = true;
    QStringList progress;
    std::function<void(int, const QString&)> onProgress;
};

}  // namespace testsupport
