// The value adapters: the cached base, the transport readers and the import-export writers.
//
// [[gnu::hot]] marks, here and in the other core sources, the functions every value of a table
// row passes through when it is read or written: the compiler places them together, so that a
// row's path spans fewer instruction-cache lines than when they lie spread over the library.
#include "zqDruvCore.h"
#include "zqDruvCoreDigits.h"
#include "zqDruvCoreUtils.h"

#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

/// The RFC text of a date or time cache; a text cache is that text already.
QString RfcDateText(const QVariant& value)
{
    if (TDruvVariantZQ::KindOf(value) == vkDateZQ)
        return TDruvDateTimeUtilsZQ::DateToStr(TDruvVariantZQ::ToDateTime(value));
    return TDruvVariantZQ::ToString(value);
}

QString RfcTimeText(const QVariant& value)
{
    if (TDruvVariantZQ::KindOf(value) == vkDateZQ)
        return TDruvDateTimeUtilsZQ::TimeToStr(TDruvVariantZQ::ToDateTime(value));
    return TDruvVariantZQ::ToString(value);
}

/// A text of decimal digits only (not empty).
bool IsDigits(const QString& text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

const QString& GetValueFormat()
{
    static const QString format = QStringLiteral("Cannot get value of %1. %2");
    return format;
}

const QString& SetValueFormat()
{
    static const QString format = QStringLiteral("Cannot set value of %1. %2");
    return format;
}

/// Raises the exception being handled again with the message "<format>" filled with the name and
/// its message; a native exception stays native with its RFC code, non-host exceptions pass.
[[noreturn]] void RaiseWrapped(const QString& format, const QString& name)
{
    try {
        throw;
    } catch (const EDruvNativeExceptionZQ& error) {
        throw EDruvNativeExceptionZQ(format.arg(name, error.message()), error.RFCCode());
    } catch (const zq::Exception& error) {
        throw EDruvExceptionZQ(format.arg(name, error.message()));
    }
}

/// The first length code units of a longer text, one fewer where the cut would split a surrogate
/// pair (half a character is no text).
QString LeftWithoutSplit(const QString& text, qsizetype length)
{
    if (length > 0 && text.at(length - 1).isHighSurrogate() && text.at(length).isLowSurrogate())
        --length;
    return text.left(length);
}

/// A text over characters that outlive it (the wrappers pass a value's characters as they are).
QString RawText(const char16_t* begin, const char16_t* end)
{
    return QString::fromRawData(reinterpret_cast<const QChar*>(begin), qsizetype(end - begin));
}

QString TypeName(TDruvDataTypeZQ type)
{
    return TDruvDataTypeHelperZQ::ToString(type);
}

QVariant Identity(const QVariant& value)
{
    return value;
}

/// "Cannot set Variant value "%s" to Item "%s" of Data Type "%s"."
[[noreturn]] void RaiseCannotSetVariant(const QString& valueText, const QString& name, TDruvDataTypeZQ type)
{
    throw EDruvExceptionZQ(QStringLiteral("Cannot set Variant value \"%1\" to Item \"%2\" of Data Type \"%3\".")
                               .arg(valueText, name, TypeName(type)));
}
} // namespace

// ---- Base: identity, type and sizes --------------------------------------------------------------

TDruvValueAdapterBaseZQ::~TDruvValueAdapterBaseZQ() = default;

void TDruvValueAdapterBaseZQ::Init(const QString& name, TDruvDataFormatProviderRefZQ dataFormatProvider)
{
    FName = name;
    FDataFormatProvider = std::move(dataFormatProvider);
}

void TDruvValueAdapterBaseZQ::InitializeName(const QString& name)
{
    FName = name;
    if (auto* named = dynamic_cast<IDruvNamedStructureZQ*>(FStruct.get()))
        named->InitializeName(name);
}

std::shared_ptr<IDruvNamedValueAdapterZQ> TDruvValueAdapterBaseZQ::QueryNamedValueAdapter()
{
    // An adapter is named once: only an unnamed one gives out its naming interface.
    if (!FName.isEmpty())
        return nullptr;
    return std::static_pointer_cast<IDruvNamedValueAdapterZQ>(weak_from_this().lock());
}

void TDruvValueAdapterBaseZQ::SetDataType(TDruvDataTypeZQ value)
{
    if (value == FDataType)
        return;
    FValue = QVariant();
    FCacheStamp = {};
    FStruct.reset();
    FDataType = value;
    std::uint32_t size = 0;
    TDruvDataTypeHelperZQ::TryGetDefaultSize(value, false, size);
    FDataSize = size;
}

void TDruvValueAdapterBaseZQ::SetDataSize(std::uint32_t value)
{
    if (value == FDataSize)
        return;
    std::uint32_t defaultSize = 0;
    TDruvDataTypeHelperZQ::TryGetDefaultSize(FDataType, false, defaultSize);
    if (FDataType == dtStringZQ || FDataType == dtXStringZQ) {
        if (value == 0)
            value = defaultSize;
        else if (value > defaultSize)
            throw EDruvExceptionZQ(QStringLiteral("Variable string length cannot be greater than %1.").arg(defaultSize));
    } else if (TDruvDataTypeHelperZQ::IsFixedSize(FDataType)) {
        if (value != defaultSize)
            throw EDruvExceptionZQ(QStringLiteral("Cannot change size of type '%1'. Size is always %2.")
                                       .arg(TypeName(FDataType))
                                       .arg(defaultSize));
    } else if (FDataType == dtStructureZQ) {
        throw EDruvExceptionZQ(QStringLiteral("Setting of %1-size for structured type is not supported (Name=%2)")
                                   .arg(QStringLiteral("Data"), FName));
    }
    FDataSize = value;
}

[[gnu::hot]] std::uint32_t TDruvValueAdapterBaseZQ::GetDataSize()
{
    return FStruct ? FStruct->FieldList()->DataSize() : FDataSize;
}

std::uint32_t TDruvValueAdapterBaseZQ::GetNonUnicodeDataSize()
{
    return FStruct ? FStruct->FieldList()->NonUnicodeDataSize()
                   : TDruvDataTypeHelperZQ::NonUnicodeDataSize(FDataType, FDataSize);
}

[[gnu::hot]] std::uint32_t TDruvValueAdapterBaseZQ::GetCharacterSize()
{
    std::uint32_t size = 0;
    if (TDruvDataTypeHelperZQ::IsVariableSize(FDataType)) {
        TDruvDataTypeHelperZQ::TryDataSizeToCharacterSize(FDataType, TDruvValueAdapterBaseZQ::GetDataSize(), size);
        return size;
    }
    if (TDruvDataTypeHelperZQ::IsFixedSize(FDataType)) {
        TDruvDataTypeHelperZQ::TryGetDefaultSize(FDataType, true, size);
        return size;
    }
    if (FDataType == dtStructureZQ)
        return GetAsStruct()->Fields()->CharacterSize();
    return TDruvValueAdapterBaseZQ::GetDataSize() / 2;
}

void TDruvValueAdapterBaseZQ::SetCharacterSize(std::uint32_t value)
{
    if (TDruvDataTypeHelperZQ::IsVariableSize(FDataType)) {
        std::uint32_t dataSize = 0;
        TDruvDataTypeHelperZQ::TryCharacterSizeToDataSize(FDataType, value, dataSize);
        SetDataSize(dataSize);
    } else if (TDruvDataTypeHelperZQ::IsFixedSize(FDataType)) {
        std::uint32_t defaultSize = 0;
        TDruvDataTypeHelperZQ::TryGetDefaultSize(FDataType, true, defaultSize);
        if (value != defaultSize)
            throw EDruvExceptionZQ(
                QStringLiteral("Cannot change character length of type '%1'. Length is always %2 characters.")
                    .arg(TypeName(FDataType))
                    .arg(defaultSize));
    } else if (FDataType == dtStructureZQ) {
        throw EDruvExceptionZQ(QStringLiteral("Setting of %1-size for structured type is not supported (Name=%2)")
                                   .arg(QStringLiteral("Character"), FName));
    } else {
        SetDataSize(value * 2);
    }
}

const QVariant& TDruvValueAdapterBaseZQ::DefaultValue(TDruvDataTypeZQ dataType)
{
    static const QVariant unassigned = TDruvVariantZQ::FromDateTime(TDruvDateTimeUtilsZQ::Unassigned());
    static const QVariant zero(0);
    static const QVariant empty{QString()};
    switch (dataType) {
    case dtDateZQ:
    case dtTimeZQ:
        return unassigned;
    case dtBCDZQ:
    case dtNumZQ:
    case dtFloatZQ:
    case dtIntZQ:
    case dtInt2ZQ:
    case dtInt1ZQ:
        return zero;
    case dtCharZQ:
    case dtByteZQ:
    case dtStringZQ:
    case dtXStringZQ:
        return empty;
    case dtNullZQ:
    case dtStructureZQ:
    case dtLineTypeZQ:
        break;
    }
    throw EDruvExceptionZQ(
        QStringLiteral("Default Value for Data Type \"%1\" is unsupported.").arg(TypeName(dataType)));
}

