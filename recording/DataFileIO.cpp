/*
 * Turns a file name or a range of memory into a checked input for a format's parse, and a format's
 * field writes into a saved file. ReadDataFile and ReadDataBytes both lead into CheckedParse,
 * which takes the header bytes itself and then hands the same input to the parse; a refusal
 * travels back as false after a ReadReport message. On the way out, WriteDataFile gives
 * WriteFileSafely a callback that runs produce over a ByteWriter. The writer remembers a failed
 * hand-over, so produce need not check after each field. HeadCountsProblem and IncompleteDocument
 * return a reason and leave the message to their caller.
 */
#include "recording/DataFileIO.h"

#include "recording/DFileDAT.h"
#include "recording/DFileVKT.h"
#include "recording/DFileVN2.h"
#include "recording/SaveGuard.h"
#include "recording/VKTFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace vktio {

void ShowError(const std::string& text) { dataFilePrompts().Message(text, "Error"); }
void ShowWarning(const std::string& text) { dataFilePrompts().Message(text, "Warning"); }

// The first rule broken decides the text: 3 channels with 2 columns gives "it claims 3 channels
// but only 2 columns". Zero records pass, a negative count does not.
std::string HeadCountsProblem(int64_t n, int64_t c, int64_t k, int64_t maxColumns) {
    if (c > maxColumns)
        return "it claims " + std::to_string(c) + " columns, more than the " + std::to_string(maxColumns) +
               " a data file can hold.  Please retry.";
    if (n > c)
        return "it claims " + std::to_string(n) + " channels but only " + std::to_string(c) +
               " columns.  Please retry.";
    if (k < 0) return "its record count is " + std::to_string(k) + ".  Please retry.";
    return std::string();
}

// Compares the counts in the head with the real sizes of the arrays, so that a writer looping up
// to RecordCount and ColumnCount stays inside them. doc.Records is dereferenced at once and must
// be set.
std::string IncompleteDocument(const DFileVKT& doc) {
    const DRecordVKT& rec = *doc.Records;
    const int64_t k = doc.RecordCount;
    const int c = doc.ColumnCount;
    // This has to come before the loop below, which indexes rec.Columns up to c.
    if (c > MaxColumns || c > rec.ColumnCount) return "its columns are incomplete";
    // The sign is tested first because size_t(k) would turn -1 into a huge number. Longer arrays
    // are fine; only the first k readings count.
    if (k < 0 || k > rec.Capacity || rec.RecordNumbers.size() < size_t(k) || rec.Times.size() < size_t(k))
        return "it holds fewer readings than its head announces";
    for (int col = 0; col < c; ++col)
        if (!rec.Columns[col] || rec.Columns[col]->Values.size() < size_t(k))
            return "column " + std::to_string(col + 1) + " is incomplete";
    return std::string();
}

// ---------------------------------------------------------------------------
// Plain files

namespace {

std::string NotAFile(mode_t mode) {
    if (S_ISDIR(mode)) return "it is a folder, not a plain file";
    if (S_ISFIFO(mode)) return "it is a named pipe (FIFO), not a plain file";
    if (S_ISSOCK(mode)) return "it is a socket, not a plain file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a plain file";
    return "it is not a plain file";
}

}  // namespace

