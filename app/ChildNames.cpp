// The data window's names: the dialog filters, the rules between names,
// extensions and type codes, the file dialog, and the automatic names.
#include "app/ChildParts.h"

#include "app/Dialogs.h"
#include "app/ReadingsModel.h"
#include "devicelink/HostServices.h"
#include "recording/DFileVKT.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

using child_detail::Local;

// Ties file names, extensions and numeric type codes together, and uses those rules for the file
// dialog and for automatic names. ApplyFileType is the centre: SetFileType and AutoFileNameFor
// both go through it, so a name and its type code change together. The functions in childnames
// work only on their arguments, while the TVKTChild methods bring in the window's FileName and
// FileType, the run's settings and the disk. Filter texts are kept as pairs of description and
// patterns separated by bars, and QtFilter converts them just before the dialog is shown.
const char* const ChildFileFilter =
    "All QUELD formats|*.DAT;*.VN2;*.DLD;*.VKT;*.FR;*.FX|KESTROM Data Files (*.VN2)|*.VN2|TKOVR Data Files (*.DAT)|*.DAT|"
    "Download Files (*.DLD)|*.DLD|QUELD Data Files (*.VKT)|*.VKT|Raw Download Files (*.FR;*.FX)|*.FR;*.FX|All Files (*.*)|*.*";

const char* const ChildSaveFilter =
    "All QUELD formats|*.VN2;*.DAT;*.VKT|KESTROM Data Files (*.VN2)|*.VN2|TKOVR Data Files (*.DAT)|*.DAT|"
    "QUELD Data Files (*.VKT)|*.VKT";

int SaveFilterCode(int index)
{
    // 1 derives the type from the name; 2 VN2, 3 DAT; 4 (and the old
    // "All Files" 5) VKT.
    switch (index) {
    case 2: return FileTypeVN2;
    case 3: return FileTypeDAT;
    case 4:
    case 5: return FileTypeVKT;
    // Also takes 0, which AskFileName reports when the chosen filter is not found in its list.
    default: return FileTypeDerive;
    }
}

namespace childnames {

namespace {
int ExtensionPoint(const QString& name)
{
    const int dot = name.lastIndexOf('.');
    const int slash = std::max(name.lastIndexOf('/'), name.lastIndexOf('\\'));
    // A point counts only after the last separator of either kind. In "C:/data.v2/well" the point
    // is at 7 and the slash at 10, so there is no extension. With neither present both are -1 and
    // the result is -1 too.
    return dot > slash ? dot : -1;
}

struct CodeExt {
    int code;
    const char* ext;
};
// Searched in both directions with the first match winning, so codes and extensions should each
// appear once. An extension not listed here, such as .FX, gives code 0.
const CodeExt kCodes[] = {{FileTypeVKT, ".VKT"}, {FileTypeVN2, ".VN2"}, {FileTypeDAT, ".DAT"},
                          {FileTypeDLD, ".DLD"}, {FileTypeBMP, ".BMP"}, {FileTypeGRF, ".GRF"},
                          {FileTypeASC, ".ASC"}, {FileTypeTXT, ".TXT"}, {FileTypeCSV, ".CSV"},
                          {FileTypeFR, ".FR"}};
}  // namespace

QString UpperExtension(const QString& name)
{
    const int p = ExtensionPoint(name);
    return p < 0 ? QString() : name.mid(p).toUpper();
}

int CodeOfExtension(const QString& upperExt)
{
    // The comparison is case-sensitive, so the caller must pass upper case, as UpperExtension
    // returns it.
    for (const CodeExt& c : kCodes)
        if (upperExt == c.ext)
            return c.code;
    return 0;
}

QString ExtensionOfCode(int code)
{
    for (const CodeExt& c : kCodes)
        if (c.code == code)
            return c.ext;
    return {};
}

// With code 0 the name decides: "well.dat" is returned unchanged and gets the DAT code, while
// "well" is treated as code 1 and becomes "well.VN2". Any other code replaces the extension, so
// "well.dat" with code 1 becomes "well.VN2". *type is set on every path.
QString ApplyFileType(const QString& name, int code, int* type)
{
    const int p = ExtensionPoint(name);
    const QString ext = p < 0 ? QString() : name.mid(p).toUpper();
    const QString stem = p < 0 ? name : name.left(p);
    if (ext.isEmpty() && code == 0)
        code = 1;
    if (code == 0) {
        *type = CodeOfExtension(ext);
        return name;
    }
    *type = code;
    // A code without an extension in the table leaves the name's own extension in place, though in
    // upper case.
    const QString own = ExtensionOfCode(code);
    return stem + (own.isEmpty() ? ext : own);
}

QString SafeWellName(const QString& wellName)
{
    QString s = wellName;
    // Characters are replaced one for one, so "A/B: 1" becomes "A-B- 1" and the length stays the
    // same.
    for (QChar& c : s)
        if (QString("/:*?\"\\<>|").contains(c))
            c = '-';
    return s;
}

QString OrFileName(const QDateTime& now)
{
    return "ORFILE" + now.toString("MMdd") + now.toString("hh") + now.toString("ss");
}

QString QtFilter(const QString& pipeFilter)
{
    const QStringList parts = pipeFilter.split('|');
    QStringList out;
    // Takes description and patterns in pairs; a last part without a partner is dropped. "QUELD
    // Data Files (*.VKT)|*.VKT" becomes "QUELD Data Files (*.VKT *.vkt)".
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QStringList pats = parts[i + 1].split(';', Qt::SkipEmptyParts);
        QStringList all = pats;
        for (const QString& p : pats)
            if (p.toLower() != p && !all.contains(p.toLower()))
                all << p.toLower();
        // The dialog shows one pattern list: the one a description carries
        // ("Text files (*.TXT)") gives way to the full list.
        QString name = parts[i].trimmed();
        if (name.endsWith(')')) {
            // A description that starts with its bracket is kept whole, since cutting there would
            // leave no text.
            const qsizetype open = name.lastIndexOf('(');
            if (open > 0)
                name = name.left(open).trimmed();
        }
        out << name + " (" + all.join(' ') + ")";
    }
    return out.join(";;");
}

}  // namespace childnames

