// BHP parameter files: their dump lines and the text file beside them.
#include "app/BhpDump.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace {

// Stores the eight bytes of v least significant first. The shifts work on the value, not on
// memory, so the file image comes out the same on a host of either byte order. The caller must
// leave room for at + 7.
void PutDouble(QByteArray& b, int at, double v)
{
    uint64_t u;
    std::memcpy(&u, &v, 8);
    for (int i = 0; i < 8; ++i)
        b[at + i] = static_cast<char>((u >> (8 * i)) & 0xFF);
}

// Keeps the low 16 bits of v, low byte first, so a negative number goes in as two's complement: -3
// becomes FD FF.
void PutInt16(QByteArray& b, int at, int v)
{
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

// Builds the image the other tests start from and then damage or alter. Fields not set here stay
// zero from the fill, and values differ from field to field so that a read at a wrong offset shows
// up in the text.
QByteArray ValidFile()
{
    QByteArray b(bhp::kFileSize, '\0');
    std::memcpy(b.data(), bhp::kHeader, 24);
    PutDouble(b, 24, 0.65);
    PutDouble(b, 72, 10250.5);
    // Any nonzero flag should read as TRUE, hence 2 and not 1.
    b[96] = 2;
    std::memcpy(b.data() + 97, "03/15/24", 8);
    std::memcpy(b.data() + 106, "123456789", 9);  // no zero byte in the field
    // A negative value shows that the reader extends the sign; taken as unsigned it would print
    // 65533.
    PutInt16(b, 123, -3);
    PutDouble(b, 173, 1234.125);
    // Eight sets of 50 bytes follow the head, each with a 16-bit number first and a double at its
    // offset 42. For i = 7 these are 700 at 531 and 7.5 at 573, whose last byte is 580.
    for (int i = 0; i < 8; ++i) {
        PutInt16(b, 181 + 50 * i, 100 * i);
        PutDouble(b, 181 + 50 * i + 42, 0.5 + i);
    }
    return b;
}

TEST(BhpDump, LinesOfAValidFile)
{
    QStringList lines;
    QString error;
    ASSERT_TRUE(bhp::DumpLines(ValidFile(), "/data/W.BHP", &lines, &error)) << error.toStdString();
    ASSERT_EQ(lines.size(), 78);
    EXPECT_EQ(lines[0], "Filename: /data/W.BHP");
    EXPECT_EQ(lines[1], "Dry Gas Gravity = 0.65");
    EXPECT_EQ(lines[7], "Tubing length (ft) = 10250.5");
    EXPECT_EQ(lines[10], "Use Date = TRUE");
    EXPECT_EQ(lines[11], "Start Date = 03/15/24");
    EXPECT_EQ(lines[12], "Start Time = 123456789");
    EXPECT_EQ(lines[14], "Flow Column = -3");
    EXPECT_EQ(lines[21], "Flow Rate (MCF/D) = 1234.125");
    EXPECT_EQ(lines[22], "BHP Start Record[0]= 0");
    EXPECT_EQ(lines[29], "BHP Start Record[1]= 100");
    EXPECT_EQ(lines[77], "Effective Gas Gravity[7]= 7.5");
    // Head lines have a space before the equals sign and set lines have none; the two loops hold
    // every line after the first to its own form.
    for (int i = 1; i <= 21; ++i)
        EXPECT_TRUE(lines[i].contains(" = ")) << lines[i].toStdString();
    for (int i = 22; i < 78; ++i) {
        EXPECT_TRUE(lines[i].contains("]= ")) << lines[i].toStdString();
        EXPECT_FALSE(lines[i].contains(" =")) << lines[i].toStdString();
    }
    QByteArray off = ValidFile();
    off[96] = 0;
    ASSERT_TRUE(bhp::DumpLines(off, "x", &lines, &error));
    // The same list is passed again, so finding the new text at index 10 also shows that the
    // second call replaced the earlier lines instead of adding to them.
    EXPECT_EQ(lines[10], "Use Date = FALSE");
}

// Numbers are written as the class library writes them: "1E20", never
// "1e+20", and the same in every locale.
TEST(BhpDump, NumbersInTheLibrarysPlainForm)
{
    // The rows pin 15 significant digits and the points where the exponent form starts: 1e14 is
    // still written out but 1e15 is not, and 0.0001 is but 1e-5 is not. Negative zero loses its
    // sign, and the largest double rounds up in its last digit.
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {1e20, "1E20"},
        {1e-5, "1E-5"},
        {1.5e-7, "1.5E-7"},
        {-2.5e30, "-2.5E30"},
        {1e15, "1E15"},
        {1e14, "100000000000000"},
        {0.0001, "0.0001"},
        {1.0 / 3.0, "0.333333333333333"},
        {123456789.125, "123456789.125"},
        {-0.0, "0"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN"},
        {std::numeric_limits<double>::infinity(), "INF"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
        {1.7976931348623157e308, "1.79769313486232E308"},
    };
    // Each value in turn in the first head field and the last set's last field.
    for (const Case& c : cases) {
        QByteArray b = ValidFile();
        PutDouble(b, 24, c.value);
        // Offset 573, the last double in the file, so both the head and the set lines are checked
        // for number form.
        PutDouble(b, 181 + 50 * 7 + 42, c.value);
        QStringList lines;
        QString error;
        ASSERT_TRUE(bhp::DumpLines(b, "x", &lines, &error)) << error.toStdString();
        EXPECT_EQ(lines[1], QString("Dry Gas Gravity = ") + c.text);
        EXPECT_EQ(lines[77], QString("Effective Gas Gravity[7]= ") + c.text);
    }
}

TEST(BhpDump, BadFilesWriteNothing)
{
    QTemporaryDir dir;
    // Each row fails for a different reason: no bytes at all, a full length of 24 + 557 = 581
    // bytes under another header, and a good header cut off at 300 bytes, inside the third set.
    const struct { const char* name; QByteArray bytes; } cases[] = {
        {"empty.BHP", QByteArray()},
        {"header.BHP", QByteArray("KOVR v2.0 BHP FILE     \x1a", 24) + QByteArray(557, '\0')},
        {"short.BHP", ValidFile().left(300)},
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(c.name);
        ASSERT_TRUE(testsupport::WriteFileBytes(path.toStdString(), c.bytes.toStdString()));
        QString error;
        EXPECT_FALSE(bhp::DumpFile(path, nullptr, &error)) << c.name;
        EXPECT_FALSE(error.isEmpty());
        // A refused file must not leave even an empty text file behind.
        EXPECT_FALSE(QFileInfo::exists(bhp::OutputName(path))) << c.name;
    }
}

TEST(BhpDump, WritesTheTextBesideAndReplacesIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("WELL.BHP");
    ASSERT_TRUE(testsupport::WriteFileBytes(path.toStdString(), ValidFile().toStdString()));
    // An older text file is already in place, so the dump has to overwrite it rather than stop at
    // it.
    ASSERT_TRUE(testsupport::WriteFileBytes(dir.filePath("WELL.TXT").toStdString(), "old"));
    QString out, error;
    ASSERT_TRUE(bhp::DumpFile(path, &out, &error)) << error.toStdString();
    EXPECT_EQ(out, dir.filePath("WELL.TXT"));
    const std::string text = testsupport::ReadFileBytes(out.toStdString());
    // As many line ends as lines, so the last line is terminated too.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 78);
    EXPECT_NE(text.find("Use Date = TRUE\r\n"), std::string::npos);
}

}  // namespace
