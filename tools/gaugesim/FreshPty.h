// A pseudo-terminal whose name no serial port lock still claims.
//
// The kernel hands a freed pseudo-terminal number to the next one made at
// once. A program that opened the old one through QSerialPort may still own
// its lock file: in the moment between closing the device and removing the
// lock, or for good when it was killed and its process number went to
// another running program of the same name. A port opened on the new
// terminal would then be refused as busy. Such names are passed over: the
// terminals holding them are kept until a free one is made, then closed.
#pragma once

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace gaugesim {

// Whether a lock file in any folder QSerialPort may use names `path`.
inline bool PortLockClaims(const std::string& path)
{
    std::string name = "LCK..";
    for (char c : path)
        name += c == '/' ? '_' : c;
    std::vector<std::string> folders = {"/var/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp",
                                        "/tmp",      "/var/tmp",   "/var/lock/lockdev", "/run/lock"};
    if (const char* t = std::getenv("TMPDIR"); t && *t)
        folders.emplace_back(t);
    struct stat st;
    for (const std::string& f : folders)
        if (::lstat((f + "/" + name).c_str(), &st) == 0)
            return true;
    return false;
}

// Closes, at its end, the terminals passed over for a claimed name.
class PassedPtys {
public:
    PassedPtys() = default;
    PassedPtys(const PassedPtys&) = delete;
    PassedPtys& operator=(const PassedPtys&) = delete;
    ~PassedPtys()
    {
        for (int fd : m_fds)
            ::close(fd);
    }
    void Keep(int fd) { m_fds.push_back(fd); }

private:
    std::vector<int> m_fds;
};

// How many terminals are made, at most, before the search for a free name
// gives up.
inline constexpr int kPtyTries = 32;

}  // namespace gaugesim
