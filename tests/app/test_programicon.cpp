// The program's icon: the drawing the installed icons come from loads, the
// icon holds every size, and the windows show it (the main window, and a
// dialog it opens from its menu).
#include "app/About.h"
#include "app/ProgramIcon.h"
#include "app/Wkstmain.h"
#include "devicelink/test_mainroad_rig.h"
#include "ModalHand.h"
#include "TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSvgRenderer>
#include <gtest/gtest.h>

#include <memory>

namespace {

// The icon at a size is the PNG the install puts in the icon theme.
void ExpectTheProgramIcon(const QIcon& icon, const char* whose)
{
    SCOPED_TRACE(whose);
    ASSERT_FALSE(icon.isNull());
    for (int size : app::kProgramIconSizes) {
        const QImage installed(testsupport::SourceFile("dist/icons/kestrom-") + QString::number(size) + ".png");
        ASSERT_EQ(installed.size(), QSize(size, size)) << "dist/icons/kestrom-" << size << ".png";
        EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size))) << size;
        EXPECT_EQ(icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
                  installed.convertToFormat(QImage::Format_ARGB32_Premultiplied))
            << size;
    }
}

}  // namespace

TEST(ProgramIcon, TheDrawingLoadsInQtsSvgReader)
{
    QSvgRenderer svg(testsupport::SourceFile("dist/icons/kestrom.svg"));
    ASSERT_TRUE(svg.isValid());
    EXPECT_EQ(svg.viewBox(), QRect(0, 0, 256, 256));
    EXPECT_EQ(svg.defaultSize(), QSize(256, 256));
}

TEST(ProgramIcon, EveryWindowShowsIt)
{
    qputenv("KESTROM_NO_DEVICE_WATCH", "1");
    roadrig::Rig rig;
    app::InstallProgramIcon();
    auto w = std::make_unique<TMainForm>();
    host::SetPrompts(&rig.prompts);
    w->show();
    ExpectTheProgramIcon(w->windowIcon(), "main window");

    // Help > About, as the user opens it.
    QAction* about = nullptr;
    for (QAction* a : w->menuBar()->actions())
        if (a->menu())
            for (QAction* item : a->menu()->actions())
                if (item->text() == "&About")
                    about = item;
    ASSERT_NE(about, nullptr);
    bool seen = false;
    testsupport::ModalHand hand([&](QWidget* modal) {
        if (modal != AboutBox)
            return false;
        seen = true;
        ExpectTheProgramIcon(modal->windowIcon(), "About box");
        for (QPushButton* b : modal->findChildren<QPushButton*>())
            if (b->text() == "&OK")
                b->click();
        return true;
    });
    about->trigger();
    EXPECT_TRUE(seen);
    EXPECT_TRUE(hand.Done()) << hand.Failure();
    host::SetBatchMode(true);
    w->close();
    host::SetBatchMode(false);
}
