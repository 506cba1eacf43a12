// The cleaned copies ("VKT*.TMP") that a captured Intel HEX text is loaded
// through go with the image that made them, whichever way its loads ended:
// an image without a settings folder makes them in the temporary folder
// (TMPDIR), which a private one shows empty afterwards.
#include "recording/HexArray.h"

#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

namespace {

// TMPDIR points at a folder of the test's own while it lives.
class PrivateTmpDir {
public:
    // The old TMPDIR value is saved and the folder is made before the variable changes, so the new
    // folder itself still lands where the old setting points.
    PrivateTmpDir()
    {
        if (const char* was = std::getenv("TMPDIR"))
            before_ = was;
        dir_.emplace();
        ::setenv("TMPDIR", dir_->path().toLocal8Bit().constData(), 1);
    }
    // This body runs before the members are destroyed, so TMPDIR no longer names the folder when
    // dir_ deletes it.
    ~PrivateTmpDir()
    {
        if (before_)
            ::setenv("TMPDIR", before_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    QString Path() const { return dir_->path(); }
    QStringList Left() const
    {
        // Hidden and system entries are listed too, so a leftover copy cannot escape the check
        // through its attributes.
        return QDir(dir_->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

private:
    // Stays empty when TMPDIR was unset, which the destructor then restores with unsetenv instead
    // of an empty value.
    std::optional<std::string> before_;
    std::optional<QTemporaryDir> dir_;
};

// The data record adds up to 04+01+02+03+04 = 0E, so its checksum is F2; the noise shares its
// line, ahead of the colon.
const char kCaptured[] = "UH00:0000-00:0003\r\nnoise before:0400000001020304F2\r\nOK\r\n:00000001FF\r\n";
// F3 is one more than the record's sum calls for, so its checksum fails.
const char kCapturedBad[] = "UH00:0000-00:0003\r\n:0400000001020304F3\r\n:00000001FF\r\n";

TEST(TempCopies, GoWithTheImageOnEveryRoad)
{
    QTemporaryDir sources;
    const std::string good = sources.filePath("good.cap").toStdString();
    const std::string bad = sources.filePath("bad.cap").toStdString();
    const std::string plain = sources.filePath("plain.hex").toStdString();
    ASSERT_TRUE(testsupport::WriteFileBytes(good, kCaptured));
    ASSERT_TRUE(testsupport::WriteFileBytes(bad, kCapturedBad));
    ASSERT_TRUE(testsupport::WriteFileBytes(plain, ":0100000055AA\n:00000001FF\n"));

    const struct {
        const char* name;
        std::function<void(const PrivateTmpDir&)> road;
    } roads[] = {
        {"loaded, then destroyed",
         [&](const PrivateTmpDir& tmp) {
             HexArray a(16);
             ASSERT_TRUE(a.LoadHexFile(good, false, 0)) << a.LoadError;
             ASSERT_FALSE(a.TempFileName.empty());
             EXPECT_EQ(tmp.Left().size(), 1);
         }},
        {"the copy loaded again, then destroyed",
         [&](const PrivateTmpDir&) {
             HexArray a(16);
             ASSERT_TRUE(a.LoadHexFile(good, false, 0)) << a.LoadError;
             ASSERT_TRUE(a.LoadHexFile(a.TempFileName, false, 0)) << a.LoadError;
         }},
        {"a bad captured text", [&](const PrivateTmpDir&) {
             HexArray a(16);
             EXPECT_FALSE(a.LoadHexFile(bad, false, 0));
         }},
        {"a plain file after a captured one", [&](const PrivateTmpDir& tmp) {
             HexArray a(16);
             ASSERT_TRUE(a.LoadHexFile(good, false, 0)) << a.LoadError;
             ASSERT_TRUE(a.LoadHexFile(plain, false, 0)) << a.LoadError;
             // The image is still alive here, so the plain load itself must have removed the
             // earlier copy.
             EXPECT_EQ(tmp.Left().join(u' ').toStdString(), "");
         }},
        {"moved into another image", [&](const PrivateTmpDir&) {
             HexArray b(16);
             {
                 HexArray a(16);
                 ASSERT_TRUE(a.LoadHexFile(good, false, 0)) << a.LoadError;
                 // a dies at the end of this scope; unless the copy now belongs to b, a's
                 // destructor would delete the file that b names.
                 b = std::move(a);
             }
             EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(b.TempFileName)));
         }},
        {"the source set by hand twice", [&](const PrivateTmpDir&) {
             HexArray a(16);
             a.SetSourceFile(good);
             a.SetSourceFile(bad);
             EXPECT_FALSE(a.TempFileName.empty());
         }},
    };
    for (const auto& r : roads) {
        PrivateTmpDir tmp;
        // The images are local to the road and so are gone before the folder is checked; a failed
        // ASSERT leaves only the road, not the loop.
        r.road(tmp);
        EXPECT_EQ(tmp.Left().join(u' ').toStdString(), "") << r.name;
    }
}

}  // namespace
