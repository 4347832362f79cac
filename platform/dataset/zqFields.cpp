/*
 * Schema and value access for a data set's fields. TFieldDefs lists TFieldDef entries (name, type,
 * size, attributes, child defs for object fields), and TFieldDef::CreateField turns one into a
 * TField attached to a data set. A TField reads its value by asking the data set for a buffer in
 * the type's native layout (GetFieldData) and writes one back through SetFieldData. The typed
 * subclasses convert between that layout and strings, integers, floats, TDateTime and QVariant,
 * and the base versions throw an access error. While an OnValidate handler runs, reads come from
 * the buffer being validated instead of the data set.
 */
#include "dataset/zqFields.h"

#include "dataset/zqDataSet.h"

#include <QDate>
#include <QLocale>
#include <QTime>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

// Day 1 of the native date is 0001-01-01, whose Julian day is 1721426.
constexpr qint64 JulianDayOfDayZero = 1721425;
// The native day number of 1899-12-30 (Julian day 2415019), TDateTime's day 0.
constexpr int DateDelta = int(2415019 - JulianDayOfDayZero);
// Time fields keep milliseconds since midnight, so a stored time runs from 0 up to one less than
// this.
constexpr int MSecsPerDay = 86400000;

// memcpy gives a well-defined read from a byte buffer of any alignment, with no aliasing
// assumption.
template <class T>
T Load(const void* buffer)
{
    T value;
    std::memcpy(&value, buffer, sizeof value);
    return value;
}

// The write counterpart of Load, also alignment-free.
template <class T>
void Store(void* buffer, T value)
{
    std::memcpy(buffer, &value, sizeof value);
}

// The value a native buffer of an unbounded field points to (empty for a null pointer).
template <class T>
T Pointed(const void* buffer)
{
    // The buffer holds a pointer value, not the object itself; a null pointer reads as a
    // default-constructed T.
    const T* value = Load<const T*>(buffer);
    return value ? *value : T();
}

QString Int128ToString(__int128 value, int decimals)
{
    // Written from the end: the digits (at least one before the point), the point before the
    // last decimals of them, the sign; 64-bit divisions once the rest fits.
    const bool negative = value < 0;
    // The magnitude is negated in unsigned arithmetic, so the most negative __int128 does not
    // overflow.
    unsigned __int128 magnitude = negative ? -static_cast<unsigned __int128>(value) : static_cast<unsigned __int128>(value);
    decimals = std::max(decimals, 0);
    // 128 bits give at most 39 digits. With a point, a sign and the leading zero the text needs at
    // most max(39, decimals+1)+2 characters, and decimals+44 covers both cases.
    QVarLengthArray<char16_t, 96> text(qsizetype(decimals) + 44);
    qsizetype at = text.size();
    int written = 0;
    const auto put = [&](unsigned digit) {
        // The point goes in just before the first digit left of the last decimals digits. For
        // 12345 at 2 decimals the digits 5 and 4 are written, then ".", then 3, 2, 1, giving
        // "123.45".
        if (decimals > 0 && written == decimals)
            text[--at] = u'.';
        text[--at] = char16_t(u'0' + digit);
        ++written;
    };
    // Costly 128-bit divisions run only while the magnitude does not fit in 64 bits.
    while (magnitude > std::numeric_limits<std::uint64_t>::max()) {
        put(unsigned(magnitude % 10));
        magnitude /= 10;
    }
    auto rest = std::uint64_t(magnitude);
    do {
        put(unsigned(rest % 10));
        rest /= 10;
    } while (rest != 0 || written <= decimals);
    if (negative)
        text[--at] = u'-';
    // char16_t and QChar share a layout, so the used tail of the array becomes the QString
    // directly.
    return QString(reinterpret_cast<const QChar*>(text.data() + at), text.size() - at);
}

// Parses "[-+]digits[.digits]" exactly at the scale given; false when it does not fit.
bool ParseScaled(const QString& text, int decimals, __int128& result)
{
    const QString s = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    // At most one sign is taken; only "-" makes the result negative.
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+'))
        negative = s[i++] == u'-';
    unsigned __int128 value = 0;
    int digits = 0;
    // -1 means no point seen yet; after a point it counts the fraction digits.
    int fraction = -1;
    // Any value above a tenth of the largest __int128 is refused before being multiplied by ten.
    constexpr unsigned __int128 limit = static_cast<unsigned __int128>(std::numeric_limits<__int128>::max()) / 10;
    for (; i < s.size(); ++i) {
        const QChar c = s[i];
        // Only the first point is accepted; a second one falls to the digit test below and is
        // refused.
        if (c == u'.' && fraction < 0) {
            fraction = 0;
            continue;
        }
        // isDigit also accepts non-ASCII digits, which all lie above '9', so only ASCII 0 to 9
        // pass.
        if (!c.isDigit() || c.unicode() > u'9')
            return false;
        // Extra fraction digits are refused rather than rounded: "1.234" at 2 decimals fails.
        if (fraction >= 0 && ++fraction > decimals)
            return false;
        if (value > limit)
            return false;
        value = value * 10 + (c.unicode() - u'0');
        ++digits;
    }
    // Text with no digits fails, such as "", "-" or ".". "5." is accepted.
    if (digits == 0)
        return false;
    // Missing fraction digits are filled by scaling up. "1.5" at 2 decimals gives 15, then one
    // more ×10, so 150.
    for (int f = std::max(fraction, 0); f < decimals; ++f) {
        if (value > limit)
            return false;
        value *= 10;
    }
    result = negative ? -static_cast<__int128>(value) : static_cast<__int128>(value);
    return true;
}

