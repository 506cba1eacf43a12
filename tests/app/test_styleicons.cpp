// The menu bar's overflow icon, made when first used: the same pixels as
// the style's own, shown when the menus no longer fit, and no image format
// plugin loaded on the way to the window's first paint.
#include "app/StyleIcons.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMainWindow>
#include <QMenuBar>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QToolButton>
#include <QWindow>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Whether an image format plugin of the system is mapped into this process.
bool AnImagePluginIsLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    return maps.readAll().contains("/imageformats/");
}

QImage Pixels(const QIcon& icon, int size)
{
    return icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The application's style for the time of a test, put back after it.
class StyleIconsTest : public ::testing::Test {
protected:
    void SetUp() override { m_before = QApplication::style()->name(); }
    void TearDown() override { QApplication::setStyle(QStyleFactory::create(m_before)); }

private:
    QString m_before;
};

}  // namespace

TEST_F(StyleIconsTest, TheMenuBarsOverflowButtonShowsTheStylesOwnIcon)
{
    // What the style itself hands out, asked of a style of the same kind.
    std::unique_ptr<QStyle> plain(QStyleFactory::create(QApplication::style()->name()));
    ASSERT_TRUE(plain);
    const bool pluginsBefore = AnImagePluginIsLoaded();

    app::DeferStyleIcons();
    QMainWindow w;
    for (const char* m : {"&File", "&Edit", "&View", "&Tools", "&Options", "&Window", "&Help", "&Advanced"})
        w.menuBar()->addMenu(QString::fromLatin1(m))->addAction(QStringLiteral("Item"));
    w.resize(400, 200);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QCoreApplication::processEvents();
    if (pluginsBefore)
        std::printf("(an image plugin was loaded before this test: its first paint was not checked for one)\n");
    else
        EXPECT_FALSE(AnImagePluginIsLoaded()) << "an image format plugin was loaded before the first paint";

    // Narrowed until the menus overflow: the extension button appears with
    // the style's icon.
    QToolButton* more = w.menuBar()->findChild<QToolButton*>(QStringLiteral("qt_menubar_ext_button"));
    ASSERT_NE(more, nullptr);
    w.resize(120, 200);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(more->isVisible());
    ASSERT_FALSE(more->icon().isNull());
    for (QStyle::StandardPixmap which : {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_ToolBarVerticalExtensionButton}) {
        const QIcon theirs = plain->standardIcon(which, nullptr, w.menuBar());
        const QIcon ours = QApplication::style()->standardIcon(which, nullptr, w.menuBar());
        ASSERT_FALSE(theirs.isNull());
        EXPECT_EQ(ours.availableSizes(), theirs.availableSizes()) << which;
        for (const QSize& s : theirs.availableSizes()) {
            SCOPED_TRACE(s.width());
            EXPECT_EQ(ours.actualSize(s), theirs.actualSize(s));
            EXPECT_EQ(Pixels(ours, s.width()), Pixels(theirs, s.width()));
        }
    }
    EXPECT_EQ(Pixels(more->icon(), 16),
              Pixels(plain->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton, nullptr, w.menuBar()), 16));
}

TEST_F(StyleIconsTest, EveryOtherIconAndTheStyleChosenStayAsTheyWere)
{
    const QString chosen = QApplication::style()->name();
    std::unique_ptr<QStyle> plain(QStyleFactory::create(chosen));
    app::DeferStyleIcons();
    // The proxy stands in front of the style chosen, which draws and
    // measures as before.
    auto* proxy = qobject_cast<QProxyStyle*>(QApplication::style());
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->baseStyle()->name(), chosen);
    EXPECT_EQ(proxy->objectName(), plain->objectName());
    for (QStyle::PixelMetric m : {QStyle::PM_ToolBarExtensionExtent, QStyle::PM_MenuBarItemSpacing, QStyle::PM_ButtonMargin})
        EXPECT_EQ(proxy->pixelMetric(m), plain->pixelMetric(m)) << m;
    for (QStyle::StandardPixmap which : {QStyle::SP_MessageBoxWarning, QStyle::SP_DialogOkButton, QStyle::SP_ArrowUp}) {
        const QIcon theirs = plain->standardIcon(which);
        const QIcon ours = QApplication::style()->standardIcon(which);
        EXPECT_EQ(ours.isNull(), theirs.isNull()) << which;
        if (!theirs.isNull()) {
            EXPECT_EQ(Pixels(ours, 32), Pixels(theirs, 32)) << which;
        }
    }
}
