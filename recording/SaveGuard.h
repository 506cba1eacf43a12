// Messages and questions of the data-file layer and the save guard. The
// safe file save that every data-file writer uses is the platform's own
// (platform/core/SafeSave.h), included here for those writers.
//
// The data-file code has no windows: it shows its messages and asks its
// questions through DataFilePrompts. A window installs its own answerer
// (SetDataFilePrompts); until then, and in tests and batch runs, the default
// prints to standard error and answers every question with its default.
#pragma once

#include "platform/core/SafeSave.h"

#include <string>

class DataFilePrompts {
public:
    virtual ~DataFilePrompts() = default;
    // A message box with an OK button.
    virtual void Message(const std::string& text, const std::string& caption);
    // A question with Yes and No buttons; true for Yes.
    virtual bool AskYesNo(const std::string& text, const std::string& caption, bool defaultYes);
};

// The answerer in use; never null.
DataFilePrompts& dataFilePrompts();
// nullptr restores the default. The caller keeps ownership.
void SetDataFilePrompts(DataFilePrompts* prompts);

// Asks whether a data file may be saved under fileName (Save As):
// - an empty name: false, no message;
// - no such file: true;
// - a read-only file: "File %s is a read-only file.  Choose another file
//   name." (caption "Read-Only File"), false;
// - any other existing file: "File %s already exists.  Overwrite?" (caption
//   "File exists"), Yes and No; No gives false.
// Nothing is renamed here: the old file is kept as the .BAK copy by the save
// itself (WriteFileSafely), and only once the new file is complete, so a save
// that fails leaves the old file where and as it was.
bool ConfirmSaveTarget(const std::string& fileName);
