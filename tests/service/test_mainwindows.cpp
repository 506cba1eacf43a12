// Every window the main menu opens (in advanced and developer mode, so the
// Advanced menu is there whole), and every window the opened windows' own
// menus open, against the simulated gauge: none shows a name from the code
// (an object or class name, a design name) or a control character, and
// each fits a 1366 x 768 screen at 100 % and 200 % with its texts whole,
// also when it holds what its own items filled in, and at 200 % of a
// screen of 1366 x 768 pixels, where the larger windows shrink and scroll.
//
// The scales need their own program start: TMainFormWindows.AtEveryScale
// runs this program again for each scale, and the walk runs there.
#include "TestSupport.h"
#include "support/ModalHand.h"
#include "app/Child.h"
#include "app/Status.h"
#include "app/Wkstmain.h"
#include "app/test_childdocs.h"
#include "devicelink/CommandLine.h"
#include "devicelink/Settings.h"
#include "devicelink/UsbIdent.h"
#include "devicelink/test_mainroad_rig.h"
#include "programming/MainMenuOpeners.h"
#include "programming/Program.h"
#include "recording/DFileVN2.h"
#include "service/MainMenuOpeners.h"
#include "support/WindowChecks.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFontDialog>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPrintDialog>
#include <QScreen>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <map>
#include <set>

namespace {

using windowchecks::Scale;

// Items that end the program, change or erase the gauge, send to it, print,
// or only load and save files: the walk leaves them alone.
bool Skipped(const QAction* a)
{
    static const QRegularExpression skip(
        QStringLiteral("exit|quit|close|^open|^load|save|print|page setup|download|stop|reset|erase|clear|"
                       "restart|perform|program (transducer|flash)|update|write|randomize|zero|fill|copy|set ram|"
                       "send|capture|baud|^execute|^run|^start|make .*file|export|recent|^\\d"),
        QRegularExpression::CaseInsensitiveOption);
    QString t = a->text();
    t.remove(u'&');
    return a->isSeparator() || a->menu() || a->isCheckable() || !a->isEnabled() || !a->isVisible() ||
           skip.match(t).hasMatch();
}

QString Plain(QString t)
{
    t.remove(u'&');
    return t;
}

bool QtOwnDialog(QWidget* w)
{
    return qobject_cast<QFileDialog*>(w) || qobject_cast<QPrintDialog*>(w) || qobject_cast<QFontDialog*>(w);
}

struct Walk {
    std::set<QString> seen;  // the windows checked, by class and title
    QString tag;             // the pictures' name prefix
    QStringList opened;
    // Per window class: how many buttons of its closing row were in view.
    std::map<QString, int> buttonsInView;
    // Runs before each item with its caption (sets the gauge up for it).
    std::function<void(const QString&)> setUp;

    // `again` names a second look at a window already checked (with what
    // its own items filled in).
    void Check(QWidget& w, const QString& path, const QString& again = QString())
    {
        // The programme window with a start time beside the clock, its
        // widest footer.
        if (auto* p = qobject_cast<TProgramForm*>(&w); p && p->ProgramCheckStartTime->isChecked()) {
            p->ProgramCheckStartTime->click();
            p->ClockTick();
            for (int i = 0; i < 3; ++i)
                QApplication::processEvents();
        }
        const QString what = path + " -> " + QString::fromLatin1(w.metaObject()->className()) + " \"" +
                             w.windowTitle() + "\" (" + Scale() + ")";
        if (!seen.insert(QString::fromLatin1(w.metaObject()->className()) + '|' + w.windowTitle() + '|' + again)
                 .second)
            return;
        opened << what;
        std::printf("checking: %s\n", what.toLocal8Bit().constData());
        std::fflush(stdout);
        windowchecks::CheckNoNames(w, what);
        windowchecks::CheckFits(w, what);
        // The windows whose contents scroll on a small screen below a row of
        // buttons keep that row in view.
        static const std::set<QString> buttonRows{"TStatusForm", "TTerminalForm", "TFlashForm",
                                                  "TTransferForm", "TRTCForm",      "TLairdForm"};
        const QString cls = QString::fromLatin1(w.metaObject()->className());
        if (buttonRows.count(cls))
            buttonsInView[cls] += windowchecks::CheckButtonsInView(w, what);
        // For a person to look at: KESTROM_SHOT_DIR gets a picture of each.
        const QString shots = qEnvironmentVariable("KESTROM_SHOT_DIR");
        if (!shots.isEmpty()) {
            QString name = QString::fromLatin1(w.metaObject()->className()) + '-' + w.windowTitle();
            if (!again.isEmpty())
                name += '-' + again;
            name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("_"));
            const QString stem = shots + '/' + tag + QString::number(opened.size()) + '-' + name + '-' + Scale();
            w.grab().save(stem + ".png");
            // And the whole screen with the window on it (where the
            // platform can show it).
            if (QScreen* screen = w.screen())
                screen->grabWindow(0).save(stem + "-screen.png");
        }
    }