namespace {
using TCacheDefaults = std::array<QVariant, std::size_t(dtLineTypeZQ) + 1>;
} // namespace

[[gnu::always_inline]] inline const TCacheDefaults& TDruvValueAdapterBaseZQ::CacheDefaults()
{
    static const TCacheDefaults defaults = [] {
        TCacheDefaults values;
        values[dtIntZQ] = QVariant::fromValue(int(0));
        values[dtInt2ZQ] = QVariant::fromValue(short(0));
        values[dtInt1ZQ] = QVariant::fromValue(uchar(0));
        values[dtNumZQ] = QVariant::fromValue(qulonglong(0));
        values[dtFloatZQ] = QVariant::fromValue(0.0);
        values[dtBCDZQ] = QVariant::fromValue(TBcd());
        for (TDruvDataTypeZQ type : {dtDateZQ, dtTimeZQ, dtCharZQ, dtByteZQ, dtStringZQ, dtXStringZQ})
            values[type] = DefaultValue(type);
        return values;
    }();
    return defaults;
}

const QVariant& TDruvValueAdapterBaseZQ::CacheDefault(TDruvDataTypeZQ dataType)
{
    if (dataType == dtNullZQ || dataType == dtStructureZQ || std::size_t(dataType) >= std::size_t(dtLineTypeZQ))
        return DefaultValue(dataType); // raises
    return CacheDefaults()[dataType];
}

namespace {
/// Two values of type T compared in place; SameValue's answer when either holds another type.
template <class T>
bool SameAsOrValue(const QVariant& a, const QVariant& b)
{
    if (TDruvVariantZQ::Holds<T>(a) && TDruvVariantZQ::Holds<T>(b))
        return *static_cast<const T*>(a.constData()) == *static_cast<const T*>(b.constData());
    return TDruvVariantZQ::SameValue(a, b);
}

/// TDruvVariantZQ::SameValue, with two values of the type the typed setter of the data type
/// caches compared in place.
bool SameCachedValue(TDruvDataTypeZQ dataType, const QVariant& a, const QVariant& b)
{
    switch (dataType) {
    case dtIntZQ: return SameAsOrValue<int>(a, b);
    case dtInt2ZQ: return SameAsOrValue<short>(a, b);
    case dtInt1ZQ: return SameAsOrValue<uchar>(a, b);
    case dtNumZQ: return SameAsOrValue<qulonglong>(a, b);
    case dtFloatZQ: return SameAsOrValue<double>(a, b);
    case dtDateZQ:
    case dtTimeZQ: return SameAsOrValue<TDruvVarDateZQ>(a, b);
    case dtCharZQ:
    case dtStringZQ: return SameAsOrValue<QString>(a, b);
    case dtBCDZQ: return SameAsOrValue<TBcd>(a, b);
    case dtByteZQ:
    case dtXStringZQ:
    case dtNullZQ:
    case dtStructureZQ:
    case dtLineTypeZQ: break;
    }
    return TDruvVariantZQ::SameValue(a, b);
}

/// Whether a cached value is its type's default (CacheDefault's value).
template <class T>
bool IsTypeDefault(const T& value)
{
    return value == T{};
}
template <>
bool IsTypeDefault(const QString& value)
{
    return value.isEmpty();
}
template <>
bool IsTypeDefault(const TBcd& value)
{
    return value.IsZero();
}
template <>
bool IsTypeDefault(const TDruvVarDateZQ& value)
{
    return value.Value == TDruvDateTimeUtilsZQ::Unassigned();
}

/// IsCacheDefault for the type T the data type caches: in place when the value holds a T.
template <class T>
bool IsCacheDefaultAs(TDruvDataTypeZQ dataType, const QVariant& value, const QVariant& cacheDefault)
{
    if (TDruvVariantZQ::Holds<T>(value))
        return IsTypeDefault(*static_cast<const T*>(value.constData()));
    return SameCachedValue(dataType, value, cacheDefault);
}

/// SameCachedValue(dataType, value, cacheDefault) where cacheDefault is the data type's CacheDefault.
bool IsCacheDefault(TDruvDataTypeZQ dataType, const QVariant& value, const QVariant& cacheDefault)
{
    switch (dataType) {
    case dtIntZQ: return IsCacheDefaultAs<int>(dataType, value, cacheDefault);
    case dtInt2ZQ: return IsCacheDefaultAs<short>(dataType, value, cacheDefault);
    case dtInt1ZQ: return IsCacheDefaultAs<uchar>(dataType, value, cacheDefault);
    case dtNumZQ: return IsCacheDefaultAs<qulonglong>(dataType, value, cacheDefault);
    case dtFloatZQ: return IsCacheDefaultAs<double>(dataType, value, cacheDefault);
    case dtDateZQ:
    case dtTimeZQ: return IsCacheDefaultAs<TDruvVarDateZQ>(dataType, value, cacheDefault);
    case dtCharZQ:
    case dtStringZQ: return IsCacheDefaultAs<QString>(dataType, value, cacheDefault);
    case dtBCDZQ: return IsCacheDefaultAs<TBcd>(dataType, value, cacheDefault);
    case dtByteZQ:
    case dtXStringZQ:
    case dtNullZQ:
    case dtStructureZQ:
    case dtLineTypeZQ: break;
    }
    return SameCachedValue(dataType, value, cacheDefault);
}

template <class T>
[[gnu::noinline]] void ReplaceValue(QVariant& variant, T value)
{
    variant = QVariant::fromValue(std::move(value));
}

/// Sets the variant to the value: in place when it holds a value of that type of its own (as
/// QVariant::setValue does).
template <class T>
[[gnu::always_inline]] inline void SetInPlace(QVariant& variant, T value)
{
    if (TDruvVariantZQ::Holds<T>(variant) && variant.isDetached())
        *static_cast<T*>(const_cast<void*>(variant.constData())) = std::move(value);
    else
        ReplaceValue(variant, std::move(value));
}
} // namespace

// Inline: it is most of the work of opening a new row's field.
[[gnu::always_inline]] inline const QVariant& TDruvValueAdapterBaseZQ::SetCacheToDefault()
{
    // The values of CacheDefault, without a variant made when the cache holds the type already.
    const TCacheDefaults& defaults = CacheDefaults();
    switch (FDataType) {
    case dtIntZQ:
        SetInPlace(FValue, int(0));
        return defaults[dtIntZQ];
    case dtInt2ZQ:
        SetInPlace(FValue, short(0));
        return defaults[dtInt2ZQ];
    case dtInt1ZQ:
        SetInPlace(FValue, uchar(0));
        return defaults[dtInt1ZQ];
    case dtNumZQ:
        SetInPlace(FValue, qulonglong(0));
        return defaults[dtNumZQ];
    case dtFloatZQ:
        SetInPlace(FValue, 0.0);
        return defaults[dtFloatZQ];
    case dtBCDZQ:
        SetInPlace(FValue, TBcd());
        return defaults[dtBCDZQ];
    case dtDateZQ:
    case dtTimeZQ:
        SetInPlace(FValue, TDruvVarDateZQ{TDruvDateTimeUtilsZQ::Unassigned()});
        return defaults[FDataType];
    case dtCharZQ:
    case dtByteZQ:
    case dtStringZQ:
    case dtXStringZQ:
        SetInPlace(FValue, QString());
        return defaults[FDataType];
    case dtNullZQ:
    case dtStructureZQ:
    case dtLineTypeZQ:
        break;
    }
    return CacheDefault(FDataType); // raises
}

// ---- Base: reading and writing -------------------------------------------------------------------

void TDruvValueAdapterBaseZQ::RaiseReadOnly() const
{
    throw EDruvExceptionZQ(QStringLiteral("%1 is read only.").arg(FName));
}

[[gnu::hot]] void TDruvValueAdapterBaseZQ::MarkCacheFromContainer(DATA_CONTAINER_HANDLE handle)
{
    if (FCacheGuardedByOwner) {
        FCacheStamp.Epoch = 1; // from a container; never compared
        return;
    }
    const std::atomic<std::uint64_t>& changes = TDruvEnvironmentZQ::ContainerChangeCount(handle);
    FCacheStamp = {TDruvEnvironmentZQ::ContainerEpoch(), &changes, changes.load(std::memory_order_relaxed)};
}

[[gnu::hot]] void TDruvValueAdapterBaseZQ::MarkCacheWrittenToContainer(DATA_CONTAINER_HANDLE handle)
{
    // Another adapter over the same item holds a copy of the value this write replaced: moving
    // the container's count on makes it read the item anew, so an equal write of its own is not
    // skipped.
    if (!FCacheGuardedByOwner)
        TDruvEnvironmentZQ::ContainerChanged(handle);
    MarkCacheFromContainer(handle);
}

