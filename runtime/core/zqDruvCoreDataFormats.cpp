// Data formats: inheritance of the values, the Actual* resolution and the enumeration texts.
#include "zqDruvCore.h"

void TDruvObjectZQ::SetDataFormat(const TDruvDataFormatZQ* value)
{
    // Nothing happens when GetDataFormat gives null; otherwise Assign copies only the values set
    // on value, not the ones it inherits, and a null value raises EConvertError naming "nil".
    if (TDruvDataFormatZQ* format = GetDataFormat())
        format->Assign(value);
}

// A null provider makes a root format with no parent and no connection, so IsValueOwn holds for
// every value and nothing is inherited.
TDruvDataFormatZQ::TDruvDataFormatZQ(std::shared_ptr<IDruvHierarchyDataFormatProviderZQ> provider)
    : FDataFormatProvider(std::move(provider))
{
    RestoreDefaults();
}

void TDruvDataFormatZQ::RestoreDefaults()
{
    // Emptying the set turns every value back into an inherited one while a parent exists; the
    // fields are reset too, so a root format reads auto-detect.
    FAssignedValues = {};
    FIntType = itAutoDetect;
    FFloatType = ftAutoDetect;
    FBytesPerChar = bcAutoDetect;
    FReadTable = rtAutoDetect;
}

const TDruvDataFormatZQ* TDruvDataFormatZQ::Parent() const
{
    return FDataFormatProvider ? FDataFormatProvider->GetParentDataFormat() : nullptr;
}

IDruvConnectionDataFormatZQ* TDruvDataFormatZQ::Connection() const
{
    return FDataFormatProvider ? FDataFormatProvider->GetConnectionDataFormat() : nullptr;
}

// A format without a parent owns all values, which is what stops the getters below from following
// a null parent. Example: a child with nothing set under a parent holding itBigEndian answers
// itBigEndian from IntType.
bool TDruvDataFormatZQ::IsValueOwn(TDruvDataFormatValueZQ value) const
{
    return FAssignedValues.Contains(value) || !Parent();
}

TDruvIntTypeZQ TDruvDataFormatZQ::IntType() const
{
    return IsValueOwn(fvIntType) ? FIntType : Parent()->IntType();
}

TDruvFloatTypeZQ TDruvDataFormatZQ::FloatType() const
{
    return IsValueOwn(fvFloatType) ? FFloatType : Parent()->FloatType();
}

TDruvBytesPerCharZQ TDruvDataFormatZQ::BytesPerChar() const
{
    return IsValueOwn(fvBytesPerChar) ? FBytesPerChar : Parent()->BytesPerChar();
}

TDruvReadTableFormatZQ TDruvDataFormatZQ::ReadTable() const
{
    return IsValueOwn(fvReadTable) ? FReadTable : Parent()->ReadTable();
}

// The equality shortcut applies only to a value already set here: on a fresh format
// SetIntType(itAutoDetect) still stores it, sets the flag so IsITS turns true, fires OnChanged,
// and the format stops inheriting IntType.
template <class TValue>
void TDruvDataFormatZQ::SetValue(TValue& field, TValue value, TDruvDataFormatValueZQ flag)
{
    // OnChanging fires on every call: the client connection closes itself on any attempt.
    if (FOnChanging)
        FOnChanging(this);
    if (FAssignedValues.Contains(flag) && field == value)
        return;
    field = value;
    FAssignedValues.Include(flag);
    if (FOnChanged)
        FOnChanged(this);
}

void TDruvDataFormatZQ::SetIntType(TDruvIntTypeZQ value)
{
    SetValue(FIntType, value, fvIntType);
}

void TDruvDataFormatZQ::SetFloatType(TDruvFloatTypeZQ value)
{
    SetValue(FFloatType, value, fvFloatType);
}

void TDruvDataFormatZQ::SetBytesPerChar(TDruvBytesPerCharZQ value)
{
    SetValue(FBytesPerChar, value, fvBytesPerChar);
}

void TDruvDataFormatZQ::SetReadTable(TDruvReadTableFormatZQ value)
{
    SetValue(FReadTable, value, fvReadTable);
}

