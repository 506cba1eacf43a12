// Single-instance lock: a lock file held for the whole run. A second
// start finds it held and ends. The kernel drops the lock when the
// process ends in any way, so a crashed run leaves nothing stale.
//
// The lock and the hand-over socket beside it live only in a folder that
// is the user's own and closed to others, so that no other user can plant
// a link there, hold a lock of that name or listen in the program's place.
#pragma once

#include <QString>

namespace platform {

// Whether `folder` is a folder (not a link to one) owned by this user and
// closed to others; false with the reason in *why.
bool IsPrivateFolder(const QString& folder, QString* why = nullptr);

// Where the lock and the hand-over socket live: the user's runtime folder
// ($XDG_RUNTIME_DIR) when it is the user's own and closed to others, else
// the private folder "QUELD/Kestrom" the program makes in the user's cache
// folder ($XDG_CACHE_HOME, else ~/.cache). Empty, with the reason in *why,
// when neither can be had.
QString InstanceFolder(QString* why = nullptr);

class InstanceLock {
public:
    // name: the lock's name ("Kestrom32"); folder: where the lock file
    // lives (empty: InstanceFolder()).
    explicit InstanceLock(const QString& name, const QString& folder = QString());
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // True when this process now holds the lock; false when another holds
    // it (AlreadyRunning) or the lock cannot be had (Error says why: no
    // private folder, or a lock file that is a link, no plain file or not
    // the user's own).
    bool Acquire();
    bool AlreadyRunning() const { return m_alreadyRunning; }
    QString Error() const { return m_error; }
    QString Path() const { return m_path; }
    void Release();

private:
    QString m_folder;
    QString m_path;
    QString m_error;
    int m_fd = -1;
    bool m_alreadyRunning = false;
};

}  // namespace platform
