// The program's /UD: switch, run as a script runs it: a dump that the
// simulated gauge made is turned into a data file and saved (/OM) under the
// output name, the program ends by itself with status 0; without /OM
// nothing is saved; a dump the gauge did not finish, or a refused dump,
// ends with a non-zero status and no file.
#include "DumpFixtures.h"
#include "TestSupport.h"
#include "recording/DFileVKT.h"
#include "recording/DFileVN2.h"
#include "tools/gaugesim/GaugeDevice.h"
#include "tools/gaugesim/GaugeSim.h"
#include "tools/gaugesim/UDDump.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

namespace {

using dumpfixtures::kFixtures;
using dumpfixtures::PutFloatBE;


// A recording gauge whose XRAM holds the variables of the fixture map.
struct DumpGauge {
    gaugesim::GaugeSim sim;
    gaugesim::GaugeDevice* dev = gaugesim::InstallGaugeDevice(sim);
    gaugesim::UDDumpDevice* ud = gaugesim::AttachUDDump(sim, dev, nullptr);
    DumpGauge()
    {
        std::string& x = ud->Xram;
        x[0x6ACC] = '\x10';
        x[0x6ACD] = '\x21';
        PutFloatBE(x, 0x1300, 2.5f);
        const char interval[] = {0, 0x00, 0x10, 0x00, 0x00};
        for (int i = 0; i < 5; ++i)
            x[0x1310 + i] = interval[i];
        x[0x1320] = 1;
        const auto& cal = dev->Model().cal;
        for (int slot = 0; slot < 2; ++slot) {
            const uint32_t b = 0x1400 + 30 * slot;
            PutFloatBE(x, b + 0x00, cal[size_t(slot)][0]);
            PutFloatBE(x, b + 0x04, cal[size_t(slot)][1]);
            PutFloatBE(x, b + 0x08, cal[size_t(slot)][2]);
            PutFloatBE(x, b + 0x0C, cal[size_t(slot)][3]);
            PutFloatBE(x, b + 0x10, cal[size_t(slot)][5]);
            PutFloatBE(x, b + 0x14, cal[size_t(slot)][4]);
        }
    }
    // The dump as a terminal captures it: the echo, the answer.
    QString Write(const QString& file) const
    {
        testsupport::WriteFileBytes(file.toStdString(), "UD\r\n" + ud->Answer());
        return file;
    }
};

struct TDumpFormCommandLine : ::testing::Test {
    // Under the build folder: the program is linked into it (same file
    // system), beside the variable map it looks for in its own folder.
    QTemporaryDir root{testsupport::BinaryFile("udswitch-XXXXXX")};
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QString program, docs;
    void SetUp() override
    {
        const QString built = testsupport::BinaryFile("kestrom");
        ASSERT_TRUE(QFileInfo::exists(built));
        ASSERT_TRUE(root.isValid());
        QDir home(root.path());
        for (const char* sub : {"bin", "config", "data", "run", "Documents", "out"})
            home.mkpath(QString::fromLatin1(sub));
        QFile::setPermissions(home.filePath("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        program = home.filePath("bin/kestrom");
        if (::link(QFile::encodeName(built).constData(), QFile::encodeName(program).constData()) != 0) {
            ASSERT_TRUE(QFile::copy(built, program));
        }
        ASSERT_TRUE(QFile::copy(kFixtures + "/VAR1000.INI", home.filePath("bin/VAR1000.INI")));
        docs = home.filePath("out");
        env.insert("HOME", root.path());
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("XDG_RUNTIME_DIR", home.filePath("run"));
        env.insert("XDG_DOCUMENTS_DIR", home.filePath("Documents"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
    }
    int Run(const QStringList& args, QString* err)
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(program, args);
        EXPECT_TRUE(p.waitForStarted(30000));
        EXPECT_TRUE(testsupport::WaitFor([&] { return p.state() == QProcess::NotRunning; }, 240000));
        *err = QString::fromLocal8Bit(p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    QStringList Saved() const { return QDir(docs).entryList(QDir::Files); }
};

}  // namespace

TEST_F(TDumpFormCommandLine, SavesTheGaugesReadingsAndEnds)
{
    DumpGauge g;
    ASSERT_GT(g.dev->ReadingCount(), 0);
    const QString dump = g.Write(root.filePath("GAUGE.UD"));
    QString err;
    ASSERT_EQ(Run({"/UD:" + dump, "/OM", "/OD:" + docs, "/ON:MADE"}, &err), 0) << err.toStdString();
    ASSERT_EQ(Saved(), QStringList{"MADE.VN2"}) << err.toStdString();
    DFileVN2 vn2;
    ASSERT_TRUE(vn2.ReadFile(QDir(docs).filePath("MADE.VN2").toStdString()));
    DFileVKT doc;
    ASSERT_TRUE(doc.FromVN2(&vn2));
    ASSERT_EQ(doc.UsableRecords(), g.dev->ReadingCount());
    for (int i = 0; i < doc.UsableRecords(); ++i)
        ASSERT_NEAR(doc.Column(0)->Values[size_t(i)], g.dev->Values()[size_t(i)].first, 0.006) << i;
    // A second run takes a free name beside the first file.
    ASSERT_EQ(Run({"/UD:" + dump, "/OM", "/OD:" + docs, "/ON:MADE"}, &err), 0) << err.toStdString();
    EXPECT_EQ(Saved().size(), 2) << Saved().join(' ').toStdString();
    EXPECT_TRUE(Saved().contains("MADE.VN2"));
}

TEST_F(TDumpFormCommandLine, WithoutOMNothingIsSaved)
{
    DumpGauge g;
    const QString dump = g.Write(root.filePath("GAUGE.UD"));
    QString err;
    EXPECT_EQ(Run({"/UD:" + dump, "/OD:" + docs, "/ON:MADE"}, &err), 0) << err.toStdString();
    EXPECT_TRUE(Saved().isEmpty());
}

TEST_F(TDumpFormCommandLine, AFailedDumpEndsWithAnError)
{
    struct Case { const char* what; int64_t cut; bool refused; };
    const Case cases[] = {
        {"the gauge stopped mid-dump", 0, false},  // cut inside the data block
        {"the gauge refused the dump", -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DumpGauge g;
        QString dump = root.filePath("BAD.UD");
        if (c.refused) {
            testsupport::WriteFileBytes(dump.toStdString(), "UD\r\nERROR\r\n");
        } else {
            const std::string all = g.ud->DumpText();
            g.ud->CutAfter = int64_t(all.size()) - 200;
            g.Write(dump);
        }
        QString err;
        EXPECT_NE(Run({"/UD:" + dump, "/OM", "/OD:" + docs, "/ON:MADE"}, &err), 0) << err.toStdString();
        EXPECT_TRUE(Saved().isEmpty()) << Saved().join(' ').toStdString();
        EXPECT_FALSE(err.isEmpty());
    }
}

TEST_F(TDumpFormCommandLine, WithoutTheVariableMapNothingIsMade)
{
    // No map beside the program nor in the settings folder: every variable
    // would read 0xFF (sample rate 0, factors and readings no numbers).
    ASSERT_TRUE(QFile::remove(QDir(root.path()).filePath("bin/VAR1000.INI")));
    DumpGauge g;
    const QString dump = g.Write(root.filePath("GAUGE.UD"));
    QString err;
    EXPECT_EQ(Run({"/UD:" + dump, "/OM", "/OD:" + docs, "/ON:MADE"}, &err), 1) << err.toStdString();
    EXPECT_TRUE(Saved().isEmpty()) << Saved().join(' ').toStdString();
    EXPECT_TRUE(err.contains("variable map")) << err.toStdString();
}

TEST_F(TDumpFormCommandLine, TheMapMayStandInTheSettingsFolder)
{
    // An installed program's folder is not the user's to write.
    QDir home(root.path());
    ASSERT_TRUE(home.mkpath("config/QUELD/Kestrom"));
    ASSERT_TRUE(QFile::rename(home.filePath("bin/VAR1000.INI"), home.filePath("config/QUELD/Kestrom/VAR1000.INI")));
    DumpGauge g;
    const QString dump = g.Write(root.filePath("GAUGE.UD"));
    QString err;
    ASSERT_EQ(Run({"/UD:" + dump, "/OM", "/OD:" + docs, "/ON:MADE"}, &err), 0) << err.toStdString();
    EXPECT_EQ(Saved(), QStringList{"MADE.VN2"}) << err.toStdString();
}
