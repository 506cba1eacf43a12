// A file opened as a data file of another kind: the kind's own message,
// then the file's name and what it holds instead.
#include "recording/DFileDAT.h"
#include "recording/DFileVN2.h"
#include "recording/VKTFile.h"
#include "DataFileSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace testsupport;

namespace {

// One way of opening a file. The readers that fill a document and those that fill their own object
// are wrapped alike, so the same cases run through both.
struct Reader {
    const char* kind;
    const char* message;  // the kind's own message, as the system shows it
    std::function<bool(const std::string& file)> read;
};

TEST(WrongKindOfFile, SaysTheFileAndWhatItHolds) {
    TempDir dir;
    // The header followed by 600 zeros is no usable file of its kind, but it suffices here: the
    // kind is told from the header alone.
    const std::string vkt = std::string(VKTHeaderText, VKTHeaderTextSize) + std::string(600, '\0');
    const std::string vn2 = std::string(VN2AltHeaderText, VN2HeaderTextSize) + std::string(600, '\0');
    const std::string dat = std::string(DATHeaderText, DATHeaderTextSize) + std::string(600, '\0');
    // The length of 12 is given because the text contains zero bytes, at which a plain literal
    // would end.
    std::string zip("PK\x03\x04\x14\x00\x06\x00\"\\ab", 12);
    zip += std::string(70000 - zip.size(), '\x01');

    const Reader readers[] = {
        {"VN2", "Error - not an VN2 file.  Please retry.",
         [](const std::string& f) {
             DFileVKT doc;
             return DFileVN2::ReadInto(doc, f);
         }},
        {"VN2 object", "Error - not an VN2 file.  Please retry.",
         [](const std::string& f) { return DFileVN2().ReadFile(f); }},
        {"DAT", "Error - not a DAT file.  Please retry.",
         [](const std::string& f) {
             DFileVKT doc;
             return DFileDAT::ReadInto(doc, f);
         }},
        {"DAT object", "Error - not a DAT file.  Please retry.",
         [](const std::string& f) { return DFileDAT().ReadFile(f); }},
        {"VKT", "Error - not a VKT file.  Please retry.",
         [](const std::string& f) { return DFileVKT().ReadFile(f); }},
    };
    struct Case {
        const char* what;
        std::string bytes;
        const char* notFor;  // the reader kind that takes these bytes (not asked)
        std::string found;
    };
    // The last case fixes how bytes are quoted: the first 16 are shown, unprintable ones as \x and
    // two hex digits. The quote mark and the backslash are written that way too, so the quoted
    // text stays unambiguous.
    const Case cases[] = {
        {"empty", std::string(), "", "it is empty."},
        {"shorter than a header", "QUELD\x1a", "",
         "it holds only 6 bytes, fewer than the %H of the header, beginning \"QUELD\\x1A\"."},
        {"a VKT file", vkt, "VKT", "it is a VKT file (its header reads \"KOVR32 v1.0 DATA FILE\")."},
        {"a VN2 file", vn2, "VN2", "it is a VN2 file (its header reads \"VORN II EXPERIMENTAL DAT FILE\")."},
        {"a DAT file", dat, "DAT", "it is a DAT file (its header reads \"KOVR v2.0 DATA FILE\")."},
        {"other bytes", zip, "",
         "it holds 70000 bytes beginning \"PK\\x03\\x04\\x14\\x00\\x06\\x00\\x22\\x5Cab\\x01\\x01\\x01\\x01\"..., "
         "which is no data file's header."},
    };
    for (const Case& c : cases) {
        const std::string file = dir.File("x.dat");
        WriteBytes(file, c.bytes);
        for (const Reader& r : readers) {
            // Skips the readers whose kind begins with notFor, so "VN2" leaves out "VN2 object" as
            // well. An empty notFor is a prefix of every kind and would skip them all, hence the
            // second condition.
            if (std::string(r.kind).rfind(c.notFor, 0) == 0 && *c.notFor) continue;
            SCOPED_TRACE(std::string(c.what) + " read as " + r.kind);
            std::string found = c.found;
            // %H stands for the header length of the reader asked, 30 bytes for VN2 and 25 for DAT
            // and VKT.
            if (const size_t h = found.find("%H"); h != std::string::npos)
                found.replace(h, 2, std::string(r.kind).rfind("VN2", 0) == 0 ? "30" : "25");
            CapturePrompts prompts;
            EXPECT_FALSE(r.read(file));
            ASSERT_EQ(prompts.shown.size(), 1u);
            EXPECT_EQ(prompts.shown[0].caption, "Error");
            EXPECT_EQ(prompts.shown[0].text, std::string(r.message) + "\n" + file + ": " + found);
        }
    }
}

}  // namespace
