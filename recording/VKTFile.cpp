// The VKT file: the program's own image of a DFileVKT.
//
//   0    25      header text "KOVR32 v1.0 DATA FILE   " and 0x1A
//   25   225     head (the 25 head fields, back to back)
//   250  240     record-block image (counts, column map; reference words zero)
//   490  4k      record numbers, int32
//        4k      times, uint32 (hundredths since the start)
//        4k x c  each column's values as float32, column 0 first
// k = the head's RecordCount, c = the head's ColumnCount. Dates and times of
// day are not stored: the reader derives them from the start and the times.
#include "recording/VKTFile.h"

#include "recording/DFileVKT.h"
#include "recording/SaveGuard.h"
#include "recording/VKTDate.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

const char VKTHeaderText[VKTHeaderTextSize + 1] = "KOVR32 v1.0 DATA FILE   \x1a";

namespace {

void ShowError(const std::string& text) { dataFilePrompts().Message(text, "Error"); }

// Bytes handed to the disk at a time when a file is saved.
constexpr size_t kSavePiece = size_t(1) << 20;

template <size_t N>
void Terminate(char (&field)[N]) {
    field[N - 1] = '\0';
}

void ReadHead(vktio::ByteReader& r, DFileVKT& f) {
    f.StartTime = r.I32();
    f.StartDate = r.I32();
    f.EndTime = r.I32();
    f.EndDate = r.I32();
    f.ClockTime = r.I32();
    f.ClockDate = r.I32();
    f.RecordCount = r.I32();
    f.SampleWindow = r.I32();
    f.SampleRate = r.I32();
    f.Reserved1 = r.I32();
    f.Reserved2 = r.I32();
    f.BatteryVoltage = r.F32();
    f.BackupBattery = r.F32();
    f.BackupVoltage = r.F32();
    f.MemoryFree = r.F32();
    f.OvlValue = r.F32();
    f.StatusByte = r.I32();
    f.MaxIntervalCount = r.I32();
    f.ChannelCount = r.U8();
    f.ColumnCount = r.U8();
    r.Text(f.SerialNumber);
    r.Text(f.WellName);
    r.Text(f.Company);
    r.Text(f.Location);
    r.Text(f.ExtraText);
    // An unterminated text from a foreign file still ends inside its field.
    Terminate(f.SerialNumber);
    Terminate(f.WellName);
    Terminate(f.Company);
    Terminate(f.Location);
    Terminate(f.ExtraText);
}

void WriteHead(vktio::ByteWriter& w, const DFileVKT& f) {
    w.I32(f.StartTime);
    w.I32(f.StartDate);
    w.I32(f.EndTime);
    w.I32(f.EndDate);
    w.I32(f.ClockTime);
    w.I32(f.ClockDate);
    w.I32(f.RecordCount);
    w.I32(f.SampleWindow);
    w.I32(f.SampleRate);
    w.I32(f.Reserved1);
    w.I32(f.Reserved2);
    w.F32(f.BatteryVoltage);
    w.F32(f.BackupBattery);
    w.F32(f.BackupVoltage);
    w.F32(f.MemoryFree);
    w.F32(f.OvlValue);
    w.I32(f.StatusByte);
    w.I32(f.MaxIntervalCount);
    w.U8(f.ChannelCount);
    w.U8(f.ColumnCount);
    vktio::WriteText(w, f.SerialNumber);
    vktio::WriteText(w, f.WellName);
    vktio::WriteText(w, f.Company);
    vktio::WriteText(w, f.Location);
    vktio::WriteText(w, f.ExtraText);
}

}  // namespace

std::string vktio::HeadCountsProblem(int64_t n, int64_t c, int64_t k, int64_t maxColumns) {
    if (c > maxColumns)
        return "it claims " + std::to_string(c) + " columns, more than the " + std::to_string(maxColumns) +
               " a data file can hold.  Please retry.";
    if (n > c)
        return "it claims " + std::to_string(n) + " channels but only " + std::to_string(c) +
               " columns.  Please retry.";
    if (k < 0)
        return "its record count is " + std::to_string(k) + ".  Please retry.";
    return std::string();
}

