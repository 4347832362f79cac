// The client info report, the alias helpers and the text table.
#include "zqDruvClientUtils.h"
#include "zqDruvClientConnection.h"

#include <numeric>
#include <vector>

namespace {

// A "name=value" line of a report section with a secret value masked.
QString MaskedLine(const QString& line)
{
    // equal <= 0 covers a line without '=' (-1) and one that starts with it (0). Neither has a
    // name, so it is returned unchanged. For "NAME = x" with a secret NAME, the text up to and
    // including '=' is kept: "NAME =**********".
    const qsizetype equal = line.indexOf(u'=');
    if (equal <= 0 || !TDruvClientAliasHelperZQ::IsSecretParameter(line.left(equal).trimmed()))
        return line;
    return line.left(equal + 1) + TDruvClientAliasHelperZQ::MaskedValue();
}

} // namespace

// ---- The client info report ----------------------------------------------------------------------

void TDruvClientInfoZQ::GetReport(QStringList& list, TDruvClientConnectionZQ* connection, TDruvReportKindsZQ kinds,
                                  const TDruvInfoReportProviderBaseZQ* provider)
{
    QStringList report;
    // The first pass leaves out the system section, so the connection sections come between the
    // library sections and the system section.
    InternalGetInfo(report, {kinds.Pelk, kinds.Rfc, false}, provider);
    if (connection) {
        TDruvNameValuesListZQ info;
        // Connection sections can carry logon parameters, so each of their lines passes through
        // MaskedLine.
        connection->GetInfo(info);
        if (info.Count() > 0) {
            AddHeader(QStringLiteral("CONNECTION INFO"), report);
            for (int i = 0; i < info.Count(); ++i) {
                const TPelkNameValuesZQ& section = info.Items(i);
                report << QStringLiteral("<<%1>>").arg(section.Name());
                for (const QString& line : section.Values())
                    report << MaskedLine(line);
            }
        }
    }
    if (kinds.System)
        InternalGetInfo(report, {false, false, true}, provider);
    // The report is built in a local list and assigned once, instead of being appended line by
    // line to the caller's list.
    list = report; // one change for the list's observers
}

// ---- Alias helpers -------------------------------------------------------------------------------

void TDruvClientAliasHelperZQ::ClearUnusedParameters(TDruvClientAliasZQ& alias, TDruvConnectionTypeZQ connectionType)
{
    // Rows are indexed by the enum value: 0 application server, 1 message server, 2 gateway. Their
    // order must follow TDruvConnectionTypeZQ. A value without a row raises instead of indexing
    // past the array.
    static const std::vector<const char*> unused[] = {
        {"MSHOST", "MSSERV", "R3NAME", "GROUP", "TPNAME"},         // ctApplicationServerZQ
        {"ASHOST", "SYSNR", "GWHOST", "GWSERV", "TPNAME"},         // ctMessageServerZQ
        {"ASHOST", "SYSNR", "MSHOST", "MSSERV", "R3NAME", "GROUP"}, // ctGatewayZQ
    };
    if (std::size_t(connectionType) >= std::size(unused))
        throw DruvConvertEnumError(QStringLiteral("TDruvConnectionTypeZQ"));
    // An unused parameter is cleared by setting its value to an empty string.
    for (const char* name : unused[std::size_t(connectionType)])
        alias.SetParameter(QString::fromLatin1(name), QString());
}

TDruvConnectionTypeZQ TDruvClientAliasHelperZQ::GetOptimalConnectionType(const TDruvClientAliasZQ& alias)
{
    // The order of the checks sets the priority: an alias with both ASHOST and MSHOST set is an
    // application-server alias.
    if (!alias.ASHOST().isEmpty())
        return ctApplicationServerZQ;
    if (!alias.MSHOST().isEmpty())
        return ctMessageServerZQ;
    if (!alias.GWHOST().isEmpty())
        return ctGatewayZQ;
    return ctApplicationServerZQ;
}

void TDruvClientAliasHelperZQ::GetDefinedParameters(const TDruvClientAliasZQ& alias, QStringList& list)
{
    QStringList lines;
    for (const TDruvClientAliasZQ::TParamLine& line : alias.FAliasParameters)
        lines << line.Name + u'=' + (IsSecretParameter(line.Name) ? MaskedValue() : line.Value);
    list = lines; // one change for the list's observers
}

bool TDruvClientAliasHelperZQ::IsSecretParameter(const QString& name)
{
    return DruvIsSecretParameter(name);
}

// ---- Text table ----------------------------------------------------------------------------------

void TDruvClientTextTableZQ::AddColumn(const QString& caption, int width)
{
    // A negative width is clamped to 0, so the offset sums in NewLine and SetColValue never
    // shrink.
    FColumns.push_back({caption, std::max(width, 0)});
}

void TDruvClientTextTableZQ::NewLine()
{
    // Each column takes its width plus two blanks. For example, widths 5 and 3 give (5+2)+(3+2) =
    // 12 blanks.
    const int length = std::accumulate(FColumns.begin(), FColumns.end(), 0,
                                       [](int sum, const TColumn& column) { return sum + column.Width + 2; });
    FLine = QString(length, u' ');
}

void TDruvClientTextTableZQ::SetColValue(int colIndex, const QString& value)
{
    if (colIndex < 0 || std::size_t(colIndex) >= FColumns.size())
        throw zq::EListError(QStringLiteral("List index out of bounds (%1)").arg(colIndex));
    // The start is the sum of the earlier columns' widths plus two each. In the 5/3 example,
    // column 1 starts at 7.
    int start = 0;
    for (int i = 0; i < colIndex; ++i)
        start += FColumns[std::size_t(i)].Width + 2;
    const int width = FColumns[std::size_t(colIndex)].Width;
    // If columns were added after the last NewLine, the line is padded so the replace stays inside
    // it.
    if (FLine.size() < start + width)
        FLine = FLine.leftJustified(start + width, u' '); // a row written before NewLine
    // Longer values are cut to their first width characters, and shorter ones are padded on the
    // left. For example, "abc" in width 5 becomes "  abc".
    FLine.replace(start, width, value.left(width).rightJustified(width, u' '));
}

QString TDruvClientTextTableZQ::Caption()
{
    NewLine();
    for (std::size_t i = 0; i < FColumns.size(); ++i)
        SetColValue(int(i), FColumns[i].Caption);
    // The caption row is copied out before the second NewLine overwrites FLine with the dash row.
    const QString captions = FLine;
    NewLine();
    for (std::size_t i = 0; i < FColumns.size(); ++i)
        SetColValue(int(i), QString(FColumns[i].Width, u'-'));
    return captions + QStringLiteral("\r\n") + FLine;
}
