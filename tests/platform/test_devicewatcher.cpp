/*
 * Feeds a watcher a port list that the test edits between rescans, and counts the signals each
 * difference raises.
 */
#include "platform/DeviceWatcher.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

TEST(DeviceWatcher, ReportsArrivalsAndRemovalsOnce)
{
    QStringList ports{"/dev/ttyS0"};
    // Captured by reference, so each later edit of ports is what the next Rescan() sees.
    platform::DeviceWatcher w(nullptr, [&] { return ports; });
    QSignalSpy arrived(&w, &platform::DeviceWatcher::PortArrived);
    QSignalSpy removed(&w, &platform::DeviceWatcher::PortRemoved);
    QSignalSpy changed(&w, &platform::DeviceWatcher::PortsChanged);
    w.Rescan();
    EXPECT_EQ(changed.count(), 0);  // nothing changed
    ports << "/dev/ttyUSB0";
    w.Rescan();
    w.Rescan();
    ASSERT_EQ(arrived.count(), 1);
    EXPECT_EQ(arrived[0][0].toString(), "/dev/ttyUSB0");
    ports = QStringList{"/dev/ttyUSB0"};
    w.Rescan();
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed[0][0].toString(), "/dev/ttyS0");
    // One for ttyUSB0 coming, one for ttyS0 going; the two rescans of an unchanged list add none.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(w.Ports(), QStringList{"/dev/ttyUSB0"});
}

}  // namespace
