// The table-reading transfer and its read-only table view.
#include "zqDruvClientDataMove.h"
#include "zqDruvClientFormattersInternal.h"

#include <algorithm>
#include <cstring>

namespace {

// Item name under which TWABufferFormatter reads and writes a whole table line; InternalPrepare
// also compares the DATA table's first field name against it.
const QString kWA = QStringLiteral("WA");
using TFieldKind = zqDruvClientInternal::TFieldValue::TKind;
/// Characters of an OPTIONS row (RFC_DB_OPT-TEXT).
constexpr int kOptionLineLength = 72;

// Process-wide environment instance, used by Describe to fetch type and field descriptions through
// the connection's handle.
TDruvEnvironmentZQ* Environment()
{
    return TDruvEnvironmentZQ::Instance();
}

// Sets a named import parameter from text; the parameter returned by InParameterByName is used
// without a check.
void SetImport(TDruvClientFunctionZQ* function, const QString& name, const QString& value)
{
    function->InParameterByName(name)->SetAsString(value);
}

// Activates the table, then appends and posts one row per value, in list order, writing each value
// into the named field; an empty list only activates the table and adds no rows.
void AppendRows(TDruvTableZQ* table, const QString& field, const QStringList& values)
{
    table->SetActive(true);
    TDruvFieldZQ* target = table->FieldByName(field);
    for (const QString& value : values) {
        table->Append();
        target->SetAsString(value);
        table->Post();
    }
}

/// Lifts the adapter's read-only mark while the adapter fills its own cache.
class TWritableForLoad final
{
public:
    // Keeps the adapter's read-only mark so the destructor can restore it. Calling the base
    // SetReadOnly by its qualified name skips TLinkedValueAdapter's override, so only this
    // adapter's mark changes, not the source's. The ignore-flush bracket also makes ReadInPlace
    // fall back to the base getters while the load runs.
    explicit TWritableForLoad(TDruvValueAdapterBaseZQ& adapter) : FAdapter(adapter), FReadOnly(adapter.GetReadOnly())
    {
        if (FReadOnly)
            FAdapter.TDruvValueAdapterBaseZQ::SetReadOnly(false);
        FAdapter.BeginIgnoreFlush();
    }
    // Undoes the constructor in reverse order: the ignore-flush bracket ends first, and the
    // read-only mark comes back only if it was set before.
    ~TWritableForLoad()
    {
        FAdapter.EndIgnoreFlush();
        if (FReadOnly)
            FAdapter.TDruvValueAdapterBaseZQ::SetReadOnly(true);
    }
    // Not copyable, because a copy would end the bracket and restore the read-only mark a second
    // time.
    TWritableForLoad(const TWritableForLoad&) = delete;
    TWritableForLoad& operator=(const TWritableForLoad&) = delete;

private:
    TDruvValueAdapterBaseZQ& FAdapter;
    bool FReadOnly;
};

/// Reads and writes one item at a place already known, so no name is looked up.
class TSlotFormatter final : public TDruvTextValueFormatterZQ
{
public:
    // The layout formatter is only borrowed and must outlive this object; offset and size are byte
    // positions within the line buffer.
    TSlotFormatter(const TDruvValueFormatterZQ* layout, std::uint32_t offset, std::uint32_t size)
        : FLayout(layout), FOffset(offset), FSize(size)
    {
    }
    /// The layout formatter's clone: a structure's fields are placed by the layout.
    [[nodiscard]] std::unique_ptr<TDruvValueFormatterZQ> Clone() const override { return FLayout->Clone(); }
    // Ignores the item name and always succeeds, so the base Read and Write go straight to the
    // fixed slot without any name lookup.
    bool GetItemOffset(const QString& /*itemName*/, IDruvValueAdapterZQ* /*adapter*/, std::uint32_t& offset,
                       std::uint32_t& size) override
    {
        offset = FOffset;
        size = FSize;
        return true;
    }

private:
    const TDruvValueFormatterZQ* FLayout;
    std::uint32_t FOffset;
    std::uint32_t FSize;
};

} // namespace

// ---- The WA line formatter -----------------------------------------------------------------------------

std::unique_ptr<TDruvValueFormatterZQ> TDruvCustomTableZQ::TWABufferFormatter::Clone() const
{
    // Has no state of its own, so a fresh instance is an exact clone.
    return std::make_unique<TWABufferFormatter>();
}

// Always uses the WA item name, so the entire buffer is exchanged with the adapter as one value.
void TDruvCustomTableZQ::TWABufferFormatter::Read(IDruvValueAdapterZQ* adapter, TDruvDataFormatZQ* dataFormat)
{
    TDruvTextValueFormatterZQ::Read(kWA, adapter, dataFormat);
}

void TDruvCustomTableZQ::TWABufferFormatter::Write(IDruvValueAdapterZQ* adapter, TDruvDataFormatZQ* dataFormat)
{
    TDruvTextValueFormatterZQ::Write(kWA, adapter, dataFormat);
}

// ---- Linked value adapters -----------------------------------------------------------------------------

TDruvCustomTableZQ::TLinkedValueAdapter::TLinkedValueAdapter(const QString& name, TDruvCustomTableZQ* table,
                                                             TDruvDataFormatProviderRefZQ dataFormatProvider)
    : FTable(table)
{
    // FTable is borrowed, so the table must outlive every adapter it creates.
    Init(name, std::move(dataFormatProvider));
}

