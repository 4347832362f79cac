// Runs widget tests inside one QApplication, with the registry hives of the run in a folder of
// their own also when started outside CTest.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QTemporaryDir registryDir;
    if (qEnvironmentVariableIsEmpty("PELK_REGISTRY_DIR"))
        qputenv("PELK_REGISTRY_DIR", registryDir.path().toLocal8Bit());
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