void TDruvValueAdapterBaseZQ::DropStaleStampedCache()
{
    // A cache that is the value itself (inside a bracket, while flushes are ignored, without a
    // container) is never dropped.
    if (IsIgnoringFlush() || FCacheGuardedByOwner)
        return;
    if (FCacheStamp.Epoch != TDruvEnvironmentZQ::ContainerEpoch() ||
        FCacheStamp.Changes->load(std::memory_order_relaxed) != FCacheStamp.ChangeCount) {
        FValue = QVariant();
        FCacheStamp = {};
    }
}

void TDruvValueAdapterBaseZQ::CallReader(TValueAccessProc reader)
{
    FCacheStamp = {};
    try {
        (this->*reader)();
    } catch (...) {
        RaiseWrapped(GetValueFormat(), FName);
    }
}

template <class Read>
bool TDruvValueAdapterBaseZQ::LoadValueBy(const Read& read)
{
    // The cache keeps its storage for the reader to fill in place; a reader marks the value it
    // delivers, so one that leaves nothing leaves the stamp empty.
    FCacheStamp = {};
    try {
        read();
    } catch (const zq::Exception&) {
        // The item has no readable value: nothing of the previous one may answer for it.
        FValue = QVariant();
        FCacheStamp = {};
        FIsInitialized = false;
        return true;
    }
    if (FCacheStamp.Epoch == 0 || TDruvVariantZQ::IsEmptyOrNull(FValue)) {
        FValue = QVariant();
        return false;
    }
    FIsInitialized = true;
    FStruct.reset();
    return true;
}

template <class T, class Read>
[[gnu::always_inline]] inline bool TDruvValueAdapterBaseZQ::LoadValueAs(const Read& read, T& value)
{
    // LoadValueBy's steps, inline and without its handling of a failed read: the general path
    // that runs then does that (calling LoadValueBy here cost about 45 instructions a value more).
    FCacheStamp = {};
    try {
        read();
    } catch (const zq::Exception&) {
        return false;
    }
    if (FCacheStamp.Epoch == 0 || !TDruvVariantZQ::Holds<T>(FValue))
        return false;
    FIsInitialized = true;
    FStruct.reset();
    value = *static_cast<const T*>(FValue.constData());
    return true;
}

bool TDruvValueAdapterBaseZQ::LoadValue()
{
    return LoadValueBy([this] { InternalGetAsVariant(); });
}

namespace {
/// A cached value as the getter answers it: the value itself, a date-time without its wrapper.
template <class T>
const T& HostValue(const T& value)
{
    return value;
}
TDateTime HostValue(const TDruvVarDateZQ& value)
{
    return value.Value;
}
} // namespace

template <class T, class R>
R TDruvValueAdapterBaseZQ::GetValue(TValueAccessProc reader, TDruvDataTypeZQ defaultType,
                                    R (*convert)(const QVariant&))
{
    BeforeValueAccess();
    DropStaleCache();
    // The type its reader caches for the getter's own data type: what convert would answer.
    if constexpr (!std::is_void_v<T>) {
        if (TDruvVariantZQ::Holds<T>(FValue))
            return HostValue(*static_cast<const T*>(FValue.constData()));
    }
    if (!TDruvVariantZQ::IsEmptyOrNull(FValue))
        return convert(FValue);
    CallReader(reader);
    if (TDruvVariantZQ::IsEmptyOrNull(FValue))
        return convert(CacheDefault(defaultType));
    FStruct.reset();
    return convert(FValue);
}

[[gnu::always_inline]] inline void TDruvValueAdapterBaseZQ::CallWriter(TValueAccessProc writer,
                                                                       const QVariant& previous,
                                                                       const TCacheStamp& previousStamp)
{
    FCacheStamp = {};
    try {
        (this->*writer)();
    } catch (...) {
        // The adapter keeps answering the last value that reached the item.
        FValue = previous;
        FCacheStamp = previousStamp;
        RaiseWrapped(SetValueFormat(), FName);
    }
}

void TDruvValueAdapterBaseZQ::SetValue(QVariant value, TValueAccessProc writer)
{
    CheckCanChange();
    BeforeValueAccess();
    DropStaleCache();
    if (FIsInitialized && TDruvVariantZQ::SameValue(value, FValue))
        return;
    if (IsIgnoringFlush()) {
        FValue = std::move(value);
        FCacheStamp = {};
    } else {
        FValue.swap(value); // value now holds the previous cache
        const TCacheStamp previousStamp = FCacheStamp;
        CallWriter(writer, value, previousStamp);
    }
    FIsInitialized = true;
    FStruct.reset();
}

template <class T>
[[gnu::hot]] void TDruvValueAdapterBaseZQ::SetValueOf(T value, TValueAccessProc writer)
{
    if (!IsIgnoringFlush()) {
        SetValue(QVariant::fromValue(std::move(value)), writer);
        return;
    }
    if (FUpdateCounter > 0 && FQuietInsideBracket) {
        CheckReadOnly(); // and a cache inside the bracket is never stale
    } else {
        CheckCanChange();
        BeforeValueAccess();
        DropStaleCache();
    }
    if (FIsInitialized && TDruvVariantZQ::Holds<T>(FValue) && *static_cast<const T*>(FValue.constData()) == value)
        return;
    SetInPlace(FValue, std::move(value));
    FCacheStamp = {};
    FIsInitialized = true;
    FStruct.reset();
}

QString TDruvValueAdapterBaseZQ::GetAsString()
{
    return GetText(dtCharZQ);
}

QString TDruvValueAdapterBaseZQ::GetAsVarString()
{
    return GetText(dtStringZQ);
}

QString TDruvValueAdapterBaseZQ::GetText(TDruvDataTypeZQ textType)
{
    // A date or time has one text, the RFC library's, however the cache came to hold it: a
    // date-time read or set through the typed accessors gives the same digits as the text the
    // library answers ("00000000" for the initial date).
    if (FDataType == dtDateZQ)
        return GetValue<void>(&TDruvValueAdapterBaseZQ::InternalGetAsString, dtDateZQ, &RfcDateText);
    if (FDataType == dtTimeZQ)
        return GetValue<void>(&TDruvValueAdapterBaseZQ::InternalGetAsString, dtTimeZQ, &RfcTimeText);
    return GetValue<QString>(&TDruvValueAdapterBaseZQ::InternalGetAsString, textType, &TDruvVariantZQ::ToString);
}

QByteArray TDruvValueAdapterBaseZQ::GetAsBytes()
{
    return GetValue<QByteArray>(&TDruvValueAdapterBaseZQ::InternalGetAsBytes, dtByteZQ, &TDruvVariantZQ::ToBytes);
}

QByteArray TDruvValueAdapterBaseZQ::GetAsVarBytes()
{
    return GetValue<QByteArray>(&TDruvValueAdapterBaseZQ::InternalGetAsVarBytes, dtXStringZQ, &TDruvVariantZQ::ToBytes);
}

std::int32_t TDruvValueAdapterBaseZQ::GetAsInteger()
{
    return GetValue<int>(&TDruvValueAdapterBaseZQ::InternalGetAsInteger, dtIntZQ, &TDruvVariantZQ::ToInteger);
}

std::int16_t TDruvValueAdapterBaseZQ::GetAsWord()
{
    return GetValue<short>(&TDruvValueAdapterBaseZQ::InternalGetAsWord, dtInt2ZQ, &TDruvVariantZQ::ToSmallint);
}

std::uint8_t TDruvValueAdapterBaseZQ::GetAsByte()
{
    return GetValue<uchar>(&TDruvValueAdapterBaseZQ::InternalGetAsByte, dtInt1ZQ, &TDruvVariantZQ::ToByte);
}

std::uint64_t TDruvValueAdapterBaseZQ::GetAsNumber()
{
    return GetValue<qulonglong>(&TDruvValueAdapterBaseZQ::InternalGetAsNumber, dtNumZQ, &TDruvVariantZQ::ToUInt64);
}

double TDruvValueAdapterBaseZQ::GetAsDouble()
{
    return GetValue<double>(&TDruvValueAdapterBaseZQ::InternalGetAsDouble, dtFloatZQ, &TDruvVariantZQ::ToDouble);
}

TDateTime TDruvValueAdapterBaseZQ::GetAsDate()
{
    return GetValue<TDruvVarDateZQ>(&TDruvValueAdapterBaseZQ::InternalGetAsDate, dtDateZQ, &TDruvVariantZQ::ToDateTime);
}

TDateTime TDruvValueAdapterBaseZQ::GetAsTime()
{
    return GetValue<TDruvVarDateZQ>(&TDruvValueAdapterBaseZQ::InternalGetAsTime, dtTimeZQ, &TDruvVariantZQ::ToDateTime);
}

TBcd TDruvValueAdapterBaseZQ::GetAsBCD()
{
    return GetValue<TBcd>(&TDruvValueAdapterBaseZQ::InternalGetAsBCD, dtBCDZQ, &TDruvVariantZQ::ToBcd);
}

Currency TDruvValueAdapterBaseZQ::GetAsCurrency()
{
    return GetAsBCD().ToCurrency();
}

