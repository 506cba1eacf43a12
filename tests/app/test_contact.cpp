// One support address and one web page wherever a window names them: the
// main window's contact line, the low-memory and low-battery warnings and
// the About box give what the build defines once (the package's maintainer
// address, which apt shows, and the package's home page).
#include "app/About.h"
#include "app/Dialogs.h"
#include "app/Voltage.h"
#include "app/StatusReport.h"
#include "app/Wkstmain.h"
#include "devicelink/test_mainroad_rig.h"
#include "TestSupport.h"

#include <QDesktopServices>
#include <QLabel>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

// Catches the desktop's opening of a mail address.
class ContactMailCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void Open(const QUrl& url) { opened << url; }
};

namespace {

// Every e-mail address and every web address a window's labels show or
// link to.
QStringList AddressesIn(const QWidget& window)
{
    static const QRegularExpression address(QStringLiteral(R"([A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]+)"
                                                           R"(|https?://[^\s"<>]+)"));
    QStringList found;
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        auto it = address.globalMatch(label->text());
        while (it.hasNext())
            found << it.next().captured(0);
    }
    found.removeDuplicates();
    return found;
}

}  // namespace

TEST(SupportAddress, EveryWindowGivesTheOneAddress)
{
    const QString mail = QStringLiteral(KESTROM_SUPPORT_EMAIL);
    const QString web = QStringLiteral(KESTROM_HOMEPAGE);
    ASSERT_TRUE(mail.contains('@'));
    ASSERT_TRUE(web.startsWith("https://"));

    qputenv("KESTROM_NO_DEVICE_WATCH", "1");
    roadrig::Rig rig;
    auto main = std::make_unique<TMainForm>();
    host::SetPrompts(&rig.prompts);
    TMemoryForm memory(nullptr, 10.0);
    memory.setAttribute(Qt::WA_DeleteOnClose, false);
    TVoltageForm voltage(nullptr, 3.2f);
    voltage.setAttribute(Qt::WA_DeleteOnClose, false);
    TAboutBox about(nullptr);
    about.setAttribute(Qt::WA_DeleteOnClose, false);

    struct Case {
        const char* window;
        const QWidget* widget;
        QStringList expected;
    };
    const Case cases[] = {
        {"main window", main.get(), {mail}},
        {"low memory warning", &memory, {mail}},
        {"low battery warning", &voltage, {mail}},
        {"About box", &about, {web}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        EXPECT_EQ(AddressesIn(*c.widget), c.expected);
    }
    host::SetBatchMode(true);
    main->close();
    host::SetBatchMode(false);
}

// The main window's contact line reads as one line, left to right, and a
// click on the address (not beside it, not a press that ends elsewhere)
// opens a mail to it.
TEST(SupportAddress, TheMainWindowsAddressOpensAMailToIt)
{
    const QString mail = QStringLiteral(KESTROM_SUPPORT_EMAIL);
    qputenv("KESTROM_NO_DEVICE_WATCH", "1");
    roadrig::Rig rig;
    auto main = std::make_unique<TMainForm>();
    host::SetPrompts(&rig.prompts);
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));

    auto* link = main->findChild<QLabel*>(QStringLiteral("MainFormLabelEmail"));
    auto* date = main->findChild<QLabel*>(QStringLiteral("Form1LabelDate"));
    ASSERT_NE(link, nullptr);
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(link->text(), mail);
    EXPECT_TRUE(link->font().underline());
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(link->palette().color(QPalette::WindowText), link->palette().color(QPalette::Link));
    // Left to right on one line: the maker, the address, the build date.
    QString line;
    QList<QLabel*> row;
    for (QLabel* l : main->findChildren<QLabel*>())
        if (l->isVisible() && qAbs(l->mapTo(main.get(), QPoint(0, l->height() / 2)).y() -
                                   link->mapTo(main.get(), QPoint(0, link->height() / 2)).y()) < 2)
            row << l;
    std::sort(row.begin(), row.end(), [&](QLabel* a, QLabel* b) {
        return a->mapTo(main.get(), QPoint()).x() < b->mapTo(main.get(), QPoint()).x();
    });
    for (QLabel* l : row)
        line += l->text();
    EXPECT_EQ(line.toStdString(), ("QUELD Gauges  -  " + mail + date->text()).toStdString());
    EXPECT_EQ(date->text().toStdString(), "  -  built " + statusreport::BuildDate().toStdString());

    ContactMailCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &catcher, "Open");
    // A press on the address that is let go outside it opens nothing; a
    // click on the date opens nothing.
    QTest::mousePress(link, Qt::LeftButton, {}, link->rect().center());
    QTest::mouseRelease(link, Qt::LeftButton, {}, QPoint(-5, -5));
    QTest::mouseClick(date, Qt::LeftButton, {}, date->rect().center());
    EXPECT_TRUE(catcher.opened.isEmpty());
    QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened[0], QUrl(QStringLiteral("mailto:") + mail));

    host::SetBatchMode(true);
    main->close();
    host::SetBatchMode(false);
}

#include "test_contact.moc"
