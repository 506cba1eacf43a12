// Text import on arbitrary bytes: scanning, building and finishing the
// document must never crash, hang or read out of bounds.
#include "recording/TextImport.h"
#include "recording/DFileVKT.h"
#include "recording/VKTDate.h"
#include "tests/support/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text = fuzzsupport::Text(data, size);
    ImportScan scan;
    if (!ScanImportText(text, scan))
        return 0;
    ImportAnswers answers;
    answers.startDate = scan.startDate != 0 ? scan.startDate : DMYToDate(1, 1, 2020);
    answers.startSeconds = scan.startTime / 100;
    std::vector<ImportProblem> problems;
    auto doc = BuildImportedDocument(scan, answers, size % 2 ? ',' : '.', {}, &problems);
    if (doc)
        FinishImportedDocument(*doc);
    return 0;
}
