// The built program started where there is no display (no DISPLAY, no
// WAYLAND_DISPLAY, no platform named): it says on standard error what is
// wrong with its command line and that it cannot run there, and exits 1;
// it never aborts.
#include "TestSupport.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(NoDisplay, CommandLineErrorsAreToldAndTheRunFails)
{
    const QString program = testsupport::BinaryFile("kestrom");
    ASSERT_TRUE(QFileInfo::exists(program));
    QTemporaryDir home;
    const struct {
        QStringList args;
        QStringList said;
    } cases[] = {
        {{"--bogus"}, {"Unknown command line switch --bogus: the command line was not run"}},
        {{"/XX", "/NS"}, {"Unknown command line switch /XX"}},
        {{"notes.txt"}, {"notes.txt was not opened"}},
        {{"/NS", "/NU"}, {}},
    };
    for (const auto& c : cases) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(v);
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("XDG_RUNTIME_DIR", home.path());
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(home.path());
        p.start(program, c.args);
        ASSERT_TRUE(p.waitForStarted(30000));
        ASSERT_TRUE(testsupport::WaitFor([&] { return p.state() == QProcess::NotRunning; }, 120000));
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << c.args.join(' ').toStdString() << "\n" << err.toStdString();
        EXPECT_EQ(p.exitCode(), 1) << c.args.join(' ').toStdString() << "\n" << err.toStdString();
        for (const QString& s : c.said)
            EXPECT_TRUE(err.contains(s)) << s.toStdString() << "\n" << err.toStdString();
        EXPECT_TRUE(err.contains("there is no display")) << err.toStdString();
        // Nothing was begun: no settings were written.
        EXPECT_FALSE(QFileInfo::exists(home.filePath("config/QUELD/Kestrom/KESTROM.INI"))) << c.args.join(' ').toStdString();
    }
}

}  // namespace
