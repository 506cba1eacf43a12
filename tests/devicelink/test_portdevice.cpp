// The checks on a serial device a person names for a COM number, and the
// numbers it may take.
#include "devicelink/PortChoice.h"
#include "platform/PortMap.h"
#include "TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(PortDevice, OnlyACharacterDeviceOfOursIsTaken)
{
    QTemporaryDir dir;
    ASSERT_TRUE(testsupport::WriteBytes(dir.filePath("plain"), "text"));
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
        if (c.said.isEmpty())
            EXPECT_EQ(said, "") << c.path.toStdString();
        else
            EXPECT_TRUE(said.startsWith(c.said)) << c.path.toStdString() << ": " << said.toStdString();
    }
}

}  // namespace
