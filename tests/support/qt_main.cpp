// Test entry point: a QApplication on the offscreen platform (unless the
// caller chose another), then every GoogleTest case.
//
// Each test program gets a home of its own in a temporary folder (home,
// settings, data, cache): what a test writes through the user's folders
// (documents, settings, Qt's test-mode folders, file-dialog state) lands
// there and is removed with it, never in the real home.
//
// No test waits for ever on a modal window: one left standing with nobody
// to answer it fails its test with what was on screen and is closed.
#include "ModalHand.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/kestrom-test-home-XXXXXX"));
    if (!home.isValid()) {
        std::fprintf(stderr, "no temporary home folder: %s\n", qPrintable(home.errorString()));
        return 2;
    }
    const QDir h(home.path());
    const struct {
        const char* variable;
        const char* folder;
    } folders[] = {
        {"HOME", ""},
        {"XDG_CONFIG_HOME", ".config"},
        {"XDG_DATA_HOME", ".local/share"},
        {"XDG_CACHE_HOME", ".cache"},
        {"XDG_STATE_HOME", ".local/state"},
    };
    for (const auto& f : folders) {
        h.mkpath(QString::fromLatin1(f.folder).isEmpty() ? QStringLiteral(".") : QString::fromLatin1(f.folder));
        qputenv(f.variable, QDir::cleanPath(h.filePath(QString::fromLatin1(f.folder))).toLocal8Bit());
    }
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    app.setOrganizationName("QUELD");
    app.setApplicationName("Kestrom-tests");
    testsupport::InstallModalGuard(2 * testsupport::kModalLimitMs);
    return RUN_ALL_TESTS();
}