QVariant TDruvValueAdapterBaseZQ::GetAsVariant()
{
    return GetValue<void>(&TDruvValueAdapterBaseZQ::InternalGetAsVariant, FDataType, &Identity);
}

[[gnu::hot]] void TDruvValueAdapterBaseZQ::SetAsString(const QString& value)
{
    // CHAR text is cut to the field; a size of 0 means no size is known yet.
    const std::uint32_t length = FDataType == dtCharZQ ? TDruvValueAdapterBaseZQ::GetCharacterSize() : 0;
    SetValueOf(length > 0 && std::uint32_t(value.size()) > length ? LeftWithoutSplit(value, length) : value,
               &TDruvValueAdapterBaseZQ::InternalSetAsString);
}

[[gnu::hot]] void TDruvValueAdapterBaseZQ::SetAsVarString(const QString& value)
{
    SetValueOf(value, &TDruvValueAdapterBaseZQ::InternalSetAsVarString);
}

void TDruvValueAdapterBaseZQ::SetAsBytes(const QByteArray& value)
{
    const std::uint32_t length = FDataType == dtByteZQ ? GetDataSize() : 0;
    SetValue(QVariant(length > 0 && std::uint32_t(value.size()) > length ? value.left(length) : value),
             &TDruvValueAdapterBaseZQ::InternalSetAsBytes);
}

void TDruvValueAdapterBaseZQ::SetAsVarBytes(const QByteArray& value)
{
    SetValue(QVariant(value), &TDruvValueAdapterBaseZQ::InternalSetAsVarBytes);
}

[[gnu::hot]] void TDruvValueAdapterBaseZQ::SetAsInteger(std::int32_t value)
{
    SetValueOf(int(value), &TDruvValueAdapterBaseZQ::InternalSetAsInteger);
}

[[gnu::hot]] void TDruvValueAdapterBaseZQ::SetAsWord(std::int16_t value)
{
    SetValueOf(short(value), &TDruvValueAdapterBaseZQ::InternalSetAsWord);
}

[[gnu::hot]] void TDruvValueAdapterBaseZQ::SetAsByte(std::uint8_t value)
{
    SetValueOf(uchar(value), &TDruvValueAdapterBaseZQ::InternalSetAsByte);
}

[[gnu::hot]] void TDruvValueAdapterBaseZQ::SetAsNumber(std::uint64_t value)
{
    SetValueOf(qulonglong(value), &TDruvValueAdapterBaseZQ::InternalSetAsNumber);
}

[[gnu::hot]] void TDruvValueAdapterBaseZQ::SetAsDouble(double value)
{
    SetValueOf(double(value), &TDruvValueAdapterBaseZQ::InternalSetAsDouble);
}

[[gnu::hot]] void TDruvValueAdapterBaseZQ::SetAsDate(TDateTime value)
{
    SetValueOf(TDruvVarDateZQ{value}, &TDruvValueAdapterBaseZQ::InternalSetAsDate);
}

[[gnu::hot]] void TDruvValueAdapterBaseZQ::SetAsTime(TDateTime value)
{
    SetValueOf(TDruvVarDateZQ{value}, &TDruvValueAdapterBaseZQ::InternalSetAsTime);
}

void TDruvValueAdapterBaseZQ::SetAsVariant(const QVariant& value)
{
    if (TDruvVariantZQ::IsEmptyOrNull(value)) {
        CheckCanChange();
        RaiseCannotSetVariant(TDruvVariantZQ::IsNull(value) ? QStringLiteral("[varNull]") : QStringLiteral("[varEmpty]"),
                              FName, FDataType);
    }
    SetValue(value, &TDruvValueAdapterBaseZQ::InternalSetAsVariant);
}

[[gnu::hot]] void TDruvValueAdapterBaseZQ::SetAsBCD(const TBcd& value)
{
    CheckCanChange();
    TBcd rounded = value;
    try {
        FitDecimal(rounded);
    } catch (...) {
        RaiseWrapped(SetValueFormat(), FName);
    }
    SetValueOf(std::move(rounded), &TDruvValueAdapterBaseZQ::InternalSetAsBCD);
}

[[gnu::hot]] void TDruvValueAdapterBaseZQ::FitDecimal(TBcd& value)
{
    // The length rule is that of a packed field; other types leave it to the RFC library. The
    // rule rounds first.
    const std::uint32_t size = FDataType == dtBCDZQ ? TDruvValueAdapterBaseZQ::GetDataSize() : 0;
    if (size > 0)
        TDruvBdcTypeHelperZQ::AdjustBcdAndCheckMaxLength(value, size, FDecimals);
    else
        value = value.Round(FDecimals);
}

void TDruvValueAdapterBaseZQ::SetAsCurrency(Currency value)
{
    SetAsBCD(TBcd::FromCurrency(value));
}

bool TDruvValueAdapterBaseZQ::ReloadValue(bool keepReadError)
{
    if (!TDruvDataTypeHelperZQ::IsPrimitive(FDataType))
        return false;
    CheckCanChange();
    QVariant previous;
    previous.swap(FValue);
    const TCacheStamp previousStamp = FCacheStamp;
    const auto restore = [&] {
        FValue.swap(previous);
        FCacheStamp = previousStamp;
    };
    try {
        CallReader(&TDruvValueAdapterBaseZQ::InternalGetAsVariant);
    } catch (const zq::Exception&) {
        if (!keepReadError) {
            restore();
            throw;
        }
        // The item has no readable value: nothing of the previous one may answer for it.
        FValue = QVariant();
        FCacheStamp = {};
        FIsInitialized = false;
        return true;
    } catch (...) {
        restore();
        throw;
    }
    if (TDruvVariantZQ::IsEmptyOrNull(FValue)) {
        restore();
        return false;
    }
    FIsInitialized = true;
    FStruct.reset();
    return true;
}

// ---- Base: structures, state, brackets -----------------------------------------------------------

TDruvStructureBaseZQ* TDruvValueAdapterBaseZQ::GetAsStruct()
{
    BeforeValueAccess();
    if (!FStruct) {
        FStruct = InternalGetAsStruct();
        if (FUpdateCounter > 0 && FStruct)
            FStruct->FieldList()->BeginUpdate();
    }
    FValue = QVariant();
    FCacheStamp = {};
    return FStruct.get();
}

void TDruvValueAdapterBaseZQ::SetAsStruct(TDruvStructureBaseZQ* value)
{
    CheckCanChange();
    if (!value)
        return;
    // The adapter's own structure is made first when it does not exist yet.
    GetAsStruct()->Assign(value);
    FIsInitialized = true;
    FValue = QVariant();
}

bool TDruvValueAdapterBaseZQ::IsInitialized()
{
    BeforeValueAccess();
    if (FIsInitialized)
        return true;
    if (FStruct) {
        for (TDruvFieldZQ* field : *FStruct->FieldList()) {
            if (field->IsInitialized())
                return true;
        }
    }
    return false;
}

void TDruvValueAdapterBaseZQ::Erase()
{
    CheckCanChange();
    BeforeValueAccess();
    DropStaleCache();
    // A value that was only read from the item is erased too.
    if (NothingToErase()) {
        if (TDruvEnvironmentZQ::IsTracing())
            TDruvEnvironmentZQ::Trace(ClassName(), QStringLiteral("Erase %1 is not required").arg(FName));
        return;
    }
    if (TDruvDataTypeHelperZQ::IsPrimitive(FDataType))
        SetAsVariant(DefaultValue(FDataType));
    else if (FDataType == dtStructureZQ)
        GetAsStruct()->Erase();
    else
        throw EDruvExceptionZQ(
            QStringLiteral("Cannot erase Item \"%1\". Default Value for Data Type \"%2\" is unsupported.")
                .arg(FName, TypeName(FDataType)));
}

void TDruvValueAdapterBaseZQ::EraseToDefault()
{
    if (!TDruvDataTypeHelperZQ::IsPrimitive(FDataType) || !IsIgnoringFlush()) {
        Erase();
        return;
    }
    CheckCanChange();
    if (NothingToErase())
        return;
    FErasedTo = &SetCacheToDefault();
    FCacheStamp = {};
    FIsInitialized = true;
    FStruct.reset();
}

void TDruvValueAdapterBaseZQ::EraseInNewContainer(DATA_CONTAINER_HANDLE handle)
{
    if (!handle || !TDruvDataTypeHelperZQ::IsPrimitive(FDataType) || IsIgnoringFlush() || FCacheGuardedByOwner) {
        Erase();
        return;
    }
    CheckCanChange();
    BeforeValueAccess();
    DropStaleCache();
    if (NothingToErase())
        return;
    // The cache as Erase leaves it, read from the container instead of written to it.
    FValue = DefaultValue(FDataType);
    MarkCacheFromContainer(handle);
    FIsInitialized = true;
    FStruct.reset();
}

