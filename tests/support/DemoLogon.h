#pragma once
// The logon of the demo user of client 100 (test data of the stand-in's demo landscape), for
// tests and benchmarks; another application server of a test's own system may be named.

#include "zqDruvClient.h"

namespace pelk::test {

inline void SetDemoLogon(TDruvClientAliasZQ& alias, const QString& host = QStringLiteral("pelkdemo"))
{
    alias.SetASHOST(host);
    alias.SetSYSNR(QStringLiteral("00"));
    alias.SetCLIENT(QStringLiteral("100"));
    alias.SetUSER(QStringLiteral("DEMO"));
    alias.SetPASSWD(QStringLiteral("demo"));
    alias.SetLANG(QStringLiteral("EN"));
}

} // namespace pelk::test