// The slot is found by name, so a rename must force a new search on the next Slot call.
void TDruvCustomTableZQ::TLinkedValueAdapter::InitializeName(const QString& name)
{
    FSlotKnown = false;
    TDruvValueAdapterBaseZQ::InitializeName(name);
}

// The source table must have exactly one field, the line field; zero or two fields throw. Its
// adapter is held in FSource and reused on later calls.
IDruvValueAdapterZQ* TDruvCustomTableZQ::TLinkedValueAdapter::FindSource()
{
    TDruvFieldCollectionZQ* sourceFields = FTable->FSource->GetFields();
    if (sourceFields->Count() != 1)
        throw EDruvExceptionZQ(QStringLiteral("Can not create Value Adapter for more than one field."));
    FSource = sourceFields->GetItems(0)->ValueAdapter();
    return FSource.get();
}

// Keeps the line field's adapter in step with this field's read-only mark.
void TDruvCustomTableZQ::TLinkedValueAdapter::SetReadOnly(bool value)
{
    TDruvValueAdapterBaseZQ::SetReadOnly(value);
    Source()->SetReadOnly(value);
}

// Counts as initialized when either the source line has a value or this adapter's own cache does.
bool TDruvCustomTableZQ::TLinkedValueAdapter::IsInitialized()
{
    return Source()->IsInitialized() || TDruvValueAdapterBaseZQ::IsInitialized();
}

// Row fields are flat, so any request for a structure always throws.
std::unique_ptr<TDruvStructureBaseZQ> TDruvCustomTableZQ::TLinkedValueAdapter::InternalGetAsStruct()
{
    throw EDruvExceptionZQ(QStringLiteral("Field '%1' of a table row is not a structure.").arg(Name()));
}

// Without a data format provider, the formatters get a null format.
TDruvDataFormatZQ* TDruvCustomTableZQ::TLinkedValueAdapter::Format() const
{
    return DataFormatProvider() ? DataFormatProvider()->GetDataFormat() : nullptr;
}

// The cached slot is reused only if it was found by name, the data type has not changed, and the
// layout still shares its data with the copy kept in FSlotLayout. A Qt list copy shares data until
// the list is changed, so matching pointer and size mean the same layout. In every other case the
// slot is searched again.
inline const TDruvCustomTableZQ::TLinkedValueAdapter::TSlot& TDruvCustomTableZQ::TLinkedValueAdapter::Slot()
{
    const TDruvFieldDescriptionListZQ& descriptions = *FTable->FFieldFormatter->FieldsDescriptions();
    if (FSlotKnown && FSlot.Type == GetDataType() && FSlotLayout.constData() == descriptions.constData() &&
        FSlotLayout.size() == descriptions.size())
        return FSlot;
    return FindSlot();
}

// The readers for the type are chosen even when the name is not in the layout. In that case
// FSlotLayout is cleared and FSlotKnown stays false, so every later Slot call searches again and
// gets the offset from the layout formatter's GetItemOffset.
const TDruvCustomTableZQ::TLinkedValueAdapter::TSlot& TDruvCustomTableZQ::TLinkedValueAdapter::FindSlot()
{
    TDruvFieldLayoutTextFormatterZQ* layout = FTable->FFieldFormatter.get();
    const TDruvDataTypeZQ type = GetDataType();
    const zqDruvClientInternal::TFieldReaders readers = zqDruvClientInternal::FieldReaders(type);
    FSlot.Type = type;
    FSlot.ReadIntoAdapter = readers.IntoAdapter;
    FSlot.ReadIntoValue = readers.IntoValue;
    TDruvFieldDescriptionZQ description;
    FSlotKnown = layout->TryFindFieldDescription(Name(), description);
    if (FSlotKnown) {
        FSlotLayout = *layout->FieldsDescriptions();
        FSlot.Offset = std::uint32_t(description.Offset);
        FSlot.Size = std::uint32_t(description.Size);
    } else {
        FSlotLayout = TDruvFieldDescriptionListZQ();
        layout->GetItemOffset(Name(), this, FSlot.Offset, FSlot.Size);
    }
    return FSlot;
}

// Returns true only when the value came straight from the line's characters; value.Kind None then
// means the field held no value. Any false result lets the caller use the base getter.
bool TDruvCustomTableZQ::TLinkedValueAdapter::ReadInPlace(TDruvDataTypeZQ type,
                                                          zqDruvClientInternal::TFieldValue& value)
{
    using zqDruvClientInternal::TFieldRead;
    // A value set inside a bracket, or one never read, goes the base's way (which also marks the
    // adapter initialized).
    if (GetDataType() != type || IsIgnoringFlush() || !HoldsValue())
        return false;
    // A cache that is no longer valid is dropped first, so a value from an earlier row is never
    // taken as present.
    DropStaleCache();
    // A cached value takes priority, and the base getter returns it.
    if (!TDruvVariantZQ::IsEmptyOrNull(CachedValue()))
        return false;
    try {
        // All fields of the current row share the one line that CurrentLine returns.
        const TLineBuffer& line = FTable->CurrentLine(Source(), DataFormatProvider());
        const TSlot& slot = Slot();
        // The offset must be even, because characters are UTF-16 units. The bounds test checks the
        // offset first, so the subtraction cannot wrap. Example: offset 10 and size 8 in a 20-byte
        // line give 4 characters starting at unit 5.
        if (!slot.ReadIntoValue || slot.Offset % 2 != 0 || slot.Offset > line.Size() ||
            slot.Size > line.Size() - slot.Offset)
            return false;
        const QStringView chars(line.Units() + slot.Offset / 2, qsizetype(slot.Size / 2));
        // ViaSetter means this value type needs the adapter's setters, so false hands the read to
        // the base getter.
        return slot.ReadIntoValue(chars, this, value) != TFieldRead::ViaSetter;
    } catch (...) {
        return false; // the base's way raises it, as a getter raises
    }
}