    // Runs `a` and checks every window it opens: modal ones while they run
    // (then cancels them), the others after it (then closes them), and,
    // one level down, the windows their own menus open.
    void Trigger(QAction* a, const QString& path, bool descend)
    {
        const QList<QWidget*> before = QApplication::topLevelWidgets();
        std::set<QWidget*> handled(before.begin(), before.end());
        QTimer modal;
        modal.setInterval(50);
        QObject::connect(&modal, &QTimer::timeout, [&] {
            QWidget* m = QApplication::activeModalWidget();
            if (!m || handled.count(m))
                return;
            handled.insert(m);
            if (!QtOwnDialog(m))
                Check(*m, path);
            if (auto* d = qobject_cast<QDialog*>(m))
                d->reject();
            else
                m->close();
        });
        modal.start();
        if (setUp)
            setUp(Plain(a->text()));
        a->trigger();
        QApplication::processEvents();
        // Closing one window may free others: hold them by guards.
        QList<QPointer<QWidget>> after;
        for (QWidget* w : QApplication::topLevelWidgets())
            after << w;
        for (const QPointer<QWidget>& guard : after) {
            QWidget* w = guard.data();
            if (!w || handled.count(w) || !w->isVisible() || qobject_cast<QMenu*>(w) || QtOwnDialog(w))
                continue;
            Check(*w, path);
            if (descend && guard) {
                WalkMenus(*w, path + " -> " + w->windowTitle(), false);
                // Once more with what its items put in it (a log uploaded,
                // a dump read): a window that grew still fits.
                QApplication::processEvents();
                if (guard && w->isVisible())
                    Check(*w, path + " (after its menus)", QStringLiteral("filled"));
            }
            if (guard)
                w->close();
            QApplication::processEvents();
        }
        modal.stop();
    }

    void WalkMenus(QWidget& window, const QString& path, bool descend)
    {
        QPointer<QWidget> guard(&window);
        QList<QMenuBar*> bars = window.findChildren<QMenuBar*>();
        if (auto* mw = qobject_cast<QMainWindow*>(&window))
            bars << mw->menuBar();
        std::set<QMenuBar*> done;
        for (QMenuBar* bar : bars) {
            if (!bar || !done.insert(bar).second)
                continue;
            std::function<void(QMenu*, const QString&)> menu = [&](QMenu* m, const QString& at) {
                emit m->aboutToShow();
                for (QAction* a : m->actions()) {
                    if (!guard)
                        return;
                    if (a->menu() && a->isVisible()) {
                        menu(a->menu(), at + " > " + Plain(a->text()));
                        continue;
                    }
                    if (!Skipped(a))
                        Trigger(a, at + " > " + Plain(a->text()), descend);
                }
            };
            for (QAction* top : bar->actions())
                if (guard && top->menu() && top->isVisible() && top->isEnabled())
                    menu(top->menu(), path + " " + Plain(top->text()));
        }
    }
};

#define SKIP_UNLESS_CHILD()                                                                       \
    if (Scale().isEmpty())                                                                        \
    GTEST_SKIP() << "runs inside TMainFormWindows.AtEveryScale"

}  // namespace

