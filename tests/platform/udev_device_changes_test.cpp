#include "platform/device_changes.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>

namespace {

int OpenDescriptors()
{
    return static_cast<int>(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

// Device events themselves cannot be made without changing the machine; what
// can be shown is that a monitor is set up on the event loop and given back.
TEST(UdevDeviceChanges, ListensAndGivesItsDescriptorsBack)
{
    const int before = OpenDescriptors();
    for (const char* source : {"udev", "kernel"}) {
        SCOPED_TRACE(source);
        {
            UdevDeviceChanges changes(source);
            EXPECT_TRUE(changes.Listening());
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(OpenDescriptors(), before);
    }
    UdevDeviceChanges chosen;
    EXPECT_TRUE(chosen.Listening());
}

} // namespace