std::uint64_t TDruvCustomTableZQ::TLinkedValueAdapter::GetAsNumber()
{
    zqDruvClientInternal::TFieldValue value;
    if (!ReadInPlace(dtNumZQ, value))
        return TDruvValueAdapterBaseZQ::GetAsNumber();
    // A field with no value gives the default for its type, converted; the same pattern is used by
    // each typed getter below.
    return value.Kind == TFieldKind::None ? TDruvVariantZQ::ToUInt64(DefaultValue(dtNumZQ)) : value.Number;
}

QString TDruvCustomTableZQ::TLinkedValueAdapter::GetAsString()
{
    zqDruvClientInternal::TFieldValue value;
    if (!ReadInPlace(dtCharZQ, value))
        return TDruvValueAdapterBaseZQ::GetAsString();
    return value.Kind == TFieldKind::None ? TDruvVariantZQ::ToString(DefaultValue(dtCharZQ)) : std::move(value.Text);
}

TDateTime TDruvCustomTableZQ::TLinkedValueAdapter::GetAsDate()
{
    zqDruvClientInternal::TFieldValue value;
    if (!ReadInPlace(dtDateZQ, value))
        return TDruvValueAdapterBaseZQ::GetAsDate();
    // Dates and times arrive in the Double member of the read value.
    return value.Kind == TFieldKind::None ? TDruvVariantZQ::ToDateTime(DefaultValue(dtDateZQ)) : value.Double;
}

TDateTime TDruvCustomTableZQ::TLinkedValueAdapter::GetAsTime()
{
    zqDruvClientInternal::TFieldValue value;
    if (!ReadInPlace(dtTimeZQ, value))
        return TDruvValueAdapterBaseZQ::GetAsTime();
    return value.Kind == TFieldKind::None ? TDruvVariantZQ::ToDateTime(DefaultValue(dtTimeZQ)) : value.Double;
}

TBcd TDruvCustomTableZQ::TLinkedValueAdapter::GetAsBCD()
{
    zqDruvClientInternal::TFieldValue value;
    if (!ReadInPlace(dtBCDZQ, value))
        return TDruvValueAdapterBaseZQ::GetAsBCD();
    return value.Kind == TFieldKind::None ? TDruvVariantZQ::ToBcd(DefaultValue(dtBCDZQ)) : value.Bcd;
}

std::int32_t TDruvCustomTableZQ::TLinkedValueAdapter::GetAsInteger()
{
    zqDruvClientInternal::TFieldValue value;
    if (!ReadInPlace(dtIntZQ, value))
        return TDruvValueAdapterBaseZQ::GetAsInteger();
    return value.Kind == TFieldKind::None ? TDruvVariantZQ::ToInteger(DefaultValue(dtIntZQ)) : value.Integer;
}

double TDruvCustomTableZQ::TLinkedValueAdapter::GetAsDouble()
{
    zqDruvClientInternal::TFieldValue value;
    if (!ReadInPlace(dtFloatZQ, value))
        return TDruvValueAdapterBaseZQ::GetAsDouble();
    return value.Kind == TFieldKind::None ? TDruvVariantZQ::ToDouble(DefaultValue(dtFloatZQ)) : value.Double;
}

std::int16_t TDruvCustomTableZQ::TLinkedValueAdapter::GetAsWord()
{
    zqDruvClientInternal::TFieldValue value;
    if (!ReadInPlace(dtInt2ZQ, value))
        return TDruvValueAdapterBaseZQ::GetAsWord();
    // The Integer member is narrowed to 16 bits here.
    return value.Kind == TFieldKind::None ? TDruvVariantZQ::ToSmallint(DefaultValue(dtInt2ZQ))
                                          : std::int16_t(value.Integer);
}

std::uint8_t TDruvCustomTableZQ::TLinkedValueAdapter::GetAsByte()
{
    zqDruvClientInternal::TFieldValue value;
    if (!ReadInPlace(dtInt1ZQ, value))
        return TDruvValueAdapterBaseZQ::GetAsByte();
    // The Integer member is narrowed to 8 bits here.
    return value.Kind == TFieldKind::None ? TDruvVariantZQ::ToByte(DefaultValue(dtInt1ZQ))
                                          : std::uint8_t(value.Integer);
}

void TDruvCustomTableZQ::TLinkedValueAdapter::LoadFromSource()
{
    // Fills this adapter's cache from its slot in the current row's line.
    ReadSlot(FTable->CurrentLine(Source(), DataFormatProvider()), Slot());
    // Valid for the current row only: a row move of the source table or a call drops it.
    MarkCacheFromContainer(FTable->FSource->TableHandle());
}

