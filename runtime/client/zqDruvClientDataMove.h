#pragma once
// The table-reading transfer: rows of a table of the SAP system read through RFC_READ_TABLE and
// shown as typed rows by a read-only table view over the text lines the module delivers.

#include "zqDruvClientFormatters.h"
#include "zqDruvClientFunctions.h"
#include "host/zqHostStrings.h"

#include <QVarLengthArray>

#include <memory>

namespace zqDruvClientInternal {
enum class TFieldRead;
struct TFieldValue;
}

#pragma GCC visibility push(default)

/// A read-only table over the DATA table of RFC_READ_TABLE: its cursor is the source table's,
/// its fields are typed and cut out of the current WA line by the field descriptions. Counts no
/// references; its owner frees it. Every change (Append, Insert, Edit, Post, Cancel, Delete,
/// Erase, Assign) raises "Table is read only.".
class TDruvCustomTableZQ : public TObject,
                           public IDruvValueAdapterFactoryZQ,
                           public IDruvFieldsContainerZQ,
                           public IDruvTableZQ
{
public:
    /// Reads and writes the whole WA line of a value adapter as text.
    class TWABufferFormatter : public TDruvTextValueFormatterZQ
    {
    public:
        [[nodiscard]] std::unique_ptr<TDruvValueFormatterZQ> Clone() const override;
        void Read(IDruvValueAdapterZQ* adapter, TDruvDataFormatZQ* dataFormat);
        void Write(IDruvValueAdapterZQ* adapter, TDruvDataFormatZQ* dataFormat);
    };

    /// A WA line as the typed fields read it: its characters, padded to the line's size (held as
    /// UTF-16 units, so the fields read their characters in place; a line of an odd number of
    /// bytes has a zero byte as its last).
    class TLineBuffer
    {
    public:
        /// The line's bytes.
        [[nodiscard]] std::uint32_t Size() const { return FSize; }
        void Resize(std::uint32_t size);
        [[nodiscard]] char16_t* Units() { return FUnits.data(); }
        [[nodiscard]] const char16_t* Units() const { return FUnits.constData(); }
        [[nodiscard]] void* Bytes() { return FUnits.data(); }
        [[nodiscard]] const void* Bytes() const { return FUnits.constData(); }

    private:
        QVarLengthArray<char16_t, 512> FUnits;
        std::uint32_t FSize = 0;
    };

    /// The value of one typed field, kept in the source row's WA line: reading cuts it out of the
    /// line, writing puts it into the line. A value read stays valid until the cursor moves or a
    /// call changes the rows. In the text format a RAW field is read from its hex digits. The
    /// field's place in the line is looked up once for each list of descriptions.
    class TLinkedValueAdapter final : public TDruvValueAdapterBaseZQ
    {
    public:
        /// Over the table's source and field formatter; the table must outlive the adapter.
        TLinkedValueAdapter(const QString& name, TDruvCustomTableZQ* table,
                            TDruvDataFormatProviderRefZQ dataFormatProvider);

        void InitializeName(const QString& name) override;
        void SetReadOnly(bool value) override;
        bool IsInitialized() override;

        // The getter of the field's own type reads the slot in place, caching nothing, once the
        // adapter holds a value and has no valid cache (outside update brackets); any other case,
        // and any failure, goes the base's way, which reads through the cache and raises there.
        std::uint64_t GetAsNumber() override;
        QString GetAsString() override;
        TDateTime GetAsDate() override;
        TDateTime GetAsTime() override;
        TBcd GetAsBCD() override;
        std::int32_t GetAsInteger() override;
        double GetAsDouble() override;
        std::int16_t GetAsWord() override;
        std::uint8_t GetAsByte() override;

    protected:
        void InternalSetAsDouble() override { StoreIntoSource(); }
        void InternalSetAsInteger() override { StoreIntoSource(); }
        void InternalSetAsByte() override { StoreIntoSource(); }
        void InternalSetAsWord() override { StoreIntoSource(); }
        void InternalSetAsNumber() override { StoreIntoSource(); }
        void InternalSetAsString() override { StoreIntoSource(); }
        void InternalSetAsVarString() override { StoreIntoSource(); }
        void InternalSetAsVarBytes() override { StoreIntoSource(); }
        void InternalSetAsBytes() override { StoreIntoSource(); }
        void InternalSetAsDate() override { StoreIntoSource(); }
        void InternalSetAsTime() override { StoreIntoSource(); }
        void InternalSetAsBCD() override { StoreIntoSource(); }
        void InternalSetAsVariant() override { StoreIntoSource(); }
        std::unique_ptr<TDruvStructureBaseZQ> InternalGetAsStruct() override;
        void InternalGetAsDouble() override { LoadFromSource(); }
        void InternalGetAsInteger() override { LoadFromSource(); }
        void InternalGetAsByte() override { LoadFromSource(); }
        void InternalGetAsWord() override { LoadFromSource(); }
        void InternalGetAsNumber() override { LoadFromSource(); }
        void InternalGetAsString() override { LoadFromSource(); }
        void InternalGetAsVarBytes() override { LoadFromSource(); }
        void InternalGetAsBytes() override { LoadFromSource(); }
        void InternalGetAsDate() override { LoadFromSource(); }
        void InternalGetAsTime() override { LoadFromSource(); }
        void InternalGetAsBCD() override { LoadFromSource(); }
        void InternalGetAsVariant() override { LoadFromSource(); }

    private:
        /// Where the field lies in the line and how its type is read from there: found once for
        /// each list of descriptions and data type.
        struct TSlot
        {
            std::uint32_t Offset = 0;
            std::uint32_t Size = 0;
            TDruvDataTypeZQ Type = dtNullZQ;
            // The text formatter's readers of the type (null for a type read from bytes).
            void (*ReadIntoAdapter)(QStringView chars, IDruvValueAdapterZQ* adapter) = nullptr;
            zqDruvClientInternal::TFieldRead (*ReadIntoValue)(QStringView chars, IDruvValueAdapterZQ* adapter,
                                                              zqDruvClientInternal::TFieldValue& value) = nullptr;
        };

        /// The adapter of WA; raises "Can not create Value Adapter for more than one field."
        /// unless the source has exactly one field.
        [[gnu::visibility("hidden")]] IDruvValueAdapterZQ* Source() { return FSource ? FSource.get() : FindSource(); }
        IDruvValueAdapterZQ* FindSource();
        [[nodiscard]] TDruvDataFormatZQ* Format() const;
        /// The field's slot: the description of its name, else the formatter's answer for an
        /// undescribed item (asked every time: it depends on the adapter's size).
        [[gnu::visibility("hidden")]] const TSlot& Slot();
        [[gnu::visibility("hidden")]] const TSlot& FindSlot();
        void LoadFromSource();
        /// The field's value read from the current line when the getter of the field's own type
        /// may answer it without the cache; false for the base's way. Not exported: its value
        /// type is the library's own.
        [[gnu::visibility("hidden")]] bool ReadInPlace(TDruvDataTypeZQ type, zqDruvClientInternal::TFieldValue& value);
        /// Reads the field's slot as the text formatter reads the field's type: straight from the
        /// line's characters into the cache where that type is read from characters; in the text
        /// format a RAW field from its hex digits.
        void ReadSlot(const TLineBuffer& line, const TSlot& slot);
        void StoreIntoSource();

        TDruvCustomTableZQ* FTable;
        TDruvValueAdapterRefZQ FSource;
        // The slot found in a shared copy of the descriptions: a changed list detaches from the
        // copy and so shows a different data pointer.
        TDruvFieldDescriptionListZQ FSlotLayout;
        TSlot FSlot;
        bool FSlotKnown = false;
    };

    /// Over the source table (not owned) and the description list (not owned).
    TDruvCustomTableZQ(TDruvTableZQ* source, TDruvDataFormatProviderRefZQ dataFormatProvider,
                       TDruvErrorHandlerRefZQ errorHandler, const TDruvFieldDescriptionListZQ* fieldDescriptions);
    ~TDruvCustomTableZQ() override;
    TDruvCustomTableZQ(const TDruvCustomTableZQ&) = delete;
    TDruvCustomTableZQ& operator=(const TDruvCustomTableZQ&) = delete;

    [[nodiscard]] TDruvTableZQ* Source() const { return FSource; }

    // The cursor and state: the source table's.
    void SetRecNo(int value) override { FSource->SetRecNo(value); }
    [[nodiscard]] int GetRecNo() const override { return FSource->GetRecNo(); }
    void SetActive(bool value) override { FSource->SetActive(value); }
    [[nodiscard]] bool GetActive() const override { return FSource->GetActive(); }
    void SetTableFormat(TDruvReadTableFormatZQ value) override { FSource->SetTableFormat(value); }
    [[nodiscard]] TDruvReadTableFormatZQ GetTableFormat() const override { return FSource->GetTableFormat(); }
    [[nodiscard]] QString GetStructName() const override { return FSource->GetStructName(); }
    void SetStructName(const QString& value) override { FSource->SetStructName(value); }
    [[nodiscard]] bool GetEof() const override { return FSource->GetEof(); }
    [[nodiscard]] bool GetBof() const override { return FSource->GetBof(); }
    [[nodiscard]] int GetRecordCount() const override { return FSource->GetRecordCount(); }
    void Open() override { FSource->Open(); }
    void Close() override { FSource->Close(); }
    void FetchRow() override { FSource->FetchRow(); }
    void First() override { FSource->First(); }
    void Last() override { FSource->Last(); }
    void Prior() override { FSource->Prior(); }
    void Next() override { FSource->Next(); }
    void Refresh() override { FSource->Refresh(); }

    /// The typed fields (not the source's WA).
    TDruvFieldCollectionZQ* GetFields() override { return FFields.get(); }
    /// The size of the source's line.
    std::uint32_t GetRecordSize() override { return FSource->GetRecordSize(); }
    [[nodiscard]] bool GetReadOnly() const override { return true; }
    /// True is passed on to the source; false raises zq::Exception "Table is read only.".
    void SetReadOnly(bool value) override;
    void Append() override { RaiseReadOnly(); }
    void Insert() override { RaiseReadOnly(); }
    void Edit() override { RaiseReadOnly(); }
    void Post() override { RaiseReadOnly(); }
    void Cancel() override { RaiseReadOnly(); }
    void Delete() override { RaiseReadOnly(); }
    void Erase() override { RaiseReadOnly(); }
    void Assign(TDruvItemZQ* source);
    /// A text formatter gets the current WA line unchanged; any other formatter writes this
    /// table's typed fields.
    void CopyRecord(void* buffer, std::uint32_t bufferSize, TDruvValueFormatterZQ* formatter) override;

    // The fields container: the source table's name; every refresh reloads the values.
    [[nodiscard]] QString GetName(TObject* asker) override;
    void FillList(TDruvFieldCollectionZQ* collection) override { RefreshValues(collection); }
    void RefreshLayout(TDruvFieldCollectionZQ* collection) override { RefreshValues(collection); }
    void RefreshValues(TDruvFieldCollectionZQ* collection) override;
    /// A linked adapter for the item's name; "Value Adapter can not be created" when the source
    /// has no field.
    [[nodiscard]] TDruvValueAdapterRefZQ CreateAdapter(TDruvDataItemZQ* item) override;

private:
    [[noreturn]] static void RaiseReadOnly();
    /// The current WA line of the source adapter, read once for all the fields of a row. While the
    /// source browses a row and neither the containers (TDruvEnvironmentZQ::ContainerEpoch) nor the
    /// source table (its change count: row moves, posted rows) have changed since, the line is the
    /// one read last; a CHAR WA of a browsed row is read from the row straight
    /// into the line. Otherwise a text WA is copied from the adapter's value (kept while that
    /// value stays the same), and any other goes through the WA formatter. Valid until the next
    /// call; one thread at a time.
    [[gnu::visibility("hidden")]] const TLineBuffer& CurrentLine(IDruvValueAdapterZQ* source,
                                                                 const TDruvDataFormatProviderRefZQ& formats);
    /// CurrentLine when the line read last is not the current one.
    [[gnu::visibility("hidden")]] const TLineBuffer& ReadCurrentLine(IDruvValueAdapterZQ* source,
                                                                     const TDruvDataFormatProviderRefZQ& formats);
    /// The line of a browsed row, when it can be read from the row itself.
    [[gnu::visibility("hidden")]] bool ReadRowLine(IDruvValueAdapterZQ* source);

    TDruvTableZQ* FSource;
    TDruvDataFormatProviderRefZQ FDataFormatProvider;
    const TDruvFieldDescriptionListZQ* FFieldDescriptions;
    std::unique_ptr<TDruvFieldLayoutTextFormatterZQ> FFieldFormatter;
    std::unique_ptr<TDruvFieldCollectionZQ> FFields;
    QString FLineText; // the WA value FLine holds
    TLineBuffer FLine;
    TDruvDataTypeZQ FLineType = dtNullZQ;
    bool FLineValid = false;
    // The source's row changes, container epoch and source table change count FLine was read
    // at (epoch 0: not read from a row).
    std::uint64_t FLineRow = 0;
    std::uint64_t FLineEpoch = 0;
    std::uint64_t FLineChanges = 0;
};