TEST(TMainFormWindows, NoNamesAndEveryWindowFits)
{
    SKIP_UNLESS_CHILD();
    qputenv("KESTROM_NO_DEVICE_WATCH", "1");
    roadrig::Rig rig;
    devicelink::FixedUsbPortEnumerator usb;
    rig.m->SetUsbEnumerator(&usb);
    host::Run().NoAutoStatus = true;
    // The variable maps the dump windows want, a gauge that has nothing to
    // download (so the programme window opens), questions answered OK.
    for (const char* name : {"VAR400.INI", "VAR500.INI", "VAR577.INI", "VAR800.INI", "VAR1000.INI", "VAR1100.INI"})
        QFile::copy(testsupport::SourceFile("tests/service/fixtures/VAR1000.INI"),
                    host::Run().ProgramFolder + QString::fromLatin1(name));
    rig.dev->Model().recording = false;
    rig.dev->Model().needsDownload = false;
    settings::Current().AdvancedMode = true;
    settings::Current().DeveloperMode = true;
    {
        auto w = std::make_unique<TMainForm>();
        host::SetPrompts(&rig.prompts);
        rig.m->SetSelectedPort(roadrig::kGaugePort);
        rig.m->SetComNumber(roadrig::kGaugePort);
        rig.prompts.askAnswer = host::Answer::Ok;
        service::InstallMainMenuOpeners(*w);
        programming::InstallMainMenuOpeners(*w);
        w->UpdateMenus();
        Walk walk;
        // The programme window opens for a gauge at rest, the live windows
        // for one that records.
        walk.setUp = [&](const QString& item) {
            const bool live = item.startsWith("Real-time");
            if (item == "Program QUELD" || live) {
                rig.dev->Model().recording = live;
                rig.dev->Model().programmed = live;
            }
        };
        walk.Check(*w, "main window");
        walk.WalkMenus(*w, "main window", true);
        EXPECT_GE(walk.opened.size(), 25) << walk.opened.join('\n').toStdString();
        // QUELD Status (a window that lives from the start, so the walk
        // passed it by) after a status read of the gauge.
        w->ToolsStatusItem->trigger();
        QApplication::processEvents();
        ASSERT_NE(StatusForm, nullptr);
        EXPECT_NE(StatusForm->StatusFile(), nullptr) << "no status was read";
        walk.Check(*StatusForm, "main window Tools > Show Status", QStringLiteral("read"));
        // Each of them was checked, with its buttons.
        for (const char* cls : {"TStatusForm", "TTerminalForm", "TFlashForm", "TTransferForm", "TRTCForm", "TLairdForm"})
            EXPECT_GT(walk.buttonsInView[QString::fromLatin1(cls)], 0) << cls;
        for (const QString& m : rig.prompts.messages)
            std::printf("told: %s\n", m.toLocal8Bit().constData());
        testsupport::CloseWindowsBut({w.get()});
    }
    rig.m->SetUsbEnumerator(nullptr);
    settings::Current().AdvancedMode = false;
    settings::Current().DeveloperMode = false;
}

// The windows of a data file: the data window opened on a small file, every
// window its own menus open (graphs, record dialogs, the flow windows, one
// level down their menus' windows), then the main menu again with the file
// open (Offset Intervals, the BHP and VN2 dumps of the file, the graphs).
TEST(TMainFormWindows, NoNamesInTheDataWindows)
{
    SKIP_UNLESS_CHILD();
    qputenv("KESTROM_NO_DEVICE_WATCH", "1");
    roadrig::Rig rig;
    devicelink::FixedUsbPortEnumerator usb;
    rig.m->SetUsbEnumerator(&usb);
    host::Run().NoAutoStatus = true;
    for (const char* name : {"VAR400.INI", "VAR500.INI", "VAR577.INI", "VAR800.INI", "VAR1000.INI", "VAR1100.INI"})
        QFile::copy(testsupport::SourceFile("tests/service/fixtures/VAR1000.INI"),
                    host::Run().ProgramFolder + QString::fromLatin1(name));
    settings::Current().AdvancedMode = true;
    settings::Current().DeveloperMode = true;
    QTemporaryDir dir;
    const QString file = dir.filePath("DEEP WELL 7.VN2");
    {
        auto doc = childdocs::Doc2();
        doc->Column(2)->Kind = KindDPCell;  // so the flow column can be worked out
        DFileVN2 vn2;
        ASSERT_TRUE(vn2.FromVKT(doc.get()));
        ASSERT_TRUE(vn2.WriteFile(file.toStdString()));
    }
    {
        auto w = std::make_unique<TMainForm>();
        auto data = std::make_unique<TVKTChild>();
        host::SetPrompts(&rig.prompts);
        rig.m->SetSelectedPort(roadrig::kGaugePort);
        rig.m->SetComNumber(roadrig::kGaugePort);
        rig.prompts.askAnswer = host::Answer::Ok;
        service::InstallMainMenuOpeners(*w);
        programming::InstallMainMenuOpeners(*w);
        // The file dialogs of the main window's items pick the file.
        w->OpenFileName = [&](const QString&, const QString&, int) { return file; };
        data->OpenNamedFile(nullptr, file);
        ASSERT_NE(data->DataFile, nullptr);
        w->UpdateMenus();
        Walk walk;
        walk.tag = "file-";
        walk.Check(*data, "data window");
        walk.WalkMenus(*data, "data window", true);
        if (data)
            data->show();
        walk.WalkMenus(*w, "main window with a file", true);
        for (const QString& m : rig.prompts.messages)
            std::printf("told: %s\n", m.toLocal8Bit().constData());
        for (const char* kind : {"TVKTChild", "TRealGraphForm", "TUtilityForm", "TFlowFormCalc", "TFlowFormManual"})
            EXPECT_TRUE(walk.opened.join('\n').contains(QString::fromLatin1(kind)))
                << kind << " not opened:\n" << walk.opened.join('\n').toStdString();
        EXPECT_GE(walk.opened.size(), 8) << walk.opened.join('\n').toStdString();
        testsupport::CloseWindowsBut({w.get(), data.get()});
    }
    rig.m->SetUsbEnumerator(nullptr);
    settings::Current().AdvancedMode = false;
    settings::Current().DeveloperMode = false;
}