// Ten to the n by repeated multiplication; 1 for any n of zero or less.
__int128 Pow10(int n)
{
    __int128 p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

} // namespace

// ---- TFieldDef ----------------------------------------------------------------------------------

TFieldDef::TFieldDef(TFieldDefs* owner, int fieldNo) : m_owner(owner), m_fieldNo(fieldNo) {}

TFieldDef::~TFieldDef() = default;

void TFieldDef::SetFieldNo(int value)
{
    m_fieldNo = value;
}

// Created on first call and owned by this def. It has the owner's data set and this def as its
// parent, so calling ChildDefs just to look creates an empty list.
TFieldDefs& TFieldDef::ChildDefs()
{
    if (!m_childDefs)
        m_childDefs = std::make_unique<TFieldDefs>(m_owner->DataSet(), this);
    return *m_childDefs;
}

// Unlike ChildDefs(), this never creates the list: it is false when the list was never made or is
// empty.
bool TFieldDef::HasChildDefs() const
{
    return m_childDefs && m_childDefs->Count() > 0;
}

TFieldDef* TFieldDef::ParentDef() const
{
    return m_owner->ParentDef();
}

// Linear search of the owning list by pointer; -1 when not found.
int TFieldDef::Index() const
{
    for (int i = 0; i < m_owner->Count(); ++i)
        if (m_owner->Items(i) == this)
            return i;
    return -1;
}

TField* TFieldDef::CreateField(TDataSet* dataSet, TObjectField* parent) const
{
    // The factory gives null for ftUnknown, so such a def creates no field.
    std::unique_ptr<TField> field = CreateFieldOfType(m_dataType, m_size);
    if (!field)
        return nullptr;
    field->SetFieldName(m_name);
    field->SetReadOnly(m_attributes.testFlag(faReadonly));
    field->SetVisible(!m_attributes.testFlag(faHiddenCol));
    // The unique_ptr gives up the field before it is attached; nothing in this method deletes it
    // after this point.
    TField* result = field.release();
    result->SetDataSet(dataSet, parent);
    // Only an object field with child defs gets children, created recursively and attached beneath
    // the new object field.
    if (m_dataType == ftADT && m_childDefs) {
        auto* object = static_cast<TObjectField*>(result);
        for (int i = 0; i < m_childDefs->Count(); ++i)
            m_childDefs->Items(i)->CreateField(dataSet, object);
    }
    return result;
}

// ---- TFieldDefs ---------------------------------------------------------------------------------

TFieldDefs::TFieldDefs(TDataSet* dataSet, TFieldDef* parent) : m_dataSet(dataSet), m_parent(parent) {}

TFieldDefs::~TFieldDefs() = default;

TFieldDef* TFieldDefs::Items(int index) const
{
    // Out-of-range indexes throw EListError instead of reading past the vector.
    if (index < 0 || index >= Count())
        throw zq::EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return m_items[std::size_t(index)].get();
}

// Recurses into child defs, so the result covers the whole subtree; 0 when the list is empty.
int TFieldDefs::HighestFieldNo() const
{
    int highest = 0;
    for (const auto& def : m_items) {
        highest = std::max(highest, def->m_fieldNo);
        if (def->m_childDefs)
            highest = std::max(highest, def->m_childDefs->HighestFieldNo());
    }
    return highest;
}

TFieldDef* TFieldDefs::AddFieldDef()
{
    // Climbs to the top-level list so field numbers are unique across the whole tree. With top
    // defs numbered 1 and 2 and a child numbered 3, a new child gets 4.
    const TFieldDefs* root = this;
    while (root->m_parent)
        root = root->m_parent->m_owner;
    m_items.push_back(std::make_unique<TFieldDef>(this, root->HighestFieldNo() + 1));
    // Marks the list stale so the next Update runs again.
    m_updated = false;
    return m_items.back().get();
}

TFieldDef* TFieldDefs::Add(const QString& name, TFieldType dataType, int size, bool required)
{
    TFieldDef* def = AddFieldDef();
    def->SetName(name);
    def->SetDataType(dataType);
    def->SetSize(size);
    // A required def gets exactly faRequired as its attributes.
    if (required)
        def->SetAttributes(faRequired);
    return def;
}

TFieldDef* TFieldDefs::Find(const QString& name) const
{
    const int index = IndexOf(name);
    return index < 0 ? nullptr : m_items[std::size_t(index)].get();
}