// Picks one of three ways to read: hex digits for RAW in a text table, characters in place for an
// even offset with an in-place reader, or a slot formatter for anything else.
void TDruvCustomTableZQ::TLinkedValueAdapter::ReadSlot(const TLineBuffer& line, const TSlot& slot)
{
    using zqDruvClientInternal::TFieldRead;
    const std::uint32_t length = line.Size();
    // Rejects a slot reaching past the line without wrapping. Example: length 20, offset 16, size
    // 8 gives 8 > 4, so it throws.
    if (slot.Offset > length || slot.Size > length - slot.Offset)
        throw EDruvExceptionZQ(QStringLiteral("Value formatting error. Item size must not exceed buffer size."));
    // In a text table a RAW field is stored as hex digits. They are decoded from the slot's start,
    // with the rest of the line as the available length.
    if (slot.Type == dtByteZQ && FTable->FSource->GetTableFormat() == rtText) {
        TWritableForLoad load(*this);
        TDruvTextValueFormatterZQ::ReadHexBytes(static_cast<const char*>(line.Bytes()) + slot.Offset,
                                                length - slot.Offset, slot.Size, this);
        return;
    }
    if (slot.ReadIntoValue && slot.Offset % 2 == 0) {
        // Characters in place: no formatter, no copy of the slot.
        const QStringView chars(line.Units() + slot.Offset / 2, qsizetype(slot.Size / 2));
        // A load into an adapter that holds a value (the cache empty, as a getter or a reload
        // reads) is what the setters would do: the cache takes the value, or the type's default
        // for none. An adapter that never held one goes through them, which mark it initialized.
        if (TDruvValueAdapterBaseZQ::IsInitialized()) {
            zqDruvClientInternal::TFieldValue value;
            switch (slot.ReadIntoValue(chars, this, value)) {
            case TFieldRead::Value:
                SetCachedValue(value.ToVariant());
                return;
            case TFieldRead::NoValue:
                SetCachedValue(DefaultValue(slot.Type));
                return;
            case TFieldRead::ViaSetter:
                // Falls through to the setter path below, inside a TWritableForLoad bracket.
                break;
            }
        }
        // The value goes to this adapter's setters, which here only fill the cache.
        TWritableForLoad load(*this);
        slot.ReadIntoAdapter(chars, this);
        return;
    }
    // Used for odd offsets or types with no in-place reader: the formatter writes the value into
    // this adapter through its setters while the bracket holds.
    TWritableForLoad load(*this);
    TSlotFormatter formatter(FTable->FFieldFormatter.get(), slot.Offset, slot.Size);
    formatter.SetBuffer(const_cast<void*>(line.Bytes()), length);
    formatter.Read(Name(), this, Format());
}

// Writes this field's value into its slot, then hands the whole line back to the source's line
// field. The line is copied out of CurrentLine's result, so the table's cached line is not changed
// in place.
void TDruvCustomTableZQ::TLinkedValueAdapter::StoreIntoSource()
{
    TDruvDataFormatZQ* format = Format();
    IDruvValueAdapterZQ* source = Source();
    TLineBuffer buffer = FTable->CurrentLine(source, DataFormatProvider());
    const TSlot& slot = Slot();
    TSlotFormatter formatter(FTable->FFieldFormatter.get(), slot.Offset, slot.Size);
    formatter.SetBuffer(buffer.Bytes(), buffer.Size());
    formatter.Write(Name(), this, format);
    TWABufferFormatter line;
    line.SetBuffer(buffer.Bytes(), buffer.Size());
    line.Read(source, format);
}

// ---- The line buffer -----------------------------------------------------------------------------------

void TDruvCustomTableZQ::TLineBuffer::Resize(std::uint32_t size)
{
    // One unit more than the bytes need: room for the terminating zero of a string read.
    FUnits.resize(qsizetype(size / 2) + 1);
    // FSize keeps the byte count, which may be odd. For example, size 7 gives 4 units, and the
    // last one holds the half byte or the terminator.
    FSize = size;
}

// ---- The read-only table -------------------------------------------------------------------------------

TDruvCustomTableZQ::TDruvCustomTableZQ(TDruvTableZQ* source, TDruvDataFormatProviderRefZQ dataFormatProvider,
                                       TDruvErrorHandlerRefZQ errorHandler,
                                       const TDruvFieldDescriptionListZQ* fieldDescriptions)
    : FSource(source), FDataFormatProvider(std::move(dataFormatProvider)), FFieldDescriptions(fieldDescriptions),
      FFieldFormatter(std::make_unique<TDruvFieldLayoutTextFormatterZQ>(fieldDescriptions))
{
    // fieldDescriptions is borrowed by both this table and its layout formatter; the transfer owns
    // it and resets it only after this table.
    FFields = std::make_unique<TDruvFieldCollectionZQ>(this, this, FDataFormatProvider, std::move(errorHandler));
}

TDruvCustomTableZQ::~TDruvCustomTableZQ() = default;

void TDruvCustomTableZQ::RaiseReadOnly()
{
    // Common exception for every write attempt on the view.
    throw EDruvExceptionZQ(QStringLiteral("Table is read only."));
}