[[gnu::always_inline]] inline bool TDruvValueAdapterBaseZQ::BeginUpdateOnDefault()
{
    if (FStruct || FUpdateCounter > 0 || !IsIgnoringFlush() || !TDruvDataTypeHelperZQ::IsPrimitive(FDataType))
        return false;
    CheckReadOnly();
    // As EraseToDefault: a value never set nor read stays empty.
    FErasedTo = nullptr;
    if (FIsInitialized || !TDruvVariantZQ::IsEmptyOrNull(FValue)) {
        FErasedTo = &SetCacheToDefault();
        FCacheStamp = {};
        FIsInitialized = true;
    }
    // As BeginUpdate: a cache just erased is not copied, the bracket keeps which default it was.
    FUpdateCounter = 1;
    if (FErasedTo)
        FUpdatingDefault = FErasedTo;
    else
        FUpdatingValue = FValue;
    FUpdatingInitialized = FIsInitialized;
    FUpdatingStamp = FCacheStamp;
    return true;
}

// Defined here, where the open on the type's default inlines into it: every field of an appended
// row comes this way.
[[gnu::hot]] void TDruvTableStructureZQ::TTableValueAdapter::BeginUpdate()
{
    CheckReadOnly();
    // A field of a new row (after a row change, the cursor on no row) opens on its type's default
    // directly: what BeforeValueAccess would erase, then the bracket, in one step.
    if (FRowState && FRowState->Rows && FLoadedRow != FRowState->Row && !TDruvValueAdapterBaseZQ::IsUpdating() &&
        !FRowState->Rows->CurrentRow()) {
        const std::uint64_t row = FRowState->Row;
        if (BeginUpdateOnDefault()) {
            FLoadedRow = row;
            return;
        }
    }
    TDruvImportExportValueAdapterZQ::BeginUpdate();
}

// The row fields' getters of their own type are defined here too, where the typed readers inline
// into them.
template <class T>
[[gnu::always_inline]] inline bool TDruvTableStructureZQ::TTableValueAdapter::ReadOwnType(
    void (TDruvTransportValueAdapterZQ::*read)(DATA_CONTAINER_HANDLE), T& value)
{
    // Where BeforeValueAccess would load the row through the table; a failing read goes the
    // general way, which reads again and answers as ever. Tracing keeps the general path, so that
    // a failing read is traced once.
    if (!FRowState || FLoadedRow == FRowState->Row || !FRowState->Rows || TDruvValueAdapterBaseZQ::IsUpdating() ||
        TDruvEnvironmentZQ::IsTracing())
        return false;
    DATA_CONTAINER_HANDLE reader = FRowState->Rows->CurrentRowReader();
    if (!reader || !LoadValueAs([this, read, reader] { (this->*read)(reader); }, value))
        return false;
    FLoadedRow = FRowState->Row;
    return true;
}

[[gnu::hot]] std::int32_t TDruvTableStructureZQ::TTableValueAdapter::GetAsInteger()
{
    if (int value = 0; DataType() == dtIntZQ && ReadOwnType(&TTableValueAdapter::ReadInteger, value))
        return value;
    return TDruvImportExportValueAdapterZQ::GetAsInteger();
}

[[gnu::hot]] std::int16_t TDruvTableStructureZQ::TTableValueAdapter::GetAsWord()
{
    if (short value = 0; DataType() == dtInt2ZQ && ReadOwnType(&TTableValueAdapter::ReadWord, value))
        return value;
    return TDruvImportExportValueAdapterZQ::GetAsWord();
}

[[gnu::hot]] std::uint8_t TDruvTableStructureZQ::TTableValueAdapter::GetAsByte()
{
    if (uchar value = 0; DataType() == dtInt1ZQ && ReadOwnType(&TTableValueAdapter::ReadByte, value))
        return value;
    return TDruvImportExportValueAdapterZQ::GetAsByte();
}

[[gnu::hot]] std::uint64_t TDruvTableStructureZQ::TTableValueAdapter::GetAsNumber()
{
    if (qulonglong value = 0; DataType() == dtNumZQ && ReadOwnType(&TTableValueAdapter::ReadNumber, value))
        return value;
    return TDruvImportExportValueAdapterZQ::GetAsNumber();
}

[[gnu::hot]] double TDruvTableStructureZQ::TTableValueAdapter::GetAsDouble()
{
    if (double value = 0; DataType() == dtFloatZQ && ReadOwnType(&TTableValueAdapter::ReadDouble, value))
        return value;
    return TDruvImportExportValueAdapterZQ::GetAsDouble();
}

[[gnu::hot]] TDateTime TDruvTableStructureZQ::TTableValueAdapter::GetAsDate()
{
    if (TDruvVarDateZQ value; DataType() == dtDateZQ && ReadOwnType(&TTableValueAdapter::ReadDate, value))
        return value.Value;
    return TDruvImportExportValueAdapterZQ::GetAsDate();
}

[[gnu::hot]] TDateTime TDruvTableStructureZQ::TTableValueAdapter::GetAsTime()
{
    if (TDruvVarDateZQ value; DataType() == dtTimeZQ && ReadOwnType(&TTableValueAdapter::ReadTime, value))
        return value.Value;
    return TDruvImportExportValueAdapterZQ::GetAsTime();
}

[[gnu::hot]] TBcd TDruvTableStructureZQ::TTableValueAdapter::GetAsBCD()
{
    if (TBcd value; DataType() == dtBCDZQ && ReadOwnType(&TTableValueAdapter::ReadBCD, value))
        return value;
    return TDruvImportExportValueAdapterZQ::GetAsBCD();
}

[[gnu::hot]] QString TDruvTableStructureZQ::TTableValueAdapter::GetAsString()
{
    if (QString value; (DataType() == dtCharZQ || DataType() == dtStringZQ) &&
                       ReadOwnType(&TTableValueAdapter::ReadString, value))
        return value;
    return TDruvImportExportValueAdapterZQ::GetAsString();
}

[[gnu::hot]] QString TDruvTableStructureZQ::TTableValueAdapter::GetAsVarString()
{
    if (QString value; (DataType() == dtCharZQ || DataType() == dtStringZQ) &&
                       ReadOwnType(&TTableValueAdapter::ReadString, value))
        return value;
    return TDruvImportExportValueAdapterZQ::GetAsVarString();
}

QByteArray TDruvTableStructureZQ::TTableValueAdapter::GetAsBytes()
{
    if (QByteArray value; DataType() == dtByteZQ && ReadOwnType(&TTableValueAdapter::ReadBytes, value))
        return value;
    return TDruvImportExportValueAdapterZQ::GetAsBytes();
}

QByteArray TDruvTableStructureZQ::TTableValueAdapter::GetAsVarBytes()
{
    if (QByteArray value; DataType() == dtXStringZQ && ReadOwnType(&TTableValueAdapter::ReadVarBytes, value))
        return value;
    return TDruvImportExportValueAdapterZQ::GetAsVarBytes();
}

void TDruvValueAdapterBaseZQ::AssignValue(IDruvValueAdapterZQ* source)
{
    CheckCanChange();
    if (!source)
        return;
    switch (source->GetDataType()) {
    case dtCharZQ:
        SetAsString(source->GetAsString());
        break;
    case dtDateZQ:
        SetAsDate(source->GetAsDate());
        break;
    case dtBCDZQ:
        SetAsBCD(source->GetAsBCD());
        break;
    case dtTimeZQ:
        SetAsTime(source->GetAsTime());
        break;
    case dtByteZQ:
        SetAsBytes(source->GetAsBytes());
        break;
    case dtNumZQ:
        // As its digits: a NUM may hold more than a 64-bit number does.
        SetAsString(source->GetAsString());
        break;
    case dtFloatZQ:
        SetAsDouble(source->GetAsDouble());
        break;
    case dtIntZQ:
        SetAsInteger(source->GetAsInteger());
        break;
    case dtInt2ZQ:
        SetAsWord(source->GetAsWord());
        break;
    case dtInt1ZQ:
        SetAsByte(source->GetAsByte());
        break;
    case dtStringZQ:
        SetAsVarString(source->GetAsVarString());
        break;
    case dtXStringZQ:
        SetAsVarBytes(source->GetAsVarBytes());
        break;
    case dtStructureZQ:
        SetAsStruct(source->GetAsStruct());
        break;
    case dtNullZQ:
    case dtLineTypeZQ:
        SetAsVariant(source->GetAsVariant());
        break;
    }
}

void TDruvValueAdapterBaseZQ::Assign(IDruvValueAdapterZQ* source)
{
    if (!source)
        return;
    // The type is taken without emptying the cache or resetting the size; a structure's size is
    // that of its fields, so it is not set (setting it would raise).
    FDataType = source->GetDataType();
    if (FDataType != dtStructureZQ)
        SetDataSize(source->GetDataSize());
    FDecimals = source->GetDecimals();
    AssignValue(source);
}