int TFieldDefs::IndexOf(const QString& name) const
{
    // Case-insensitive; the first match in list order wins.
    for (std::size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i]->Name().compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

void TFieldDefs::Clear()
{
    m_items.clear();
    m_updated = false;
}

void TFieldDefs::Update()
{
    // Skipped once it has run, until AddFieldDef or Clear marks the list stale; otherwise it asks
    // the data set to OpenCursor(true).
    if (m_updated)
        return;
    m_dataSet->OpenCursor(true);
    m_updated = true;
}

// ---- TFields ------------------------------------------------------------------------------------

TField* TFields::Fields(int index) const
{
    if (index < 0 || index >= Count())
        throw zq::EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return m_items[std::size_t(index)];
}

TField* TFields::FindField(const QString& name) const
{
    // Matches the plain name or the dotted full name, without regard to case, so "Address.City"
    // finds a child field; the first match in list order wins.
    for (TField* field : m_items)
        if (field->FieldName().compare(name, Qt::CaseInsensitive) == 0 || field->FullName().compare(name, Qt::CaseInsensitive) == 0)
            return field;
    return nullptr;
}

int TFields::IndexOf(const TField* field) const
{
    for (std::size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i] == field)
            return int(i);
    return -1;
}

void TFields::Remove(TField* field)
{
    // Removes every occurrence of the pointer from the list; the field object itself is not
    // deleted here.
    std::erase(m_items, field);
}

// ---- TField -------------------------------------------------------------------------------------

TField::TField(TFieldType dataType, int size)
    : m_dataType(dataType), m_size(size), m_dataSize(NativeDataSize(dataType, size))
{
}

TField::~TField() = default;

void TField::SetFieldName(const QString& value)
{
    // With a data set the rename first passes CheckInactive; a field with no data set takes any
    // name.
    if (m_dataSet)
        m_dataSet->CheckInactive();
    m_fieldName = value;
}

QString TField::FullName() const
{
    // Dotted path up through the object parents: child "City" under "Address" gives
    // "Address.City".
    return m_parent ? m_parent->FullName() + u'.' + m_fieldName : m_fieldName;
}

const QString& TField::DisplayLabel() const
{
    return m_displayLabel.isEmpty() ? m_fieldName : m_displayLabel;
}

QString TField::DisplayName() const
{
    // Unlike DisplayLabel, the fallback is the full dotted name rather than the bare field name.
    return m_displayLabel.isEmpty() ? FullName() : m_displayLabel;
}

void TField::SetFieldKind(TFieldKind value)
{
    if (m_dataSet)
        m_dataSet->CheckInactive();
    m_fieldKind = value;
}

int TField::Index() const
{
    // The position among the parent object's fields, or among the data set's top-level fields; -1
    // without either.
    if (m_parent)
        return m_parent->Fields().IndexOf(this);
    return m_dataSet ? m_dataSet->Fields().IndexOf(this) : -1;
}

void TField::SetDataSet(TDataSet* dataSet, TObjectField* parent)
{
    // Detaches from the current data set first, so a field is never listed twice. A null data set
    // only detaches.
    if (m_dataSet)
        m_dataSet->RemoveField(this);
    if (dataSet)
        dataSet->AddField(this, parent);
}

bool TField::GetData(void* buffer) const
{
    // During Validate the value under validation answers. A null buffer there stands for a null
    // value (false); otherwise DataSize bytes are copied.
    if (m_validating || m_validatingNull) {
        if (m_validatingNull)
            return false;
        // A null destination only asks whether the value is non-null, as IsNull does.
        if (buffer)
            std::memcpy(buffer, m_validating, std::size_t(m_dataSize));
        return true;
    }
    if (!m_dataSet)
        return false;
    return m_dataSet->GetFieldData(const_cast<TField*>(this), buffer);
}

void TField::SetData(const void* buffer)
{
    // Writing needs a data set; reads without one just report null.
    if (!m_dataSet)
        throw zq::EDatabaseError(QStringLiteral("Field '%1' has no dataset").arg(DisplayName()));
    // OnValidate and OnChange may free the data set: the write finishes first.
    const TComponentCallGuard call(m_dataSet);
    m_dataSet->SetFieldData(this, buffer);
}

const std::uint8_t* TField::ReadValue() const
{
    // The data set fills the whole buffer (native layouts are zero-padded), so it is not cleared.
    if (m_scratch.size() != std::size_t(m_dataSize))
        m_scratch.assign(std::size_t(m_dataSize), 0);
    return GetData(m_scratch.data()) ? m_scratch.data() : nullptr;
}

template <class F>
void TField::WriteWith(F&& fill)
{
    // A fresh zero-filled buffer for each write. A fixed wide string's terminator and any unused
    // bytes come from this zeroing.
    std::vector<std::uint8_t> buffer(std::size_t(m_dataSize), 0);
    fill(buffer.data());
    SetData(buffer.data());
}

bool TField::IsNull() const
{
    // An object field has no value of its own: it is null when every child is null, and so also
    // when it has no children.
    if (m_dataType == ftADT) {
        for (TField* child : static_cast<const TObjectField*>(this)->Fields())
            if (!child->IsNull())
                return false;
        return true;
    }
    return !GetData(nullptr);
}