void TDruvCustomTableZQ::SetReadOnly(bool value)
{
    // Only true is accepted, and it is forwarded to the source table; asking for a writable view
    // always throws.
    if (!value)
        throw zq::Exception(QStringLiteral("Table is read only."));
    FSource->SetReadOnly(true);
}

void TDruvCustomTableZQ::Assign(TDruvItemZQ* /*source*/)
{
    // Copying into the view is refused like any other write.
    RaiseReadOnly();
}

inline const TDruvCustomTableZQ::TLineBuffer& TDruvCustomTableZQ::CurrentLine(
    IDruvValueAdapterZQ* source, const TDruvDataFormatProviderRefZQ& formats)
{
    // The same row of unchanged containers: the line read last, whichever field asks.
    if (FLineEpoch == TDruvEnvironmentZQ::ContainerEpoch() && FLineRow == FSource->RowChanges() &&
        FLineChanges == TDruvEnvironmentZQ::ContainerChangeCount(FSource->TableHandle()).load(std::memory_order_relaxed) &&
        FSource->GetState() == rsBrowseZQ && !source->IsUpdating())
        return FLine;
    // Any changed counter, a row being edited, or a source in an update bracket makes the line be
    // read again.
    return ReadCurrentLine(source, formats);
}

const TDruvCustomTableZQ::TLineBuffer& TDruvCustomTableZQ::ReadCurrentLine(IDruvValueAdapterZQ* source,
                                                                          const TDruvDataFormatProviderRefZQ& formats)
{
    // A browsed CHAR row is read straight from the container.
    if (ReadRowLine(source))
        return FLine;
    // Clears the epoch so the next CurrentLine check fails, unless the environment's epoch is
    // itself zero.
    FLineEpoch = 0;
    const auto size = std::uint32_t(FSource->GetFields()->DataSize());
    const TDruvDataTypeZQ type = source->GetDataType();
    if ((type == dtCharZQ || type == dtStringZQ) && source->IsInitialized()) {
        QString text = type == dtCharZQ ? source->GetAsString() : source->GetAsVarString();
        // The same shared text is the same row: no characters need comparing.
        if (FLineValid && FLine.Size() == size && FLineType == type &&
            ((text.constData() == FLineText.constData() && text.size() == FLineText.size()) || text == FLineText))
            return FLine;
        // The text fits when its UTF-16 bytes are within the line, and the 64-bit product cannot
        // overflow. Example: a 20-byte line (10 units) with an 8-character text; the previous text
        // had 9 characters, so fillEnd is 9 and only unit 8 is blanked again. Without a previous
        // line of the same kind, fillEnd is 10.
        if (std::uint64_t(text.size()) * 2 <= size) {
            // As the WA formatter lays it out: the text, then blanks (CHAR) or zeros (STRING). The
            // line of the last row has its fill already past the end of its text, so only what
            // that text covered needs filling again.
            const auto used = std::uint32_t(text.size());
            const bool tailFilled = FLineValid && FLine.Size() == size && FLineType == type;
            const std::uint32_t fillEnd = tailFilled ? std::max(used, std::uint32_t(FLineText.size())) : size / 2;
            FLine.Resize(size);
            std::copy_n(text.utf16(), used, FLine.Units());
            std::fill(FLine.Units() + used, FLine.Units() + fillEnd, type == dtCharZQ ? u' ' : u'\0');
            // With an odd byte size, the unit holding the last half byte is zeroed.
            if (size % 2 != 0)
                FLine.Units()[size / 2] = 0;
            FLineText = std::move(text);
            FLineType = type;
            FLineValid = true;
            return FLine;
        }
    }
    // Any other value goes through the WA formatter, which raises what does not fit.
    FLineValid = false;
    FLineText = QString();
    FLine.Resize(size);
    TWABufferFormatter line;
    line.SetBuffer(FLine.Bytes(), FLine.Size());
    // The formatter writes into FLine, which is resized to the source's data size; no provider
    // means a null format.
    line.Write(source, formats ? formats->GetDataFormat() : nullptr);
    return FLine;
}

bool TDruvCustomTableZQ::ReadRowLine(IDruvValueAdapterZQ* source)
{
    // Only a browsed row holds what its WA adapter shows: while a row is edited, or the adapter
    // holds an update bracket, the adapter's value is the line.
    if (FSource->GetState() != rsBrowseZQ || source->IsUpdating() || source->GetDataType() != dtCharZQ)
        return false;
    // A missing row reader falls back to building the line from the adapter's value.
    DATA_CONTAINER_HANDLE row = FSource->CurrentRowReader();
    if (!row)
        return false;
    TDruvFieldCollectionZQ* sourceFields = FSource->GetFields();
    const auto size = std::uint32_t(sourceFields->DataSize());
    // Read after the move above, which counts as a change of the table.
    const std::uint64_t epoch = TDruvEnvironmentZQ::ContainerEpoch();
    const std::uint64_t changes =
        TDruvEnvironmentZQ::ContainerChangeCount(FSource->TableHandle()).load(std::memory_order_relaxed);
    FLine.Resize(size);
    // Blank-padded to the line, as the WA formatter writes CHAR.
    TDruvEnvironmentZQ::Instance()->RfcGetChars(row, sourceFields->GetItems(0)->Name(), FLine.Units(), size / 2);
    if (size % 2 != 0)
        FLine.Units()[size / 2] = 0;
    // This line did not come from adapter text, so the text comparison in ReadCurrentLine must not
    // reuse it.
    FLineValid = false;
    FLineText = QString();
    // These three counters are what CurrentLine compares to reuse this line.
    FLineRow = FSource->RowChanges();
    FLineEpoch = epoch;
    FLineChanges = changes;
    return true;
}

