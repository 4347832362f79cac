#pragma once
// The process-wide set-up of the application-services tests: a widget application on the offscreen
// platform, both registry hives in a temporary folder, and the one services instance of class T that
// a process may have (the one-instance rules allow no second and no re-creation, so every test of
// the binary shares it; the rules themselves are checked in child processes).

#include "zqApplLight.h"

#include <QApplication>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList& list, std::ostream* os)
{
    for (const QString& line : list)
        *os << "\n    " << line.toStdString();
}

namespace pelk::test {

template <class T>
class ApplEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        m_savedRegistryDir = qgetenv("PELK_REGISTRY_DIR");
        m_hadRegistryDir = qEnvironmentVariableIsSet("PELK_REGISTRY_DIR");
        m_registryDir = std::make_unique<QTemporaryDir>();
        qputenv("PELK_REGISTRY_DIR", QFile::encodeName(m_registryDir->path()));
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        m_application = std::make_unique<QApplication>(m_argc, m_argv);
        s_instance = CreateComponent<T>(nullptr);
    }

    void TearDown() override
    {
        s_instance->Free();
        s_instance = nullptr;
        m_application.reset();
        m_registryDir.reset();
        if (m_hadRegistryDir)
            qputenv("PELK_REGISTRY_DIR", m_savedRegistryDir);
        else
            qunsetenv("PELK_REGISTRY_DIR");
    }

    static T& Instance() { return *s_instance; }

private:
    inline static T* s_instance = nullptr;
    int m_argc = 1;
    char m_programName[16] = "appl_test";
    char* m_argv[2] = {m_programName, nullptr};
    std::unique_ptr<QApplication> m_application;
    std::unique_ptr<QTemporaryDir> m_registryDir;
    QByteArray m_savedRegistryDir;
    bool m_hadRegistryDir = false;
};

} // namespace pelk::test