QString TField::AsString() const
{
    // A non-null object field shows the fixed text "(ADT)". A null value of any type gives an
    // empty string.
    if (m_dataType == ftADT)
        return IsNull() ? QString() : QStringLiteral("(ADT)");
    const auto* value = ReadValue();
    return value ? GetAsString(value) : QString();
}

void TField::SetAsString(const QString& value)
{
    // Empty text clears the field, except for wide strings, where an empty string is a value to
    // store.
    if (value.isEmpty() && m_dataType != ftWideString)
        Clear();
    else
        WriteWith([&](void* buffer) { SetAsStringTo(value, buffer); });
}

int TField::AsInteger() const
{
    const qint64 value = AsLargeInt();
    // AsLargeInt is range-checked before narrowing: 3000000000 in a Largeint field throws
    // ConvertError.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        ConvertError(QString::number(value), "Integer");
    return int(value);
}

void TField::SetAsInteger(int value)
{
    SetAsLargeInt(value);
}

qint64 TField::AsLargeInt() const
{
    const auto* value = ReadValue();
    // A null value reads as 0. AsFloat and AsDateTime below read it as 0.0, which is TDateTime day
    // 0.
    return value ? GetAsLargeInt(value) : 0;
}

void TField::SetAsLargeInt(qint64 value)
{
    WriteWith([&](void* buffer) { SetAsLargeIntTo(value, buffer); });
}

double TField::AsFloat() const
{
    const auto* value = ReadValue();
    return value ? GetAsFloat(value) : 0.0;
}

void TField::SetAsFloat(double value)
{
    WriteWith([&](void* buffer) { SetAsFloatTo(value, buffer); });
}

TDateTime TField::AsDateTime() const
{
    const auto* value = ReadValue();
    return value ? GetAsDateTime(value) : 0.0;
}

void TField::SetAsDateTime(TDateTime value)
{
    WriteWith([&](void* buffer) { SetAsDateTimeTo(value, buffer); });
}

QVariant TField::AsVariant() const
{
    if (m_dataType == ftADT)
        return IsNull() ? QVariant() : QVariant(QStringLiteral("(ADT)"));
    const auto* value = ReadValue();
    // A null value gives an invalid QVariant.
    return value ? GetAsVariant(value) : QVariant();
}

void TField::SetAsVariant(const QVariant& value)
{
    // Both an invalid and a null variant clear the field instead of being converted.
    if (!value.isValid() || value.isNull())
        Clear();
    else
        WriteWith([&](void* buffer) { SetAsVariantTo(value, buffer); });
}

// Counts nested handler calls on a field. When the count drops back to zero and m_orphaned was set
// in the meantime, the field deletes itself, so a field dropped by its own handler is freed only
// after the handler returns.
class TField::THandlerScope
{
public:
    explicit THandlerScope(TField* field) noexcept : m_field(field) { ++field->m_handlerDepth; }
    ~THandlerScope()
    {
        if (--m_field->m_handlerDepth == 0 && m_field->m_orphaned)
            delete m_field;
    }
    THandlerScope(const THandlerScope&) = delete;
    THandlerScope& operator=(const THandlerScope&) = delete;

private:
    TField* m_field;
};

void TField::Validate(const void* buffer)
{
    if (!OnValidate)
        return;
    TDataSet* const dataSet = m_dataSet;
    // With no data set a placeholder mark is built; it is never used, as Recheck runs only with a
    // data set.
    const TDataSet::TOperationMark mark = dataSet ? dataSet->Mark() : TDataSet::TOperationMark{dsInactive, 0};
    {
        const THandlerScope scope(this);
        m_validating = buffer;
        // A null buffer means a null value is being validated, and GetData then reports null.
        m_validatingNull = buffer == nullptr;
        // Reset is declared after scope, so it is destroyed first: the validating state is
        // cleared, even when the handler throws, before the scope may delete the field.
        struct Reset
        {
            TField* field;
            ~Reset()
            {
                field->m_validating = nullptr;
                field->m_validatingNull = false;
            }
        } reset{this};
        OnValidate(this);
    }
    // This field may be gone now; the data set is not (the write is a call of it).
    if (dataSet)
        dataSet->Recheck(mark);
}

void TField::Change()
{
    if (OnChange) {
        const THandlerScope scope(this);
        OnChange(this);
    }
}

// AccessError throws, so none of these base versions returns. Each subclass overrides the
// conversions its type supports.
QString TField::GetAsString(const void*) const { AccessError("String"); }
void TField::SetAsStringTo(const QString&, void*) const { AccessError("String"); }
qint64 TField::GetAsLargeInt(const void*) const { AccessError("Integer"); }
void TField::SetAsLargeIntTo(qint64, void*) const { AccessError("Integer"); }
double TField::GetAsFloat(const void*) const { AccessError("Float"); }
void TField::SetAsFloatTo(double, void*) const { AccessError("Float"); }
TDateTime TField::GetAsDateTime(const void*) const { AccessError("DateTime"); }
void TField::SetAsDateTimeTo(TDateTime, void*) const { AccessError("DateTime"); }
// By default a variant is stored through its text, so each type's text parsing applies.
void TField::SetAsVariantTo(const QVariant& value, void* buffer) const
{
    SetAsStringTo(value.toString(), buffer);
}

