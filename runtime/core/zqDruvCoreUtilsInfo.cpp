// The info report.
#include "zqDruvCore.h"
#include "zqDruvCoreUtils.h"

namespace {

using TRowRegistry = std::map<QString, TDruvInfoReportProviderBaseZQ::TGetInfoProc>;

// The product rows, built once. The report lists them in the map's order (by name).
const TRowRegistry& Rows()
{
    // A function-local static, so the map is built once, on the first call, with initialisation
    // that is thread-safe under the C++ rules. The lambdas run only when a value is asked for, so
    // every report reads the current values. Map order is QString order, which gives "App
    // version", "Build configuration", "Pelk version", "Platform", "Tool version".
    static const TRowRegistry rows{
        {QStringLiteral("Pelk version"), [] { return QStringLiteral("4.0.21"); }},
        {QStringLiteral("App version"), [] { return DruvGetVersionName(QString()); }},
        {QStringLiteral("Tool version"), [] { return DruvToolVer(); }},
        {QStringLiteral("Platform"),
         [] { return TDruvPlatformTypeHelperZQ::ToString(TDruvPlatformTypeHelperZQ::C_Native); }},
        {QStringLiteral("Build configuration"), [] { return QStringLiteral("Release"); }},
    };
    return rows;
}

} // namespace

QString TDruvInfoReportProviderBaseZQ::GetPelkInfoValue(const QString& name) const
{
    // The lookup is exact and case-sensitive: "pelk version" is an unknown row and gives "N/A".
    const auto found = Rows().find(name);
    const QString value = found == Rows().end() ? QString() : found->second();
    return value.isEmpty() ? QStringLiteral("N/A") : value;
}

void TDruvInfoReportProviderBaseZQ::GetPelkInfo(TDruvNameValuesListZQ& rows) const
{
    // "N/A" here too: a subclass's override may answer an empty value.
    for (const auto& row : Rows()) {
        // A virtual call, so a subclass can answer its own values, but the set and order of rows
        // always come from the registry.
        const QString value = GetPelkInfoValue(row.first);
        rows.Add(row.first, value.isEmpty() ? QStringLiteral("N/A") : value);
    }
}

TDruvInfoReportProviderBaseZQ& TDruvInfoReportProviderBaseZQ::Default()
{
    // A function-local static: created on the first call with thread-safe initialisation, and
    // alive until the program exits.
    static TDruvInfoReportProviderBaseZQ provider;
    return provider;
}

QStringList TDruvInfoReportProviderBaseZQ::RowNames()
{
    QStringList names;
    for (const auto& row : Rows())
        names.append(row.first);
    return names;
}

void TDruvInfoZQ::GetReport(QStringList& lines, TDruvReportKindsZQ kinds, const TDruvInfoReportProviderBaseZQ* provider)
{
    // The report is built in a separate list, so when a section filler throws, the caller's list
    // keeps its old content.
    QStringList report;
    InternalGetInfo(report, kinds, provider);
    lines = report; // one change for the list's observers
}

QString TDruvInfoZQ::GetReportAsString(const QString& lineBreak)
{
    QStringList lines;
    // No provider is passed, so the product section uses Default(). With lineBreak "\n" the last
    // line also ends in "\n".
    GetReport(lines, TDruvReportKindsZQ::All());
    QString text;
    for (const QString& line : lines)
        text += line + lineBreak;
    return text;
}

void TDruvInfoZQ::AddHeader(const QString& title, QStringList& lines)
{
    // A rule of 23 '=' characters above and below the title.
    const QString rule(23, u'=');
    lines << rule << title << rule;
}

void TDruvInfoZQ::AddSection(const QString& title, const TGetInfoProc& filler, QStringList& lines,
                             const QString& rowFormat)
{
    TDruvNameValuesListZQ rows;
    filler(rows);
    WriteSection(title, rows, lines, rowFormat);
}

void TDruvInfoZQ::AddSection(const QString& title, const TDruvInfoReportProviderBaseZQ& provider, QStringList& lines,
                             const QString& rowFormat)
{
    TDruvNameValuesListZQ rows;
    provider.GetPelkInfo(rows);
    WriteSection(title, rows, lines, rowFormat);
}

void TDruvInfoZQ::InternalGetInfo(QStringList& lines, TDruvReportKindsZQ kinds,
                                  const TDruvInfoReportProviderBaseZQ* provider)
{
    // A null provider falls back to Default(). The RFC rows use "%1 (%2)", so a row named X with
    // the joined values "a; b" becomes "X (a; b)".
    if (kinds.Pelk)
        AddSection(QStringLiteral("PELKLINK"), provider ? *provider : TDruvInfoReportProviderBaseZQ::Default(), lines,
                   QStringLiteral("%1 = %2"));
    if (kinds.Rfc)
        AddSection(QStringLiteral("RFC LIBRARY INFO"), &TDruvEnvironmentZQ::GetRfcLibraryInfo, lines,
                   QStringLiteral("%1 (%2)"));
    if (kinds.System)
        AddSection(QStringLiteral("SYSTEM INFO"), &TDruvEnvironmentZQ::GetSystemInfo, lines, QStringLiteral("%1 = %2"));
}

void TDruvInfoZQ::WriteSection(const QString& title, const TDruvNameValuesListZQ& rows, QStringList& lines,
                               const QString& rowFormat)
{
    // A section without rows adds nothing, not even its header.
    if (rows.Count() == 0)
        return;
    AddHeader(title, lines);
    for (int i = 0; i < rows.Count(); ++i) {
        const TPelkNameValuesZQ& row = rows.Items(i);
        // A row with an empty name becomes an empty line in the report.
        if (row.Name().isEmpty()) {
            lines << QString();
            continue;
        }
        const QString joined = row.ValuesToString(QStringLiteral("; "), true);
        // A row with no values shows only its name; otherwise, for example, "Platform" with the
        // value "Win" becomes "Platform = Win" under the format "%1 = %2".
        lines << (joined.isEmpty() ? row.Name() : rowFormat.arg(row.Name(), joined));
    }
}
