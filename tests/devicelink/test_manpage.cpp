// The manual page and the README list the switches the command line knows,
// in the order they run.
#include "devicelink/CommandLine.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The switch a written form names: "/CP:COMn" is "/CP:COM", "/SF:file"
// "/SF:", "/RD" itself.
QString switchOf(const QString& word)
{
    static const QRegularExpression sw(QStringLiteral("^/[A-Z]{2}(:(COM)?)?"));
    return sw.match(word).captured(0);
}

// The manual page's switches: the tags of its OPTIONS section.
QStringList manPageSwitches(const QString& page)
{
    QStringList out;
    bool inOptions = false;
    const QStringList lines = page.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].startsWith(QLatin1String(".SH ")))
            inOptions = lines[i] == QLatin1String(".SH OPTIONS");
        if (inOptions && lines[i] == QLatin1String(".TP") && i + 1 < lines.size()) {
            const QStringList tag = lines[i + 1].split(u' ', Qt::SkipEmptyParts);
            if (tag.size() >= 2 && (tag[0] == ".B" || tag[0] == ".BI"))
                out << switchOf(tag[1]);
        }
    }
    return out;
}

// The README's switches: the list after "Command line".
QStringList readmeSwitches(const QString& readme)
{
    const qsizetype at = readme.indexOf(QLatin1String("Command line (switches run in a fixed order"));
    if (at < 0)
        return {};
    const qsizetype open = readme.indexOf(u'`', at);
    const qsizetype close = readme.indexOf(u'`', open + 1);
    QStringList out;
    for (const QString& word : readme.mid(open + 1, close - open - 1).split(QRegularExpression("\\s+"), Qt::SkipEmptyParts))
        out << switchOf(word);
    return out;
}

}  // namespace

TEST(ManualPage, ListsEverySwitchInItsOrderAsTheReadmeDoes)
{
    const QString page = readText(testsupport::SourceFile("dist/kestrom.1"));
    const QString readme = readText(testsupport::SourceFile("README.md"));
    ASSERT_FALSE(page.isEmpty());
    ASSERT_FALSE(readme.isEmpty());
    EXPECT_EQ(manPageSwitches(page), cmdline::Switches()) << manPageSwitches(page).join(' ').toStdString();
    EXPECT_EQ(readmeSwitches(readme), cmdline::Switches()) << readmeSwitches(readme).join(' ').toStdString();
}