void TDruvCustomTableZQ::CopyRecord(void* buffer, std::uint32_t bufferSize, TDruvValueFormatterZQ* formatter)
{
    // A null formatter is reported as an argument error.
    if (!formatter)
        RaiseArgumentNotAssigned(QStringLiteral("Formatter"), QStringLiteral("TDruvCustomTableZQ.CopyRecord"));
    // A text formatter gets the raw line of the first source field, so the caller's buffer
    // receives the row exactly as stored; a source without fields copies nothing.
    if (dynamic_cast<TDruvTextValueFormatterZQ*>(formatter)) {
        TDruvFieldCollectionZQ* sourceFields = FSource->GetFields();
        if (sourceFields->Count() == 0)
            return;
        TWABufferFormatter line;
        line.SetBuffer(buffer, bufferSize);
        line.Write(sourceFields->GetItems(0)->ValueAdapter().get(), FDataFormatProvider->GetDataFormat());
        return;
    }
    // Any other formatter writes the typed fields one by one into the buffer.
    formatter->SetBuffer(buffer, bufferSize);
    formatter->WriteFields(FFields.get());
}

QString TDruvCustomTableZQ::GetName(TObject* /*asker*/)
{
    // The view takes its name from the wrapped table.
    return FSource->Name();
}

void TDruvCustomTableZQ::RefreshValues(TDruvFieldCollectionZQ* collection)
{
    for (TDruvFieldZQ* field : *collection) {
        const TDruvValueAdapterRefZQ& own = field->ValueAdapter();
        // A linked adapter reads its value where it lives; nothing is written back.
        if (auto* linked = dynamic_cast<TLinkedValueAdapter*>(own.get())) {
            linked->ReloadValue();
            continue;
        }
        // A plain adapter takes its value from a temporary linked adapter that is set up with the
        // field's name, type, size and decimals, then dropped.
        TLinkedValueAdapter value(field->Name(), this, FDataFormatProvider);
        value.SetDataType(field->GetDataType());
        value.SetDataSize(field->GetDataSize());
        value.SetDecimals(field->Decimals());
        own->AssignValue(&value);
    }
}

TDruvValueAdapterRefZQ TDruvCustomTableZQ::CreateAdapter(TDruvDataItemZQ* item)
{
    // Only a source without any fields is rejected here; the exactly-one-field rule is enforced
    // later, by FindSource.
    if (FSource->GetFields()->Count() == 0)
        throw EDruvExceptionZQ(QStringLiteral("Value Adapter can not be created"));
    return std::make_shared<TLinkedValueAdapter>(item->Name(), this, FDataFormatProvider);
}

// ---- The transfer --------------------------------------------------------------------------------------

TDruvClientDataMoveZQ::TDruvClientDataMoveZQ()
    : FReadFunction(TDruvClientFunctionFactoryZQ::CreateReadTable()),
      FFieldDescriptions(std::make_unique<TDruvFieldDescriptionListZQ>()),
      FSelect(std::make_unique<zq::TStringList>()), FWhere(std::make_unique<zq::TStringList>()),
      FChangedEvent(std::make_unique<TDruvMulticastNotifyEventZQ>())
{
    // The read function's idle and error events are passed on as this object's own.
    FReadFunction->OnIdleEvent().Add(this, &TDruvClientDataMoveZQ::ReadFunctionIdle);
    FReadFunction->OnErrorEvent().Add(this, &TDruvClientDataMoveZQ::ReadFunctionError);
    // The selected fields decide the describe call, so changing them unprepares; the where lines
    // are sent only at Open, so changing them just signals Changed.
    FSelect->SetOnChange([this](zq::TStringList*) {
        if (Prepared())
            Unprepare();
        Changed();
    });
    FWhere->SetOnChange([this](zq::TStringList*) { Changed(); });
    // The typed view wraps the read function's DATA table and borrows the field descriptions.
    FTable = std::make_unique<TDruvCustomTableZQ>(FReadFunction->TableByName(QStringLiteral("DATA")),
                                                  GetDataFormatProvider(), FReadFunction->ErrorHandler(),
                                                  FFieldDescriptions.get());
}

TDruvClientDataMoveZQ::~TDruvClientDataMoveZQ()
{
    // Closed and unprepared here, while the overrides still run.
    try {
        SetActive(false);
    } catch (const std::exception& error) {
        Trace(QStringLiteral("Closing on destruction failed: ") + QString::fromUtf8(error.what()));
    }
    try {
        SetConnection(nullptr);
    } catch (const std::exception& error) {
        Trace(QStringLiteral("Unpreparing on destruction failed: ") + QString::fromUtf8(error.what()));
    }
    // Both handlers capture this, so they are cleared before teardown.
    FSelect->SetOnChange(nullptr);
    FWhere->SetOnChange(nullptr);
    // The table goes before the descriptions it borrows, and the read function goes last because
    // the table wraps its DATA table.
    FTable.reset();
    FFieldDescriptions.reset();
    FReadFunction.reset();
}