[[gnu::always_inline]] inline TDruvValueAdapterBaseZQ::TValueAccessProc TDruvValueAdapterBaseZQ::WriterOfType() const
{
    switch (FDataType) {
    case dtCharZQ:
    case dtStringZQ:
        return &TDruvValueAdapterBaseZQ::InternalSetAsString;
    case dtDateZQ:
        return &TDruvValueAdapterBaseZQ::InternalSetAsDate;
    case dtBCDZQ:
        return &TDruvValueAdapterBaseZQ::InternalSetAsBCD;
    case dtTimeZQ:
        return &TDruvValueAdapterBaseZQ::InternalSetAsTime;
    case dtByteZQ:
        return &TDruvValueAdapterBaseZQ::InternalSetAsBytes;
    case dtNumZQ:
        return &TDruvValueAdapterBaseZQ::InternalSetAsNumber;
    case dtFloatZQ:
        return &TDruvValueAdapterBaseZQ::InternalSetAsDouble;
    case dtIntZQ:
        return &TDruvValueAdapterBaseZQ::InternalSetAsInteger;
    case dtInt2ZQ:
        return &TDruvValueAdapterBaseZQ::InternalSetAsWord;
    case dtInt1ZQ:
        return &TDruvValueAdapterBaseZQ::InternalSetAsByte;
    case dtXStringZQ:
        return &TDruvValueAdapterBaseZQ::InternalSetAsVarBytes;
    case dtNullZQ:
    case dtStructureZQ:
    case dtLineTypeZQ:
        break;
    }
    return &TDruvValueAdapterBaseZQ::InternalSetAsVariant;
}

void TDruvValueAdapterBaseZQ::FlushPendingValue()
{
    if (IsIgnoringFlush())
        return;
    if (FStruct) {
        for (TDruvFieldZQ* field : *FStruct->FieldList())
            FlushPendingValue(field);
        return;
    }
    // A cache read from or written to a container carries that container's epoch; only a cache
    // without one is a value that never reached any container.
    if (!FIsInitialized || FCacheStamp.Epoch != 0 || TDruvVariantZQ::IsEmptyOrNull(FValue))
        return;
    const QVariant pending = FValue;
    CallWriter(WriterOfType(), pending, TCacheStamp{});
}

void TDruvValueAdapterBaseZQ::FlushPendingValue(TDruvDataItemZQ* item)
{
    if (!item->HasValueAdapter())
        return;
    if (auto* adapter = dynamic_cast<TDruvValueAdapterBaseZQ*>(item->ValueAdapter().get()))
        adapter->FlushPendingValue();
}

void TDruvValueAdapterBaseZQ::BeginUpdate()
{
    CheckReadOnly();
    if (FUpdateCounter > 0)
        throw EDruvExceptionZQ(QStringLiteral("Value adapter is already in progress of editing"));
    FErasedTo = nullptr;
    BeforeValueAccess();
    DropStaleCache();
    if (FStruct)
        FStruct->FieldList()->BeginUpdate();
    FUpdateCounter = 1;
    // A cache just erased to its type's default (a field of an inserted row) is not copied: the
    // bracket keeps which default it was.
    if (FErasedTo && !FStruct)
        FUpdatingDefault = FErasedTo;
    else
        FUpdatingValue = FValue;
    FUpdatingInitialized = FIsInitialized;
    FUpdatingStamp = FCacheStamp;
}

[[gnu::hot]] void TDruvValueAdapterBaseZQ::EndUpdate()
{
    CheckReadOnly();
    if (FUpdateCounter == 0)
        throw EDruvExceptionZQ(QStringLiteral("Value adapter is not in progress of editing"));
    FUpdateCounter = 0;
    if (FStruct) {
        ReleaseUpdatingValue();
        FStruct->FieldList()->EndUpdate();
        return;
    }
    // The snapshot is compared and handed to the writer where it lies, then dropped.
    const QVariant& updatingValue = UpdatingValue();
    // A bracket opened on the type's default (a new row's field) compares with it in place.
    if (FIsInitialized && !(FUpdatingDefault ? IsCacheDefault(FDataType, FValue, updatingValue)
                                             : SameCachedValue(FDataType, FValue, updatingValue))) {
        try {
            CallWriter(WriterOfType(), updatingValue, FUpdatingStamp);
        } catch (...) {
            FIsInitialized = FUpdatingInitialized;
            ReleaseUpdatingValue();
            throw;
        }
    }
    ReleaseUpdatingValue();
}

void TDruvValueAdapterBaseZQ::ReleaseUpdatingValue()
{
    if (FUpdatingDefault)
        FUpdatingDefault = nullptr;
    else
        FUpdatingValue.clear();
}

void TDruvValueAdapterBaseZQ::CancelUpdate()
{
    CheckReadOnly();
    if (FUpdateCounter == 0)
        throw EDruvExceptionZQ(QStringLiteral("Value adapter is not in progress of editing"));
    FUpdateCounter = 0;
    // The cache goes back to what it was when the bracket opened.
    if (FUpdatingDefault)
        FValue = *std::exchange(FUpdatingDefault, nullptr);
    else
        FValue = std::exchange(FUpdatingValue, QVariant());
    FIsInitialized = FUpdatingInitialized;
    FCacheStamp = FUpdatingStamp;
    if (FStruct && FStruct->FieldList()->IsUpdating())
        FStruct->FieldList()->CancelUpdate();
}

// ---- Transport adapters: reading -----------------------------------------------------------------

TDruvTransportValueAdapterZQ::TDruvTransportValueAdapterZQ(const QString& name, TDruvHandleProviderRefZQ handleProvider,
                                                           TDruvDataFormatProviderRefZQ dataFormatProvider,
                                                           TDruvErrorHandlerRefZQ errorHandler)
    : FHandleProvider(std::move(handleProvider)), FErrorHandler(std::move(errorHandler))
{
    Init(name, std::move(dataFormatProvider));
}

TDruvTransportValueAdapterZQ::TDruvTransportValueAdapterZQ(const QString& name, DATA_CONTAINER_HANDLE handle,
                                                           TDruvDataFormatProviderRefZQ dataFormatProvider,
                                                           TDruvErrorHandlerRefZQ errorHandler)
    : FHandle(handle), FErrorHandler(std::move(errorHandler))
{
    Init(name, std::move(dataFormatProvider));
}

DATA_CONTAINER_HANDLE TDruvTransportValueAdapterZQ::ContainerHandle() const
{
    return FHandleProvider ? FHandleProvider->GetHandle() : FHandle;
}

std::unique_ptr<TDruvStructureBaseZQ> TDruvTransportValueAdapterZQ::InternalGetAsStruct()
{
    if (FHandleProvider)
        return std::make_unique<TDruvNamedStructureZQ>(FHandleProvider, Name(), DataFormatProvider(), FErrorHandler,
                                                       AdapterClass());
    if (FHandle)
        return std::make_unique<TDruvNamedStructureZQ>(FHandle, Name(), DataFormatProvider(), FErrorHandler,
                                                       AdapterClass());
    // No surrounding container: the structure reads as empty.
    return std::make_unique<TDruvNamedStructureZQ>(Name(), DataFormatProvider(), FErrorHandler, AdapterClass());
}

void TDruvTransportValueAdapterZQ::InternalGetAsDouble()
{
    if (DATA_CONTAINER_HANDLE handle = ContainerHandle())
        ReadDouble(handle);
}

[[gnu::hot]] void TDruvTransportValueAdapterZQ::ReadDouble(DATA_CONTAINER_HANDLE handle)
{
    RFC_FLOAT value = 0;
    Environment()->RfcGetFloat(handle, Name(), value);
    SetCachedValueOf(double(value));
    MarkCacheFromContainer(handle);
}

void TDruvTransportValueAdapterZQ::InternalGetAsInteger()
{
    if (DATA_CONTAINER_HANDLE handle = ContainerHandle())
        ReadInteger(handle);
}

[[gnu::hot]] void TDruvTransportValueAdapterZQ::ReadInteger(DATA_CONTAINER_HANDLE handle)
{
    RFC_INT value = 0;
    Environment()->RfcGetInt(handle, Name(), value);
    SetCachedValueOf(int(value));
    MarkCacheFromContainer(handle);
}

void TDruvTransportValueAdapterZQ::InternalGetAsWord()
{
    if (DATA_CONTAINER_HANDLE handle = ContainerHandle())
        ReadWord(handle);
}

[[gnu::hot]] void TDruvTransportValueAdapterZQ::ReadWord(DATA_CONTAINER_HANDLE handle)
{
    RFC_INT2 value = 0;
    Environment()->RfcGetInt2(handle, Name(), value);
    SetCachedValueOf(short(value));
    MarkCacheFromContainer(handle);
}

void TDruvTransportValueAdapterZQ::InternalGetAsByte()
{
    if (DATA_CONTAINER_HANDLE handle = ContainerHandle())
        ReadByte(handle);
}

[[gnu::hot]] void TDruvTransportValueAdapterZQ::ReadByte(DATA_CONTAINER_HANDLE handle)
{
    RFC_INT1 value = 0;
    Environment()->RfcGetInt1(handle, Name(), value);
    SetCachedValueOf(uchar(value)); // unsigned, as SAP's INT1
    MarkCacheFromContainer(handle);
}

