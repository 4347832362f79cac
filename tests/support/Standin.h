#pragma once
// Points this process's RFC library search at the stand-in libsapnwrfc.so (the folder comes from
// the build as PELK_STANDIN_DIR). The library search reads LD_LIBRARY_PATH whenever it loads.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace pelk::test {

inline QString StandinDir()
{
    return QStringLiteral(PELK_STANDIN_DIR);
}

/// Sets LD_LIBRARY_PATH to the stand-in's folder for the lifetime of the object.
class UseStandin
{
public:
    explicit UseStandin(const QString& path = StandinDir())
        : m_saved(qgetenv("LD_LIBRARY_PATH")), m_wasSet(qEnvironmentVariableIsSet("LD_LIBRARY_PATH"))
    {
        qputenv("LD_LIBRARY_PATH", path.toLocal8Bit());
    }
    ~UseStandin()
    {
        if (m_wasSet)
            qputenv("LD_LIBRARY_PATH", m_saved);
        else
            qunsetenv("LD_LIBRARY_PATH");
    }
    UseStandin(const UseStandin&) = delete;
    UseStandin& operator=(const UseStandin&) = delete;

private:
    QByteArray m_saved;
    bool m_wasSet;
};

} // namespace pelk::test
