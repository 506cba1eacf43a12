#include "platform/IniFile.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

using platform::IniFile;

namespace {

// A file as another tool (or an older version) might have left it: CR LF
// line ends, comments, blank lines, odd spacing, duplicate sections, a key
// spelled in another case and no line end at the very end.
const QByteArray kGolden =
    "; settings\r\n"
    "[QUELD_II]\r\n"
    "Source_Type=XMODEMCRC\r\n"
    "  Pressure_Units = 1  \r\n"
    "SavePath=/home/u/QUELD/\r\n"
    "\r\n"
    "[TMainForm]\r\n"
    "File1=\"/data/a b.vn2\"\r\n"
    "# comment kept\r\n"
    "[qUeLd_iii]\r\n"
    "low_memory_cutoff=12,5\r\n"
    "[QUELD_II]\r\n"
    "Source_Type=XMODEM\r\n"
    "Last=1";

QString writeTemp(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

}  // namespace

TEST(IniFile, UnchangedFileRoundTripsByteForByte)
{
    QTemporaryDir dir;
    const QString path = writeTemp(dir, "KESTROM.INI", kGolden);
    IniFile ini;
    ASSERT_EQ(ini.Load(path), IniFile::LoadResult::Ok);
    EXPECT_FALSE(ini.Modified());
    EXPECT_EQ(ini.ToBytes(), kGolden);
    // Reading changes nothing either.
    ini.ReadString("QUELD_II", "Source Type");
    ASSERT_TRUE(ini.Save());
    EXPECT_EQ(readBytes(path), kGolden);
    // A value rewritten with the same text keeps the rest intact too.
    IniFile again(path);
    again.WriteString("TMainForm", "File1", "x");
    again.WriteString("TMainForm", "File1", "\"/data/a b.vn2\"");
    EXPECT_EQ(again.ToBytes(), kGolden);
}

TEST(IniFile, LookupIsCaseInsensitiveAndFirstMatchWins)
{
    IniFile ini;
    ini.LoadFromBytes(kGolden);
    EXPECT_TRUE(ini.SectionExists("queld_iii"));
    EXPECT_EQ(ini.ReadString("queld_ii", "SOURCE TYPE"), "XMODEMCRC");
    EXPECT_EQ(ini.ReadInteger("QUELD_II", "pressure units", -1), 1);
    // Quotes around a value are taken off, like the profile functions do.
    EXPECT_EQ(ini.ReadString("TMainForm", "File1"), "/data/a b.vn2");
    EXPECT_EQ(ini.Sections(), (QStringList{"QUELD_II", "TMainForm", "qUeLd_iii", "QUELD_II"}));
    EXPECT_EQ(ini.Keys("QUELD_II"), (QStringList{"Source_Type", "Pressure_Units", "SavePath"}));
    EXPECT_TRUE(ini.Keys("missing").isEmpty());
    EXPECT_EQ(ini.ReadString("missing", "x", "dflt"), "dflt");
    // Beyond ASCII, the case folds too.
    IniFile wide;
    wide.LoadFromBytes(QStringLiteral("[\u00d6lfeld]\nDruck_\u00c4=7\n").toUtf8());
    EXPECT_EQ(wide.ReadInteger(QStringLiteral("\u00f6LFELD"), QStringLiteral("DRUCK \u00e4"), -1), 7);
    EXPECT_FALSE(wide.ValueExists(QStringLiteral("\u00f6lfeld"), QStringLiteral("Druck A")));
    // Keys before any section belong to none.
    IniFile loose;
    loose.LoadFromBytes("a=1\n[S]\nb=2\n");
    EXPECT_EQ(loose.ReadInteger("S", "a", -1), -1);
}

// KeyValues gives each key of Keys(section) with what ReadString reads for
// it: the first key of its name in any case, nothing for a name that reads
// as another (a space reads as "_").
TEST(IniFile, KeyValuesReadAsReadStringReadsEachKey)
{
    const QByteArray shapes[] = {
        "[P]\nCOM1=1\nCOM2=2\n",
        "[P]\nCOM1=1\ncom1=2\nCom1 = 3\n",
        "[P]\nA B=1\nA_B=2\na b=3\n",
        "[P]\n; c\nx=\"q\"\n\n=7\ny=\n[Q]\nx=9\n[p]\nx=8\n",
        "[\xC3\x96]\n\xC3\x84=1\n\xC3\xA4=2\nA=3\n",
        "x=1\n[P]\n",
        "",
    };
    for (const QByteArray& bytes : shapes) {
        IniFile ini;
        ini.LoadFromBytes(bytes);
        for (const QString& section : {QStringLiteral("P"), QStringLiteral("\u00f6"), QStringLiteral("none")}) {
            const std::vector<IniFile::KeyValue> kv = ini.KeyValues(section);
            const QStringList keys = ini.Keys(section);
            ASSERT_EQ(kv.size(), size_t(keys.size())) << bytes.constData();
            for (size_t i = 0; i < kv.size(); ++i) {
                EXPECT_EQ(kv[i].key, keys[qsizetype(i)]) << bytes.constData();
                EXPECT_EQ(kv[i].found, ini.ValueExists(section, kv[i].key)) << bytes.constData() << " " << i;
                EXPECT_EQ(kv[i].value, ini.ReadString(section, kv[i].key)) << bytes.constData() << " " << i;
            }
        }
    }
}

TEST(IniFile, SpacesInKeyNamesAreUnderscores)
{
    IniFile ini;
    ini.LoadFromBytes("[S]\nSource Type=SPACED\n");
    // The spelling with a space is never read ...
    EXPECT_EQ(ini.ReadString("S", "Source Type", "none"), "none");
    EXPECT_FALSE(ini.ValueExists("S", "Source Type"));
    // ... and a write goes to the "_" spelling.
    ini.WriteString("S", "Source Type", "X");
    EXPECT_EQ(ini.ToBytes(), QByteArray("[S]\nSource Type=SPACED\nSource_Type=X\n"));
    EXPECT_EQ(IniFile::KeyName("Allow USB Auto-Select"), "Allow_USB_Auto-Select");
}

TEST(IniFile, WritesReplaceInPlaceAndAppendWhereTheProfileFunctionsDo)
{
    struct Case {
        const char* name;
        QByteArray before;
        const char* section;
        const char* key;
        const char* value;
        QByteArray after;
    };
    const Case cases[] = {
        {"replace keeps place and spelling", "[A]\nx=1\nKey_One=2\ny=3\n", "a", "key one", "9",
         "[A]\nx=1\nKey_One=9\ny=3\n"},
        {"new key after the section's last entry", "[A]\nx=1\n\n; c\n[B]\nz=1\n", "A", "n", "5",
         "[A]\nx=1\nn=5\n\n; c\n[B]\nz=1\n"},
        {"new key in an empty section", "[A]\n[B]\n", "A", "n", "5", "[A]\nn=5\n[B]\n"},
        {"new section at the end after a blank line", "[A]\nx=1\n", "B", "n", "5",
         "[A]\nx=1\n\n[B]\nn=5\n"},
        {"CR LF file gets CR LF lines", "[A]\r\nx=1\r\n", "A", "n", "5", "[A]\r\nx=1\r\nn=5\r\n"},
        {"last line without line end", "[A]\nx=1", "A", "n", "5", "[A]\nx=1\nn=5"},
        {"empty file", "", "A", "n", "5", "[A]\r\nn=5\r\n"},
        {"line breaks in a value cannot make new lines", "[A]\n", "A", "n", "a\nb=c", "[A]\nn=a b=c\n"},
    };
    for (const Case& c : cases) {
        IniFile ini;
        ini.LoadFromBytes(c.before);
        ini.WriteString(c.section, c.key, c.value);
        EXPECT_EQ(ini.ToBytes(), c.after) << c.name;
        EXPECT_TRUE(ini.Modified()) << c.name;
    }
}

// Rewriting a section's keys gives what deleting each key and writing the
// new ones gives, whatever the section looked like before.
TEST(IniFile, ReplaceKeysIsDeleteEachThenWriteEach)
{
    const std::vector<std::pair<QString, QString>> keys = {{"COM1", "1"}, {"COM 2", "2"}, {"COM3", "3"}};
    const struct {
        const char* name;
        QByteArray before;
    } cases[] = {
        {"stands as written", "[A]\r\nx=1\r\n[Ports]\r\nCOM1=1\r\nCOM_2=2\r\nCOM3=3\r\n[B]\r\ny=2\r\n"},
        {"stands, then a comment", "[Ports]\nCOM1=1\nCOM_2=2\nCOM3=3\n; end\n\n[B]\ny=2\n"},
        {"a value differs", "[Ports]\r\nCOM1=1\r\nCOM_2=5\r\nCOM3=3\r\n"},
        {"another case", "[ports]\r\ncom1=1\r\nCOM_2=2\r\nCOM3=3\r\n"},
        {"a key too many", "[Ports]\r\nCOM1=1\r\nCOM_2=2\r\nCOM3=3\r\nCOM4=4\r\n"},
        {"a comment between", "[Ports]\r\nCOM1=1\r\n; x\r\nCOM_2=2\r\nCOM3=3\r\n"},
        {"other order", "[Ports]\r\nCOM3=3\r\nCOM1=1\r\nCOM_2=2\r\n"},
        {"spaced", "[Ports]\r\nCOM1 = 1\r\nCOM_2=2\r\nCOM3=3\r\n"},
        {"mixed line ends", "[A]\nx=1\n[Ports]\r\nCOM1=1\r\nCOM_2=2\r\nCOM3=3\r\n"},
        {"no end at the end", "[Ports]\r\nCOM1=1\r\nCOM_2=2\r\nCOM3=3"},
        {"two sections", "[Ports]\r\nCOM1=1\r\n[Ports]\r\nCOM_2=2\r\n"},
        {"no section", "[A]\r\nx=1\r\n"},
        {"empty file", ""},
    };
    for (const auto& c : cases) {
        IniFile expected;
        expected.LoadFromBytes(c.before);
        for (const QString& key : expected.Keys("Ports"))
            expected.DeleteKey("Ports", key);
        for (const auto& [key, value] : keys)
            expected.WriteString("Ports", key, value);
        IniFile ini;
        ini.LoadFromBytes(c.before);
        ini.ReplaceKeys("Ports", keys);
        EXPECT_EQ(ini.ToBytes(), expected.ToBytes()) << c.name;
        EXPECT_EQ(ini.Keys("Ports"), expected.Keys("Ports")) << c.name;
    }
    // No keys for a section without any: nothing changes.
    IniFile bare;
    bare.LoadFromBytes("[Ports]\r\n; none\r\n");
    bare.ReplaceKeys("Ports", {});
    EXPECT_EQ(bare.ToBytes(), QByteArray("[Ports]\r\n; none\r\n"));
}

TEST(IniFile, EraseSectionAndDeleteKey)
{
    IniFile ini;
    ini.LoadFromBytes("[Ports]\nCOM1=1\n; note\nCOM2=2\n[Keep]\na=1\n[ports]\nCOM9=9\n");
    ini.DeleteKey("PORTS", "com2");
    EXPECT_EQ(ini.Keys("Ports"), QStringList{"COM1"});
    ini.DeleteKey("Ports", "nothing");
    ini.EraseSection("Ports");
    EXPECT_EQ(ini.ToBytes(), QByteArray("[Keep]\na=1\n"));
    EXPECT_FALSE(ini.SectionExists("Ports"));
}

TEST(IniFile, IntegersReadDecimalAndHexOtherwiseTheDefault)
{
    const struct {
        const char* text;
        int expected;
    } cases[] = {
        {"12", 12},          {" -5 ", -5},         {"+7", 7},
        {"0x1F", 31},        {"0X1f", 31},         {"$10", 16},
        {"0xFFFFFFFF", -1},  {"2147483647", 2147483647},
        {"2147483648", -77}, {"0x100000000", -77}, {"12abc", -77},
        {"", -77},           {"0x", -77},          {"1.5", -77},
        {"abc", -77},        {"--1", -77},         {"٣", -77},
    };
    for (const auto& c : cases) {
        IniFile ini;
        ini.LoadFromBytes(QByteArray("[S]\nk=") + c.text + "\n");
        EXPECT_EQ(ini.ReadInteger("S", "k", -77), c.expected) << c.text;
    }
    IniFile ini;
    ini.WriteInteger("S", "k", -123);
    EXPECT_EQ(ini.ReadString("S", "k"), "-123");
}

TEST(IniFile, FloatsAreWrittenWithPointAndReadWithEitherSeparator)
{
    const struct {
        const char* text;
        double expected;
    } cases[] = {
        {"10", 10},       {"10.5", 10.5},  {"10,5", 10.5}, {" -0.25 ", -0.25},
        {"1e3", 1000},    {"1,5E-1", 0.15}, {"1.2.3", -1}, {"1,2.3", -1},
        {"", -1},         {"abc", -1},     {"nan", -1},    {"inf", -1},
        {"1e999", -1},    {"0x10", -1},    {"12%", -1},
    };
    for (const auto& c : cases) {
        IniFile ini;
        ini.LoadFromBytes(QByteArray("[S]\nf=") + c.text + "\n");
        EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "f", -1), c.expected) << c.text;
    }
    const struct {
        double value;
        const char* text;
    } writes[] = {{10, "10"}, {10.5, "10.5"}, {0.1, "0.1"}, {-3.25, "-3.25"}, {1e20, "1e+20"}};
    for (const auto& w : writes) {
        IniFile ini;
        ini.WriteFloat("S", "f", w.value);
        EXPECT_EQ(ini.ReadString("S", "f"), w.text);
        EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "f", -1), w.value);
    }
}