// The checks themselves: a window made to show a name, or one that clips a
// caption, fails them.
TEST(TMainFormWindows, TheChecksCatchANameAndAClip)
{
    EXPECT_TRUE(windowchecks::IsIdentifier("LairdForm", {}));
    EXPECT_TRUE(windowchecks::IsIdentifier("LabelLairdMACData", {}));
    EXPECT_TRUE(windowchecks::IsIdentifier("OvcPFRetries", {}));
    EXPECT_TRUE(windowchecks::IsIdentifier("TTransferForm", {}));
    EXPECT_TRUE(windowchecks::IsIdentifier("RTCForm", {}));
    EXPECT_TRUE(windowchecks::IsIdentifier("Status1", {"Status1"}));
    for (const char* words : {"Transducer Coefficients", "RTC", "MAC Address: ", "TEMP", "QUELD", "&OK", "0x1D",
                              "42806.08333", "kPa", "Laird Transceiver", "XModem", "Address"})
        EXPECT_FALSE(windowchecks::IsIdentifier(words, {})) << words;
    EXPECT_TRUE(windowchecks::HasControlCharacter(QString::fromLatin1("v5\0\0", 4)));
    EXPECT_FALSE(windowchecks::HasControlCharacter("two\nlines"));
}

TEST(TMainFormWindows, AtEveryScale)
{
    if (!Scale().isEmpty())
        GTEST_SKIP() << "the child run itself";
    struct Run {
        const char* scale;
        int width, height;
        const char* factor;
    };
    // 200 % on a screen of 1366 x 768 pixels: 683 x 384 to lay out in, so
    // the larger windows shrink to the screen and scroll.
    const Run runs[] = {{"100", 1366, 768, nullptr}, {"200", 2732, 1536, "2"}, {"200small", 1366, 768, "2"}};
    QTemporaryDir dir;
    for (const Run& r : runs) {
        SCOPED_TRACE(r.scale);
        const QString config = dir.filePath(QString("screen-%1.json").arg(r.scale));
        QFile f(config);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QString(R"({"synchronousWindowSystemEvents": true, "windowFrameMargins": true,)"
                        R"( "screens": [{"name": "Fit", "x": 0, "y": 0, "width": %1, "height": %2,)"
                        R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                    .arg(r.width)
                    .arg(r.height)
                    .toUtf8());
        f.close();
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + config);
        env.insert("KESTROM_FIT_SCALE", r.scale);
        env.remove("QT_SCALE_FACTOR");
        env.remove("QT_FONT_DPI");
        env.remove("QT_ENABLE_HIGHDPI_SCALING");
        if (r.factor)
            env.insert("QT_SCALE_FACTOR", r.factor);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=TMainFormWindows.NoNames*"});
        ASSERT_TRUE(child.waitForFinished(500000));
        const QString out = QString::fromLocal8Bit(child.readAll());
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
        EXPECT_TRUE(out.contains("[  PASSED  ] 2 tests")) << out.toStdString();
    }
}
