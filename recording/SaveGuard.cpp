/*
 * Sends messages and yes/no questions to the installed answerer, or to a built-in one on standard
 * error, and uses them to decide whether a save may go to a given name.
 */
#include "recording/SaveGuard.h"

#include <cstdio>
#include <string>
#include <sys/stat.h>

// ---------------------------------------------------------------------------
// Prompts

void DataFilePrompts::Message(const std::string& text, const std::string& caption) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

bool DataFilePrompts::AskYesNo(const std::string& text, const std::string& caption,
                               bool defaultYes) {
    std::fprintf(stderr, "%s: %s [%s]\n", caption.c_str(), text.c_str(), defaultYes ? "Yes" : "No");
    return defaultYes;
}

namespace {

DataFilePrompts& DefaultPrompts() {
    static DataFilePrompts prompts;
    return prompts;
}
DataFilePrompts* gPrompts = nullptr;

}  // namespace

DataFilePrompts& dataFilePrompts() { return gPrompts ? *gPrompts : DefaultPrompts(); }
// The pointer is kept as given, so an answerer must be replaced or reset with nullptr before it is
// destroyed.
void SetDataFilePrompts(DataFilePrompts* prompts) { gPrompts = prompts; }

bool ConfirmSaveTarget(const std::string& fileName) {
    if (fileName.empty()) return false;
    // Only an existing plain file is asked about; anything else under that
    // name (a folder, say) is refused by the save with its own message.
    struct stat st {};
    // A stat that fails for whatever reason counts as nothing to overwrite.
    if (stat(fileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
    if (IsReadOnlyFile(fileName)) {
        dataFilePrompts().Message(
            "File " + fileName + " is a read-only file.  Choose another file name.",
            "Read-Only File");
        return false;
    }
    // No is the default, so the built-in answerer, which returns the default, refuses to overwrite
    // an existing file.
    return dataFilePrompts().AskYesNo("File " + fileName + " already exists.  Overwrite?",
                                      "File exists", false);
}

