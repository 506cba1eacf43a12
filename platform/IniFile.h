// A small ini file with the behaviour of Windows profile files.
//
// - Sections and keys are found case-insensitively; the first match wins.
// - The file keeps its order, its comments and its blank lines; writing a
//   key that exists replaces its line in place, a new key goes after the
//   last entry of its section, a new section goes to the end of the file.
// - Spaces in key names are written (and looked up) as "_": "Source Type"
//   is stored as "Source_Type". A key spelled with a space in the file is
//   therefore never found.
// - Integers: decimal, or hexadecimal with a leading "0x" (or "$"); text
//   that is no number reads as the default. Floats are written with "."
//   and read with either "." or ",". Booleans are written as "1" / "0" and
//   read as integers (anything other than 0 is true).
// - Lines that were not changed are written back byte for byte, so a file
//   that is loaded and saved without changes stays identical. New lines
//   take the line end most of the file's lines have (CR LF in a new file).
// - Saving is atomic (a temporary file in the same folder, synced to disk,
//   then a rename) and checked: on failure the old file is left as it was
//   and the reason is reported.
//
// The class holds the file in memory; nothing touches the disk until
// Save(). Load() again to see changes made by others.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace platform {

class IniFile {
public:
    enum class LoadResult { Ok, Missing, Error, Damaged };

    IniFile() = default;
    // Sets the file name and loads the file when it exists.
    explicit IniFile(const QString& fileName);

    // Reads the file. Missing: the document is empty (and the file name is
    // kept, so a Save() creates the file). Error: the file exists but could
    // not be read (or is larger than any settings file); the document is
    // empty and error holds the reason. Damaged: the file was read but is
    // no settings file (text without any section); the document is empty
    // and error says why. Ok: every line that is well formed was read; a
    // line that holds a control byte (other than a tab, or a DOS
    // end-of-file mark at the very end) is left out of the document, and
    // SkippedLines says which. The file itself is untouched: see SetAside.
    LoadResult Load(const QString& fileName, QString* error = nullptr);
    // Why bytes cannot be a settings file; empty when they can.
    static QString DamageOf(const QByteArray& bytes);
    // The lines the last load or LoadFromBytes left out, by their line in
    // the file (from 1, as LF, CR LF and a lone CR end them), with why.
    struct SkippedLine {
        int line = 0;
        QString why;
    };
    const std::vector<SkippedLine>& SkippedLines() const { return m_skipped; }
    // Them in words: "line 12 (the control byte 0x01 at offset 310), ...".
    QString SkippedText() const;
    // When the last load left lines out: writes the file as it read it,
    // skipped lines and all, as FileName() + ".bad" (an older one
    // replaced) through the safe save, and gives what to tell of it (which
    // lines, where the file is kept, or why it could not be). Empty when
    // no line was left out. *kept: whether nothing is lost by writing the
    // document over the file now.
    QString KeepSkippedAside(bool* kept) const;
    // Moves a file out of the way as fileName + ".bad" (an older one of
    // that name is replaced), so a new file can take its place and the old
    // content is kept. False when it cannot be moved.
    static bool SetAside(const QString& fileName, QString* keptAs = nullptr);
    // The loads of fileName share one read until the program's event loop
    // next runs: a Load of it in that time gives what the first one read
    // (a start-up reads the settings for the settings, the recent files,
    // the port map and a port's save, one after the other), and after a
    // Save what was saved; SetAside ends it. A file that was replaced or
    // changed (another inode, size or change time) is read again. Without
    // an application object (no event loop to end it) loads are not shared.
    static void ShareLoadsUntilIdle(const QString& fileName);
    // Parses bytes as file content (file name unchanged).
    void LoadFromBytes(const QByteArray& bytes);
    // The content as it would be saved.
    QByteArray ToBytes() const;

    // Writes the document to FileName() through the safe save
    // (platform/SaveFile.h). False (reason in error) when the folder or
    // file cannot be written, the disk is full or the flush fails; the old
    // file then stays as it was.
    bool Save(QString* error = nullptr) const;
    bool SaveAs(const QString& fileName, QString* error = nullptr);