void TField::AccessError(const char* typeName) const
{
    throw zq::EDatabaseError(QStringLiteral("Cannot access field '%1' as type %2").arg(DisplayName(), QLatin1String(typeName)));
}

void TField::ConvertError(const QString& value, const char* typeName) const
{
    throw zq::EConvertError(QStringLiteral("'%1' is not a valid %2 value for field '%3'")
                                .arg(zq::MessageValue(value), QLatin1String(typeName), DisplayName()));
}

void TField::TooLongError(qsizetype length, qsizetype limit, const char* unit) const
{
    throw zq::EConvertError(QStringLiteral("Value of field '%1' is too long: %2 %3, at most %4.")
                                .arg(DisplayName())
                                .arg(length)
                                .arg(QLatin1String(unit))
                                .arg(limit));
}

qint64 TField::ParseLargeInt(const QString& text) const
{
    bool ok = false;
    // The C locale makes '.' the decimal point whatever the user's locale. Surrounding blanks are
    // trimmed, and text that does not parse throws ConvertError.
    const qint64 value = QLocale::c().toLongLong(text.trimmed(), &ok);
    if (!ok)
        ConvertError(text, "integer");
    return value;
}

double TField::ParseFloat(const QString& text) const
{
    bool ok = false;
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok)
        ConvertError(text, "floating point");
    return value;
}

// ---- TWideStringField -----------------------------------------------------------------------

TWideStringField::TWideStringField(int size) : TField(ftWideString, size) {}

QString TWideStringField::GetAsString(const void* buffer) const
{
    // Size 0 is unbounded: the buffer holds a pointer to a QString. Otherwise it holds up to Size
    // UTF-16 units, ending at the first zero.
    if (Size() == 0)
        return Pointed<QString>(buffer);
    const auto* text = static_cast<const char16_t*>(buffer);
    qsizetype length = 0;
    while (length < Size() && text[length] != 0)
        ++length;
    return QString::fromUtf16(text, length);
}

void TWideStringField::SetAsStringTo(const QString& value, void* buffer) const
{
    if (Size() == 0) {
        // m_value keeps the string alive behind the stored pointer until this field's next
        // unbounded write.
        m_value = value;
        Store(buffer, static_cast<const QString*>(&m_value));
        return;
    }
    // The length is counted in UTF-16 units: at Size 10 an 11-unit string throws TooLongError.
    if (value.size() > Size())
        TooLongError(value.size(), Size(), "characters");
    // The terminator slot, one past Size, is already zero from WriteWith.
    std::memcpy(buffer, value.utf16(), std::size_t(value.size()) * 2);
}

qint64 TWideStringField::GetAsLargeInt(const void* buffer) const
{
    // The text is parsed as a number: " 42 " gives 42, and "abc" throws ConvertError.
    return ParseLargeInt(GetAsString(buffer));
}

void TWideStringField::SetAsLargeIntTo(qint64 value, void* buffer) const
{
    SetAsStringTo(QString::number(value), buffer);
}

double TWideStringField::GetAsFloat(const void* buffer) const
{
    return ParseFloat(GetAsString(buffer));
}

void TWideStringField::SetAsFloatTo(double value, void* buffer) const
{
    // The shortest text that reads back as the same double: 0.1 is stored as "0.1".
    SetAsStringTo(QLocale::c().toString(value, 'g', QLocale::FloatingPointShortest), buffer);
}

QVariant TWideStringField::GetAsVariant(const void* buffer) const
{
    return GetAsString(buffer);
}


// ---- Integers -----------------------------------------------------------------------------------

TIntegerFieldBase::TIntegerFieldBase(TFieldType dataType) : TField(dataType, 0) {}

qint64 TIntegerFieldBase::GetAsLargeInt(const void* buffer) const
{
    // The width follows DataSize: 2 and 4 bytes, and any other size read as 8.
    switch (DataSize()) {
    case 2: return Load<qint16>(buffer);
    case 4: return Load<qint32>(buffer);
    default: return Load<qint64>(buffer);
    }
}

