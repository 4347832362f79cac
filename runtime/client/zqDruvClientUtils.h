#pragma once
// The client info report (the info report with a section for one client connection), the alias
// helpers (the parameters of each connection type, the defined parameters with secrets masked)
// and a builder of fixed-width text rows.

#include "zqDruvClientAliases.h"
#include "zqDruvCoreUtils.h"

#include <QString>
#include <QStringList>

#include <vector>

#pragma GCC visibility push(default)

class TDruvClientConnectionZQ;

/// The info report extended by the sections of one client connection. Class operations only.
class TDruvClientInfoZQ : public TDruvInfoZQ
{
public:
    /// Replaces the list's lines with the report: the product and RFC library sections requested,
    /// then, when the connection (may be null) reports sections, "CONNECTION INFO" with one
    /// "<<name>>" line and the section's lines per section, then the system section when
    /// requested. A line whose name is a secret parameter shows "**********", whoever built it.
    static void GetReport(QStringList& list, TDruvClientConnectionZQ* connection, TDruvReportKindsZQ kinds,
                          const TDruvInfoReportProviderBaseZQ* provider = nullptr);
};

/// Operations on a client alias that know the parameters of each connection type.
struct TDruvClientAliasHelperZQ
{
    /// Removes the parameters that the connection type does not use (an application-server alias
    /// keeps GWHOST and GWSERV: they name an optional gateway).
    static void ClearUnusedParameters(TDruvClientAliasZQ& alias, TDruvConnectionTypeZQ connectionType);
    /// By the first of ASHOST, MSHOST, GWHOST that is set; ctApplicationServerZQ when none is.
    [[nodiscard]] static TDruvConnectionTypeZQ GetOptimalConnectionType(const TDruvClientAliasZQ& alias);
    /// Replaces the list with the alias's parameter lines (name=value) in their order; the value
    /// of a secret parameter shows as "**********".
    static void GetDefinedParameters(const TDruvClientAliasZQ& alias, QStringList& list);
    /// Whether a logon parameter carries a credential: DruvIsSecretParameter (the core's one
    /// list, shared with the trace). Reports and listings never show its value.
    [[nodiscard]] static bool IsSecretParameter(const QString& name);
    /// The text shown in place of a secret value: ten asterisks.
    [[nodiscard]] static QString MaskedValue() { return QStringLiteral("**********"); }
};

/// Builds fixed-width text rows: columns right-aligned in their width, two blanks after each.
/// Build a row with NewLine and one SetColValue per column, then read Line.
class TDruvClientTextTableZQ : public TObject
{
public:
    void AddColumn(const QString& caption, int width);
    /// Line becomes blanks: the sum of (width + 2) over all columns.
    void NewLine();
    /// Writes the value's first width characters, right-aligned, over the column in Line; raises
    /// zq::EListError for an index outside the columns.
    void SetColValue(int colIndex, const QString& value);
    [[nodiscard]] const QString& Line() const { return FLine; }
    /// The captions' line, CR LF, and a line of dashes as wide as each column; Line then holds
    /// the dash line.
    [[nodiscard]] QString Caption();

private:
    struct TColumn
    {
        QString Caption;
        int Width;
    };
    std::vector<TColumn> FColumns;
    QString FLine;
};

#pragma GCC visibility pop
