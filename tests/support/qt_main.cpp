// Test entry point: a QApplication on the offscreen platform (unless the
// caller chose another), then every GoogleTest case.
#include <QApplication>
#include <gtest/gtest.h>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    app.setOrganizationName("QUELD");
    app.setApplicationName("Kestrom-tests");
    return RUN_ALL_TESTS();
}
