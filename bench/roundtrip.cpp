// kestrom_roundtrip: one piece of the program's file work as a process of
// its own, for the benchmarks that time it against a peer program (cp, dd,
// srec_cat). It links only the recording library, as the work needs.
//
//   kestrom_roundtrip vkt|vn2|dat IN OUT   open IN as a document, save it as OUT
//   kestrom_roundtrip hex IN OUT SIZE      load the Intel HEX file IN into an
//                                          image of SIZE bytes, save it as OUT
//   kestrom_roundtrip fr IN [digest]       open the raw image IN (Intel HEX) as
//                                          the data window opens one: load,
//                                          decode, the document made ready;
//                                          with "digest", print the readings
//                                          and a digest of the document
//   kestrom_roundtrip bytes IN OUT         the bytes of IN saved as OUT through
//                                          the safe save a document's save
//                                          takes (temporary file, flush, .BAK),
//                                          in the same 1 MiB pieces, with no
//                                          document: what the save path itself
//                                          costs beside a plain copy
//   kestrom_roundtrip import IN OUT        import the text IN as the data window
//                                          imports one (read, scan, build,
//                                          finish) and save it as the VKT OUT;
//                                          for measuring what the import holds
//                                          in memory (/usr/bin/time -v)
// Exit 0 when both steps worked.
#include "recording/DFileDAT.h"
#include "recording/DFileVKT.h"
#include "recording/DFileVN2.h"
#include "recording/HexArray.h"
#include "recording/SaveGuard.h"
#include "recording/TextImport.h"
#include "recording/XModemArray.h"
#include "platform/core/SafeSave.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <unistd.h>
#include <vector>

namespace {

class Quiet : public DataFilePrompts {
public:
    void Message(const std::string& text, const std::string& caption) override {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    }
};

struct Host : HexArrayHost {
    std::string folder;
    std::string SettingsFolder() const override { return folder; }
};

}  // namespace

int main(int argc, char** argv) {
    if ((argc == 3 || argc == 4) && std::string(argv[1]) == "fr") {
        // As the data window opens one (TVKTChild::DecodeRawImage).
        DFileVKT doc;
        const RawImageOpen opened = OpenRawImage(argv[2], doc, nullptr);
        if (opened.Result != RawImageOpen::Opened) {
            std::fprintf(stderr, "%s\n", opened.Error.c_str());
            return 1;
        }
        if (argc == 3)
            return doc.RecordCount > 0 ? 0 : 1;
        // The readings, and a digest of what the document holds, for
        // comparing one build's document with another's.
        uint64_t h = 1469598103934665603ull;
        auto mix = [&h](int64_t v) {
            for (int i = 0; i < 8; ++i) h = (h ^ uint64_t((v >> (8 * i)) & 0xFF)) * 1099511628211ull;
        };
        const DRecordVKT& rec = *doc.Records;
        const int n = doc.UsableRecords();
        for (int64_t v : {int64_t(doc.StartDate), int64_t(doc.StartTime), int64_t(doc.EndDate), int64_t(doc.EndTime),
                          int64_t(doc.ColumnCount), int64_t(n)})
            mix(v);
        for (int i = 0; i < n; ++i) {
            mix(rec.RecordNumbers[size_t(i)]);
            mix(rec.Times[size_t(i)]);
            mix(rec.Dates[size_t(i)]);
            mix(rec.TimesOfDay[size_t(i)]);
            for (int c = 0; c < doc.ColumnCount; ++c) {
                const double v = doc.Column(c)->Values[size_t(i)];
                int64_t bits = 0;
                std::memcpy(&bits, &v, sizeof bits);
                mix(bits);
            }
        }
        for (int c = 0; c < doc.ColumnCount; ++c)
            for (const DExtremeVKT& e : {doc.Column(c)->Min, doc.Column(c)->Max}) {
                int32_t bits = 0;
                std::memcpy(&bits, &e.Value, sizeof bits);
                mix(bits);
                mix(e.TimeOfDay);
                mix(e.Date);
                mix(e.RecordNumber);
            }
        std::printf("%d %016llx\n", doc.RecordCount, static_cast<unsigned long long>(h));
        return doc.RecordCount > 0 ? 0 : 1;
    }
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s vkt|vn2|dat|bytes|import IN OUT | hex IN OUT SIZE | fr IN [digest]\n", argv[0]);
        return 2;
    }
    Quiet quiet;
    SetDataFilePrompts(&quiet);
    const std::string kind = argv[1], in = argv[2], out = argv[3];
    if (kind == "vkt") {
        DFileVKT f;
        return f.ReadFile(in) && f.WriteFile(out) ? 0 : 1;
    }
    if (kind == "vn2") {
        // As the data window opens and saves one.
        DFileVKT f;
        return DFileVN2::ReadInto(f, in) && DFileVN2::WriteFrom(f, out) ? 0 : 1;
    }
    if (kind == "dat") {
        // As the data window opens and saves one.
        DFileVKT f;
        return DFileDAT::ReadInto(f, in) && DFileDAT::WriteFrom(f, out) ? 0 : 1;
    }
    if (kind == "bytes") {
        const int fd = open(in.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return 1;
        // On a page, as the file's pieces are in the system's cache (the
        // reads start at the file's start): the system's copy into a
        // buffer a few bytes off that can run several times slower.
        constexpr size_t kPiece = size_t(1) << 20;
        std::unique_ptr<char, decltype(&std::free)> piece(static_cast<char*>(std::aligned_alloc(4096, kPiece)), &std::free);
        if (!piece) {
            close(fd);
            return 1;
        }
        std::string why;
        const bool ok = WriteFileSafely(
            out,
            [&](const SavePieces& put) {
                for (;;) {
                    const ssize_t n = read(fd, piece.get(), kPiece);
                    if (n <= 0) return n == 0;
                    if (!put(piece.get(), size_t(n))) return false;
                }
            },
            &why, true);
        close(fd);
        if (!ok) std::fprintf(stderr, "%s\n", why.c_str());
        return ok ? 0 : 1;
    }
    if (kind == "import") {
        // As TVKTChild::ImportText: the text read once and moved into the
        // scan, the header dialog's answers taken from the text.
        std::string text, why;
        if (!ReadImportText(in, text, why)) {
            std::fprintf(stderr, "%s\n", why.c_str());
            return 1;
        }
        ImportScan scan;
        std::string error;
        if (!ScanImportText(std::move(text), scan, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        ImportAnswers answers;
        answers.startDate = scan.startDate;
        answers.startSeconds = scan.startTime / 100;
        answers.wellName = scan.wellName;
        std::vector<ImportProblem> problems;
        std::unique_ptr<DFileVKT> doc = BuildImportedDocument(scan, answers, '.', {}, &problems, &error);
        if (!doc) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        FinishImportedDocument(*doc);
        std::printf("%d records, %zu lines left out\n", doc->RecordCount, problems.size());
        return doc->WriteFile(out) ? 0 : 1;
    }
    if (kind == "hex" && argc >= 5) {
        Host host;
        host.folder = std::filesystem::path(out).parent_path().string();
        HexArray a(int32_t(std::atol(argv[4])));
        a.Host = &host;
        if (!a.LoadHexFile(in, false, 0)) {
            std::fprintf(stderr, "%s\n", a.LoadError.c_str());
            return 1;
        }
        if (!a.TempFileName.empty()) std::remove(a.TempFileName.c_str());
        return a.SaveHexFile(out, false) ? 0 : 1;
    }
    std::fprintf(stderr, "unknown work %s\n", kind.c_str());
    return 2;
}
