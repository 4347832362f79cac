#pragma once
// The info report: product rows, RFC library rows and system rows. The description reader, the
// RFC date and time texts, the value parser and DruvTryDispose.

#include "zqDruvCore.h"

#include <QHash>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>

#pragma GCC visibility push(default)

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

// ---- Disposing callback objects ------------------------------------------------------------------

/// Disposes the object when it supports IDruvDisposableZQ; answers whether it did.
template <class I>
bool DruvTryDispose(I* object)
{
    if (auto* disposable = dynamic_cast<IDruvDisposableZQ*>(object)) {
        disposable->Dispose();
        return true;
    }
    return false;
}

// ---- The description reader ----------------------------------------------------------------------

/// Builds field, parameter and table collections from the RFC library's descriptions and copies
/// single values out of RFC containers. Every RFC failure is raised as the native exception. An
/// item is added to its collection only when it is complete: an unsupported type leaves the items
/// read so far and nothing half-built.
struct TDruvRfcDataReaderZQ
{
    /// FromRfcType with raising; an unsupported type gets the message "Cannot add the %s %s.%s"
    /// (item type in lower case, item name, a line break and the previous message).
    [[nodiscard]] static TDruvDataTypeZQ GetDataItemType(TDruvDataItemZQ* item, int rfcType);
    /// From the container's type description; without a container the collection is cleared.
    static void GetFields(TDruvFieldCollectionZQ* collection, DATA_CONTAINER_HANDLE container);
    static void GetFieldsFromDescription(TDruvFieldCollectionZQ* collection, RFC_TYPE_DESC_HANDLE typeDescription);
    /// From the container's function description; without a container the collection is cleared.
    static void GetParams(TDruvParameterCollectionZQ* collection, DATA_CONTAINER_HANDLE container);
    /// The parameters whose direction is exactly the collection's.
    static void GetParamsFromDescription(TDruvParameterCollectionZQ* collection,
                                         RFC_FUNCTION_DESC_HANDLE functionDescription);
    /// One table per TABLES parameter of the container's function.
    static void GetTables(TDruvTableCollectionZQ* collection, DATA_CONTAINER_HANDLE container);
    /// GetItemValue for every parameter of the collection, with the collection's data format.
    static void GetParamValues(TDruvParameterCollectionZQ* collection, DATA_CONTAINER_HANDLE container,
                               const TDruvErrorHandlerRefZQ& errorHandler);
    /// Copies the value of the item `name` out of the container into target, as a second adapter
    /// of target's data type, size and decimals over that item would give it.
    static void CopyItemValue(IDruvValueAdapterZQ* target, const QString& name, DATA_CONTAINER_HANDLE container,
                              const TDruvDataFormatProviderRefZQ& dataFormatProvider,
                              const TDruvErrorHandlerRefZQ& errorHandler);
    /// Copies the item's value out of the container into the item's own adapter.
    static void GetItemValue(TDruvDataItemZQ* item, DATA_CONTAINER_HANDLE container,
                             const TDruvDataFormatProviderRefZQ& dataFormatProvider,
                             const TDruvErrorHandlerRefZQ& errorHandler);
};

// ---- RFC dates and times -------------------------------------------------------------------------

/// RFC dates are 8 digits YYYYMMDD, times 6 digits HHMMSS; -693594.0 means "no value".
struct TDruvDateTimeUtilsZQ
{
    [[nodiscard]] static constexpr TDateTime Unassigned() { return -693594.0; }
    [[nodiscard]] static bool IsUnassigned(TDateTime value) { return value == Unassigned(); }
    /// "00000000" for the unassigned value; raises the host's date-encoding error for a year
    /// outside 1 to 9999, which eight digits cannot hold.
    [[nodiscard]] static QString DateToStr(TDateTime value);
    /// "000000" for the unassigned value; milliseconds are dropped.
    [[nodiscard]] static QString TimeToStr(TDateTime value);
    /// The same texts written into the eight or six characters of an RFC date or time.
    static void DateToChars(TDateTime value, char16_t (&date)[8]);
    static void TimeToChars(TDateTime value, char16_t (&time)[6]);
    /// Raises "%s is not valid Date" for unreadable digits and the host's date-encoding error for
    /// an impossible date; "00000000" gives the unassigned value.
    [[nodiscard]] static TDateTime ParseDate(const QString& text);
    /// Raises "%s is not valid Time" or "Time can not be encoded [Hours: %d; Minutes: %d; Seconds:
    /// %d]."; "000000" gives the unassigned value, "240000" midnight (0.0).
    [[nodiscard]] static TDateTime ParseTime(const QString& text);
    /// ParseDate and ParseTime of the eight or six characters of an RFC date or time: digits are
    /// read by arithmetic, anything else by the rules of the text.
    [[nodiscard]] static TDateTime ParseDate(const char16_t (&date)[8]);
    [[nodiscard]] static TDateTime ParseTime(const char16_t (&time)[6]);
};

// ---- The value parser ----------------------------------------------------------------------------

/// Turns texts into typed variants, with a table of special tokens. Used by one thread at a time.
/// Packed numbers come out as exact decimals (TBcd), never through a binary double.
class TDruvValueParserZQ : public TObject
{
public:
    struct TMappingEntry
    {
        QVariant Replacement;
        TDruvDataTypesZQ DataTypes;
    };

    TDruvValueParserZQ() = default;
    ~TDruvValueParserZQ() override = default;

    /// Adds the token (compared exactly) or replaces its entry.
    void RegisterMapping(const QString& token, const QVariant& replacement, TDruvDataTypesZQ dataTypes);
    void UnregisterMapping(const QString& token);
    /// The replacement of a registered token for one of its types; otherwise InternalParse.
    [[nodiscard]] QVariant Parse(const QString& text, TDruvDataTypeZQ dataType);

    [[nodiscard]] TDruvDataTypesZQ DequotedTypes() const { return FDequotedTypes; }
    void SetDequotedTypes(TDruvDataTypesZQ value) { FDequotedTypes = value; }

protected:
    /// Empty text: no value; quoted text of a dequoted type loses its quotes; then by type (an
    /// unreadable number gives no value, dates and times raise).
    [[nodiscard]] virtual QVariant InternalParse(const QString& text, TDruvDataTypeZQ dataType);

private:
    std::unique_ptr<QHash<QString, TMappingEntry>> FMapping;
    TDruvDataTypesZQ FDequotedTypes{dtCharZQ, dtBCDZQ, dtFloatZQ, dtStringZQ, dtXStringZQ};
};

#pragma GCC visibility pop
