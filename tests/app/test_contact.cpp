// One support address and one web page wherever a window names them: the
// main window's contact line, the low-memory and low-battery warnings and
// the About box give what the build defines once (the package's maintainer
// address, which apt shows, and the package's home page).
#include "app/About.h"
#include "app/Dialogs.h"
#include "app/Voltage.h"
#include "app/Wkstmain.h"
#include "devicelink/test_mainroad_rig.h"
#include "TestSupport.h"

#include <QLabel>
#include <QRegularExpression>
#include <QStringList>
#include <gtest/gtest.h>

#include <memory>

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
