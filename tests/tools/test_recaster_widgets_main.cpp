// Runs the converter's widget tests inside one application that holds the program's application
// services, as the converter does (the services may be created once per process).

#include "zqApplLight.h"

#include "components/zqComponent.h"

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
    const TComponentPtr<TApplicationKvLightZQ> applLight(CreateComponent<TApplicationKvLightZQ>(nullptr));
    return RUN_ALL_TESTS();
}
