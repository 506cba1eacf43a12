// The Parameters window, the two flow windows, the editor's Find and Replace
// boxes and Qt's file dialog on a 1366 x 768 screen, at 100 % and 200 %
// scale, and with fonts twice their size: each window fits the screen, at
// 100 % and 200 % without scrolling; every column
// header fits its section, and every caption of a label, box or button
// shows whole.
//
// The scales need their own program start (the platform's screen and its
// scale are fixed when the application starts): TWindowFit.AtEveryScale
// runs this program again for each scale, with the screen of that scale,
// and the checks run there.
#include "app/Dialogs.h"
#include "app/Iniedit.h"
#include "devicelink/ui/Fullcomm.h"
#include "platform/ui/WindowFit.h"
#include "recording/DFileVKT.h"
#include "recording/ui/Flowcalc.h"
#include "recording/ui/Flowman.h"
#include "support/ModalHand.h"
#include "support/WindowChecks.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QMenuBar>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using windowchecks::CheckFits;
using windowchecks::Scale;

struct Host : FlowHost {
    std::unique_ptr<DFileVKT> doc = std::make_unique<DFileVKT>();
    Host()
    {
        doc->RecordCount = 10;
        doc->ColumnCount = 3;
        doc->ChannelCount = 3;
        EXPECT_TRUE(doc->Records->Resize(3, 10));
        doc->Column(0)->Kind = KindPressure;
        doc->Column(1)->Kind = KindTemperature;
        doc->Column(2)->Kind = 2;
        document = doc.get();
    }
};

#define SKIP_UNLESS_CHILD()                                                                       \
    if (Scale().isEmpty())                                                                        \
    GTEST_SKIP() << "runs inside TWindowFit.AtEveryScale"

}  // namespace

TEST(TFullCommForm, FitsTheScreenWithItsTextsWhole)
{
    SKIP_UNLESS_CHILD();
    TFullCommForm w;
    w.setAttribute(Qt::WA_DeleteOnClose, false);
    CheckFits(w, "Parameters (" + Scale() + ")");
}

TEST(TFlowFormCalc, FitsTheScreenWithItsTextsWhole)
{
    SKIP_UNLESS_CHILD();
    Host host;
    SetFlowHost(&host);
    {
        TFlowFormCalc w;
        w.setAttribute(Qt::WA_DeleteOnClose, false);
        CheckFits(w, "Flow calculation (" + Scale() + ")");
    }
    SetFlowHost(nullptr);
}

TEST(TFlowFormManual, FitsTheScreenWithItsTextsWhole)
{
    SKIP_UNLESS_CHILD();
    Host host;
    SetFlowHost(&host);
    {
        TFlowFormManual w;
        w.setAttribute(Qt::WA_DeleteOnClose, false);
        CheckFits(w, "Manual flow (" + Scale() + ")");
    }
    SetFlowHost(nullptr);
}

// Qt's own file dialog, as the program's save question opens it: on a
// small screen it is made no larger than the screen's free area, so that
// "Files of type" and Cancel can be reached.
TEST(FileDialogs, FitTheScreenWithTheirButtonsInView)
{
    SKIP_UNLESS_CHILD();
    windowfit::KeepWindowsOnScreen();
    QTemporaryDir dir;
    TWidgetPrompts prompts;
    int checked = 0;
    testsupport::ModalHand hand([&](QWidget* modal) {
        auto* dlg = qobject_cast<QFileDialog*>(modal);
        if (!dlg)
            return false;
        // The keeper takes its turn once the dialog is shown.
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
        const QRect room = dlg->screen()->availableGeometry();
        EXPECT_LE(dlg->frameGeometry().height(), room.height());
        EXPECT_TRUE(room.contains(dlg->frameGeometry()))
            << "the file dialog at " << dlg->frameGeometry().y() << ", " << dlg->frameGeometry().height()
            << " px tall, on " << room.height() << " px";
        auto* types = dlg->findChild<QComboBox*>("fileTypeCombo");
        auto* box = dlg->findChild<QDialogButtonBox*>("buttonBox");
        EXPECT_NE(types, nullptr);
        EXPECT_NE(box, nullptr);
        for (QWidget* w : {static_cast<QWidget*>(types), box ? static_cast<QWidget*>(box->button(QDialogButtonBox::Cancel)) : nullptr}) {
            if (!w)
                continue;
            ++checked;
            EXPECT_TRUE(w->isVisible());
            const QRect global(w->mapToGlobal(QPoint(0, 0)), w->size());
            EXPECT_TRUE(room.contains(global)) << w->objectName().toStdString() << " at " << global.y() << " of "
                                               << room.height();
            EXPECT_EQ(w->visibleRegion().boundingRect(), w->rect()) << w->objectName().toStdString();
        }
        dlg->reject();
        return true;
    });
    EXPECT_EQ(prompts.SaveFileName("Save As", dir.path(), "WELL.VN2"), QString());
    EXPECT_TRUE(hand.Done());
    EXPECT_EQ(checked, 2);
}

