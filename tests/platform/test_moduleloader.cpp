// The loader of the program's own modules: where it looks, and what it
// refuses (a module anyone but its owner may change, a link, a file that is
// not one of ours or not of this program's version), each told in a
// sentence that names the file. The modules are the build's own.
#include "platform/ModuleLoader.h"
#include "platform/PrintDevice.h"
#include "platform/SerialDevice.h"
#include "platform/SvgDevice.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QIODevice>
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString BuiltModule(const char* file) { return testsupport::BinaryFile("modules/") + QString::fromLatin1(file); }

}  // namespace

// A program of the build tree loads the build's modules; an installed
// program the ones of its installation, beside its own folder.
TEST(ModuleLoader, TheBuildsProgramsUseTheBuildsModuleFolder)
{
    EXPECT_EQ(platform::ModuleFolder(), QDir::cleanPath(testsupport::BinaryFile("modules")));
    const QString installed = platform::InstalledModuleFolder(QStringLiteral("/opt/q/bin"));
    EXPECT_TRUE(installed.startsWith(QStringLiteral("/opt/q/"))) << installed.toStdString();
    EXPECT_TRUE(installed.endsWith(QStringLiteral("/kestrom/modules"))) << installed.toStdString();
    EXPECT_NE(installed, QStringLiteral("/opt/q/bin"));
}

// The serial module gives a closed port; the SVG and print modules load.
TEST(ModuleLoader, TheBuildsModulesLoadAndWork)
{
    QString why;
    const platform::SerialModule* serial = platform::LoadSerialModule(&why);
    ASSERT_NE(serial, nullptr) << why.toStdString();
    EXPECT_EQ(platform::LoadSerialModule(nullptr), serial);  // loaded once
    const std::unique_ptr<platform::SerialDevice> port = serial->newDevice(nullptr);
    ASSERT_NE(port, nullptr);
    EXPECT_FALSE(port->Io()->isOpen());
    EXPECT_EQ(port->Handle(), -1);
    EXPECT_EQ(port->LastError(), platform::SerialDevice::Error::None);
    ASSERT_NE(platform::LoadSvgModule(&why), nullptr) << why.toStdString();
    const platform::PrintModule* print = platform::LoadPrintModule(&why);
    ASSERT_NE(print, nullptr) << why.toStdString();
    EXPECT_EQ(platform::LoadPrintModule(nullptr), print);
}

// Every refusal, from a folder of the test's own holding a copy of a built
// module: nothing is loaded, and the sentence says what is wrong with which
// file.
TEST(ModuleLoader, RefusedModulesSayWhy)
{
    struct Case {
        const char* what;
        std::function<void(const QString& folder, const QString& file)> make;
        const char* entry;
        int version;
        QString says;  // {file}: the module's path, {folder}: its folder
    };
    auto copyOf = [](const char* built) {
        return [built](const QString&, const QString& file) { ASSERT_TRUE(QFile::copy(BuiltModule(built), file)); };
    };
    auto chmodded = [copyOf](mode_t mode, bool folder) {
        return [copyOf, mode, folder](const QString& dir, const QString& file) {
            copyOf(platform::kSerialModuleFile)(dir, file);
            ASSERT_EQ(::chmod(QFile::encodeName(folder ? dir : file).constData(), mode), 0);
        };
    };
    const Case cases[] = {
        {"a good copy", copyOf(platform::kSerialModuleFile), platform::kSerialModuleEntry,
         platform::kSerialModuleVersion, {}},
        {"missing", [](const QString&, const QString&) {}, platform::kSerialModuleEntry,
         platform::kSerialModuleVersion, "the module {file} is missing"},
        {"group-writable", chmodded(0664, false), platform::kSerialModuleEntry, platform::kSerialModuleVersion,
         "the module {file} may be changed by other users (its permissions are 0664)"},
        {"writable by all", chmodded(0646, false), platform::kSerialModuleEntry, platform::kSerialModuleVersion,
         "the module {file} may be changed by other users (its permissions are 0646)"},
        {"in a folder others may change", chmodded(0777, true), platform::kSerialModuleEntry,
         platform::kSerialModuleVersion, "the module folder {folder} may be changed by other users (its permissions are 0777)"},
        {"a link", [](const QString&, const QString& file) {
             ASSERT_TRUE(QFile::link(BuiltModule(platform::kSerialModuleFile), file));
         }, platform::kSerialModuleEntry, platform::kSerialModuleVersion,
         "the module {file} is a link, not a plain file"},
        {"a folder", [](const QString&, const QString& file) { ASSERT_TRUE(QDir().mkdir(file)); },
         platform::kSerialModuleEntry, platform::kSerialModuleVersion, "the module {file} is not a plain file"},
        {"not a library", [](const QString&, const QString& file) {
             ASSERT_TRUE(testsupport::WriteBytes(file, "not a library\n"));
         }, platform::kSerialModuleEntry, platform::kSerialModuleVersion, "the module {file} cannot be loaded: "},
        {"another module", copyOf(platform::kSvgModuleFile), platform::kSerialModuleEntry,
         platform::kSerialModuleVersion, "{file} is not this program's module (it has no entry kestrom_serial_module)"},
        {"another version", copyOf(platform::kSerialModuleFile), platform::kSerialModuleEntry,
         platform::kSerialModuleVersion + 1,
         QStringLiteral("the module {file} is of interface version %1; this program needs version %2 (the module does "
                        "not come from the same installation as the program)")
             .arg(platform::kSerialModuleVersion)
             .arg(platform::kSerialModuleVersion + 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TemporaryDir dir;
        const QString folder = dir.path();
        const QString file = folder + QLatin1Char('/') + QString::fromLatin1(platform::kSerialModuleFile);
        c.make(folder, file);
        QString why;
        const void* loaded = platform::LoadModuleFrom(folder, platform::kSerialModuleFile, c.entry, c.version, &why);
        ::chmod(QFile::encodeName(folder).constData(), 0700);
        if (c.says.isEmpty()) {
            EXPECT_NE(loaded, nullptr) << why.toStdString();
            continue;
        }
        EXPECT_EQ(loaded, nullptr);
        const QString says = QString(c.says).replace(QLatin1String("{file}"), file).replace(QLatin1String("{folder}"), folder);
        EXPECT_TRUE(why.startsWith(says)) << why.toStdString() << "\n  wanted: " << says.toStdString();
    }
}

// Root may hand a file to another user; a module of another user is
// refused.
TEST(ModuleLoader, AModuleOfAnotherUserIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file away";
    testsupport::TemporaryDir dir;
    const QString file = dir.filePath(QString::fromLatin1(platform::kSerialModuleFile));
    ASSERT_TRUE(QFile::copy(BuiltModule(platform::kSerialModuleFile), file));
    ASSERT_EQ(::chown(QFile::encodeName(file).constData(), 65534, 65534), 0);
    QString why;
    EXPECT_EQ(platform::LoadModuleFrom(dir.path(), platform::kSerialModuleFile, platform::kSerialModuleEntry,
                                       platform::kSerialModuleVersion, &why),
              nullptr);
    EXPECT_EQ(why.toStdString(), QStringLiteral("the module %1 belongs to another user (user id 65534)").arg(file).toStdString());
}