void TDruvClientDataMoveZQ::Changed()
{
    // Notifies only when there are subscribers.
    if (!FChangedEvent->IsEmpty())
        FChangedEvent->Call(this);
}

// Each setter ignores an unchanged value, so Changed fires only on a real change.
void TDruvClientDataMoveZQ::SetName(const QString& value)
{
    if (value == Name())
        return;
    TDruvClientConnectedObjectZQ::SetName(value);
    Changed();
}

void TDruvClientDataMoveZQ::SetRowCount(int value)
{
    if (value == FRowCount)
        return;
    FRowCount = value;
    Changed();
}

void TDruvClientDataMoveZQ::SetRowSkips(int value)
{
    if (value == FRowSkips)
        return;
    FRowSkips = value;
    Changed();
}

void TDruvClientDataMoveZQ::SetActive(bool value)
{
    // An unchanged state returns early, so Open's and Close's state checks are reached only on a
    // real change.
    if (value == FActive)
        return;
    if (value)
        Open();
    else
        Close();
}

// ---- Prepare: the describe call ------------------------------------------------------------------------

void TDruvClientDataMoveZQ::InternalPrepare()
{
    // On the first prepare, the definition is judged by whether DATA already has a first field
    // that is not named WA.
    if (DefinitionState() == dsUncheckedZQ) {
        TDruvFieldCollectionZQ* data = FTable->Source()->GetFields();
        ObjectDynamicallyDefined(data->Count() > 0 && data->GetItems(0)->Name() != kWA);
    }
    // Only a dynamic definition runs the describe call. On failure it unprepares the read
    // function, deactivates the tables, traces any cleanup error, and rethrows the original error.
    if (DefinitionState() == dsCheckedDynamicZQ) {
        try {
            Describe();
        } catch (...) {
            try {
                if (FReadFunction->Prepared())
                    FReadFunction->Unprepare();
                DeactivateTables();
            } catch (const std::exception& error) {
                Trace(QStringLiteral("Cleaning up a failed describe call failed: ") + QString::fromUtf8(error.what()));
            }
            throw;
        }
    }
    TDruvClientConnectedObjectZQ::InternalPrepare();
}

// Runs a synchronous call with NO_DATA set to X, so only the FIELDS table is answered. The FIELDS
// rows then rebuild the typed fields and their line descriptions.
void TDruvClientDataMoveZQ::Describe()
{
    TDruvReadTableZQ* read = FReadFunction.get();
    read->SetConnection(Connection());
    if (!read->Prepared())
        read->Prepare();
    read->SetAsync(false);
    SetImport(read, QStringLiteral("QUERY_TABLE"), Name());
    SetImport(read, QStringLiteral("DELIMITER"), QStringLiteral(" "));
    SetImport(read, QStringLiteral("NO_DATA"), QStringLiteral("X"));
    TDruvTableZQ* fields = read->TableByName(QStringLiteral("FIELDS"));
    // The selected names go in as FIELDS rows; an empty selection adds none.
    AppendRows(fields, QStringLiteral("FIELDNAME"), FSelect->Strings());
    // An error handler that silenced the failure leaves nothing to describe: the prepare ends
    // silently instead of building descriptions from an old answer.
    if (!CallReadFunction())
        throw zq::EAbort();

    // The old typed fields and descriptions are dropped before the answer is read.
    FTable->SetActive(false);
    FTable->SetStructName(Name());
    FTable->SetTableFormat(GetDataFormat()->ActualReadTable());
    const bool text = FTable->GetTableFormat() == rtText;
    TDruvFieldCollectionZQ* typed = FTable->GetFields();
    typed->Clear();
    FFieldDescriptions->clear();
    TDruvCustomConnectionZQ* connection = Connection();
    RFC_TYPE_DESC_HANDLE tableType = nullptr; // fetched once, for the first packed field

    TDruvFieldZQ* nameField = fields->FieldByName(QStringLiteral("FIELDNAME"));
    TDruvFieldZQ* offsetField = fields->FieldByName(QStringLiteral("OFFSET"));
    TDruvFieldZQ* lengthField = fields->FieldByName(QStringLiteral("LENGTH"));
    TDruvFieldZQ* typeField = fields->FieldByName(QStringLiteral("TYPE"));
    FFieldDescriptions->reserve(fields->GetRecordCount());
    for (fields->First(); !fields->GetEof(); fields->Next()) {
        const QString name = nameField->AsString().trimmed();
        const int length = int(lengthField->AsNumber());
        const int offset = int(offsetField->AsNumber());
        TDruvFieldZQ* field = typed->Add();
        field->SetName(name);
        // Maps the external type code, trimmed, to a data type through the connection.
        const TDruvDataTypeZQ type = TDruvDataTypeHelperZQ::FromExID(typeField->AsString().trimmed(), connection, true);
        field->SetDataType(type);
        // Offsets in the WA line count UTF-16 characters for every type.
        std::int32_t size = 2 * length;
        switch (type) {
        case dtBCDZQ: {
            // The table's type description is fetched once per describe, at the first BCD field,
            // to get its digits and decimals.
            if (!tableType)
                tableType = Environment()->RfcGetTypeDesc(connection->Handle(), Name());
            RFC_FIELD_DESC description{};
            Environment()->RfcGetFieldDescByName(tableType, name, description);
            field->SetDataSize(description.nucLength);
            field->SetDecimals(int(description.decimals));
            break;
        }
        // Numeric kinds keep the character size in the line and set no data size.
        case dtFloatZQ:
        case dtIntZQ:
        case dtInt2ZQ:
        case dtInt1ZQ:
            break;
        case dtByteZQ:
            // The line holds N hex digits (text) or N bytes (binary) of a RAW field of N bytes.
            if (!text)
                size = TDruvDataFormatZQ::AdjustIntLength(length, type);
            field->SetDataSize(std::uint32_t(length));
            break;
        case dtNullZQ:
        case dtCharZQ:
        case dtDateZQ:
        case dtTimeZQ:
        case dtNumZQ:
        case dtStructureZQ:
        case dtStringZQ:
        case dtXStringZQ:
        case dtLineTypeZQ:
            if (!text)
                size = TDruvDataFormatZQ::AdjustIntLength(length, type);
            field->SetDataSize(std::uint32_t(size));
            break;
        }
        // Offset and size go in as bytes. Example: offset 10 and length 8 in a text table give
        // offset 20 and size 16.
        FFieldDescriptions->append(TDruvFieldDescriptionZQ(name, 2 * offset, size));
    }
}

