// Make Hex Data File: the document's first column turned back into a memory
// image in the gauge's recording layout (a header record at the start, at
// fixed split points and at every midnight, reading-delta bytes for the
// other records), written as an Intel HEX file. Serves to test the decoder
// and the download road with data of a known content.
//
// Also the save-name question that the graph window shares: files that the
// program used to write under a fixed name into the current folder are
// offered under that name in the documents folder, and a person decides.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class DFileVKT;
class QWidget;
class XModemArray;

// The count byte (23) followed by the 23 bytes of record i's header.
using HexHeaderRecord = std::array<uint8_t, 24>;
HexHeaderRecord BuildHexHeaderRecord(const DFileVKT& doc, int record);

// Size of the image (16 MB).
constexpr int32_t kHexDataImageSize = 0x1000000;

// True when record i starts a block (three 0xFF and a header).
bool IsHexBlockStart(const DFileVKT& doc, int record);

// Builds the image. nullptr (with the reason in error) when the document
// has no column or no records, or the records do not fit the image.
std::unique_ptr<XModemArray> BuildHexDataImage(const DFileVKT& doc, std::string* error = nullptr);

// Builds the image and writes its data as Intel HEX to fileName (the old
// file is replaced only when the new one was written).
bool WriteHexDataFile(const DFileVKT& doc, const std::string& fileName, std::string* error = nullptr);

// The menu action: asks where to save ("TSTDMP.HEX" in the documents
// folder), writes, and reports a failure in a message box. False when
// nothing was written.
bool MakeHexDataFile(QWidget* parent, const DFileVKT* doc);

// ---- the save-name question ----

// The documents folder (the data module's, else the user's documents
// folder + "/QUELD"), created when missing.
QString DocumentsFolderForSaving();

// Asks for a file name, suggesting fixedName in the documents folder.
// Empty when the person cancelled.
QString AskSaveFileName(QWidget* parent, const QString& caption, const QString& fixedName,
                        const QString& filter);

// Tests replace the question: (caption, suggested full path) -> answer.
extern std::function<QString(const QString& caption, const QString& suggested)> SaveFileNameHook;
// Tests replace the message box: (text, caption).
extern std::function<void(const QString& text, const QString& caption)> SaveMessageHook;
void ShowSaveMessage(QWidget* parent, const QString& text, const QString& caption);
