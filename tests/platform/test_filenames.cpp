// File names as bytes: every byte string comes back from its QString
// unchanged, and a valid UTF-8 name is the QString Qt itself would make.
#include "platform/FileNames.h"

#include <gtest/gtest.h>

#include <random>

TEST(FileNames, EveryByteStringComesBackUnchanged)
{
    const char* const cases[] = {
        "",
        "WELL1.VN2",
        "/tmp/WELL\xC3\xA9.VN2",            // valid UTF-8
        "/tmp/WELL\xE9\xE8.VN2",            // Latin-1
        "\xFF\x80\x80",                     // stray bytes only
        "WELL\xC3.VN2",                     // a sequence cut off
        "\xE0\x80\xAF",                     // an overlong form
        "\xED\xA0\x80",                     // a surrogate in UTF-8
        "\xF4\x90\x80\x80",                 // past U+10FFFF
        "\xF0\x9F\x98\x80\xDC",             // a four-byte character, then a stray byte
    };
    for (const char* c : cases) {
        const QByteArray bytes(c);
        SCOPED_TRACE(bytes.toHex().toStdString());
        const QString name = platform::DecodeFileName(bytes);
        EXPECT_EQ(platform::EncodeFileName(name), bytes);
        if (QByteArrayView(bytes).isValidUtf8()) {
            EXPECT_EQ(name, QString::fromUtf8(bytes));
        }
    }
    std::mt19937 rng(5);
    for (int round = 0; round < 2000; ++round) {
        QByteArray bytes;
        const int n = int(rng() % 12);
        for (int i = 0; i < n; ++i)
            bytes.append(char(rng() % 3 == 0 ? 0x80 + rng() % 0x80 : rng() % 0x100));
        bytes.replace('\0', 'x');
        ASSERT_EQ(platform::EncodeFileName(platform::DecodeFileName(bytes)), bytes) << bytes.toHex().toStdString();
    }
}

TEST(FileNames, ArgumentsKeepTheirBytes)
{
    const char* argv[] = {"/usr/bin/kestrom", "/OF:/tmp/A\xE9.VN2", "/NS"};
    const QStringList args = platform::ArgumentsFromArgv(3, argv);
    ASSERT_EQ(args.size(), 3);
    EXPECT_EQ(args[0], "/usr/bin/kestrom");
    EXPECT_TRUE(args[1].startsWith("/OF:"));
    EXPECT_EQ(platform::FileNameBytes(args[1].mid(4)), "/tmp/A\xE9.VN2");
    EXPECT_EQ(args[2], "/NS");
}
