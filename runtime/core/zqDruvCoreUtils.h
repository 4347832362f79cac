#pragma once
// The info report: product rows, RFC library rows and system rows.

#include "zqDruvCoreBaseClasses.h"

#include <QStringList>

#include <functional>
#include <map>

enum TDruvReportKindZQ { rkPelkZQ, rkRfcZQ, rkSystemZQ };

/// A set of report kinds.
struct TDruvReportKindsZQ
{
    bool Pelk = false;
    bool Rfc = false;
    bool System = false;

    static TDruvReportKindsZQ All() { return {true, true, true}; }
    [[nodiscard]] bool Contains(TDruvReportKindZQ kind) const
    {
        return kind == rkPelkZQ ? Pelk : kind == rkRfcZQ ? Rfc : System;
    }
};

/// Supplies the product rows of the report. Subclasses may answer other values for the same rows.
class TDruvInfoReportProviderBaseZQ : public TObject
{
public:
    using TGetInfoProc = std::function<QString()>;

    /// The registered value for the row; an unknown row or an empty value gives "N/A".
    [[nodiscard]] virtual QString GetPelkInfoValue(const QString& name) const;
    /// One row per registered row name.
    void GetPelkInfo(TDruvNameValuesListZQ& rows) const;

    /// The process-wide provider (created on first use, thread-safe).
    static TDruvInfoReportProviderBaseZQ& Default();

    /// The names of the registered product rows, in the order the report lists them.
    [[nodiscard]] static QStringList RowNames();
};

/// Builds the info report.
class TDruvInfoZQ
{
public:
    using TGetInfoProc = std::function<void(TDruvNameValuesListZQ&)>;

    /// Clears the list and fills it with the requested sections.
    static void GetReport(QStringList& lines, TDruvReportKindsZQ kinds,
                          const TDruvInfoReportProviderBaseZQ* provider = nullptr);
    /// All three sections with the default provider, every line followed by lineBreak.
    [[nodiscard]] static QString GetReportAsString(const QString& lineBreak);
    static void AddHeader(const QString& title, QStringList& lines);
    static void AddSection(const QString& title, const TGetInfoProc& filler, QStringList& lines, const QString& rowFormat);
    static void AddSection(const QString& title, const TDruvInfoReportProviderBaseZQ& provider, QStringList& lines,
                           const QString& rowFormat);
    /// Appends the requested sections without clearing the list.
    static void InternalGetInfo(QStringList& lines, TDruvReportKindsZQ kinds,
                                const TDruvInfoReportProviderBaseZQ* provider = nullptr);

private:
    static void WriteSection(const QString& title, const TDruvNameValuesListZQ& rows, QStringList& lines,
                             const QString& rowFormat);
};
