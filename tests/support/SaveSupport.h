// Helpers for the tests of the safe save: a temporary folder and an output
// that simulates a disk that fills up or fails to flush.
#pragma once

#include "platform/core/SafeSave.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace testsupport {

class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "kdfXXXXXX").string();
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        path_ = mkdtemp(buf.data());
    }
    ~TempDir() {
        std::error_code ec;
        // Give back write permission so read-only test files can go.
        for (auto& e : std::filesystem::recursive_directory_iterator(path_, ec))
            std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// Simulates a disk that fills up after `room` bytes, or fails to flush.
class FailingOutput : public SaveOutput {
public:
    explicit FailingOutput(long room, bool failSync = false) : room_(room), failSync_(failSync) {
        SetSaveOutput(this);
    }
    ~FailingOutput() override { SetSaveOutput(nullptr); }
    long Write(int fd, const char* data, std::size_t size) override {
        if (room_ <= 0) {
            errno = ENOSPC;
            return -1;
        }
        const long n = long(std::min<std::size_t>(size, std::size_t(room_)));
        room_ -= n;
        return SaveOutput::Write(fd, data, std::size_t(n));
    }
    int Sync(int fd) override {
        if (failSync_) {
            errno = EIO;
            return -1;
        }
        return SaveOutput::Sync(fd);
    }

private:
    long room_;
    bool failSync_;
};

}  // namespace testsupport
