// Single-instance lock: a lock file held for the whole run. A second
// start finds it held and ends. The kernel drops the lock when the
// process ends in any way, so a crashed run leaves nothing stale.
#pragma once

#include <QString>

namespace platform {

// Where the lock and the hand-over socket live: the user's runtime folder,
// else the temporary folder.
QString InstanceFolder();

class InstanceLock {
public:
    // name: the lock's name ("Kestrom32"); folder: where the lock file
    // lives (empty: the user's runtime folder, else the temporary folder).
    explicit InstanceLock(const QString& name, const QString& folder = QString());
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // True when this process now holds the lock; false when another holds
    // it (AlreadyRunning) or the lock file cannot be made (Error says why).
    bool Acquire();
    bool AlreadyRunning() const { return m_alreadyRunning; }
    QString Error() const { return m_error; }
    QString Path() const { return m_path; }
    void Release();

private:
    QString m_path;
    QString m_error;
    int m_fd = -1;
    bool m_alreadyRunning = false;
};

}  // namespace platform