/// Reads the rows of a table of the SAP system (Name) through RFC_READ_TABLE: preparing describes
/// the fields of Select (all when empty), Open reads the rows that match Where, skipping RowSkips
/// and reading at most RowCount (0: all), and Table shows them as typed rows.
///
/// Changes of Select or of the name unprepare (the next Open describes again); changes of Where,
/// RowCount and RowSkips take effect at the next Open. Every change fires ChangedEvent.
///
/// Mended faults: offsets in the WA line are twice the character offset for every field, also for
/// non-character fields in the binary reading format; a line of Where longer than the 72
/// characters of an OPTIONS row raises instead of being cut (which would change the query); in
/// the text format a RAW field is decoded from its hex digits instead of being taken as the bytes
/// of its text; this object's busy state brackets each call of the read function in one scope, so
/// it ends (with the connection's) also when a before-call handler of the read function raises.
///
/// RFC_READ_TABLE gives a RAW field of N bytes as N hex digits (LENGTH is N), so the module cuts
/// the value: the field reads as the first N/2 bytes (a last odd digit, half a byte, is dropped)
/// and blanks read as no value. The field's data size is N bytes, the RAW's own length.
class TDruvClientDataMoveZQ : public TDruvClientConnectedObjectZQ
{
public:
    TDruvClientDataMoveZQ();
    ~TDruvClientDataMoveZQ() override;

