// File names as the system stores them: bytes. Most are UTF-8 and become
// the same QString as QString::fromUtf8 would make; a name whose bytes are
// not valid UTF-8 keeps each stray byte as the lone code unit
// U+DC80 + (byte - 0x80), so that EncodeFileName gives back the very bytes
// and the file still opens. Qt's own conversions would replace such a byte
// by U+FFFD and name another file.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <string>
#include <sys/stat.h>

namespace platform {

QString DecodeFileName(QByteArrayView bytes);
QByteArray EncodeFileName(const QString& name);
inline std::string FileNameBytes(const QString& name) { return EncodeFileName(name).toStdString(); }
// The name FileNameBytes gave the bytes of.
inline QString FileNameOfBytes(const std::string& bytes)
{
    return DecodeFileName(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
}

// What tells one state of a file or folder from another without reading
// it: the device and inode it is, its size and its change times. Two stats
// of the same thing give the same key until it is changed or replaced.
QByteArray StatKey(const struct ::stat& st);
// The key of what `name` names; "-" when there is nothing there.
QByteArray StatKeyOf(const QString& name);

// The program's arguments (argv[0] included) decoded as file names.
QStringList ArgumentsFromArgv(int argc, const char* const* argv);

// The file system asked by a name's own bytes (Qt's QFileInfo and QDir
// would ask for another name when it is not valid UTF-8). Every name the
// command line gives goes through these.
// Whether anything has that name (a link that leads nowhere included).
bool NameExists(const QString& name);
// Whether the name is a folder (or a link to one).
bool IsFolderName(const QString& name);
// The current folder's name, its bytes kept.
QString CurrentFolderName();

// Folders named by the environment, their bytes kept (Qt reads the
// environment as UTF-8 and would name another folder, under U+FFFD).
// An environment variable's value as a file name; empty when unset.
QString EnvironmentFileName(const char* variable);
// The user's home folder: $HOME, else what QDir::homePath gives.
QString HomeFolderName();
// An XDG folder: the variable's folder when it names an absolute one, else
// the home folder + underHome ("/.config"); empty when the home folder is
// unknown or the root.
QString XdgFolderName(const char* variable, const char* underHome);
// A folder QStandardPaths gives (made from the home folder as Qt reads
// it) with its home part the home folder's own bytes.
QString StandardFolderName(int location);

// Files asked for by a name's own bytes.
// Clears every write permission of the file; false when it cannot.
bool MakeNameReadOnly(const QString& name);
// Gives the owner write permission again (nothing when the file is not there).
void MakeNameWritable(const QString& name);
// Removes the file (not a folder); false when it cannot.
bool RemoveName(const QString& name);
// The whole content of a plain file; false (why in *error) when it cannot
// be read.
bool ReadNamedFile(const QString& name, QByteArray* bytes, QString* error = nullptr);

}  // namespace platform