    const QString& FileName() const { return m_fileName; }
    void SetFileName(const QString& fileName) { m_fileName = fileName; }
    // True when a write or erase changed the document since the last
    // load or save.
    bool Modified() const { return m_modified; }
    void Clear();

    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;
    // Section names and a section's key names, in file order (key names as
    // they stand in the file, with their "_").
    QStringList Sections() const;
    QStringList Keys(const QString& section) const;
    // Each key of a section, in file order (as Keys gives them), with what
    // ReadString(section, key) gives for it (found false where it gives
    // nothing: a name that reads as another one), in one pass.
    struct KeyValue {
        QString key;
        QString value;
        bool found = false;
    };
    std::vector<KeyValue> KeyValues(const QString& section) const;

    QString ReadString(const QString& section, const QString& key,
                       const QString& defaultValue = QString()) const;
    int ReadInteger(const QString& section, const QString& key, int defaultValue) const;
    double ReadFloat(const QString& section, const QString& key, double defaultValue) const;
    bool ReadBool(const QString& section, const QString& key, bool defaultValue) const;

    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);
    void WriteFloat(const QString& section, const QString& key, double value);
    void WriteBool(const QString& section, const QString& key, bool value);

    void EraseSection(const QString& section);
    void DeleteKey(const QString& section, const QString& key);
    // Writes a section's keys anew: the same as deleting every key it holds
    // (DeleteKey for each of Keys(section)), then writing the given keys in
    // their order (WriteString), but without the line moves when the
    // section already stands as that would leave it.
    void ReplaceKeys(const QString& section, const std::vector<std::pair<QString, QString>>& keys);

    // The key name as it is stored: every space replaced by "_".
    static QString KeyName(const QString& key);
    // Number parsing and formatting as the file uses them. ParseInteger and
    // ParseFloat return false (and leave out untouched) for text that is no
    // number.
    static bool ParseInteger(const QString& text, int* out);
    static bool ParseFloat(const QString& text, double* out);
    static QString FormatFloat(double value);

private:
    enum class Kind { Other, Section, Key };
    struct Line {
        QByteArray raw;   // without its line ending
        QByteArray eol;   // "\r\n", "\n", "\r" or empty (last line)
        Kind kind = Kind::Other;
        QString name;     // section name or key name (trimmed)
        QString folded;   // name case-folded, for the lookups
        QString value;    // key value (trimmed, quotes removed)
    };
    // Whether a line's name is the name sought (given case-folded).
    static bool sameName(const Line& line, const QString& name, const QString& folded);

    static void parse(Line& line);
    // parse for a line of ASCII bytes only.
    static void parseAscii(Line& line);
    // Index of the section header line, or -1.
    int findSection(const QString& section) const;
    // End of a section's lines (index of the next header or size()).
    int sectionEnd(int header) const;
    int findKey(int header, const QString& storedKey) const;
    void setLine(Line& line, const QString& storedKey, const QString& value);
    // Whether ReplaceKeys(section, keys) would leave the document as it is.
    bool keysStandAs(const QString& section, const std::vector<std::pair<QString, QString>>& keys) const;
    QByteArray defaultEol() const;
    // Why the document is no settings file (content, but no section).
    QString damage() const;
    // Load's reading of the file, and its judging of the bytes read.
    LoadResult loadFile(const QString& fileName, QString* error);
    LoadResult fromFileBytes(const QByteArray& bytes, QString* error);
    struct Shared;
    static Shared& shared();
    // Leaves this document (just loaded or saved) for the shared loads.
    void keepShared(LoadResult result, const QString& error) const;

    QString m_fileName;
    std::vector<Line> m_lines;
    bool m_endOfFileMark = false;  // the file ended with a DOS end-of-file mark
    std::vector<SkippedLine> m_skipped;
    QByteArray m_skippedFrom;  // the bytes they were skipped from
    bool m_modified = false;
};

}  // namespace platform
