#pragma once
// Sets or unsets an environment variable for one scope and restores it afterwards.

#include <QByteArray>
#include <QtGlobal>

#include <optional>

namespace pelk::test {

class ScopedEnv
{
public:
    /// Sets the variable to value, or unsets it with nullopt.
    ScopedEnv(const char* name, const std::optional<QByteArray>& value)
        : m_name(name), m_old(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt)
    {
        set(value);
    }
    ~ScopedEnv() { set(m_old); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void set(const std::optional<QByteArray>& value)
    {
        if (value)
            qputenv(m_name, *value);
        else
            qunsetenv(m_name);
    }

    const char* m_name;
    std::optional<QByteArray> m_old;
};

} // namespace pelk::test