void TIntegerFieldBase::SetAsLargeIntTo(qint64 value, void* buffer) const
{
    switch (DataSize()) {
    case 2:
        // Values outside the field's width throw rather than wrap: 40000 into a Smallint fails.
        if (value < std::numeric_limits<qint16>::min() || value > std::numeric_limits<qint16>::max())
            ConvertError(QString::number(value), "Smallint");
        Store(buffer, qint16(value));
        break;
    case 4:
        if (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
            ConvertError(QString::number(value), "Integer");
        Store(buffer, qint32(value));
        break;
    default:
        Store(buffer, value);
        break;
    }
}

QString TIntegerFieldBase::GetAsString(const void* buffer) const
{
    return QString::number(GetAsLargeInt(buffer));
}

void TIntegerFieldBase::SetAsStringTo(const QString& value, void* buffer) const
{
    SetAsLargeIntTo(ParseLargeInt(value), buffer);
}

double TIntegerFieldBase::GetAsFloat(const void* buffer) const
{
    return double(GetAsLargeInt(buffer));
}

void TIntegerFieldBase::SetAsFloatTo(double value, void* buffer) const
{
    // Only finite whole numbers are taken, so 2.5 throws. The bound 9.2e18 lies below 2^63, so the
    // cast to qint64 is defined.
    if (!std::isfinite(value) || value != std::trunc(value) || std::fabs(value) >= 9.2e18)
        ConvertError(QLocale::c().toString(value, 'g', QLocale::FloatingPointShortest), "integer");
    SetAsLargeIntTo(qint64(value), buffer);
}

QVariant TIntegerFieldBase::GetAsVariant(const void* buffer) const
{
    const qint64 value = GetAsLargeInt(buffer);
    // A Largeint gives a qint64 variant; the narrower types give int.
    return DataType() == ftLargeint ? QVariant(value) : QVariant(int(value));
}

void TIntegerFieldBase::SetAsVariantTo(const QVariant& value, void* buffer) const
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Bool:
        // Integer-like types, including bool (true is 1), go straight in; other types such as
        // strings are parsed as text.
        SetAsLargeIntTo(value.toLongLong(), buffer);
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        SetAsFloatTo(value.toDouble(), buffer);
        break;
    default:
        SetAsStringTo(value.toString(), buffer);
        break;
    }
}

// ---- TFloatField --------------------------------------------------------------------------------

TFloatField::TFloatField() : TField(ftFloat, 0) {}

QString TFloatField::GetAsString(const void* buffer) const
{
    return QLocale::c().toString(Load<double>(buffer), 'g', QLocale::FloatingPointShortest);
}

void TFloatField::SetAsStringTo(const QString& value, void* buffer) const
{
    Store(buffer, ParseFloat(value));
}

qint64 TFloatField::GetAsLargeInt(const void* buffer) const
{
    // llround rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
    return qint64(std::llround(Load<double>(buffer)));
}

void TFloatField::SetAsLargeIntTo(qint64 value, void* buffer) const
{
    Store(buffer, double(value));
}

double TFloatField::GetAsFloat(const void* buffer) const
{
    return Load<double>(buffer);
}

void TFloatField::SetAsFloatTo(double value, void* buffer) const
{
    Store(buffer, value);
}

QVariant TFloatField::GetAsVariant(const void* buffer) const
{
    return Load<double>(buffer);
}

void TFloatField::SetAsVariantTo(const QVariant& value, void* buffer) const
{
    // Strings are parsed with the C locale. Other types use QVariant's own conversion, and one
    // that cannot convert throws.
    if (value.typeId() == QMetaType::QString)
        SetAsStringTo(value.toString(), buffer);
    else {
        bool ok = false;
        const double number = value.toDouble(&ok);
        if (!ok)
            ConvertError(value.toString(), "floating point");
        Store(buffer, number);
    }
}

// ---- TBCDField ----------------------------------------------------------------------------------

TBCDField::TBCDField(int decimals) : TField(ftBCD, decimals) {}

QString TBCDField::GetAsString(const void* buffer) const
{
    // The value is stored as an __int128 scaled by 10 to the Size decimals: at Size 2 the stored
    // 12345 is "123.45".
    return Int128ToString(Load<__int128>(buffer), Size());
}

void TBCDField::SetAsStringTo(const QString& value, void* buffer) const
{
    __int128 scaled = 0;
    if (!ParseScaled(value, Size(), scaled))
        ConvertError(value, "BCD");
    Store(buffer, scaled);
}

qint64 TBCDField::GetAsLargeInt(const void* buffer) const
{
    // The division truncates toward zero: -123.45 gives -123.
    const __int128 whole = Load<__int128>(buffer) / Pow10(Size());
    if (whole < std::numeric_limits<qint64>::min() || whole > std::numeric_limits<qint64>::max())
        ConvertError(GetAsString(buffer), "Largeint");
    return qint64(whole);
}

void TBCDField::SetAsLargeIntTo(qint64 value, void* buffer) const
{
    // Through text, so ParseScaled does the scaling and its overflow checks.
    SetAsStringTo(QString::number(value), buffer);
}

double TBCDField::GetAsFloat(const void* buffer) const
{
    // Both operands exact as doubles: the one division rounds correctly to the nearest double.
    const __int128 value = Load<__int128>(buffer);
    constexpr __int128 exactLimit = __int128(1) << 53;
    // 10^22 is the largest power of ten exact as a double. Outside these bounds the value goes
    // through its text instead.
    if (value > -exactLimit && value < exactLimit && Size() <= 22)
        return double(value) / double(Pow10(Size()));
    return GetAsString(buffer).toDouble();
}

void TBCDField::SetAsFloatTo(double value, void* buffer) const
{
    if (!std::isfinite(value))
        ConvertError(QString::number(value), "BCD");
    // Formatting with exactly Size decimals rounds the double to the field's scale, so ParseScaled
    // never sees too many fraction digits.
    SetAsStringTo(QLocale::c().toString(value, 'f', Size()), buffer);
}