void TDruvTransportValueAdapterZQ::InternalGetAsNumber()
{
    if (DATA_CONTAINER_HANDLE handle = ContainerHandle())
        ReadNumber(handle);
}

[[gnu::hot]] void TDruvTransportValueAdapterZQ::ReadNumber(DATA_CONTAINER_HANDLE handle)
{
    const std::uint32_t length = TDruvValueAdapterBaseZQ::GetCharacterSize();
    QVarLengthArray<SAP_UC, 64> buffer(qsizetype(length) + 1, SAP_UC(0));
    Environment()->RfcGetNum(handle, Name(), buffer.data(), length);
    // Up to 19 digits always fit in 64 bits: read by arithmetic, without a text made.
    if (std::uint64_t value = 0; DruvDigitsValue(buffer.data(), length, value)) {
        SetCachedValueOf(qulonglong(value));
        MarkCacheFromContainer(handle);
        return;
    }
    const QString digits = CharsToString(buffer.data(), std::size_t(length));
    bool ok = false;
    const qulonglong value = digits.toULongLong(&ok);
    if (ok)
        SetCachedValueOf(qulonglong(value));
    else if (IsDigits(digits))
        SetCachedValueOf(QString(digits)); // beyond 64 bits: kept as its digits, exact
    else
        throw zq::EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(digits));
    MarkCacheFromContainer(handle);
}

void TDruvTransportValueAdapterZQ::InternalGetAsString()
{
    if (DATA_CONTAINER_HANDLE handle = ContainerHandle())
        ReadString(handle);
}

[[gnu::hot]] void TDruvTransportValueAdapterZQ::ReadString(DATA_CONTAINER_HANDLE handle)
{
    // On the stack up to 256 characters, the common case; zeroed as far as the value may reach.
    std::array<SAP_UC, 257> small;
    if (DataType() == dtCharZQ) {
        const std::uint32_t size = TDruvValueAdapterBaseZQ::GetCharacterSize();
        if (size > 0 && size < small.size() && ReadChars(handle, small.data(), size))
            return;
    }
    TDruvEnvironmentZQ* environment = Environment();
    std::uint32_t length = TextLength(handle);
    std::vector<SAP_UC> large;
    const auto bufferFor = [&](std::uint32_t characters) {
        SAP_UC* buffer = small.data();
        if (characters + 1 > small.size()) {
            large.assign(std::size_t(characters) + 1, SAP_UC(0));
            buffer = large.data();
        }
        std::fill_n(buffer, std::size_t(characters) + 1, SAP_UC(0));
        return buffer;
    };
    SAP_UC* buffer = bufferFor(length);
    unsigned stringLength = 0;
    unsigned requiredLength = 0;
    environment->RfcGetString(handle, Name(), buffer, length + 1, stringLength, &requiredLength);
    if (requiredLength > length) {
        // The length was a guess (an item without a size): the library told the real one.
        length = requiredLength;
        buffer = bufferFor(length);
        environment->RfcGetString(handle, Name(), buffer, length + 1, stringLength);
    }
    const SAP_UC* end = std::find(buffer, buffer + std::min<std::uint32_t>(stringLength, length), SAP_UC(0));
    SetCachedValueOf(CharsToString(buffer, std::size_t(end - buffer)));
    MarkCacheFromContainer(handle);
}

[[gnu::hot]] bool TDruvTransportValueAdapterZQ::ReadChars(DATA_CONTAINER_HANDLE handle, SAP_UC* buffer, std::uint32_t length)
{
    try {
        Environment()->RfcGetChars(handle, Name(), buffer, length);
    } catch (const EDruvNativeExceptionZQ& error) {
        if (error.RFCCode() == RFC_BUFFER_TOO_SMALL)
            return false; // a field longer than its size says: read as a string, whole
        throw;
    }
    // The text RfcGetString answers: without the blanks that fill the field (four at a time while
    // there are), then up to a NUL.
    std::size_t kept = length;
    constexpr std::uint64_t kFourBlanks = 0x0020002000200020;
    for (std::uint64_t four = 0; kept >= 4; kept -= 4) {
        std::memcpy(&four, buffer + kept - 4, sizeof four);
        if (four != kFourBlanks)
            break;
    }
    while (kept > 0 && buffer[kept - 1] == u' ')
        --kept;
    const SAP_UC* end = std::find(buffer, buffer + kept, SAP_UC(0));
    SetCachedValueOf(CharsToString(buffer, std::size_t(end - buffer)));
    MarkCacheFromContainer(handle);
    return true;
}

std::uint32_t TDruvTransportValueAdapterZQ::TextLength(DATA_CONTAINER_HANDLE handle)
{
    // The longest text of the value, so that nothing is ever cut: a STRING (and an XSTRING, as
    // hexadecimal digits) by its real length; the other types by their size.
    switch (GetDataType()) {
    case dtStringZQ:
        return Environment()->RfcGetStringLength(handle, Name());
    case dtXStringZQ:
        return 2 * Environment()->RfcGetStringLength(handle, Name());
    case dtByteZQ:
        return 2 * GetDataSize();
    case dtBCDZQ:
        return 2 * GetDataSize() + 2; // digits, sign and point
    case dtFloatZQ:
        return 32;
    case dtCharZQ:
    case dtNumZQ:
    case dtDateZQ:
    case dtTimeZQ:
    case dtIntZQ:
    case dtInt2ZQ:
    case dtInt1ZQ:
        if (const std::uint32_t length = GetCharacterSize(); length > 0)
            return length;
        break;
    case dtNullZQ:
    case dtStructureZQ:
    case dtLineTypeZQ:
        break;
    }
    return 256; // an item without a size: a first guess, a longer value is read again whole
}

void TDruvTransportValueAdapterZQ::InternalGetAsVarBytes()
{
    if (DATA_CONTAINER_HANDLE handle = ContainerHandle())
        ReadVarBytes(handle);
}

void TDruvTransportValueAdapterZQ::ReadVarBytes(DATA_CONTAINER_HANDLE handle)
{
    TDruvEnvironmentZQ* environment = Environment();
    const unsigned length = environment->RfcGetStringLength(handle, Name());
    QByteArray bytes(qsizetype(length), '\0');
    if (length > 0) {
        unsigned xstringLength = 0;
        environment->RfcGetXString(handle, Name(), reinterpret_cast<SAP_RAW*>(bytes.data()), length, xstringLength);
    }
    SetCachedValueOf(std::move(bytes));
    MarkCacheFromContainer(handle);
}

void TDruvTransportValueAdapterZQ::InternalGetAsBytes()
{
    if (DATA_CONTAINER_HANDLE handle = ContainerHandle())
        ReadBytes(handle);
}

void TDruvTransportValueAdapterZQ::ReadBytes(DATA_CONTAINER_HANDLE handle)
{
    const std::uint32_t length = GetDataSize();
    if (length == 0)
        return;
    QByteArray bytes(qsizetype(length), '\0');
    Environment()->RfcGetBytes(handle, Name(), reinterpret_cast<SAP_RAW*>(bytes.data()), length);
    SetCachedValueOf(std::move(bytes));
    MarkCacheFromContainer(handle);
}

void TDruvTransportValueAdapterZQ::InternalGetAsDate()
{
    if (DATA_CONTAINER_HANDLE handle = ContainerHandle())
        ReadDate(handle);
}

[[gnu::hot]] void TDruvTransportValueAdapterZQ::ReadDate(DATA_CONTAINER_HANDLE handle)
{
    RFC_DATE date{};
    Environment()->RfcGetDate(handle, Name(), date);
    SetCachedValueOf(TDruvVarDateZQ{TDruvDateTimeUtilsZQ::ParseDate(date)});
    MarkCacheFromContainer(handle);
}

void TDruvTransportValueAdapterZQ::InternalGetAsTime()
{
    if (DATA_CONTAINER_HANDLE handle = ContainerHandle())
        ReadTime(handle);
}

[[gnu::hot]] void TDruvTransportValueAdapterZQ::ReadTime(DATA_CONTAINER_HANDLE handle)
{
    RFC_TIME time{};
    Environment()->RfcGetTime(handle, Name(), time);
    SetCachedValueOf(TDruvVarDateZQ{TDruvDateTimeUtilsZQ::ParseTime(time)});
    MarkCacheFromContainer(handle);
}

void TDruvTransportValueAdapterZQ::InternalGetAsBCD()
{
    if (DATA_CONTAINER_HANDLE handle = ContainerHandle())
        ReadBCD(handle);
}

[[gnu::hot]] void TDruvTransportValueAdapterZQ::ReadBCD(DATA_CONTAINER_HANDLE handle)
{
    std::array<SAP_UC, 65> buffer{};
    unsigned length = 0;
    Environment()->RfcGetString(handle, Name(), buffer.data(), unsigned(buffer.size()), length);
    // The text ends at its length, or at a NUL before it.
    const SAP_UC* end = std::find(buffer.data(), buffer.data() + std::min<std::size_t>(length, buffer.size() - 1), SAP_UC(0));
    TBcd value = TBcd::Parse(QStringView(buffer.data(), end - buffer.data()));
    FitDecimal(value);
    SetCachedValueOf(std::move(value));
    MarkCacheFromContainer(handle);
}

