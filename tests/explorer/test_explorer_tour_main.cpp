// Runs the screenshot tour inside one application.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Never the user's own hive, also when run outside CTest.
    QTemporaryDir registryDir;
    if (qEnvironmentVariableIsEmpty("PELK_REGISTRY_DIR"))
        qputenv("PELK_REGISTRY_DIR", registryDir.path().toLocal8Bit());
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