QVariant TBCDField::GetAsVariant(const void* buffer) const
{
    // The variant is a double, which may not keep every digit of the decimal.
    return GetAsFloat(buffer);
}

void TBCDField::SetAsVariantTo(const QVariant& value, void* buffer) const
{
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        SetAsFloatTo(value.toDouble(), buffer);
    else
        SetAsStringTo(value.toString(), buffer);
}

// ---- Date and time ------------------------------------------------------------------------------

TDateTimeFieldBase::TDateTimeFieldBase(TFieldType dataType) : TField(dataType, 0) {}

QVariant TDateTimeFieldBase::GetAsVariant(const void* buffer) const
{
    // Dates are stored as a day number with 0001-01-01 as day 1; times as milliseconds since
    // midnight.
    const qint32 value = Load<qint32>(buffer);
    if (DataType() == ftDate)
        return QDate::fromJulianDay(value + JulianDayOfDayZero);
    return QTime::fromMSecsSinceStartOfDay(value);
}

void TDateTimeFieldBase::SetAsVariantTo(const QVariant& value, void* buffer) const
{
    // An invalid QDate or QTime skips these branches and ends in the text path, where its empty
    // text is refused.
    if (DataType() == ftDate && value.typeId() == QMetaType::QDate && value.toDate().isValid())
        Store(buffer, qint32(value.toDate().toJulianDay() - JulianDayOfDayZero));
    else if (DataType() == ftTime && value.typeId() == QMetaType::QTime && value.toTime().isValid())
        Store(buffer, qint32(value.toTime().msecsSinceStartOfDay()));
    else if (value.typeId() == QMetaType::QDateTime && value.toDateTime().isValid()) {
        const QDateTime dt = value.toDateTime();
        // A QDateTime gives only its date part to a date field and only its time part to a time
        // field.
        SetAsVariantTo(DataType() == ftDate ? QVariant(dt.date()) : QVariant(dt.time()), buffer);
    } else if (value.typeId() == QMetaType::Double)
        SetAsDateTimeTo(value.toDouble(), buffer);
    else
        SetAsStringTo(value.toString(), buffer);
}

QString TDateTimeFieldBase::GetAsString(const void* buffer) const
{
    const QVariant value = GetAsVariant(buffer);
    if (DataType() == ftDate)
        return value.toDate().toString(Qt::ISODate);
    const QTime time = value.toTime();
    // Milliseconds are shown only when non-zero, as "06:00:00" or "06:00:00.250".
    return time.toString(time.msec() ? Qt::ISODateWithMs : Qt::ISODate);
}

QDate ParseDateText(const QString& text)
{
    const QString trimmed = text.trimmed();
    // Exactly 8 characters are read as compact yyyyMMdd; anything else as ISO.
    return trimmed.size() == 8 ? QDate::fromString(trimmed, QStringLiteral("yyyyMMdd"))
                               : QDate::fromString(trimmed, Qt::ISODate);
}

QTime ParseTimeText(const QString& text)
{
    const QString trimmed = text.trimmed();
    // Exactly 6 characters are read as compact HHmmss; anything else as ISO, with optional
    // milliseconds.
    return trimmed.size() == 6 ? QTime::fromString(trimmed, QStringLiteral("HHmmss"))
                               : QTime::fromString(trimmed, Qt::ISODateWithMs);
}

void TDateTimeFieldBase::SetAsStringTo(const QString& value, void* buffer) const
{
    if (DataType() == ftDate) {
        const QDate date = ParseDateText(value);
        if (!date.isValid())
            throw zq::EConvertError(QStringLiteral("'%1' is not a valid date value for field '%2': use YYYYMMDD or YYYY-MM-DD")
                                        .arg(value, DisplayName()));
        SetAsVariantTo(date, buffer);
    } else {
        const QTime time = ParseTimeText(value);
        if (!time.isValid())
            throw zq::EConvertError(QStringLiteral("'%1' is not a valid time value for field '%2': use HHMMSS or HH:MM:SS")
                                        .arg(value, DisplayName()));
        SetAsVariantTo(time, buffer);
    }
}

TDateTime TDateTimeFieldBase::GetAsDateTime(const void* buffer) const
{
    const qint32 value = Load<qint32>(buffer);
    // A date becomes whole TDateTime days and a time becomes a fraction of a day: 43200000 ms
    // gives 0.5.
    if (DataType() == ftDate)
        return double(value - DateDelta);
    return double(value) / MSecsPerDay;
}

void TDateTimeFieldBase::SetAsDateTimeTo(TDateTime value, void* buffer) const
{
    // Limiting the value to 3.0e6 days keeps the day number plus DateDelta well inside qint32.
    if (!std::isfinite(value) || std::fabs(value) > 3.0e6)
        ConvertError(QString::number(value), "date and time");
    // The whole part is the day, the fraction's magnitude the time of day, also before 1899-12-30
    // (-1.25 is 1899-12-29 06:00).
    const double days = std::trunc(value);
    if (DataType() == ftDate)
        Store(buffer, qint32(qint64(days) + DateDelta));
    else
        Store(buffer, qint32(std::llround(std::fabs(value - days) * MSecsPerDay) % MSecsPerDay));
}