namespace {

template <typename Buffer>
bool ReadWholeInto(const std::string& fileName, Buffer& bytes, std::string& error) {
    bytes.clear();
    if (fileName.empty()) {
        error = "no file name was given";
        return false;
    }
    const int fd = open(fileName.c_str(), O_RDONLY);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        error = "it is not a plain file";
        return false;
    }
    try {
        // Straight into the string, up to the size the file has now.
        bytes.resize(size_t(st.st_size));
        size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = std::strerror(errno);
                close(fd);
                bytes.clear();
                return false;
            }
            if (n == 0) break;
            got += size_t(n);
        }
        bytes.resize(got);
        // A file that grew since: the rest in pieces.
        char buf[1 << 16];
        for (;;) {
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = std::strerror(errno);
                close(fd);
                bytes.clear();
                return false;
            }
            if (n == 0) break;
            const size_t at = bytes.size();
            bytes.resize(at + size_t(n));
            std::memcpy(bytes.data() + at, buf, size_t(n));
        }
    } catch (const std::bad_alloc&) {
        close(fd);
        bytes.clear();
        error = "there is not enough memory to read it";
        return false;
    }
    close(fd);
    return true;
}

}  // namespace

bool vktio::ReadWholeFile(const std::string& fileName, std::string& bytes, std::string& error) {
    return ReadWholeInto(fileName, bytes, error);
}

bool vktio::ReadWholeFile(const std::string& fileName, RecordArray<char>& bytes, std::string& error) {
    return ReadWholeInto(fileName, bytes, error);
}

namespace {

// A plain file read in order, in pieces.
class FileIn {
public:
    FileIn() = default;
    FileIn(const FileIn&) = delete;
    FileIn& operator=(const FileIn&) = delete;
    ~FileIn() {
        if (fd_ >= 0) close(fd_);
    }
    bool Open(const std::string& fileName, std::string& error) {
        if (fileName.empty()) {
            error = "no file name was given";
            return false;
        }
        fd_ = open(fileName.c_str(), O_RDONLY);
        if (fd_ < 0) {
            error = std::strerror(errno);
            return false;
        }
        struct stat st {};
        if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
            error = "it is not a plain file";
            return false;
        }
        size_ = int64_t(st.st_size);
        return true;
    }
    int64_t Size() const { return size_; }
    // Exactly n bytes; false when the file ends first or cannot be read
    // (error then says why).
    bool Read(char* dst, size_t n) {
        while (n > 0) {
            const ssize_t got = read(fd_, dst, n);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                error = std::strerror(errno);
                return false;
            }
            if (got == 0) {
                error = "it ends early";
                return false;
            }
            dst += got;
            n -= size_t(got);
        }
        return true;
    }
    std::string error;

private:
    int fd_ = -1;
    int64_t size_ = 0;
};

// n four-byte words of the file, in pieces: take(reader, first, count)
// converts words first .. first+count-1 from the reader.
template <typename Take>
bool ReadWords(FileIn& in, size_t n, Take&& take) {
    constexpr size_t kWords = 16384;
    static thread_local char buf[4 * kWords];
    for (size_t first = 0; first < n;) {
        const size_t count = std::min(kWords, n - first);
        if (!in.Read(buf, 4 * count)) return false;
        vktio::ByteReader r(buf, 4 * count);
        take(r, first, count);
        first += count;
    }
    return true;
}

}  // namespace

