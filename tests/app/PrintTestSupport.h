// Printers for the print tests: made by the print module as the program
// makes them; their page device is Qt's printer, which a test may set up
// further (page size, margins, resolution).
#pragma once

#include "app/PrintTarget.h"
#include "platform/ModuleLoader.h"
#include "platform/PrintDevice.h"
#include "TestSupport.h"

#include <QFile>
#include <QPrinter>
#include <QProcess>
#include <QString>
#include <gtest/gtest.h>

#include <memory>

namespace printtest {

// A high-resolution printer of the print module; nullptr (and a failure)
// when the module cannot be had.
inline std::unique_ptr<platform::Printer> NewModulePrinter()
{
    QString why;
    std::unique_ptr<platform::Printer> printer = NewPrinter(true, &why);
    EXPECT_NE(printer, nullptr) << why.toStdString();
    return printer;
}

// The Qt printer behind a printer of the print module.
inline QPrinter& Qt(platform::Printer& printer) { return dynamic_cast<QPrinter&>(*printer.Device()); }

// A printer of the print module writing the PDF file `file`.
inline std::unique_ptr<platform::Printer> NewPdfPrinter(const QString& file = QString())
{
    std::unique_ptr<platform::Printer> printer = NewModulePrinter();
    if (printer) {
        printer->setOutputFormat(platform::Printer::PdfFormat);
        if (!file.isEmpty())
            printer->setOutputFileName(file);
    }
    return printer;
}

// Whether this is the copy RunInACopyWithoutModules runs.
inline bool InACopyWithoutModules() { return qEnvironmentVariableIsSet("KESTROM_TEST_COPY_WITHOUT_MODULES"); }

// What a print tells in that copy: its module folder does not exist.
inline QString WithoutThePrintModule()
{
    return QStringLiteral("The printer could not be started: the program's print support could not be loaded: the "
                          "module folder %1 cannot be opened: No such file or directory.")
        .arg(platform::ModuleFolder());
}

// Runs test `test` of this test program in a copy of it away from the
// build, with no modules beside it; the test passes there.
inline void RunInACopyWithoutModules(const char* test)
{
    testsupport::TemporaryDir bin;
    const QString copy = bin.filePath(QStringLiteral("tests_app"));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/proc/self/exe"), copy));
    ASSERT_TRUE(QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KESTROM_TEST_COPY_WITHOUT_MODULES"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(copy, {QStringLiteral("--gtest_filter=") + QString::fromLatin1(test)});
    ASSERT_TRUE(p.waitForStarted(30000));
    ASSERT_TRUE(p.waitForFinished(240000));
    const QString out = QString::fromLocal8Bit(p.readAll());
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test"))) << out.toStdString();
}

}  // namespace printtest