    /// Raises "RFC object '%s' must be inactive." when active.
    void Open();
    /// Raises "RFC object '%s' must be active." when inactive.
    void Close();
    [[nodiscard]] bool Active() const { return FActive; }
    void SetActive(bool value);

    /// The table's name in upper case; a different name unprepares and fires ChangedEvent.
    void SetName(const QString& value) override;
    [[nodiscard]] int RowCount() const { return FRowCount; }
    void SetRowCount(int value);
    [[nodiscard]] int RowSkips() const { return FRowSkips; }
    void SetRowSkips(int value);
    /// The fields to read (all when empty).
    [[nodiscard]] zq::TStringList* Select() const { return FSelect.get(); }
    /// The lines of the selection condition (Open SQL).
    [[nodiscard]] zq::TStringList* Where() const { return FWhere.get(); }
    [[nodiscard]] IDruvTableZQ* Table() const { return FTable.get(); }
    [[nodiscard]] TDruvCustomTableZQ* CustomTable() const { return FTable.get(); }
    [[nodiscard]] const TDruvFieldDescriptionListZQ& FieldDescriptions() const { return *FFieldDescriptions; }
    [[nodiscard]] TDruvReadTableZQ* ReadFunction() const { return FReadFunction.get(); }
    [[nodiscard]] TDruvMulticastNotifyEventZQ& ChangedEvent() { return *FChangedEvent; }

protected:
    void InternalPrepare() override;
    void InternalUnprepare() override;

private:
    /// The describe call and the field descriptions.
    void Describe();
    /// Erases the rows of DATA and OPTIONS and deactivates every table of the read function.
    void DeactivateTables();
    void Changed();
    void CheckWhereLines() const;
    /// Executes the read function, waiting for the call lock, inside this object's busy state
    /// (its before-call and after-call events); answers the read function's result.
    bool CallReadFunction();

    // The read function's events, passed on to this object.
    void ReadFunctionIdle(TObject* sender);
    void ReadFunctionError(TObject* sender, const std::exception& error, TDruvErrorActionZQ& action);

    std::unique_ptr<TDruvReadTableZQ> FReadFunction;
    std::unique_ptr<TDruvFieldDescriptionListZQ> FFieldDescriptions;
    std::unique_ptr<TDruvCustomTableZQ> FTable;
    bool FActive = false;
    int FRowCount = 0;
    int FRowSkips = 0;
    std::unique_ptr<zq::TStringList> FSelect;
    std::unique_ptr<zq::TStringList> FWhere;
    std::unique_ptr<TDruvMulticastNotifyEventZQ> FChangedEvent;
};

#pragma GCC visibility pop
