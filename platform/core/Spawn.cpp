/*
 * Starts a program in a session of its own, with its standard streams on /dev/null, and returns
 * its pid without waiting for it, or -1 on failure. The setup steps are chained through ok, so the
 * first one that fails skips the rest and the spawn, while both spawn objects are still destroyed.
 */
#include "platform/core/Spawn.h"

#include "platform/core/Folders.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace platform {

pid_t StartQuietly(const std::string& exe, const std::vector<std::string>& arguments)
{
    std::vector<std::string> words{exe};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers lead into words, which must therefore not change or go away before the spawn.
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawnattr_t attr;
    if (posix_spawn_file_actions_init(&files) != 0)
        return -1;
    if (posix_spawnattr_init(&attr) != 0) {
        posix_spawn_file_actions_destroy(&files);
        return -1;
    }
    bool ok = true;
    for (int fd : {0, 1, 2})
        ok = ok && posix_spawn_file_actions_addopen(&files, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0) == 0;
    sigset_t none, reset;
    sigemptyset(&none);
    sigemptyset(&reset);
    // Ignored signals and the signal mask both survive an exec, so these are set back to default
    // and the mask is emptied.
    for (int sig : {SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2})
        sigaddset(&reset, sig);
    ok = ok && posix_spawnattr_setsigmask(&attr, &none) == 0 && posix_spawnattr_setsigdefault(&attr, &reset) == 0 &&
         posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
    pid_t pid = -1;
    if (ok) {
        // The child inherits the umask in force at the spawn. Only ever
        // tightened here, so whatever another thread makes meanwhile is
        // made no less safely.
        const SafeUmaskScope safe;
        // posix_spawn takes argv[0] as a path, without a PATH search.
        if (posix_spawn(&pid, argv[0], &files, &attr, argv.data(), environ) != 0)
            pid = -1;
    }
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&files);
    return ok ? pid : -1;
}

}  // namespace platform