TEST(IniFile, BooleansAreOneAndZeroAndReadAsIntegers)
{
    IniFile ini;
    ini.LoadFromBytes("[S]\na=0\nb=1\nc=5\nd=yes\n");
    EXPECT_FALSE(ini.ReadBool("S", "a", true));
    EXPECT_TRUE(ini.ReadBool("S", "b", false));
    EXPECT_TRUE(ini.ReadBool("S", "c", false));
    EXPECT_TRUE(ini.ReadBool("S", "d", true));    // no number: the default
    EXPECT_FALSE(ini.ReadBool("S", "d", false));
    ini.WriteBool("S", "a", true);
    ini.WriteBool("S", "b", false);
    EXPECT_EQ(ini.ReadString("S", "a"), "1");
    EXPECT_EQ(ini.ReadString("S", "b"), "0");
}

TEST(IniFile, LoadTellsMissingFromUnreadable)
{
    QTemporaryDir dir;
    IniFile ini;
    QString error;
    EXPECT_EQ(ini.Load(dir.filePath("none.ini"), &error), IniFile::LoadResult::Missing);
    EXPECT_EQ(ini.FileName(), dir.filePath("none.ini"));
    EXPECT_EQ(ini.Load(dir.path(), &error), IniFile::LoadResult::Error);
    EXPECT_FALSE(error.isEmpty());
    // A missing file is created by the first save.
    IniFile fresh;
    fresh.Load(dir.filePath("new.ini"));
    fresh.WriteInteger("S", "k", 1);
    ASSERT_TRUE(fresh.Save());
    EXPECT_EQ(readBytes(dir.filePath("new.ini")), QByteArray("[S]\r\nk=1\r\n"));
}