void TDruvClientDataMoveZQ::InternalUnprepare()
{
    // Closes first, so the tables are erased before the read function is unprepared.
    SetActive(false);
    if (FReadFunction->Prepared())
        FReadFunction->Unprepare();
    TDruvClientConnectedObjectZQ::InternalUnprepare();
}

// ---- Open and close: the data call ---------------------------------------------------------------------

void TDruvClientDataMoveZQ::CheckWhereLines() const
{
    // Each condition line must fit one OPTIONS row. A 73-character line throws, and the line is
    // reported counting from 1.
    for (int i = 0; i < FWhere->Count(); ++i) {
        if ((*FWhere)[i].size() > kOptionLineLength)
            throw EDruvExceptionZQ(
                QStringLiteral("Line %1 of the selection condition of '%2' is longer than %3 characters: '%4'.")
                    .arg(i + 1)
                    .arg(Name())
                    .arg(kOptionLineLength)
                    .arg((*FWhere)[i]));
    }
}

void TDruvClientDataMoveZQ::Open()
{
    if (FActive)
        throw EDruvExceptionZQ(QStringLiteral("RFC object '%1' must be inactive.").arg(Name()));
    // Long lines are rejected before any prepare or call is made.
    CheckWhereLines();
    if (!Prepared())
        Prepare();
    FActive = true;
    TDruvReadTableZQ* read = FReadFunction.get();
    read->SetAsync(Async());
    AppendRows(read->TableByName(QStringLiteral("OPTIONS")), QStringLiteral("TEXT"), FWhere->Strings());
    // Clears the describe call's X, so this call returns rows.
    SetImport(read, QStringLiteral("NO_DATA"), QStringLiteral(" "));
    read->InParameterByName(QStringLiteral("ROWCOUNT"))->SetAsInteger(FRowCount);
    read->InParameterByName(QStringLiteral("ROWSKIPS"))->SetAsInteger(FRowSkips);
    CallReadFunction();
}

// Returns what ExecFunction returns; Describe treats false as a failure that an error handler
// silenced.
bool TDruvClientDataMoveZQ::CallReadFunction()
{
    // This object's busy state brackets the call in one scope. Entered from the read function's
    // before-call event and left from its after-call event, it stayed entered for good when a
    // later before-call handler raised (no after-call event follows a failed enter).
    return DruvInBusyState(*this, [this] { return FReadFunction->ExecFunction(true); });
}

void TDruvClientDataMoveZQ::Close()
{
    if (!FActive)
        throw EDruvExceptionZQ(QStringLiteral("RFC object '%1' must be active.").arg(Name()));
    // Marks the object inactive before clearing the tables.
    FActive = false;
    DeactivateTables();
}

void TDruvClientDataMoveZQ::DeactivateTables()
{
    // DATA and OPTIONS are erased, so the next Open starts with no old rows or condition lines.
    // The read-only mark is lifted only for the erase.
    for (const QString& name : {QStringLiteral("DATA"), QStringLiteral("OPTIONS")}) {
        TDruvTableZQ* table = FReadFunction->TableByName(name);
        if (!table->GetActive())
            continue;
        // The rows go even when the application made the view read-only.
        const bool readOnly = table->GetReadOnly();
        if (readOnly)
            table->SetReadOnly(false);
        table->Erase();
        if (readOnly)
            table->SetReadOnly(true);
    }
    // Then every table of the read function is deactivated, including ones that were not erased.
    for (TDruvTableZQ* table : *FReadFunction->Tables())
        table->SetActive(false);
}

// ---- The read function's events ------------------------------------------------------------------------

void TDruvClientDataMoveZQ::ReadFunctionIdle(TObject* /*sender*/)
{
    // Forwards the read function's idle event.
    DoIdle();
}

void TDruvClientDataMoveZQ::ReadFunctionError(TObject* /*sender*/, const std::exception& error,
                                              TDruvErrorActionZQ& action)
{
    // Forwards the read function's error and its chosen action.
    DoError(error, action);
}
