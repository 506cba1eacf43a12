// The data window's file names without a window: the Open and Save As
// filters, the file-type codes and the rules that derive names, extensions
// and types from each other.
#pragma once

#include <QString>

#include "devicelink/HostServices.h"

class QDateTime;

// The filter of the Open dialog, in the "text|pattern|..." form: every
// format the window reads.
extern const char* const ChildFileFilter;
// The filter of Save As: only the formats it writes (VN2, DAT, VKT). Its
// entries 1 to 4 give the codes SaveFilterCode returns.
extern const char* const ChildSaveFilter;
int SaveFilterCode(int index);

// The file-type codes of names (host::ChildFileType, shared with the
// download road).
using ChildFileType = host::ChildFileType;
using host::FileTypeASC;
using host::FileTypeBMP;
using host::FileTypeCSV;
using host::FileTypeDAT;
using host::FileTypeDLD;
using host::FileTypeFR;
using host::FileTypeGRF;
using host::FileTypeTXT;
using host::FileTypeVKT;
using host::FileTypeVN2;
inline constexpr ChildFileType FileTypeDerive = host::FileTypeFromName;

// Names and codes without a window.
namespace childnames {
// The upper-case extension with its point (".VN2"), or "" when none.
QString UpperExtension(const QString& name);
// The code of an extension (".VN2" -> 1 ...), 0 when it has none.
int CodeOfExtension(const QString& upperExt);
// The extension of a code (1 -> ".VN2"), "" for codes without one.
QString ExtensionOfCode(int code);
// Applies the type rules to a name: returns the new name and sets *type.
QString ApplyFileType(const QString& name, int code, int* type);
// The well name with / : * ? " \ < > | made "-".
QString SafeWellName(const QString& wellName);
// "ORFILE" + mmdd + hhss of the moment given.
QString OrFileName(const QDateTime& now);
// Qt file-dialog filters ("text (pattern)" joined by ";;") of a
// "text|pattern|..." filter, with lower-case patterns added.
QString QtFilter(const QString& pipeFilter);
}  // namespace childnames