int OpenPlainFile(const std::string& fileName, std::string& why) {
    if (fileName.empty()) {
        why = "no file name was given";
        return -1;
    }
    // Without O_NONBLOCK a named pipe would wait here for a writer that
    // never comes; nothing is read before the file is known to be plain.
    const int fd = open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // The reason is taken from errno straight away, and further down before close(), which may
    // change errno.
    if (fd < 0) {
        why = std::strerror(errno);
        return -1;
    }
    struct stat st {};
    // The kind is asked of the open descriptor and not of the name, so the answer holds for the
    // very file that will be read even if the name is replaced meanwhile.
    if (fstat(fd, &st) != 0) {
        why = std::strerror(errno);
        close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        why = NotAFile(st.st_mode);
        close(fd);
        return -1;
    }
    // O_NONBLOCK was needed only for the open. If the flags cannot be read or set, the descriptor
    // is still returned as it is.
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

// Opens nothing, so the answer covers existence and kind, not permission to read. stat follows
// symbolic links: a link to a plain file counts as plain.
std::string PlainFileProblem(const std::string& fileName) {
    if (fileName.empty()) return "no file name was given";
    struct stat st {};
    if (stat(fileName.c_str(), &st) != 0)
        return std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return NotAFile(st.st_mode);
    return std::string();
}

// ---------------------------------------------------------------------------
// Input

Input::~Input() {
    // An input over memory keeps fd_ at -1 and has nothing to close. Copying is deleted, so a
    // descriptor has one owner.
    if (fd_ >= 0) close(fd_);
}

// Call it once per Input, since fd_ is overwritten. If fstat fails, the descriptor stays in fd_
// and the destructor closes it.
bool Input::Open(const std::string& fileName, std::string& why) {
    fd_ = OpenPlainFile(fileName, why);
    if (fd_ < 0) return false;
    struct stat st {};
    if (fstat(fd_, &st) != 0) {
        why = std::strerror(errno);
        return false;
    }
    size_ = int64_t(st.st_size);
    return true;
}

bool Input::Ended() {
    error_ = "it ends early";
    return false;
}

// In memory a read that is too long fails before anything is copied or pos_ moves. From a file the
// bytes that did arrive are already in dst and counted in pos_ when it fails, so dst must not be
// used after false.
bool Input::Read(void* dst, size_t n) {
    if (data_) {
        if (int64_t(n) > size_ - pos_) return Ended();
        if (n) std::memcpy(dst, data_ + pos_, n);
        pos_ += int64_t(n);
        return true;
    }
    char* at = static_cast<char*>(dst);
    while (n > 0) {
        // read() may deliver fewer bytes than asked, or be interrupted by a signal (EINTR), hence
        // the loop. The end is noticed here and not from size_, so a file that shrank after Open
        // is still caught.
        const ssize_t got = read(fd_, at, n);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error_ = std::strerror(errno);
            return false;
        }
        if (got == 0) return Ended();
        at += got;
        n -= size_t(got);
        pos_ += got;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Messages and the reading steps

bool ReadReport::CannotOpen(const std::string& why) const {
    ShowError("Error - cannot open " + fileName_ + ": " + why + ".  Please retry.");
    return false;
}

bool ReadReport::NotThisKind(const std::string& found) const {
    ShowError(std::string(kind_.notThisKind) + (found.empty() ? std::string() : "\n" + fileName_ + ": " + found + "."));
    return false;
}

bool ReadReport::Damaged(const std::string& why) const {
    ShowError("Error - the " + std::string(kind_.name) + " file " + fileName_ + " is damaged: " + why);
    return false;
}

bool ReadReport::Truncated(const std::string& why) const {
    ShowError("Error - the " + std::string(kind_.name) + " file " + fileName_ + " is truncated: " + why);
    return false;
}

bool ReadReport::EndedEarly() const {
    ShowError("Error - the " + std::string(kind_.name) + " file " + fileName_ + " is truncated.  Please retry.");
    return false;
}

// Returns nothing, unlike the refusals, because the parse goes on and may still succeed.
void ReadReport::Short(const std::string& why) const {
    ShowWarning("Warning - the " + std::string(kind_.name) + " file " + fileName_ + " is short: " + why);
}

bool ReadReport::NoMemory() const {
    ShowError("Error - there is not enough memory to read " + fileName_ + ".  Please retry.");
    return false;
}

bool ReadReport::Holds(const Input& in, int64_t needed, int64_t records, int64_t columns) const {
    // Extra bytes after the announced data are accepted. By the VN2 layout, 1 channel, 2 columns
    // and 10 records need 30 + 195 + 46 + 104 + 80 + 80 = 535 bytes, so a file of 500 is refused
    // and one of 600 passes.
    if (in.Size() >= needed) return true;
    return Truncated("it announces " + std::to_string(records) + " records of " + std::to_string(columns) +
                     " columns (" + std::to_string(needed) + " bytes) but holds only " +
                     std::to_string(in.Size()) + " bytes.  Please retry.");
}

namespace {

// The header texts of the data files the program knows, to tell a file of
// one kind opened as another.
struct KnownHeader {
    const char* kind;
    const char* text;
    size_t size;
};
const KnownHeader kKnownHeaders[] = {
    {"VKT", VKTHeaderText, size_t(VKTHeaderTextSize)},
    {"VN2", VN2HeaderText, size_t(VN2HeaderTextSize)},
    {"VN2", VN2AltHeaderText, size_t(VN2HeaderTextSize)},
    {"DAT", DATHeaderText, size_t(DATHeaderTextSize)},
};
// Must be the largest size in the table above: CheckedParse gathers this many bytes of an unknown
// file, and FoundInstead skips a header for which it got too few.
constexpr size_t kLongestHeader = size_t(VN2HeaderTextSize);

// A header text as it reads: its characters up to the 0x1A, without the
// blanks that pad it.
std::string HeaderWords(const char* text, size_t size) {
    std::string s(text, size);
    // Without a 0x1A, find gives npos and substr keeps the whole text.
    s = s.substr(0, s.find('\x1a'));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The first bytes of a file as a text: printable characters as they are,
// any other byte as \xHH.
std::string Quoted(const char* bytes, size_t n) {
    std::string s = "\"";
    for (size_t i = 0; i < n; ++i) {
        // Through unsigned char, a byte of 0x80 or more prints as two hex digits and not as a
        // sign-extended number.
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        // The quote and the backslash are escaped too, so a \x in the message can only stand for
        // an escaped byte.
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            s += char(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", unsigned(c));
            s += buf;
        }
    }
    return s + "\"";
}

std::string Bytes(int64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

// What a file that is not of the kind wanted holds instead: nothing, fewer
// bytes than its header, another data file's header, or other bytes. head:
// the got first bytes of the file.
std::string FoundInstead(const FileKind& kind, int64_t fileSize, const char* head, size_t got) {
    if (fileSize == 0) return "it is empty";
    // A file shorter than the wanted header is described by its bytes and not compared with the
    // other headers. At most 16 bytes are quoted: 20 bytes show the first 16 and "...".
    if (fileSize < int64_t(kind.headerSize))
        return "it holds only " + Bytes(fileSize) + ", fewer than the " + std::to_string(kind.headerSize) +
               " of the header, beginning " + Quoted(head, std::min<size_t>(got, 16)) + (got > 16 ? "..." : "");
    for (const KnownHeader& h : kKnownHeaders)
        if (got >= h.size && std::memcmp(head, h.text, h.size) == 0)
            return std::string("it is a ") + h.kind + " file (its header reads \"" + HeaderWords(h.text, h.size) +
                   "\")";
    const std::string start = Quoted(head, std::min<size_t>(got, 16)) + (got > 16 ? "..." : "");
    return "it holds " + Bytes(fileSize) + " beginning " + start + ", which is no data file's header";
}

// The parse starts with in.Pos() at kind.headerSize, so it must not read the header again.
bool CheckedParse(const FileKind& kind, Input& in, const ReadReport& report, const Parse& parse) {
    char header[64];
    const size_t size = kind.headerSize;
    static_assert(kLongestHeader <= sizeof header);
    if (size > sizeof header) return report.NotThisKind();
    const size_t got = size_t(std::min<int64_t>(in.Size(), int64_t(size)));
    if (!in.Read(header, got)) return report.CannotOpen(in.Error());
    // got == size stands first so that memcmp sees only bytes that were really read.
    const bool known = got == size && (std::memcmp(header, kind.headerText, size) == 0 ||
                                       (kind.otherHeaderText && std::memcmp(header, kind.otherHeaderText, size) == 0));
    if (!known) {
        // Enough of the file to tell the longest header by: the parse does
        // not run, so nothing else reads on.
        size_t have = got;
        const size_t more = size_t(std::min<int64_t>(in.Size() - int64_t(got), int64_t(kLongestHeader) - int64_t(got)));
        // A failure here is ignored: the file is refused in either case, and the message is built
        // from the bytes at hand.
        if (more > 0 && in.Read(header + got, more)) have += more;
        return report.NotThisKind(FoundInstead(kind, in.Size(), header, have));
    }
    try {
        return parse(in, report);
    } catch (const std::bad_alloc&) {
        return report.NoMemory();
    }
}

}  // namespace

bool ReadDataFile(const FileKind& kind, const std::string& fileName, const Parse& parse) {
    const ReadReport report(kind, fileName);
    Input in;
    std::string why;
    if (!in.Open(fileName, why)) return report.CannotOpen(why);
    return CheckedParse(kind, in, report, parse);
}

bool ReadDataBytes(const FileKind& kind, const char* data, size_t size, const std::string& name, const Parse& parse) {
    const ReadReport report(kind, name);
    // Null data becomes an empty range. An Input whose data pointer is null would take itself for
    // a file and read from descriptor -1.
    Input in(data ? data : "", data ? size : 0);
    return CheckedParse(kind, in, report, parse);
}

// ---------------------------------------------------------------------------
// Writing

ByteWriter::ByteWriter(const Pieces& put) : put_(put), buf_(new char[kBuffer]) {}

// The buffer is emptied even after a failure, so later fields still find room and are simply
// dropped. Once ok_ is false, put_ is not called again.
bool ByteWriter::Flush() {
    if (ok_ && used_ > 0) ok_ = put_(buf_.get(), used_);
    used_ = 0;
    return ok_;
}

void ByteWriter::Bytes(const void* p, size_t n) {
    const char* at = static_cast<const char*>(p);
    // From 512 KiB, half the 1 MiB buffer, the bytes skip the copy. Flushing first keeps the
    // output in order.
    if (n >= cap_ / 2) {
        // Large: straight on, after what is gathered.
        Flush();
        if (ok_ && n) ok_ = put_(at, n);
        return;
    }
    if (n == 0) return;
    // After the flush the piece is sure to fit, being under half the buffer. With 900,000 bytes
    // gathered, 148,576 are free, so a piece of 200,000 flushes first and then lands at the start.
    if (cap_ - used_ < n) Flush();
    std::memcpy(buf_.get() + used_, at, n);
    used_ += n;
}

void ByteWriter::Zeros(size_t n) {
    while (n > 0) {
        if (used_ == cap_) Flush();
        const size_t m = std::min(n, cap_ - used_);
        std::memset(buf_.get() + used_, 0, m);
        used_ += m;
        n -= m;
    }
}

bool WriteDataFile(const std::string& fileName, const std::function<void(ByteWriter& w)>& produce) {
    if (fileName.empty()) return false;
    auto pieces = [&](const SavePieces& put) {
        // Each call makes a new ByteWriter and produces from the beginning. Running out of memory
        // becomes a plain false, so that exception does not pass through WriteFileSafely.
        try {
            ByteWriter w(put);
            produce(w);
            // Needed for the last bytes: the writer does not flush when it is destroyed, and this
            // result also reports a failure in an earlier piece.
            return w.Flush();
        } catch (const std::bad_alloc&) {
            return false;
        }
    };
    std::string error;
    if (!WriteFileSafely(fileName, pieces, &error)) {
        ShowError("Error - " + error);
        return false;
    }
    return true;
}

bool RefuseSave(const std::string& fileName, const std::string& why) {
    ShowError("Error - " + fileName + " was not saved: " + why + ".");
    return false;
}

}  // namespace vktio