using namespace childnames;

// An empty result means that no name was chosen. A hook answers before anything else, and batch
// mode gives up before a dialog could wait for a user. filterIndex counts from 1 and is read as
// the filter to preselect, then overwritten with the one chosen.
QString TVKTChild::AskFileName(const QString& title, const QString& filter, const QString& proposed, bool forSave,
                               int* filterIndex, bool guarded)
{
    if (fileDialogHook)
        return fileDialogHook(title, filter, proposed, forSave, filterIndex);
    if (host::BatchMode())
        return {};
    QFileDialog dlg(this, title);
    // Always a folder that exists (a fresh profile has no data folder yet).
    dlg.setDirectory(ExistingDialogFolder(proposed));
    dlg.setAcceptMode(forSave ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(forSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // One question before a file is replaced: the save guard's.
    dlg.setOption(QFileDialog::DontConfirmOverwrite, forSave && guarded);
    const QStringList filters = QtFilter(filter).split(";;");
    dlg.setNameFilters(filters);
    if (filterIndex && *filterIndex >= 1 && *filterIndex <= filters.size())
        dlg.selectNameFilter(filters[*filterIndex - 1]);
    // Only the name is passed, as the folder has already been set.
    if (!proposed.isEmpty())
        dlg.selectFile(QFileInfo(proposed).fileName());
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return {};
    if (filterIndex)
        *filterIndex = int(filters.indexOf(dlg.selectedNameFilter())) + 1;
    return dlg.selectedFiles().first();
}

void TVKTChild::SetFileType(int code)
{
    // *type receives the code that fits the new name, which matters when code is 0 and the name
    // decides.
    int type = FileType;
    FileName = ApplyFileType(FileName, code, &type);
    FileType = type;
}

// Works out a name without changing the window; MakeAutoFileName is the one that stores it. The
// name starts as well name and date, gives way to the run's output name if there is one, and is
// then forced to type 1 and placed in the run's folder or the save folder.
QString TVKTChild::AutoFileNameFor(const DFileVKT* doc, int* type) const
{
    QString name = SafeWellName(doc ? Local(TextOf(doc->WellName)) : QString()) + " " +
                   QDate::currentDate().toString("MMddyy");
    if (!host::Run().OutputName.isEmpty())
        name = host::Run().OutputName;
    name = ApplyFileType(name, 1, type);
    const QString folder = !host::Run().OutputFolder.isEmpty() ? host::Run().OutputFolder : viewsettings::SavePathFolder();
    // Drops any folder that came with the name, so the folder chosen above alone decides.
    name = QDir(folder).filePath(QFileInfo(name).fileName());
    if (platform::NameExists(name)) {
        // ApplyFileType has just given the name an extension, so a point is certain to be found.
        const int p = name.lastIndexOf('.');
        const QString stem = name.left(p), ext = name.mid(p);
        QString candidate;
        for (int n = 1; n <= 999; ++n) {
            // Padded to three digits: if "A.VN2" exists, "A_001.VN2" is tried first, then
            // "A_002.VN2".
            candidate = stem + QString("_%1").arg(n, 3, 10, QChar('0')) + ext;
            if (!platform::NameExists(candidate))
                break;
        }
        name = ApplyFileType(candidate, 1, type);
    }
    return name;
}

QString TVKTChild::MakeAutoFileName()
{
    int type = FileType;
    FileName = AutoFileNameFor(DataFile, &type);
    FileType = type;
    UpdateCaption();
    return FileName;
}

QString TVKTChild::MakeOrFileName(int code)
{
    (void)code;  // the capture's own type; the document's name is left alone
    return OrFileName(QDateTime::currentDateTime());
}
