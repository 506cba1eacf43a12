// The checks on a serial device a person names for a COM number, and the
// numbers it may take.
#include "devicelink/PortChoice.h"
#include "platform/PortMap.h"
#include "TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Checks the two texts a person gets about a serial device: why a typed path cannot be used, and
// what to do when the system refuses access. SerialDeviceProblem looks at the real file system and
// returns an empty text when it finds no problem. DeviceAccessAdvice is given its facts in a
// structure, so permissions and groups can be tried without such devices or accounts on the
// machine.
TEST(PortDevice, OnlyACharacterDeviceOfOursIsTaken)
{
    QTemporaryDir dir;
    ASSERT_TRUE(testsupport::WriteBytes(dir.filePath("plain"), "text"));
    // The rows go through the checks one after another: no path, not a whole path, nothing there,
    // a folder, a plain file, and a character device that passes.
    const struct { QString path; QString said; } cases[] = {
        {"", "Give the path of a serial device"},
        {"ttyUSB0", "ttyUSB0 is not the path of a device: give the whole path"},
        {dir.filePath("absent"), dir.filePath("absent") + " does not exist."},
        {dir.path(), dir.path() + " is not a serial device (it is no character device)."},
        {dir.filePath("plain"), dir.filePath("plain") + " is not a serial device"},
        {"/dev/null", ""},
    };
    for (const auto& c : cases) {
        const QString said = devicelink::SerialDeviceProblem(c.path);
        // An empty expectation needs an exact comparison, since every string starts with the empty
        // string and startsWith would accept any complaint.
        if (c.said.isEmpty())
            EXPECT_EQ(said, "") << c.path.toStdString();
        else
            EXPECT_TRUE(said.startsWith(c.said)) << c.path.toStdString() << ": " << said.toStdString();
    }
}

// What a user the system refused a device to is told to do, from the
// device's mode, owner and group and the user's groups.
TEST(PortDevice, AccessAdviceNamesAGroupOnlyWhenJoiningItHelps)
{
    // The user's own group has the same number as the user, 1000, and so has the other user's,
    // 1001; owner and group are still compared separately.
    constexpr unsigned kUser = 1000, kOther = 1001;
    constexpr unsigned kRoot = 0, kDialout = 20, kTty = 5, kOtherOwn = 1001, kUserOwn = 1000;
    const QString join = QStringLiteral("sudo usermod -aG");
    // Joining a group helps only if its bits allow both reading and writing. With 0660 the group
    // dialout qualifies, but 0640 lets it only read and 0620 only write, so those rows name the
    // owner alone.
    const struct {
        const char* what;
        unsigned mode, owner, group;
        const char* groupName;
        // The groups of the running session and those recorded for the account may differ: with
        // session {1000} and account {1000, 20} the user has been added to dialout, so the advice
        // must not ask for it again.
        QList<unsigned> session, account;
        QString said;  // the advice begins with it
        bool namesJoin;
    } cases[] = {
        {"dialout 660, not in it", 0660, kRoot, kDialout, "dialout", {kUserOwn}, {kUserOwn},
         "You may not open /dev/x: it belongs to the group \"dialout\", and your user account is not in it.  "
         "Add it to the group (sudo usermod -aG dialout $USER)", true},
        {"dialout 660, added, not logged in again", 0660, kRoot, kDialout, "dialout", {kUserOwn}, {kUserOwn, kDialout},
         "You may not open /dev/x yet: your user account is in its group \"dialout\", but this session began", false},
        {"root 660", 0660, kRoot, kRoot, "root", {kUserOwn}, {kUserOwn},
         "You may not open /dev/x: only its owner \"root\" and the group \"root\" may read and write it.  Ask an administrator",
         false},
        {"root 600", 0600, kRoot, kRoot, "root", {kUserOwn}, {kUserOwn},
         "You may not open /dev/x: only its owner \"root\" may read and write it.  Ask an administrator", false},
        {"dialout 600, in it", 0600, kRoot, kDialout, "dialout", {kUserOwn, kDialout}, {kUserOwn, kDialout},
         "You may not open /dev/x: only its owner \"root\" may read and write it.  Ask an administrator", false},
        {"another user's pty, its own group", 0620, kOther, kOtherOwn, "bob", {kUserOwn}, {kUserOwn},
         "You may not open /dev/x: only its owner \"bob\" may read and write it.  Ask an administrator", false},
        {"another user's pty, tty", 0620, kOther, kTty, "tty", {kUserOwn}, {kUserOwn},
         "You may not open /dev/x: only its owner \"bob\" may read and write it.", false},
        {"dialout 640, not in it", 0640, kRoot, kDialout, "dialout", {kUserOwn}, {kUserOwn},
         "You may not open /dev/x: only its owner \"root\" may read and write it.", false},
        {"nobody's 000", 0000, kRoot, kDialout, "dialout", {kUserOwn}, {kUserOwn},
         "You may not open /dev/x: no one but an administrator may read and write it.", false},
        {"own device 200", 0200, kUser, kUserOwn, "q", {kUserOwn}, {kUserOwn},
         "You may not open /dev/x: it is yours, but not open to you for reading and writing.  Give yourself read and "
         "write permission (chmod u+rw /dev/x)", false},
    };
    for (const auto& c : cases) {
        devicelink::DeviceAccessFacts f;
        f.mode = c.mode;
        f.owner = c.owner;
        f.group = c.group;
        // The ids decide the name: 0 is root, 1001 is bob and anything else is q.
        f.ownerName = c.owner == kRoot ? "root" : c.owner == kOther ? "bob" : "q";
        f.groupName = c.groupName;
        f.user = kUser;
        f.userName = "q";
        f.sessionGroups = c.session;
        f.accountGroups = c.account;
        const QString said = devicelink::DeviceAccessAdvice("/dev/x", f);
        EXPECT_TRUE(said.startsWith(c.said)) << c.what << ": " << said.toStdString();
        // Searched for in the whole text, because the comparison above stops at the expected
        // beginning and would not notice a join command after it.
        EXPECT_EQ(said.contains(join), c.namesJoin) << c.what << ": " << said.toStdString();
        // Even where the root group may read and write, as with mode 0660, joining it is never
        // proposed.
        EXPECT_FALSE(said.contains("-aG root")) << c.what;
    }
}

}  // namespace