bool DFileVKT::ReadFile(const std::string& fileName) {
    // The file is read in order straight into the record block; it is never
    // whole in memory.
    FileIn in;
    std::string why;
    if (!in.Open(fileName, why)) {
        ShowError("Error - cannot open " + fileName + ": " + why + ".  Please retry.");
        return false;
    }
    char head[VKTDataOffset];
    const size_t headBytes = size_t(std::clamp<int64_t>(in.Size(), 0, VKTDataOffset));
    if (!in.Read(head, headBytes)) {
        ShowError("Error - cannot open " + fileName + ": " + in.error + ".  Please retry.");
        return false;
    }
    if (headBytes < size_t(VKTHeaderTextSize) || std::memcmp(head, VKTHeaderText, VKTHeaderTextSize) != 0) {
        ShowError("Error - not a VKT file.  Please retry.");
        return false;
    }
    if (headBytes < size_t(VKTDataOffset)) {
        ShowError("Error - the VKT file " + fileName +
                  " is truncated: it ends inside its head.  Please retry.");
        return false;
    }

    // Everything goes into a scratch file first; this file changes only
    // once the whole file has been read.
    DFileVKT tmp;
    vktio::ByteReader r(head, sizeof head);
    r.Seek(VKTHeaderTextSize);
    ReadHead(r, tmp);
    const int64_t k = tmp.RecordCount;
    const int64_t c = tmp.ColumnCount;
    if (c > MaxColumns) {
        ShowError("Error - the VKT file " + fileName + " is damaged: it claims " +
                  std::to_string(c) + " columns, more than the " + std::to_string(MaxColumns) +
                  " a data file can hold.  Please retry.");
        return false;
    }
    if (k < 0) {
        ShowError("Error - the VKT file " + fileName + " is damaged: its record count is " +
                  std::to_string(k) + ".  Please retry.");
        return false;
    }
    const int64_t needed = VKTDataOffset + k * (8 + 4 * c);
    if (in.Size() < needed) {
        ShowError("Error - the VKT file " + fileName + " is truncated: it announces " +
                  std::to_string(k) + " records of " + std::to_string(c) + " columns (" +
                  std::to_string(needed) + " bytes) but holds only " +
                  std::to_string(in.Size()) + " bytes.  Please retry.");
        return false;
    }
    if (!tmp.Records->Resize(int(c), int(k))) {
        ShowError("Error - there is not enough memory to read " + fileName + ".  Please retry.");
        return false;
    }
    DRecordVKT& rec = *tmp.Records;

    // Record-block image: only RemovedCount and the column map are taken.
    r.Seek(VKTHeaderTextSize + VKTHeadSize);
    r.I32();  // column count: the head's counts rule
    r.I32();  // capacity
    rec.RemovedCount = r.I32();
    r.Skip(4 * ColumnMapSize);
    for (int i = 0; i < ColumnMapSize; ++i) rec.ColumnMap[i] = r.I32();
    r.Skip(4 * ColumnMapSize);  // reference words: nothing on disk

    bool ok = r.Ok();
    ok = ok && ReadWords(in, size_t(k), [&](vktio::ByteReader& w, size_t first, size_t count) {
             w.I32Array(rec.RecordNumbers.data() + first, count);
         });
    ok = ok && ReadWords(in, size_t(k), [&](vktio::ByteReader& w, size_t first, size_t count) {
             w.U32Array(rec.Times.data() + first, count);
         });
    for (int64_t col = 0; ok && col < c; ++col) {
        double* values = rec.Columns[col]->Values.data();
        ok = ReadWords(in, size_t(k), [&](vktio::ByteReader& w, size_t first, size_t count) {
            w.F32ToDoubles(values + first, count);
        });
    }
    if (!ok) {  // the file changed while it was read
        ShowError("Error - the VKT file " + fileName + " is truncated.  Please retry.");
        return false;
    }

    // Dates and times of day follow from the start and each record's time.
    const VKTDateTime start = MakeDateTime(tmp.StartDate, tmp.StartTime);
    DaySplitter days;
    for (int64_t i = 0; i < k; ++i) days.Split(start + rec.Times[i], rec.Dates[i], rec.TimesOfDay[i]);

    Swap(tmp);
    return true;
}

bool DFileVKT::WriteFile(const std::string& fileName) {
    if (fileName.empty()) return false;
    const DRecordVKT& rec = *Records;
    const int64_t k = RecordCount;
    const int c = ColumnCount;
    std::string problem;
    if (k < 0 || k > rec.Capacity || rec.RecordNumbers.size() < size_t(k) ||
        rec.Times.size() < size_t(k))
        problem = "it holds fewer readings than its head announces";
    else if (c > MaxColumns || c > rec.ColumnCount)
        problem = "it holds fewer columns than its head announces";
    else
        for (int col = 0; col < c; ++col)
            if (!rec.Columns[col] || rec.Columns[col]->Values.size() < size_t(k))
                problem = "column " + std::to_string(col + 1) + " is incomplete";
    if (!problem.empty()) {
        ShowError("Error - " + fileName + " was not saved: " + problem + ".");
        return false;
    }

    // Written in pieces straight from the record block: the file is never
    // whole in memory.
    auto produce = [&](const SavePieces& put) {
        try {
            std::string piece;
            piece.reserve(kSavePiece + 65536);
            vktio::ByteWriter w(piece, put, kSavePiece);
            w.Bytes(VKTHeaderText, VKTHeaderTextSize);
            WriteHead(w, *this);
            w.I32(rec.ColumnCount);
            w.I32(rec.Capacity);
            w.I32(rec.RemovedCount);
            w.Zeros(4 * ColumnMapSize);
            for (int i = 0; i < ColumnMapSize; ++i) w.I32(rec.ColumnMap[i]);
            w.Zeros(4 * ColumnMapSize);
            w.I32Array(rec.RecordNumbers.data(), size_t(k));
            w.U32Array(rec.Times.data(), size_t(k));
            for (int col = 0; col < c; ++col) w.F32FromDoubles(rec.Columns[col]->Values.data(), size_t(k));
            return w.Flush();
        } catch (const std::bad_alloc&) {
            return false;
        }
    };
    std::string error;
    if (!WriteFileSafely(fileName, produce, &error)) {
        ShowError("Error - " + error);
        return false;
    }
    Saved = 1;
    return true;
}
