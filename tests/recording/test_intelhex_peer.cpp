// Intel HEX against srecord: files srec_cat makes load to the bytes it gives
// as binary, and files we save are read by srec_cat and compare equal with
// srec_cmp. (srec_cat's 16-bit segment form is our bank dialect for the
// first 16 banks.)
#include "recording/HexArray.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <random>
#include <string>
#include <vector>

namespace {

// Points the image's settings folder at the test's temporary directory, so nothing a load or save
// asks its host for leads to a real settings folder.
struct FolderHost : HexArrayHost {
    std::string folder;
    std::string SettingsFolder() const override { return folder; }
};

// Runs a program to its end and gives its exit code. A program that can't start, crashes or takes
// over two minutes gives -1, which no caller here accepts as success. When the wait fails, err
// keeps its earlier content.
int run(const char* program, const QStringList& args, QString* err = nullptr) {
    QProcess p;
    p.start(QString::fromLatin1(program), args);
    if (!p.waitForFinished(120000)) return -1;
    if (err) *err = QString::fromLocal8Bit(p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

std::string bytesString(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

class IntelHexPeer : public ::testing::Test {
protected:
    // A skip here keeps the test body from running, so the tests may assume both programs and a
    // valid directory.
    void SetUp() override {
        if (!testsupport::HaveProgram("srec_cat") || !testsupport::HaveProgram("srec_cmp"))
            GTEST_SKIP() << "srecord is not installed";
        ASSERT_TRUE(dir.isValid());
        host.folder = dir.path().toStdString();
    }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir dir;
    FolderHost host;
};

TEST_F(IntelHexPeer, SrecCatFilesLoadToItsBinaryBytes) {
    std::mt19937 rng(7);
    struct Chunk { uint32_t at; uint32_t length; };
    // Chunks ascend without overlap, and each crosses a 64 KiB boundary: 0x0FFF0 has 16 bytes
    // before 0x10000, and the two bytes at 0x7FFFF lie in different banks. The checks below rely
    // on the order, taking the lowest address from the first chunk and the file size from the
    // last.
    const std::vector<Chunk> chunks = {{0x0FFF0, 5000}, {0x3FF00, 300}, {0x7FFFF, 2}, {0xE0000, 70000}};
    QStringList inputs;
    int n = 0;
    for (const Chunk& c : chunks) {
        std::vector<uint8_t> data(c.length);
        for (auto& b : data) b = uint8_t(rng());
        data.front() = 0x5A;  // no chunk starts with a zero byte
        const QString f = path(("chunk" + std::to_string(n++) + ".bin").c_str());
        ASSERT_TRUE(testsupport::WriteFileBytes(f.toStdString(), bytesString(data)));
        inputs << f << "-binary" << "-offset" << QString::number(c.at);
    }
    for (int obs : {1, 7, 16, 27, 32, 61, 64}) {
        SCOPED_TRACE("record length " + std::to_string(obs));
        const QString hex = path("peer.hex"), bin = path("peer.bin");
        QString err;
        ASSERT_EQ(run("srec_cat", QStringList(inputs) << "-o" << hex << "-intel" << "-address-length=3"
                                                      << QString("-obs=%1").arg(obs), &err), 0)
            << err.toStdString();
        // srecord turns its own hex file into the reference, so the expected bytes don't depend on
        // our loader.
        ASSERT_EQ(run("srec_cat", {hex, "-intel", "-o", bin, "-binary"}, &err), 0) << err.toStdString();
        const std::string want = testsupport::ReadFileBytes(bin.toStdString());
        // The binary starts at address 0, whatever the first chunk's address, and ends with the
        // last chunk: 917504 + 70000 = 987504 bytes. Buffer positions and file positions therefore
        // match.
        ASSERT_EQ(want.size(), size_t(0xE0000 + 70000));

        HexArray image(0x100000);
        image.Host = &host;
        image.SetAddressMask(0xFFFF);
        // Filling with 0 matches the zeros srec_cat writes into the gaps, so one comparison covers
        // both data and gaps.
        ASSERT_TRUE(image.LoadHexFile(hex.toStdString(), true, 0)) << image.LoadError;
        ASSERT_EQ(std::string(image.Buffer.begin(), image.Buffer.begin() + int64_t(want.size())), want);
        for (size_t i = want.size(); i < image.Buffer.size(); ++i) ASSERT_EQ(image.Buffer[i], 0) << i;
        EXPECT_EQ(image.LowestWritten, int32_t(chunks.front().at));
        EXPECT_EQ(image.HighestWritten, int32_t(want.size() - 1));
        EXPECT_FALSE(image.Contiguous);
    }
}

TEST_F(IntelHexPeer, OurSavesAreReadBySrecCatAndCompareEqual) {
    std::mt19937 rng(99);
    struct Case { int32_t start, end, length; };
    // Both ends are inclusive. The second window holds 47 bytes, 13 of them before the bank
    // boundary, so records of 7 fit neither part evenly. The last window ends on the image's final
    // byte.
    const Case cases[] = {{0, 0x1FFFF, 32}, {0xFFF3, 0x10021, 7}, {0x30005, 0x5FFFE, 29}, {0x12345, 0x12345, 1},
                          {0xEFFF0, 0xFFFFF, 13}};
    for (const Case& c : cases) {
        SCOPED_TRACE("window " + std::to_string(c.start) + ".." + std::to_string(c.end));
        HexArray image(0x100000);
        for (auto& b : image.Buffer) b = uint8_t(rng());
        image.SetWindowEnd(c.end);
        image.SetWindowStart(c.start);
        image.SetRecordLength(c.length);
        const QString hex = path("ours.hex"), ref = path("ref.bin"), out = path("out.bin");
        ASSERT_TRUE(image.SaveHexFile(hex.toStdString(), false));
        ASSERT_TRUE(testsupport::WriteFileBytes(
            ref.toStdString(),
            std::string(image.Buffer.begin() + c.start, image.Buffer.begin() + c.end + 1)));
        QString err;
        ASSERT_EQ(run("srec_cat", {hex, "-intel", "-o", out, "-binary"}, &err), 0) << err.toStdString();
        // ref.bin holds just the window and starts at 0, so it must be shifted to the window's
        // start before the addresses can agree.
        EXPECT_EQ(run("srec_cmp", {hex, "-intel", ref, "-binary", "-offset", QString::number(c.start)}, &err), 0)
            << err.toStdString();
        const std::string got = testsupport::ReadFileBytes(out.toStdString());
        // Binary output again counts from address 0: a window ending at 0x10021 gives 0x10022
        // bytes, and the saved data begins at c.start.
        ASSERT_EQ(got.size(), size_t(c.end + 1));
        EXPECT_EQ(got.substr(size_t(c.start)),
                  std::string(image.Buffer.begin() + c.start, image.Buffer.begin() + c.end + 1));
    }
}

}  // namespace
