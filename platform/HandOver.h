// The hand-over between two starts of the program: a second start gives
// the running one the files it was asked to open, over a local socket
// beside the instance lock ("<name>.socket" in the user's runtime folder).
//
// Only the user who runs the program may talk to it: the socket's folder
// must be the user's own and closed to others, the socket itself is 0600,
// and each side checks that the other end is a process of the same user
// (SO_PEERCRED). The message is small and bounded; it carries data file
// names (absolute, naming plain files), memory dump names, whether the
// sensor graph is wanted, whether the running window is to come to the
// front, and the desktop's activation token, nothing else: a switch that
// acts on the gauge can never travel this way.
//
// The message, as bytes: the line "KESTROM-HANDOVER 2\n", then entries,
// each ended by a NUL, then one more NUL. An entry is a tag and its value:
// "F<name>" a data file, "U<name>" a memory dump, "G" the sensor graph,
// "R" the window to the front, "T<token>" the activation token. Names are
// the file system's bytes.
//
// A second start that gave up waiting has told its user that nothing was
// opened, so the running program acts only on a hand-over whose sender
// still waits: to a whole message it answers "READY"; the sender confirms
// with "GO" (or, having given up, closes without it), and only then is the
// message acted on. The last answer is one line: "TAKEN", "LATER <why>" or
// "REFUSED <why>" (a message that is none is refused at once).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace platform {

struct HandOver {
    QStringList files;  // data files, absolute
    QStringList dumps;  // memory dumps, absolute
    bool graph = false;
    bool raise = false;  // the running window to the front
    QByteArray activationToken;  // the desktop's, empty when none
    bool Empty() const { return files.isEmpty() && dumps.isEmpty(); }
};

// What the running program made of a hand-over.
struct HandOverAnswer {
    enum Kind { Taken, Later, Refused, NoAnswer } kind = NoAnswer;
    QString text;  // why (Later, Refused, NoAnswer)
};

// The largest message either side takes, and the most names in it.
constexpr int kHandOverMaxBytes = 64 * 1024;
constexpr int kHandOverMaxNames = 64;

// The message for a hand-over (names made absolute beforehand).
QByteArray EncodeHandOver(const HandOver& h);
// Reads a whole message; false, with the reason in *why, for anything that
// is not one (a wrong head, an unknown tag, a name that is not absolute or
// names no plain file, a token of other than printable ASCII, too many
// names, a message that names no file and does not ask for the window).
// *complete is false while the message may still be coming.
bool DecodeHandOver(const QByteArray& bytes, HandOver* out, bool* complete, QString* why);

// The running program's side. Listen() binds the socket at once (a second
// start may then connect and wait); Serve() starts taking messages.
class HandOverServer {
public:
    using Handler = std::function<HandOverAnswer(const HandOver&)>;
    // name: the lock's name; folder: empty for the instance folder.
    explicit HandOverServer(const QString& name, const QString& folder = QString());
    ~HandOverServer();
    HandOverServer(const HandOverServer&) = delete;
    HandOverServer& operator=(const HandOverServer&) = delete;

    // Call only while holding the instance lock: a socket left by a run
    // that ended is replaced. False, with the reason, when the folder is
    // not the user's own or the socket cannot be made.
    bool Listen(QString* error = nullptr);
    void Serve(Handler handler);
    QString Path() const;

    struct Private;

private:
    std::unique_ptr<Private> d;
};

// The second start's side: hands h to the running program and waits at
// most waitMs for it to take the message (NoAnswer when it did not, none
// listens or the other end is not this user's: the message is then never
// acted on). Once taken, the running program's answer is awaited as long
// again; when that does not come the files are handed over all the same,
// and the answer is Later.
HandOverAnswer HandOverTo(const QString& name, const HandOver& h, int waitMs, const QString& folder = QString());

}  // namespace platform
