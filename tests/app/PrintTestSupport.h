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

using testsupport::InACopyWithoutModules;
using testsupport::RunInACopyWithoutModules;

// What a print tells in that copy: its module folder does not exist.
inline QString WithoutThePrintModule()
{
    return QStringLiteral("The printer could not be started: the program's print support could not be loaded: the "
                          "module folder %1 cannot be opened: No such file or directory.")
        .arg(platform::ModuleFolder());
}

}  // namespace printtest