void TDruvTransportValueAdapterZQ::InternalGetAsVariant()
{
    if (DATA_CONTAINER_HANDLE handle = ContainerHandle())
        ReadValue(handle);
}

bool TDruvTransportValueAdapterZQ::LoadValueFrom(DATA_CONTAINER_HANDLE handle)
{
    return LoadValueBy([this, handle] { ReadValue(handle); });
}

[[gnu::hot]] void TDruvTransportValueAdapterZQ::ReadValue(DATA_CONTAINER_HANDLE handle)
{
    // The typed reader of the adapter's data type fills the cache, as the getter of that type
    // would through a second adapter over the same item.
    switch (DataType()) {
    case dtCharZQ:
    case dtStringZQ:
        ReadString(handle);
        break;
    case dtDateZQ:
        ReadDate(handle);
        break;
    case dtBCDZQ:
        ReadBCD(handle);
        break;
    case dtTimeZQ:
        ReadTime(handle);
        break;
    case dtByteZQ:
        ReadBytes(handle);
        break;
    case dtNumZQ:
        ReadNumber(handle);
        break;
    case dtFloatZQ:
        ReadDouble(handle);
        break;
    case dtIntZQ:
        ReadInteger(handle);
        break;
    case dtInt2ZQ:
        ReadWord(handle);
        break;
    case dtInt1ZQ:
        ReadByte(handle);
        break;
    case dtXStringZQ:
        ReadVarBytes(handle);
        break;
    case dtNullZQ:
    case dtStructureZQ:
    case dtLineTypeZQ:
        throw EDruvExceptionZQ(QStringLiteral("Cannot get value from Item \"%1\" of Data Type \"%2\".")
                                   .arg(Name(), TypeName(GetDataType())));
    }
}

// ---- Import-export adapters: writing -------------------------------------------------------------

[[gnu::hot]] void TDruvImportExportValueAdapterZQ::InternalSetAsDouble()
{
    if (DATA_CONTAINER_HANDLE handle = ContainerHandle()) {
        Environment()->RfcSetFloat(handle, Name(), TDruvVariantZQ::ToDouble(CachedValue()));
        MarkCacheWrittenToContainer(handle);
    }
}

[[gnu::hot]] void TDruvImportExportValueAdapterZQ::InternalSetAsInteger()
{
    if (DATA_CONTAINER_HANDLE handle = ContainerHandle()) {
        Environment()->RfcSetInt(handle, Name(), TDruvVariantZQ::ToInteger(CachedValue()));
        MarkCacheWrittenToContainer(handle);
    }
}

[[gnu::hot]] void TDruvImportExportValueAdapterZQ::InternalSetAsWord()
{
    if (DATA_CONTAINER_HANDLE handle = ContainerHandle()) {
        Environment()->RfcSetInt2(handle, Name(), TDruvVariantZQ::ToSmallint(CachedValue()));
        MarkCacheWrittenToContainer(handle);
    }
}

[[gnu::hot]] void TDruvImportExportValueAdapterZQ::InternalSetAsByte()
{
    if (DATA_CONTAINER_HANDLE handle = ContainerHandle()) {
        Environment()->RfcSetInt1(handle, Name(), TDruvVariantZQ::ToByte(CachedValue()));
        MarkCacheWrittenToContainer(handle);
    }
}

[[gnu::hot]] void TDruvImportExportValueAdapterZQ::InternalSetAsNumber()
{
    if (DATA_CONTAINER_HANDLE handle = ContainerHandle()) {
        // All digits go: a number longer than the field is refused by the RFC library, not cut.
        // Digits given as text go as they are, also beyond what 64 bits hold.
        const QVariant& cached = CachedValue();
        if (TDruvVariantZQ::Holds<QString>(cached)) {
            const QString text = cached.toString().trimmed();
            if (IsDigits(text)) {
                Environment()->RfcSetNum(handle, Name(), text);
                MarkCacheWrittenToContainer(handle);
                return;
            }
        }
        // The number's digits go from the stack, without a text made.
        std::array<char16_t, 20> digits;
        std::size_t start = digits.size();
        std::uint64_t value = TDruvVariantZQ::ToUInt64(cached);
        do {
            digits[--start] = char16_t(u'0' + value % 10);
            value /= 10;
        } while (value != 0);
        Environment()->RfcSetNum(handle, Name(), RawText(digits.data() + start, digits.data() + digits.size()));
        MarkCacheWrittenToContainer(handle);
    }
}

[[gnu::hot]] void TDruvImportExportValueAdapterZQ::InternalSetAsString()
{
    if (DATA_CONTAINER_HANDLE handle = ContainerHandle()) {
        // A cached text goes as it is, without a copy of it.
        const QVariant& cached = CachedValue();
        if (cached.typeId() == QMetaType::QString)
            Environment()->RfcSetString(handle, Name(), *static_cast<const QString*>(cached.constData()));
        else
            Environment()->RfcSetString(handle, Name(), TDruvVariantZQ::ToString(cached));
        MarkCacheWrittenToContainer(handle);
    }
}

[[gnu::hot]] void TDruvImportExportValueAdapterZQ::InternalSetAsVarString()
{
    InternalSetAsString();
}

[[gnu::hot]] void TDruvImportExportValueAdapterZQ::InternalSetAsBCD()
{
    if (DATA_CONTAINER_HANDLE handle = ContainerHandle()) {
        // The text goes from the stack, without a string made.
        TBcd::TTextBuffer text;
        const char16_t* start = TDruvVariantZQ::ToBcd(CachedValue()).WriteText(text);
        Environment()->RfcSetString(handle, Name(), RawText(start, text.data() + text.size()));
        MarkCacheWrittenToContainer(handle);
    }
}

void TDruvImportExportValueAdapterZQ::InternalSetAsBytes()
{
    if (DATA_CONTAINER_HANDLE handle = ContainerHandle()) {
        Environment()->RfcSetBytes(handle, Name(), TDruvVariantZQ::ToBytes(CachedValue()));
        MarkCacheWrittenToContainer(handle);
    }
}

void TDruvImportExportValueAdapterZQ::InternalSetAsVarBytes()
{
    if (DATA_CONTAINER_HANDLE handle = ContainerHandle()) {
        Environment()->RfcSetXString(handle, Name(), TDruvVariantZQ::ToBytes(CachedValue()));
        MarkCacheWrittenToContainer(handle);
    }
}

[[gnu::hot]] void TDruvImportExportValueAdapterZQ::InternalSetAsDate()
{
    if (DATA_CONTAINER_HANDLE handle = ContainerHandle()) {
        RFC_DATE date;
        TDruvDateTimeUtilsZQ::DateToChars(TDruvVariantZQ::ToDateTime(CachedValue()), date);
        Environment()->RfcSetDate(handle, Name(), date);
        MarkCacheWrittenToContainer(handle);
    }
}

[[gnu::hot]] void TDruvImportExportValueAdapterZQ::InternalSetAsTime()
{
    if (DATA_CONTAINER_HANDLE handle = ContainerHandle()) {
        RFC_TIME time;
        TDruvDateTimeUtilsZQ::TimeToChars(TDruvVariantZQ::ToDateTime(CachedValue()), time);
        Environment()->RfcSetTime(handle, Name(), time);
        MarkCacheWrittenToContainer(handle);
    }
}

void TDruvImportExportValueAdapterZQ::InternalSetAsVariant()
{
    if (!ContainerHandle())
        return;
    if (!TDruvDataTypeHelperZQ::IsPrimitive(GetDataType())) {
        QString text;
        try {
            text = TDruvVariantZQ::ToString(CachedValue());
        } catch (const zq::EVariantError&) {
            text = u'[' + TDruvVariantZQ::KindName(CachedValue()) + u']';
        }
        RaiseCannotSetVariant(text, Name(), GetDataType());
    }
    // The typed writer of the adapter's data type sends the value, as a second adapter over the
    // same item would through the typed setter (without wrapping the error twice).
    switch (GetDataType()) {
    case dtCharZQ:
    case dtStringZQ:
        InternalSetAsString();
        break;
    case dtDateZQ:
        InternalSetAsDate();
        break;
    case dtBCDZQ:
        InternalSetAsBCD();
        break;
    case dtTimeZQ:
        InternalSetAsTime();
        break;
    case dtByteZQ:
        InternalSetAsBytes();
        break;
    case dtNumZQ:
        InternalSetAsNumber();
        break;
    case dtFloatZQ:
        InternalSetAsDouble();
        break;
    case dtIntZQ:
        InternalSetAsInteger();
        break;
    case dtInt2ZQ:
        InternalSetAsWord();
        break;
    case dtInt1ZQ:
        InternalSetAsByte();
        break;
    case dtXStringZQ:
        InternalSetAsVarBytes();
        break;
    case dtNullZQ:
    case dtStructureZQ:
    case dtLineTypeZQ:
        break;
    }
}
