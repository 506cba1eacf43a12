// The open of a recent file in the running program, no new process: the
// program's data module, main window and data window built in this process
// as the program builds them (offscreen), the file put on the main window's
// recent list, and its item on the File menu triggered, as a user picks it.
// The time runs from the trigger to the program's own mark that the data
// window shows the document (platform/ui/ShownReport.h, heard in the
// process; its line is not printed here). Each open after the first
// replaces the document shown, as a user's second pick does.
//
// Needs the application, and the program's home (programhome::Use) set
// before it is made.
#pragma once

#include "app/Child.h"
#include "app/Wkstmain.h"
#include "devicelink/Datamod.h"
#include "platform/ui/ShownReport.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMenu>

#include <cstdlib>

#include "PairTiming.h"

namespace recentopen {

class RunningProgram {
public:
    RunningProgram()
    {
        // The program's mark is asked for while it runs here, and no longer.
        wasAsked_ = shownreport::Enabled();
        setenv(shownreport::Variable(), "1", 1);
        setenv("KESTROM_NO_DEVICE_WATCH", "1", 1);
        reporter_ = shownreport::Of();
        reporter_->SetPrinting(false);
        listener_ = reporter_->Listen([this](const QString& what) {
            if (what == expected_)
                heardAt_ = pairtiming::Now();
        });
        if (!VKTModule)
            module_ = new TVKTModule(QCoreApplication::instance());
        // The main window installs the keeper that holds windows on the
        // screen; one it brings is taken away again with it, so that the
        // windows a bench shows afterwards keep the sizes it gives them.
        QCoreApplication* app = QCoreApplication::instance();
        const bool hadKeeper =
            app->findChild<QObject*>(QStringLiteral("windowfit.keeper"), Qt::FindDirectChildrenOnly) != nullptr;
        main_ = new TMainForm;
        if (!hadKeeper)
            keeper_ = app->findChild<QObject*>(QStringLiteral("windowfit.keeper"), Qt::FindDirectChildrenOnly);
        SetDataChildBuilder([] { new TVKTChild; });
        main_->show();
        QCoreApplication::processEvents();
    }
    ~RunningProgram()
    {
        reporter_->Forget(listener_);
        delete VKTChild;
        delete main_;
        SetDataChildBuilder({});
        delete module_;  // (the one it made, not one it found)
        delete keeper_;
        reporter_->SetPrinting(true);
        if (!wasAsked_)
            unsetenv(shownreport::Variable());
    }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    // Seconds from File > <file> to the document shown; -1 when the item
    // is missing, the open failed or the document did not show within a
    // minute.
    double Open(const QString& file)
    {
        main_->AddRecentFile(file);
        QAction* item = nullptr;
        for (QAction* a : main_->FileMenu->actions())
            if (a->text().endsWith(QLatin1Char(' ') + file))
                item = a;
        if (!item)
            return -1.0;
        expected_ = "document " + file;
        heardAt_ = -1.0;
        const double t0 = pairtiming::Now();
        item->trigger();
        QElapsedTimer limit;
        limit.start();
        while (heardAt_ < 0 && limit.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        expected_.clear();
        if (heardAt_ < 0 || !VKTChild || !VKTChild->DataFile)
            return -1.0;
        return heardAt_ - t0;
    }

    TVKTChild* DataWindow() const { return VKTChild; }

private:
    shownreport::Reporter* reporter_ = nullptr;
    int listener_ = 0;
    bool wasAsked_ = false;
    TVKTModule* module_ = nullptr;
    QObject* keeper_ = nullptr;
    TMainForm* main_ = nullptr;
    QString expected_;
    double heardAt_ = -1.0;
};

}  // namespace recentopen
