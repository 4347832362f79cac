// The explorer core's tests run inside one application object: the deferred calls go through its
// event loop. The registry hives and the configuration folder are never the user's own, also when
// run outside CTest.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QTemporaryDir registryDir;
    if (qEnvironmentVariableIsEmpty("PELK_REGISTRY_DIR"))
        qputenv("PELK_REGISTRY_DIR", registryDir.path().toLocal8Bit());
    // The default SAP GUI landscape file lies in the user's configuration folder: one of the run's own.
    QTemporaryDir configDir;
    qputenv("XDG_CONFIG_HOME", configDir.path().toLocal8Bit());
    QCoreApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