double TDateTimeFieldBase::GetAsFloat(const void* buffer) const
{
    return GetAsDateTime(buffer);
}

void TDateTimeFieldBase::SetAsFloatTo(double value, void* buffer) const
{
    SetAsDateTimeTo(value, buffer);
}

// ---- TVarBytesField -----------------------------------------------------------------------------

TVarBytesField::TVarBytesField(int size) : TField(ftVarBytes, size) {}

QVariant TVarBytesField::GetAsVariant(const void* buffer) const
{
    // Size 0 holds a pointer to a QByteArray. Otherwise a 2-byte length comes first, then the
    // bytes, with the length clamped to Size.
    if (Size() == 0)
        return Pointed<QByteArray>(buffer);
    const quint16 length = std::min<quint16>(Load<quint16>(buffer), quint16(Size()));
    return QByteArray(static_cast<const char*>(buffer) + 2, length);
}

void TVarBytesField::SetAsVariantTo(const QVariant& value, void* buffer) const
{
    // Anything that is not a byte array is read as hexadecimal text.
    if (value.typeId() != QMetaType::QByteArray) {
        SetAsStringTo(value.toString(), buffer);
        return;
    }
    const QByteArray bytes = value.toByteArray();
    if (Size() == 0) {
        m_value = bytes;
        Store(buffer, static_cast<const QByteArray*>(&m_value));
        return;
    }
    if (bytes.size() > Size())
        TooLongError(bytes.size(), Size(), "bytes");
    // The length prefix is written first; the bytes follow at offset 2.
    Store(buffer, quint16(bytes.size()));
    std::memcpy(static_cast<char*>(buffer) + 2, bytes.constData(), std::size_t(bytes.size()));
}

QString TVarBytesField::GetAsString(const void* buffer) const
{
    // Uppercase hexadecimal, two digits per byte: the bytes 0x0a 0xff give "0AFF".
    return QString::fromLatin1(GetAsVariant(buffer).toByteArray().toHex().toUpper());
}

bool TVarBytesField::BytesOfText(const QString& text, QByteArray& bytes)
{
    const QString hex = text.trimmed();
    // Needs an even count of ASCII hex digits. Empty text is valid and gives no bytes, so
    // SetAsStringTo can store an empty value.
    bool valid = hex.size() % 2 == 0;
    for (QChar c : hex)
        valid = valid && c.unicode() < 128 && std::isxdigit(c.unicode());
    if (valid)
        bytes = QByteArray::fromHex(hex.toLatin1());
    return valid;
}

void TVarBytesField::SetAsStringTo(const QString& value, void* buffer) const
{
    QByteArray bytes;
    if (!BytesOfText(value, bytes))
        ConvertError(value, "hexadecimal");
    SetAsVariantTo(bytes, buffer);
}

// ---- Object fields ------------------------------------------------------------------------------

TObjectField::TObjectField() : TField(ftADT, 0) {}

QVariant TObjectField::GetAsVariant(const void*) const
{
    return QStringLiteral("(ADT)");
}

// ---- Factory ------------------------------------------------------------------------------------

int NativeDataSize(TFieldType dataType, int size)
{
    switch (dataType) {
    // A fixed wide string reserves one extra unit for the terminator: size 10 takes 22 bytes. An
    // unbounded one holds a single pointer.
    case ftWideString: return size == 0 ? int(sizeof(void*)) : (size + 1) * 2;
    case ftSmallint: return 2;
    case ftInteger: return 4;
    case ftLargeint: return 8;
    case ftFloat: return 8;
    case ftBCD: return 16;
    case ftDate: return 4;
    case ftTime: return 4;
    // Fixed bytes add 2 for the length prefix; unbounded bytes hold a pointer.
    case ftVarBytes: return size == 0 ? int(sizeof(void*)) : size + 2;
    // An object field keeps no native buffer of its own; its children hold the values.
    case ftADT: return 0;
    case ftUnknown: return 0;
    }
    return 0;
}

std::unique_ptr<TField> CreateFieldOfType(TFieldType dataType, int size)
{
    switch (dataType) {
    case ftWideString: return std::make_unique<TWideStringField>(size);
    case ftSmallint: return std::make_unique<TSmallintField>();
    case ftInteger: return std::make_unique<TIntegerField>();
    case ftLargeint: return std::make_unique<TLargeintField>();
    case ftFloat: return std::make_unique<TFloatField>();
    case ftBCD: return std::make_unique<TBCDField>(size);
    case ftDate: return std::make_unique<TDateField>();
    case ftTime: return std::make_unique<TTimeField>();
    case ftVarBytes: return std::make_unique<TVarBytesField>(size);
    case ftADT: return std::make_unique<TADTField>();
    // No field class exists for ftUnknown, so CreateField gives null for it.
    case ftUnknown: return nullptr;
    }
    return nullptr;
}