// The editor's Find and Replace boxes, as its Search menu opens them: each
// fits the screen with every caption whole and its buttons in view.
TEST(TEditFormFind, FindAndReplaceShowTheirButtonsWhole)
{
    SKIP_UNLESS_CHILD();
    windowfit::KeepWindowsOnScreen();
    TEditForm form;
    form.setAttribute(Qt::WA_DeleteOnClose, false);
    form.show();
    QApplication::processEvents();
    QAction* find = nullptr;
    QAction* replace = nullptr;
    for (QAction* a : form.menuBar()->findChildren<QAction*>()) {
        if (a->text() == "&Find...")
            find = a;
        else if (a->text() == "&Replace...")
            replace = a;
    }
    ASSERT_NE(find, nullptr);
    ASSERT_NE(replace, nullptr);
    const struct { QAction* item; const char* title; int buttons; } cases[] = {
        {find, "Find", 2},        // Find Next, Cancel
        {replace, "Replace", 4},  // Find Next, Replace, Replace All, Cancel
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        int seen = 0;
        testsupport::ModalHand hand([&](QWidget* modal) {
            if (modal->windowTitle() != QString::fromLatin1(c.title))
                return false;
            // The keeper takes its turn once the box is shown.
            for (int i = 0; i < 3; ++i)
                QApplication::processEvents();
            const QString what = QString::fromLatin1(c.title) + " (" + Scale() + ")";
            CheckFits(*modal, what);
            seen = windowchecks::CheckButtonsInView(*modal, what);
            for (QAbstractButton* b : modal->findChildren<QAbstractButton*>())
                EXPECT_GE(b->width(), b->sizeHint().width())
                    << what.toStdString() << ": \"" << b->text().toStdString() << "\" is narrower than it asks";
            static_cast<QDialog*>(modal)->reject();
            return true;
        });
        c.item->trigger();
        EXPECT_TRUE(hand.Done());
        EXPECT_EQ(seen, c.buttons);
    }
}

TEST(TWindowFit, AtEveryScale)
{
    if (!Scale().isEmpty())
        GTEST_SKIP() << "the child run itself";
    struct Run {
        const char* scale;
        int width, height, dpi;
        const char* factor;  // QT_SCALE_FACTOR, or nothing
    };
    const Run runs[] = {
        {"100", 1366, 768, 96, nullptr},
        {"200", 2732, 1536, 96, "2"},
        // 200 % on a screen of 1366 x 768 pixels: 683 x 384 to lay out in,
        // so the fields scroll, but the window and its buttons fit.
        {"200small", 1366, 768, 96, "2"},
        // Fonts of twice the size without a device pixel ratio (a desktop's
        // font scaling alone).
        {"fonts200", 1366, 768, 96, nullptr},
    };
    QTemporaryDir dir;
    for (const Run& r : runs) {
        SCOPED_TRACE(r.scale);
        const QString config = dir.filePath(QString("screen-%1.json").arg(r.scale));
        QFile f(config);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QString(R"({"synchronousWindowSystemEvents": true, "windowFrameMargins": true,)"
                        R"( "screens": [{"name": "Fit", "x": 0, "y": 0, "width": %1, "height": %2,)"
                        R"( "logicalDpi": %3, "logicalBaseDpi": 96, "dpr": 1}]})")
                    .arg(r.width)
                    .arg(r.height)
                    .arg(r.dpi)
                    .toUtf8());
        f.close();
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + config);
        env.insert("KESTROM_FIT_SCALE", r.scale);
        env.remove("QT_SCALE_FACTOR");
        env.remove("QT_FONT_DPI");
        if (r.factor)
            env.insert("QT_SCALE_FACTOR", r.factor);
        env.remove("QT_ENABLE_HIGHDPI_SCALING");
        if (QString(r.scale) == "fonts200") {
            env.insert("QT_FONT_DPI", "192");
            env.insert("QT_ENABLE_HIGHDPI_SCALING", "0");
        }
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_filter=TFullCommForm.*:TFlowFormCalc.*:TFlowFormManual.*:FileDialogs.*:TEditFormFind.*"});
        ASSERT_TRUE(child.waitForFinished(300000));
        const QString out = QString::fromLocal8Bit(child.readAll());
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
        EXPECT_TRUE(out.contains("[  PASSED  ] 5 tests")) << out.toStdString();
    }
}

// A window found wide enough for its title without the title bar's face is
// as wide as the face's measure asks, at the usual size and at twice it;
// a title of other scripts is always measured.
TEST(TitleWidth, AWindowSurelyWideEnoughIsWideEnough)
{
    const QFont usual = QApplication::font();
    const char* const titles[] = {"Kestrom - 2017", "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW", "\xc3\x86\xc3\x86 mmm @@@ %%%",
                                  "\xc4\xb2\xc5\x8a\xc7\x84 QUELD S/N", "i"};
    for (const qreal scale : {1.0, 2.0}) {
        QFont f = usual;
        f.setPointSizeF(usual.pointSizeF() * scale);
        QApplication::setFont(f);
        for (const char* t : titles) {
            QWidget w;
            w.setWindowTitle(QString::fromUtf8(t));
            const int need = windowfit::TitleWidth(&w);
            SCOPED_TRACE(t);
            EXPECT_FALSE(windowfit::TitleSurelyFits(&w, need - 1));
            EXPECT_TRUE(windowfit::TitleSurelyFits(&w, 100000));
        }
    }
    QApplication::setFont(usual);
    QWidget other;
    other.setWindowTitle(QString::fromUtf8("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"));
    EXPECT_FALSE(windowfit::TitleSurelyFits(&other, 100000));
}