// The Actual* values never answer auto-detect: a connection that has detected nothing yet (an
// unopened one reports auto-detect) falls back to the defaults, like no connection.
TDruvIntTypeZQ TDruvDataFormatZQ::ActualIntType() const
{
    // Resolution runs from the own or inherited value, to the connection's detection, to the
    // default. Example: IntType gives itAutoDetect and the connection detected itBigEndian, so
    // itBigEndian; with no connection, itLittleEndian.
    TDruvIntTypeZQ value = IntType();
    if (value == itAutoDetect) {
        if (IDruvConnectionDataFormatZQ* connection = Connection())
            value = connection->GetDetectedIntType();
    }
    return value == itAutoDetect ? itLittleEndian : value;
}

TDruvFloatTypeZQ TDruvDataFormatZQ::ActualFloatType() const
{
    TDruvFloatTypeZQ value = FloatType();
    if (value == ftAutoDetect) {
        if (IDruvConnectionDataFormatZQ* connection = Connection())
            value = connection->GetDetectedFloatType();
    }
    return value == ftAutoDetect ? ftIEEE : value;
}

TDruvBytesPerCharZQ TDruvDataFormatZQ::ActualBytesPerChar() const
{
    TDruvBytesPerCharZQ value = BytesPerChar();
    if (value == bcAutoDetect) {
        if (IDruvConnectionDataFormatZQ* connection = Connection())
            value = connection->GetDetectedBytesPerChar();
    }
    return value == bcAutoDetect ? bcTwo : value;
}

// Unlike the other three, this asks no connection: an auto-detect read-table value goes straight
// to rtText.
TDruvReadTableFormatZQ TDruvDataFormatZQ::ActualReadTable() const
{
    const TDruvReadTableFormatZQ value = ReadTable();
    return value == rtAutoDetect ? rtText : value;
}

void TDruvDataFormatZQ::Assign(const TObject* source)
{
    // Assigning a format to itself returns before any setter runs, so no event fires.
    if (source == this)
        return;
    // Only the values set on the source are copied, each through its setter, so each copied value
    // fires OnChanging, may fire OnChanged and becomes set here; the source's getter returns its
    // own field because its flag is set.
    if (const auto* format = dynamic_cast<const TDruvDataFormatZQ*>(source)) {
        if (format->IsITS())
            SetIntType(format->IntType());
        if (format->IsFTS())
            SetFloatType(format->FloatType());
        if (format->IsBPCS())
            SetBytesPerChar(format->BytesPerChar());
        if (format->IsRTS())
            SetReadTable(format->ReadTable());
        return;
    }
    throw zq::EConvertError(QStringLiteral("Cannot assign a %1 to a %2")
                                .arg(source ? source->ClassName() : QStringLiteral("nil"), ClassName()));
}

// Example: an intLength of 10 gives 20 for dtCharZQ and stays 10 for dtIntZQ or dtBCDZQ.
int TDruvDataFormatZQ::AdjustIntLength(int intLength, TDruvDataTypeZQ dataType)
{
    const bool characterBased = dataType == dtCharZQ || dataType == dtDateZQ || dataType == dtTimeZQ || dataType == dtNumZQ;
    return characterBased ? intLength * 2 : intLength;
}

namespace {
// The texts are indexed by the enum's numeric value, so each list must follow its enum's order; a
// value at or past N raises DruvConvertEnumError naming typeName.
template <std::size_t N>
QString EnumText(unsigned value, const char* const (&texts)[N], const char* typeName)
{
    if (value >= N)
        throw DruvConvertEnumError(QString::fromLatin1(typeName));
    return QString::fromLatin1(texts[value]);
}
} // namespace

QString TDruvIntTypeHelperZQ::ToString(TDruvIntTypeZQ value)
{
    static const char* const texts[] = {"Auto Detect", "Little Endian", "Big Endian"};
    return EnumText(value, texts, "TDruvIntTypeZQ");
}

QString TDruvFloatTypeHelperZQ::ToString(TDruvFloatTypeZQ value)
{
    static const char* const texts[] = {"Auto Detect", "IEEE", "IBM/370"};
    return EnumText(value, texts, "TDruvFloatTypeZQ");
}

QString TDruvBytesPerCharHelperZQ::ToString(TDruvBytesPerCharZQ value)
{
    static const char* const texts[] = {"Auto Detect", "One", "Two", "Four"};
    return EnumText(value, texts, "TDruvBytesPerCharZQ");
}