TEST(IniFile, FailedSavesReportAndLeaveTheOldFileAlone)
{
    QTemporaryDir dir;
    const QString old = "[S]\nk=old\n";

    // Read-only file.
    const QString roFile = writeTemp(dir, "ro.ini", old.toUtf8());
    QFile::setPermissions(roFile, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    // Read-only folder.
    ASSERT_TRUE(QDir(dir.path()).mkdir("rodir"));
    const QString roDirFile = writeTemp(dir, "rodir/KESTROM.INI", old.toUtf8());
    QFile::setPermissions(dir.filePath("rodir"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // A folder that is a file, a folder that does not exist, one that
    // nobody may write.
    writeTemp(dir, "plainfile", "x");

    const QString targets[] = {roFile, roDirFile, dir.filePath("plainfile/KESTROM.INI"),
                               dir.filePath("nowhere/KESTROM.INI"), "/proc/kestrom-test.ini"};
    for (const QString& target : targets) {
        IniFile ini;
        ini.Load(target);
        ini.WriteString("S", "k", "new");
        QString error;
        EXPECT_FALSE(ini.Save(&error)) << target.toStdString();
        EXPECT_FALSE(error.isEmpty()) << target.toStdString();
        EXPECT_TRUE(error.contains(target)) << error.toStdString();
        EXPECT_TRUE(ini.Modified());
    }
    EXPECT_EQ(readBytes(roFile), old.toUtf8());
    EXPECT_EQ(readBytes(roDirFile), old.toUtf8());
    // No temporary file was left behind in the read-only folder.
    QFile::setPermissions(dir.filePath("rodir"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(QDir(dir.filePath("rodir")).entryList(QDir::Files), QStringList{"KESTROM.INI"});
    QFile::setPermissions(roFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

TEST(IniFile, SaveReplacesTheFileWhole)
{
    QTemporaryDir dir;
    const QString path = writeTemp(dir, "a.ini", "[S]\nk=1\n");
    IniFile ini(path);
    ini.WriteInteger("S", "k", 2);
    ASSERT_TRUE(ini.Save());
    EXPECT_FALSE(ini.Modified());
    EXPECT_EQ(readBytes(path), QByteArray("[S]\nk=2\n"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"a.ini"});
}

TEST(IniFile, DamagedFilesAreToldApartAndCanBeSetAside)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        bool damaged;
    };
    const Case cases[] = {
        {"a settings file", kGolden, false},
        {"empty", "", false},
        {"only comments and blanks", "; c\r\n\r\n# d\r\n", false},
        {"DOS end-of-file mark at the end", "[A]\r\nx=1\r\n\x1a", false},
        {"binary garbage", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), true},
        {"a lone control byte (its line is left out)", "[A]\r\nx=\x01\r\n", false},
        {"every line with a control byte", "x\x01\r\n\x02\r\n", false},
        {"text without any section once its bad line is left out", "[A\x01]\r\nx=1\r\n", true},
        {"text without any section", "hello world\r\nthis is no ini file\r\n", true},
        {"a byte order mark before the section", "\xEF\xBB\xBF[A]\r\nx=1\r\n", false},
        {"a byte order mark, blanks, a comment", "\xEF\xBB\xBF \t; c\r\n", false},
        {"a byte order mark alone, then text", "\xEF\xBB\xBF\r\nhello\r\n", true},
        {"a byte order mark before text", "\xEF\xBB\xBF  hello\n", true},
        {"indented section and comment", "  \t[A]\n   ; c\nx=1", false},
        {"text, then a section", "hello\r[A]\r", false},
        {"blank lines only", " \t \r\n\r\n  ", false},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        EXPECT_EQ(!IniFile::DamageOf(c.bytes).isEmpty(), c.damaged) << c.name;
        const QString path = writeTemp(dir, QStringLiteral("t.ini"), c.bytes);
        IniFile ini;
        QString error;
        const auto r = ini.Load(path, &error);
        EXPECT_EQ(r, c.damaged ? IniFile::LoadResult::Damaged : IniFile::LoadResult::Ok) << c.name;
        if (c.damaged) {
            EXPECT_TRUE(ini.Sections().isEmpty()) << c.name;
            EXPECT_TRUE(error.contains(path)) << c.name;
        }
    }
    // Set aside: the content is kept under ".bad", an older one replaced.
    const QString path = writeTemp(dir, QStringLiteral("KESTROM.INI"), "garbage\x01");
    writeTemp(dir, QStringLiteral("KESTROM.INI.bad"), "older");
    QString kept;
    ASSERT_TRUE(IniFile::SetAside(path, &kept));
    EXPECT_EQ(kept, path + ".bad");
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(readBytes(kept), QByteArray("garbage\x01"));
}

// A stray control byte sets aside its own line only: every well formed
// line is read, wherever the bad one stands, and the bad ones are named by
// their lines in the file (a lone CR ends a line as CR LF and LF do).
TEST(IniFile, EveryWellFormedLineIsReadAndOnlyTheBadOnesAreLeftOut)
{
    const QByteArray good = "[QUELD_II]\r\nPressure_Units=1\r\n\r\n[PortMap]\r\nCOM30=/dev/null\r\nCOM31=/tmp/x\r\n";
    struct Case {
        const char* name;
        QByteArray bytes;
        std::vector<int> skipped;
        QString com31;
    };
    const Case cases[] = {
        {"a byte appended", good + "\x01", {7}, "/tmp/x"},
        {"a byte appended to the last line", good.chopped(2) + "\x01\r\n", {6}, ""},
        {"a NUL inside a line", good.left(good.indexOf("COM31")) + QByteArray("CO\0M31=/x\r\n", 11), {6}, ""},
        {"an escape in the first section", "[QUELD_II]\r\nJunk=\x1b[1m\r\n" + good.mid(12), {2}, "/tmp/x"},
        {"two bad lines, lone CRs", "[QUELD_II]\rPressure_Units=1\r\x7f\r[PortMap]\rCOM30=/dev/null\r\x02\x03\rCOM31=/tmp/x\r",
         {3, 6}, "/tmp/x"},
        {"a DOS end-of-file mark is no bad byte", good + "\x1a", {}, "/tmp/x"},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeTemp(dir, QStringLiteral("KESTROM.INI"), c.bytes);
        IniFile ini;
        QString error;
        ASSERT_EQ(ini.Load(path, &error), IniFile::LoadResult::Ok) << error.toStdString();
        EXPECT_EQ(ini.ReadInteger("QUELD_II", "Pressure Units", 0), 1);
        EXPECT_EQ(ini.ReadString("PortMap", "COM30"), "/dev/null");
        EXPECT_EQ(ini.ReadString("PortMap", "COM31"), c.com31);
        std::vector<int> skipped;
        for (const IniFile::SkippedLine& l : ini.SkippedLines())
            skipped.push_back(l.line);
        EXPECT_EQ(skipped, c.skipped);
        for (int line : c.skipped)
            EXPECT_TRUE(ini.SkippedText().contains(QStringLiteral("line %1 (the control byte 0x").arg(line)))
                << ini.SkippedText().toStdString();
        // What is written back holds no bad line.
        const QByteArray back = ini.ToBytes();
        EXPECT_TRUE(std::all_of(back.begin(), back.end(), [](char b) {
            return static_cast<unsigned char>(b) >= 0x20 ? b != 0x7f : b == '\r' || b == '\n' || b == '\x1a';
        })) << back.toStdString();
    }
}

// The DOS end-of-file mark of an old file is no part of its last line:
// that line's value reads without it, and keys written later go before
// it, so the mark stays at the end and no line is left out on the next
// load.
TEST(IniFile, ADosEndOfFileMarkStaysAtTheEndAfterAWrite)
{
    for (const QByteArray& bytes : {QByteArray("[PortMap]\r\nCOM30=/dev/null\x1a"), QByteArray("[PortMap]\r\nCOM30=/dev/null\r\n\x1a")}) {
        SCOPED_TRACE(bytes.toStdString());
        IniFile ini;
        ini.LoadFromBytes(bytes);
        EXPECT_TRUE(ini.SkippedLines().empty());
        EXPECT_EQ(ini.ReadString("PortMap", "COM30"), "/dev/null");
        EXPECT_EQ(ini.ToBytes(), bytes);
        ini.WriteString("PortMap", "COM31", "/tmp/x");
        const QByteArray written = ini.ToBytes();
        EXPECT_TRUE(written.endsWith('\x1a')) << written.toStdString();
        EXPECT_EQ(written.count('\x1a'), 1);
        IniFile again;
        again.LoadFromBytes(written);
        EXPECT_TRUE(again.SkippedLines().empty()) << again.SkippedText().toStdString();
        EXPECT_EQ(again.ReadString("PortMap", "COM30"), "/dev/null");
        EXPECT_EQ(again.ReadString("PortMap", "COM31"), "/tmp/x");
    }
}

TEST(IniFile, ALoneCrEndsALine)
{
    IniFile ini;
    ini.LoadFromBytes("[PortMap]\rCOM30=/dev/null\rCOM31=/tmp/x\r\nCOM32=/dev/pts/3\nCOM33=/a\r");
    EXPECT_EQ(ini.ReadString("PortMap", "COM30"), "/dev/null");
    EXPECT_EQ(ini.ReadString("PortMap", "COM31"), "/tmp/x");
    EXPECT_EQ(ini.ReadString("PortMap", "COM32"), "/dev/pts/3");
    EXPECT_EQ(ini.ReadString("PortMap", "COM33"), "/a");
    EXPECT_EQ(ini.Keys("PortMap"), (QStringList{"COM30", "COM31", "COM32", "COM33"}));
    EXPECT_EQ(ini.ToBytes(), QByteArray("[PortMap]\rCOM30=/dev/null\rCOM31=/tmp/x\r\nCOM32=/dev/pts/3\nCOM33=/a\r"));
}

// A file larger than any settings file is refused at once, saying so.
TEST(IniFile, AFileLargerThanAnySettingsFileIsRefusedSayingSo)
{
    QTemporaryDir dir;
    QByteArray big = "[A]\r\n";
    while (big.size() <= 1024 * 1024)
        big += "Column_Width=12345678901234567890\r\n";
    const QString path = writeTemp(dir, QStringLiteral("KESTROM.INI"), big);
    IniFile ini;
    QString error;
    EXPECT_EQ(ini.Load(path, &error), IniFile::LoadResult::Error);
    EXPECT_TRUE(error.startsWith(QStringLiteral("\"%1\" is too large to be a settings file (%2 bytes;").arg(path).arg(big.size())))
        << error.toStdString();
    EXPECT_TRUE(ini.Sections().isEmpty());
    EXPECT_EQ(readBytes(path), big);
}

TEST(IniFile, NewLinesTakeTheLineEndMostLinesHave)
{
    struct Case {
        const char* name;
        QByteArray before;
        QByteArray after;
    };
    const Case cases[] = {
        {"LF file, first line CR", "; x\r[A]\nx=1\ny=2\n", "; x\r[A]\nx=1\ny=2\n\n[B]\nn=5\n"},
        {"CR LF file, first line LF", "; x\n[A]\r\nx=1\r\n", "; x\n[A]\r\nx=1\r\n\r\n[B]\r\nn=5\r\n"},
        {"CR file", "[A]\rx=1\r", "[A]\rx=1\r\r[B]\rn=5\r"},
        {"tie goes to CR LF", "[A]\nx=1\r\n", "[A]\nx=1\r\n\r\n[B]\r\nn=5\r\n"},
    };
    for (const Case& c : cases) {
        IniFile ini;
        ini.LoadFromBytes(c.before);
        ini.WriteString("B", "n", "5");
        EXPECT_EQ(ini.ToBytes(), c.after) << c.name;
    }
}

// A settings name that is no plain file is refused at once, saying what it
// is; nothing waits on a named pipe or a device, and nothing is changed.
TEST(IniFile, ANameThatIsNoPlainFileIsRefusedAtOnceSayingWhatItIs)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("pipe.ini"), dangling = dir.filePath("dangling.ini");
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    ASSERT_EQ(symlink("nowhere.ini", dangling.toLocal8Bit().constData()), 0);
    struct Case {
        QString name;
        QString said;
    } cases[] = {
        {fifo, QStringLiteral("\"%1\" is a named pipe, not a settings file.").arg(fifo)},
        {QStringLiteral("/dev/null"), QStringLiteral("\"/dev/null\" is a device, not a settings file.")},
        {dir.path(), QStringLiteral("\"%1\" is a folder, not a settings file.").arg(dir.path())},
        {dangling, QStringLiteral("\"%1\" is a link that leads nowhere, not a settings file.").arg(dangling)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        IniFile ini;
        QString error;
        EXPECT_EQ(ini.Load(c.name, &error), IniFile::LoadResult::Error);
        EXPECT_EQ(error, c.said);
        EXPECT_TRUE(ini.Sections().isEmpty());
    }
    struct stat st {};
    ASSERT_EQ(lstat(fifo.toLocal8Bit().constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}


// The loads of a start-up share one read of the settings file: until the
// event loop runs, each load gives what the first read (and a save of it
// what was saved), without opening the file again, unless the file was
// changed meanwhile; after that a change made by another program is read.
TEST(IniFile, LoadsShareOneReadUntilTheEventLoopRuns)
{
    QTemporaryDir dir;
    const QString path = writeTemp(dir, QStringLiteral("KESTROM.INI"), kGolden);
    const QString other = writeTemp(dir, QStringLiteral("OTHER.INI"), "[A]\r\nx=1\r\n");
    testsupport::OpensIn opens(dir.path());
    IniFile::ShareLoadsUntilIdle(path);

    IniFile first;
    ASSERT_EQ(first.Load(path), IniFile::LoadResult::Ok);
    EXPECT_EQ(opens.Count(), 1);
    IniFile second;
    ASSERT_EQ(second.Load(path), IniFile::LoadResult::Ok);
    EXPECT_EQ(opens.Count(), 0);
    EXPECT_EQ(second.ToBytes(), kGolden);
    EXPECT_FALSE(second.Modified());
    EXPECT_EQ(second.FileName(), path);

    // A save: the next load gives what was saved, still without a read.
    second.WriteInteger("QUELD_II", "Pressure Units", 7);
    ASSERT_TRUE(second.Save());
    opens.Count();
    IniFile third;
    ASSERT_EQ(third.Load(path), IniFile::LoadResult::Ok);
    EXPECT_EQ(opens.Count(), 0);
    EXPECT_EQ(third.ReadInteger("QUELD_II", "Pressure Units", 0), 7);
    EXPECT_EQ(third.ToBytes(), readBytes(path));

    // A file that another program replaced in the meantime is read again.
    writeTemp(dir, QStringLiteral("KESTROM.INI"), "[QUELD_II]\r\nPressure_Units=5\r\n");
    opens.Count();
    IniFile replaced;
    ASSERT_EQ(replaced.Load(path), IniFile::LoadResult::Ok);
    EXPECT_EQ(opens.Count(), 1);
    EXPECT_EQ(replaced.ReadInteger("QUELD_II", "Pressure Units", 0), 5);

    // Another file is read as always.
    opens.Count();
    IniFile another;
    ASSERT_EQ(another.Load(other), IniFile::LoadResult::Ok);
    EXPECT_EQ(opens.Count(), 1);

    // Once the event loop has run, a change by someone else is seen.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    writeTemp(dir, QStringLiteral("KESTROM.INI"), "[QUELD_II]\r\nPressure_Units=3\r\n");
    opens.Count();
    IniFile fourth;
    ASSERT_EQ(fourth.Load(path), IniFile::LoadResult::Ok);
    EXPECT_EQ(opens.Count(), 1);
    EXPECT_EQ(fourth.ReadInteger("QUELD_II", "Pressure Units", 0), 3);
}

// A settings file set aside while loads share it is gone for them too: the
// next load finds no file, as a first start does.
TEST(IniFile, ASharedFileSetAsideIsMissingToTheNextLoad)
{
    QTemporaryDir dir;
    const QString path = writeTemp(dir, QStringLiteral("KESTROM.INI"), "garbage\r\n");
    IniFile::ShareLoadsUntilIdle(path);
    IniFile ini;
    QString error;
    ASSERT_EQ(ini.Load(path, &error), IniFile::LoadResult::Damaged);
    EXPECT_TRUE(error.contains(path));
    ASSERT_TRUE(IniFile::SetAside(path));
    IniFile again;
    EXPECT_EQ(again.Load(path), IniFile::LoadResult::Missing);
    QCoreApplication::processEvents();
}
