// The object model without RFC containers: data types, data formats, items and the error handler,
// collections and data items (values live in their adapters' caches here).
#include "CoreModelSupport.h"

#include <QMetaProperty>

#include <functional>
#include <vector>

using pelk::test::core::ErrorHandler;
using pelk::test::core::MessageOf;
using pelk::test::core::NoFormat;

namespace {

// This hint follows the message for some unsupported types, but not the INT8 one checked below.
const QString kTablesHint =
    QStringLiteral("\r\nPlease, consider to wrap your RFC using TABLES instead of this parameter type.");

// ---- Data types ----------------------------------------------------------------------------------

/// A connection whose partner reports a type; IsOldSystem reads it.
class TPartnerConnection final : public TDruvCustomConnectionZQ
{
public:
    // The constructor fills the attributes by hand, so a partner type can be given without
    // connecting anywhere.
    explicit TPartnerConnection(const char16_t* partnerType)
    {
        RFC_ATTRIBUTES attributes{};
        // At most the first character is copied, and the tests pass one-character texts.
        for (std::size_t i = 0; partnerType[i] && i < 1; ++i)
            attributes.partnerType[i] = partnerType[i];
        Attributes()->Initialize(attributes);
    }
    // Opening does nothing, so the attributes set above are what the type helper sees.
    void Open() override {}
};

// Each row states what every helper must answer for one data type. The chars and bytes columns are
// the default sizes, where a type has them.
TEST(DataTypeTest, TheTypeTable)
{
    const struct
    {
        TDruvDataTypeZQ type;
        const char* name;
        int rfcCode;
        const char16_t* exID;
        bool variable, fixed, primitive;
        bool hasDefault;
        std::uint32_t chars, bytes;
    } rows[] = {
        {dtNullZQ, "dtNullZQ", 14, u" ", false, false, false, false, 0, 0},
        {dtCharZQ, "dtCharZQ", 0, u"C", true, false, true, true, 0, 0},
        {dtDateZQ, "dtDateZQ", 1, u"D", false, true, true, true, 8, 16},
        {dtBCDZQ, "dtBCDZQ", 2, u"P", true, false, true, true, 0, 0},
        {dtTimeZQ, "dtTimeZQ", 3, u"T", false, true, true, true, 6, 12},
        {dtByteZQ, "dtByteZQ", 4, u"X", true, false, true, true, 0, 0},
        {dtNumZQ, "dtNumZQ", 6, u"N", true, false, true, true, 0, 0},
        {dtFloatZQ, "dtFloatZQ", 7, u"F", false, true, true, true, 24, 8},
        {dtIntZQ, "dtIntZQ", 8, u"I", false, true, true, true, 11, 4},
        {dtInt2ZQ, "dtInt2ZQ", 9, u"s", false, true, true, true, 6, 2},
        {dtInt1ZQ, "dtInt1ZQ", 10, u"b", false, true, true, true, 4, 1},
        {dtStructureZQ, "dtStructureZQ", 17, u" ", false, false, false, false, 0, 0},
        {dtStringZQ, "dtStringZQ", 29, u"g", true, false, true, true, 4096, 8192},
        {dtXStringZQ, "dtXStringZQ", 30, u"y", true, false, true, true, 8192, 8192},
        {dtLineTypeZQ, "dtLineTypeZQ", 14, u"h", false, false, false, false, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(TDruvDataTypeHelperZQ::ToString(row.type), QString::fromLatin1(row.name));
        EXPECT_EQ(TDruvDataTypeHelperZQ::ToRfcType(row.type), row.rfcCode);
        EXPECT_EQ(TDruvDataTypeHelperZQ::ToExID(row.type, nullptr), QString::fromUtf16(row.exID));
        EXPECT_EQ(TDruvDataTypeHelperZQ::IsVariableSize(row.type), row.variable);
        EXPECT_EQ(TDruvDataTypeHelperZQ::IsFixedSize(row.type), row.fixed);
        EXPECT_EQ(TDruvDataTypeHelperZQ::IsPrimitive(row.type), row.primitive);
        // Starting at 99 shows that TryGetDefaultSize writes its out value even when it returns
        // false: dtNullZQ expects 0.
        std::uint32_t chars = 99, bytes = 99;
        EXPECT_EQ(TDruvDataTypeHelperZQ::TryGetDefaultSize(row.type, true, chars), row.hasDefault);
        EXPECT_EQ(TDruvDataTypeHelperZQ::TryGetDefaultSize(row.type, false, bytes), row.hasDefault);
        EXPECT_EQ(std::pair(chars, bytes), std::pair(row.chars, row.bytes));
        // Code 14 appears for both dtNullZQ and dtLineTypeZQ, so it cannot map back to both. The
        // check after the loop shows which one it maps to.
        if (row.rfcCode != 14) {
            EXPECT_EQ(TDruvDataTypeHelperZQ::FromRfcType(row.rfcCode, false), row.type);
        }
    }
    // 15 is outside the enum, so the name lookup throws instead of returning an empty text.
    EXPECT_EQ(MessageOf<EDruvConvertEnumExceptionZQ>([] { (void)TDruvDataTypeHelperZQ::ToString(TDruvDataTypeZQ(15)); }),
              u"Unhandled type mapping for enum type = TDruvDataTypeZQ");
    EXPECT_EQ(TDruvDataTypeHelperZQ::FromRfcType(14, false), dtNullZQ);
}

// Byte and character sizes of the variable types, in both directions.
TEST(DataTypeTest, SizeConversionsOfTheVariableTypes)
{
    const struct
    {
        TDruvDataTypeZQ type;
        std::uint32_t bytes;
        bool ok;
        std::uint32_t chars;
    } cases[] = {
        {dtBCDZQ, 8, true, 16},   {dtCharZQ, 8, true, 4}, {dtByteZQ, 8, true, 8},
        {dtNumZQ, 12, true, 6},   {dtIntZQ, 4, false, 0},
        {dtXStringZQ, 10, true, 10}, // bytes, not characters: never halved
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(TDruvDataTypeHelperZQ::ToString(c.type).toStdString());
        std::uint32_t chars = 0;
        EXPECT_EQ(TDruvDataTypeHelperZQ::TryDataSizeToCharacterSize(c.type, c.bytes, chars), c.ok);
        EXPECT_EQ(chars, c.chars);
        if (c.ok) {
            std::uint32_t bytes = 0;
            EXPECT_TRUE(TDruvDataTypeHelperZQ::TryCharacterSizeToDataSize(c.type, c.chars, bytes));
            EXPECT_EQ(bytes, c.bytes);
        }
    }
    // Without Unicode a CHAR takes half its Unicode bytes (10 → 5). XSTRING and INT keep their
    // size.
    EXPECT_EQ(TDruvDataTypeHelperZQ::NonUnicodeDataSize(dtCharZQ, 10), 5u);
    EXPECT_EQ(TDruvDataTypeHelperZQ::NonUnicodeDataSize(dtXStringZQ, 10), 10u);
    EXPECT_EQ(TDruvDataTypeHelperZQ::NonUnicodeDataSize(dtIntZQ, 4), 4u);
}

// Type codes with no mapping raise EDruvNotSupportedDataTypeExceptionZQ, and the message carries
// the type's name.
TEST(DataTypeTest, UnsupportedTypeMessages)
{
    const QString table = MessageOf<EDruvNotSupportedDataTypeExceptionZQ>(
        [] { (void)TDruvDataTypeHelperZQ::FromRfcType(5, true); });
    EXPECT_EQ(table, QStringLiteral("The data type RFCTYPE_TABLE is not supported.") + kTablesHint);
    // "h" maps to dtLineTypeZQ, yet asking for its Delphi name fails with the tables hint.
    EXPECT_EQ(TDruvDataTypeHelperZQ::FromExID(QStringLiteral("h"), nullptr, true), dtLineTypeZQ);
    EXPECT_EQ(MessageOf<EDruvNotSupportedDataTypeExceptionZQ>(
                  [] { (void)TDruvDataTypeHelperZQ::ExIDtoDelphiName(QStringLiteral("h"), nullptr); }),
              QStringLiteral("The data type <h> is not supported.") + kTablesHint);
    EXPECT_EQ(MessageOf<EDruvNotSupportedDataTypeExceptionZQ>(
                  [] { (void)TDruvDataTypeHelperZQ::FromRfcType(31, true); }),
              u"The data type RFCTYPE_INT8 is not supported.");
    // An unknown code has a name of its own instead of failing.
    EXPECT_EQ(TDruvDataTypeHelperZQ::RfcTypeName(28), u"RFCTYPE_XMLDATA");
    EXPECT_EQ(TDruvDataTypeHelperZQ::RfcTypeName(99), u"RFCTYPE_UNKNOWN");
}

// How an empty or blank type letter is read depends on the connection: with none, or with partner
// type "3", it is a structure; with "7" it is no type at all.
TEST(DataTypeTest, BlankLetterDependsOnThePartnerSystem)
{
    TPartnerConnection current(u"7");
    TPartnerConnection old(u"3");
    EXPECT_EQ(TDruvDataTypeHelperZQ::FromExID(QString(), nullptr, false), dtStructureZQ);
    EXPECT_EQ(TDruvDataTypeHelperZQ::FromExID(QString(), &old, false), dtStructureZQ);
    EXPECT_EQ(TDruvDataTypeHelperZQ::FromExID(QString(), &current, false), dtNullZQ);
    // With the raise flag set, the empty letter fails instead of answering dtNullZQ.
    EXPECT_EQ(MessageOf<EDruvNotSupportedDataTypeExceptionZQ>(
                  [&] { (void)TDruvDataTypeHelperZQ::FromExID(QString(), &current, true); }),
              u"The data type <empty> is not supported.");
    // Against partner "7" a structure is written as "u", where the table above, with no
    // connection, gives a blank.
    EXPECT_EQ(TDruvDataTypeHelperZQ::ToExID(dtStructureZQ, &current), u"u");
    EXPECT_EQ(TDruvDataTypeHelperZQ::ExIDtoDelphiTypeName(QStringLiteral(" "), &old), u"RawByteString");
    EXPECT_THROW((void)TDruvDataTypeHelperZQ::ExIDtoDelphiTypeName(QStringLiteral(" "), &current),
                 EDruvNotSupportedDataTypeExceptionZQ);
    EXPECT_EQ(TDruvDataTypeHelperZQ::ExIDtoDelphiName(QStringLiteral("P"), &current), u"BCD");
    EXPECT_EQ(TDruvDataTypeHelperZQ::ExIDtoDelphiTypeName(QStringLiteral("N"), &current), u"UInt64");
    // An unknown letter answers dtNullZQ when not asked to raise.
    EXPECT_EQ(TDruvDataTypeHelperZQ::FromExID(QStringLiteral("Q"), &current, false), dtNullZQ);
}

// Eight bytes of packed decimal hold 15 digits plus the sign nibble. A decimal count above zero
// adds one character for the separator, and a true third argument adds one more.
TEST(DataTypeTest, PackedLengthRule)
{
    EXPECT_EQ(TDruvBdcTypeHelperZQ::MaxCharacterSize(8, 2, false), 16);
    EXPECT_EQ(TDruvBdcTypeHelperZQ::MaxCharacterSize(8, 2, true), 17);
    EXPECT_EQ(TDruvBdcTypeHelperZQ::MaxCharacterSize(8, 0, false), 15);
    EXPECT_EQ(TDruvBdcTypeHelperZQ::MaxCharacterSize(8, 0, true), 16);

    // Three bytes with two decimals leave three digits before the point, so "123.454" fits as
    // "123.45".
    TBcd fits = TBcd::Parse(u"123.454");
    TDruvBdcTypeHelperZQ::AdjustBcdAndCheckMaxLength(fits, 3, 2);
    EXPECT_EQ(fits.ToString(), u"123.45");
    // A fraction alone fits its one byte: the zero before the point is no digit of the field.
    TBcd half = TBcd::Parse(u"-0.5");
    TDruvBdcTypeHelperZQ::AdjustBcdAndCheckMaxLength(half, 1, 1);
    EXPECT_EQ(half.ToString(), u"-0.5");
    TBcd tooLong = TBcd::Parse(u"1234.5");
    // The 6 in the message equals MaxCharacterSize(3, 2, false): five digits and a separator.
    // "1234.5" needs four digits before the point where three fit.
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { TDruvBdcTypeHelperZQ::AdjustBcdAndCheckMaxLength(tooLong, 3, 2); }),
              u"BCD is too long. Maximal allowed length is 6 characters (including Sign and Decimal separator).");
}

TEST(DataTypeTest, RfcTraceLevels)
{
    EXPECT_EQ(TDruvSapTraceHelperZQ::ToString(stVerboseZQ), u"Verbose");
    EXPECT_EQ(TDruvSapTraceHelperZQ::ToSapCode(stFullTraceZQ), u"3");
    EXPECT_EQ(TDruvSapTraceHelperZQ::FromSapCode(QStringLiteral("2")), stVerboseZQ);
    // Codes that are not numbers, or are out of range, fall back to no trace instead of failing.
    EXPECT_EQ(TDruvSapTraceHelperZQ::FromSapCode(QStringLiteral("x")), stNoTraceZQ);
    EXPECT_EQ(TDruvSapTraceHelperZQ::FromSapCode(QStringLiteral("7")), stNoTraceZQ);
    EXPECT_EQ(TDruvSapTraceHelperZQ::FromSapCode(QStringLiteral("-1")), stNoTraceZQ);
}

// ---- Data formats --------------------------------------------------------------------------------

/// The owner of a format: names the parent format and the connection's detected values.
class TFormatOwner final : public IDruvHierarchyDataFormatProviderZQ, public IDruvConnectionDataFormatZQ
{
public:
    // No parent by default, so a format owned by this falls back to its own defaults.
    TDruvDataFormatZQ* Parent = nullptr;
    // Decides whether the owner also answers as the connection's detected format.
    bool HasConnection = false;
    // The detected values start at auto-detect, as an unopened connection reports them.
    TDruvIntTypeZQ Int = itAutoDetect;
    TDruvFloatTypeZQ Float = ftAutoDetect;
    TDruvBytesPerCharZQ Chars = bcAutoDetect;

    [[nodiscard]] TDruvDataFormatZQ* GetParentDataFormat() const override { return Parent; }
    [[nodiscard]] IDruvConnectionDataFormatZQ* GetConnectionDataFormat() const override
    {
        // The getter is const but hands out a non-const interface pointer to the same object.
        return HasConnection ? const_cast<TFormatOwner*>(this) : nullptr;
    }
    [[nodiscard]] TDruvIntTypeZQ GetDetectedIntType() const override { return Int; }
    [[nodiscard]] TDruvFloatTypeZQ GetDetectedFloatType() const override { return Float; }
    [[nodiscard]] TDruvBytesPerCharZQ GetDetectedBytesPerChar() const override { return Chars; }
};

// With no provider nothing is inherited. Every own value is auto-detect, and the actual values
// fall to the fixed defaults: little endian, IEEE, two bytes per character, text tables.
TEST(DataFormatTest, WithoutProviderOwnValuesAndDefaultActuals)
{
    TDruvDataFormatZQ format;
    EXPECT_EQ(format.IntType(), itAutoDetect);
    EXPECT_EQ(format.ActualIntType(), itLittleEndian);
    EXPECT_EQ(format.ActualFloatType(), ftIEEE);
    EXPECT_EQ(format.ActualBytesPerChar(), bcTwo);
    EXPECT_EQ(format.ActualReadTable(), rtText);
    EXPECT_EQ(format.AssignedValues(), TDruvDataFormatValuesZQ());
}

// The child looks up its parent at each read. The parent is set after the child is built and still
// takes effect.
TEST(DataFormatTest, ChildFollowsItsParentUntilAValueIsSet)
{
    TFormatOwner owner;
    TDruvDataFormatZQ parent;
    parent.SetBytesPerChar(bcFour);
    parent.SetReadTable(rtBinary);
    TDruvDataFormatZQ child(DruvUncounted<IDruvHierarchyDataFormatProviderZQ>(&owner));
    owner.Parent = &parent;

    // The value comes from the parent and is not the child's own: IsBPCS stays false.
    EXPECT_EQ(child.BytesPerChar(), bcFour);
    EXPECT_FALSE(child.IsBPCS());
    child.SetBytesPerChar(bcOne);
    EXPECT_TRUE(child.IsBPCS());
    // Once the child holds its own value, a change in the parent no longer reaches it.
    parent.SetBytesPerChar(bcTwo);
    EXPECT_EQ(child.BytesPerChar(), bcOne);
    // A value equal to the inherited one is still the child's own from then on.
    child.SetReadTable(rtBinary);
    parent.SetReadTable(rtText);
    EXPECT_EQ(child.ReadTable(), rtBinary);
    // RestoreDefaults drops the child's own values, so it follows the parent again.
    child.RestoreDefaults();
    EXPECT_EQ(child.ReadTable(), rtText);
}

// Auto-detect resolves through the connection's detected values; when those are auto-detect too,
// the defaults answer. A value set on the format beats the connection.
TEST(DataFormatTest, ActualValuesResolveAutoDetectThroughTheConnectionButNeverAnswerIt)
{
    TFormatOwner owner;
    owner.HasConnection = true;
    TDruvDataFormatZQ format(DruvUncounted<IDruvHierarchyDataFormatProviderZQ>(&owner));
    // An unopened connection reports auto-detect: the defaults answer instead.
    EXPECT_EQ(format.ActualIntType(), itLittleEndian);
    EXPECT_EQ(format.ActualFloatType(), ftIEEE);
    EXPECT_EQ(format.ActualBytesPerChar(), bcTwo);
    owner.Int = itBigEndian;
    owner.Float = ftIBM370;
    owner.Chars = bcOne;
    EXPECT_EQ(format.ActualIntType(), itBigEndian);
    EXPECT_EQ(format.ActualFloatType(), ftIBM370);
    EXPECT_EQ(format.ActualBytesPerChar(), bcOne);
    format.SetBytesPerChar(bcFour);
    EXPECT_EQ(format.ActualBytesPerChar(), bcFour);
    // The read table has no detected value on the connection and stays at the default.
    EXPECT_EQ(format.ActualReadTable(), rtText);
}

// OnChanging fires for every setter call. OnChanged fires only when the call changes the format.
TEST(DataFormatTest, SettersFireChangingAlwaysAndChangedOnlyOnChange)
{
    TDruvDataFormatZQ format;
    int changing = 0;
    int changed = 0;
    format.SetOnChanging([&](TObject* sender) {
        EXPECT_EQ(sender, &format);
        ++changing;
    });
    format.SetOnChanged([&](TObject*) { ++changed; });
    format.SetIntType(itBigEndian);
    // Setting the same value again still fires OnChanging, but not OnChanged.
    format.SetIntType(itBigEndian);
    EXPECT_EQ(changing, 2);
    EXPECT_EQ(changed, 1);
    // Setting the auto-detect value on a fresh field still assigns it.
    format.SetFloatType(ftAutoDetect);
    EXPECT_EQ(changed, 2);
    EXPECT_TRUE(format.IsFTS());
}

// Assign takes only the values the source marked as set. The target keeps its own others, so the
// assigned set becomes the union.
TEST(DataFormatTest, AssignCopiesOnlyTheSourcesSetValues)
{
    TDruvDataFormatZQ source;
    source.SetFloatType(ftIBM370);
    TDruvDataFormatZQ target;
    target.SetIntType(itBigEndian);
    target.Assign(&source);
    EXPECT_EQ(target.FloatType(), ftIBM370);
    EXPECT_EQ(target.IntType(), itBigEndian);
    EXPECT_EQ(target.AssignedValues(), (TDruvDataFormatValuesZQ{fvIntType, fvFloatType}));
    TObject other;
    // Assign from an object that is not a data format, or from null, raises EConvertError naming
    // both classes.
    EXPECT_EQ(MessageOf<zq::EConvertError>([&] { target.Assign(&other); }),
              u"Cannot assign a TObject to a TDruvDataFormatZQ");
    EXPECT_EQ(MessageOf<zq::EConvertError>([&] { target.Assign(nullptr); }),
              u"Cannot assign a nil to a TDruvDataFormatZQ");
    // An object without a format of its own ignores a format.
    TDruvObjectZQ plain;
    plain.SetDataFormat(&source);
}

TEST(DataFormatTest, TextsLengthsAndStreamingMetadata)
{
    EXPECT_EQ(TDruvIntTypeHelperZQ::ToString(itBigEndian), u"Big Endian");
    EXPECT_EQ(TDruvFloatTypeHelperZQ::ToString(ftIBM370), u"IBM/370");
    EXPECT_EQ(TDruvBytesPerCharHelperZQ::ToString(bcFour), u"Four");
    EXPECT_EQ(MessageOf<EDruvConvertEnumExceptionZQ>(
                  [] { (void)TDruvBytesPerCharHelperZQ::ToString(TDruvBytesPerCharZQ(4)); }),
              u"Unhandled type mapping for enum type = TDruvBytesPerCharZQ");
    // For NUM the length doubles (10 → 20). For INT it stays.
    EXPECT_EQ(TDruvDataFormatZQ::AdjustIntLength(10, dtNumZQ), 20);
    EXPECT_EQ(TDruvDataFormatZQ::AdjustIntLength(10, dtIntZQ), 10);

    // The form streaming reads and writes the four values by name, and knows the legacy name.
    const QMetaObject& meta = TDruvDataFormatZQ::staticMetaObject;
    TDruvDataFormatZQ format;
    // The property is found by name through the meta-object, as form streaming does.
    const QMetaProperty bytesPerChar = meta.property(meta.indexOfProperty("BytesPerChar"));
    ASSERT_TRUE(bytesPerChar.isValid());
    EXPECT_TRUE(bytesPerChar.isEnumType());
    EXPECT_STREQ(bytesPerChar.enumerator().valueToKey(bcTwo), "bcTwo");
    // Writing through the meta-property must land in the same field the getter reads.
    EXPECT_TRUE(bytesPerChar.writeOnGadget(&format, QVariant::fromValue(bcOne)));
    EXPECT_EQ(format.BytesPerChar(), bcOne);
    EXPECT_EQ(QString::fromLatin1(meta.classInfo(meta.indexOfClassInfo("ReadOnlyLegacyProperties")).value()),
              u"MapBCDToType");
}

// ---- Items and the error handler -----------------------------------------------------------------

class TCountingItem final : public TDruvItemZQ
{
public:
    // Counts calls of the two name hooks.
    int Changing = 0;
    int Changed = 0;

protected:
    void NameChanging() override { ++Changing; }
    void NameChanged() override { ++Changed; }
};

// SetName runs the hooks only when the text changes. "ABC" to "abc" counts as a change even though
// lookups ignore case.
TEST(ItemTest, NameHooksRunOnlyOnARealChange)
{
    TCountingItem item;
    item.SetName(QStringLiteral("ABC"));
    item.SetName(QStringLiteral("ABC"));
    EXPECT_EQ(std::pair(item.Changing, item.Changed), std::pair(1, 1));
    item.SetName(QStringLiteral("abc"));
    EXPECT_EQ(std::pair(item.Changing, item.Changed), std::pair(2, 2));

    item.SetDescription(QStringLiteral("kept"));
    // Assign from null leaves name and description as they were.
    item.Assign(nullptr);
    EXPECT_EQ(item.Name(), u"abc");
    EXPECT_EQ(item.Description(), u"kept");
    TDruvItemZQ source;
    source.SetDescription(QStringLiteral("copied"));
    source.SetName(QStringLiteral("NEW"));
    item.Assign(&source);
    EXPECT_EQ(item.Name(), u"NEW");
    EXPECT_EQ(item.Description(), u"copied");
    // A subclass reports its own class name. TDruvParameterZQ reports "Parameter" instead, as a
    // test further down shows.
    EXPECT_EQ(item.ItemTypeName(), u"TCountingItem");
}

TEST(ItemTest, UnnamedItemCannotNameItself)
{
    TDruvItemZQ item;
    // GetName throws for an item with no name, while Name() just returns the empty text.
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { (void)item.GetName(nullptr); }), u"Object must have a name");
    EXPECT_TRUE(item.Name().isEmpty());
}

/// Values live in the adapters' caches; the adapters are named after their items, or unnamed.
class TCacheFactory final : public IDruvValueAdapterFactoryZQ
{
public:
    // An unnamed adapter lets its item be renamed without losing the value; a named one does not.
    bool Named = true;
    // Counts adapters made, so tests can tell reused items from rebuilt ones.
    int Created = 0;
    [[nodiscard]] TDruvValueAdapterRefZQ CreateAdapter(TDruvDataItemZQ* item) override
    {
        ++Created;
        // An empty handle provider keeps the value in the adapter's cache. The adapter follows the
        // item's own data format provider.
        return std::make_shared<TDruvImportExportValueAdapterZQ>(Named ? item->Name() : QString(),
                                                                 TDruvHandleProviderRefZQ(), item->DataFormatProvider(),
                                                                 ErrorHandler());
    }
};

/// Names its collections "FUNC.<collection type>".
class TContainer final : public IDruvParametersContainerZQ
{
public:
    [[nodiscard]] QString GetName(TObject* asker) override
    {
        // Only collections get a name. Any other asker gets an empty text.
        auto* collection = dynamic_cast<TDruvItemCollectionZQ*>(asker);
        return collection ? QStringLiteral("FUNC.") + collection->CollectionTypeName() : QString();
    }
    void FillList(TDruvParameterCollectionZQ*) override {}
    void RefreshLayout(TDruvParameterCollectionZQ*) override {}
    void RefreshValues(TDruvParameterCollectionZQ*) override {}
};

class CollectionTest : public ::testing::Test
{
protected:
    // Each call replaces the collection and the handler. The handler's callback answers with
    // prepared, which decides whether index errors carry the hint. The third item has no name, to
    // test paths by index.
    TDruvParameterCollectionZQ& Parameters(bool prepared)
    {
        handler = std::make_shared<TDruvErrorHandlerZQ>([prepared] { return prepared; });
        parameters = std::make_unique<TDruvParameterCollectionZQ>(&factory, &container, ptInZQ, NoFormat(), handler);
        for (const char* name : {"ALPHA", "BETA", ""})
            parameters->Add()->SetName(QString::fromLatin1(name));
        return *parameters;
    }

    // The factory and the container outlive every collection made from them.
    TCacheFactory factory;
    TContainer container;
    // Kept by the fixture so a test can dispose of the handler that the collection uses.
    std::shared_ptr<TDruvErrorHandlerZQ> handler;
    std::unique_ptr<TDruvParameterCollectionZQ> parameters;
};

// The list holds three items, so index 5 is out of range. The handler wraps the list error in a
// message naming the collection's path.
TEST_F(CollectionTest, IndexErrorNamesTheCollectionPathWithTheHintWhileUnprepared)
{
    TDruvParameterCollectionZQ& unprepared = Parameters(false);
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { (void)unprepared.GetItems(5); }),
              u"Cannot access FUNC.InParameters due to error 'List index out of bounds (5)'.\r\n"
              u"Hint: try to set the function's property Prepared to True.");
    // A prepared owner gets the same message without the hint.
    TDruvParameterCollectionZQ& prepared = Parameters(true);
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { (void)prepared.GetItems(-1); }),
              u"Cannot access FUNC.InParameters due to error 'List index out of bounds (-1)'.");
    // A disposed handler lets the list error pass unchanged.
    handler->Dispose();
    // Once disposed, the handler no longer wraps.
    EXPECT_EQ(MessageOf<zq::EListError>([&] { (void)prepared.GetItems(3); }), u"List index out of bounds (3)");
    // The default handler returns false for an error that is not a list error, leaving it to the
    // caller.
    EXPECT_FALSE(TDruvErrorHandlerZQ::DefaultListErrorHandler(zq::EConvertError(QStringLiteral("x")), &prepared,
                                                             &container, true));
    // Remove with a bad index raises the plain list error.
    EXPECT_THROW((void)prepared.Remove(7), zq::EListError);
}

TEST_F(CollectionTest, LookupPathsAndOffsets)
{
    TDruvParameterCollectionZQ& list = Parameters(true);
    // Lookup ignores case: "beta" finds BETA.
    EXPECT_EQ(list.FindItem(QStringLiteral("beta")), list.GetItems(1));
    EXPECT_EQ(list.FindItem(QStringLiteral("GAMMA")), nullptr);
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { (void)list.ItemByName(QStringLiteral("gamma")); }),
              u"Item with name 'gamma' was not found.");
    EXPECT_EQ(list.CollectionTypeName(), u"InParameters");
    EXPECT_EQ(list.GetName(list.GetItems(1)), u"FUNC.InParameters[BETA]");
    EXPECT_EQ(list.GetName(list.GetItems(2)), u"FUNC.InParameters[2]"); // unnamed: by index
    EXPECT_EQ(list.GetName(nullptr), QString());
    TDruvItemZQ stranger;
    // An item from outside the collection cannot be named by it and raises EInvalidCast.
    EXPECT_THROW((void)list.GetName(&stranger), zq::EInvalidCast);

    // Layout: INT 4 bytes, CHAR of 5 characters 10 bytes, DATE 16 bytes.
    list.GetItems(0)->SetDataType(dtIntZQ);
    list.GetItems(1)->SetDataType(dtCharZQ);
    list.GetItems(1)->SetCharacterSize(5);
    list.GetItems(2)->SetDataType(dtDateZQ);
    EXPECT_EQ(list.ItemDataOffset(list.GetItems(0)), 0);
    // 4 + 10 = 14 is where the third item starts.
    EXPECT_EQ(list.ItemDataOffset(list.GetItems(2)), 14);
    TDruvParameterZQ outsider(ptInZQ, &factory, NoFormat());
    // An item not in the list has offset -1.
    EXPECT_EQ(list.ItemDataOffset(&outsider), -1);
    // 4 + 10 + 16 = 30.
    EXPECT_EQ(list.DataSize(), 30u);
    // The non-Unicode sizes: INT stays 4, CHAR halves to 5, DATE halves to 8.
    EXPECT_EQ(list.NonUnicodeDataSize(), 4u + 5u + 8u);
    // In characters: INT 11, CHAR 5, DATE 8, the default sizes from the type table.
    EXPECT_EQ(list.CharacterSize(), 11u + 5u + 8u);
}

TEST(ItemNameTest, NamesMatchIgnoringCaseAsQtComparesThem)
{
    // Letters only fold in ASCII; characters 0x20 apart that are not letters stay apart, and
    // names beyond ASCII fold as QString::compare does.
    const struct
    {
        QString a;
        QString b;
    } cases[] = {
        {QStringLiteral("ECHOTEXT"), QStringLiteral("echoText")},
        {QStringLiteral("/PELK/FUNC"), QStringLiteral("/pelk/func")},
        {QStringLiteral("A@"), QStringLiteral("a`")},
        {QStringLiteral("X[1]"), QStringLiteral("x{1}")},
        {QStringLiteral("Z_9"), QStringLiteral("z_9 ")},
        {QStringLiteral("MAßE"), QStringLiteral("maße")},
        {QStringLiteral("ÄNDERUNG"), QStringLiteral("änderung")},
        {QStringLiteral("ÄNDERUNG"), QStringLiteral("anderung")},
        {QStringLiteral("KEY\U0001D400"), QStringLiteral("key\U0001D400")},
        {QString(), QStringLiteral("")},
    };
    for (const auto& c : cases) {
        // The expected answer comes from QString itself, so DruvSameName must agree with Qt both
        // ways round.
        const bool expected = c.a.compare(c.b, Qt::CaseInsensitive) == 0;
        EXPECT_EQ(DruvSameName(c.a, c.b), expected) << c.a.toStdString() << " / " << c.b.toStdString();
        EXPECT_EQ(DruvSameName(c.b, c.a), expected) << c.b.toStdString() << " / " << c.a.toStdString();
    }
}

// Adding nothing, or an item of the wrong class, throws and leaves the count at three.
TEST_F(CollectionTest, WrongClassesAreRefusedAndNothingIsAdded)
{
    TDruvParameterCollectionZQ& list = Parameters(true);
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { list.Add(std::unique_ptr<TDruvParameterZQ>()); }),
              u"Cannot add object of class 'nil' to list of class 'TDruvParameterCollectionZQ'.\r\n"
              u"Expecting class 'TDruvParameterZQ'.");
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { list.Add(TDruvItemClassZQ::Of<TDruvFieldZQ>()); }),
              u"Cannot add object of class 'TDruvFieldZQ' to list of class 'TDruvParameterCollectionZQ'.\r\n"
              u"Expecting class 'TDruvParameterZQ'.");
    EXPECT_EQ(list.Count(), 3);
    // An item added by class takes the collection's direction and points back to the list.
    TDruvParameterZQ* added = list.Add(TDruvItemClassZQ::Of<TDruvParameterZQ>());
    EXPECT_EQ(added->ParameterType(), ptInZQ);
    EXPECT_EQ(added->List(), &list);
    // Remove hands the item to the caller and clears its list pointer.
    std::unique_ptr<TDruvParameterZQ> removed = list.Remove(3);
    EXPECT_EQ(removed->List(), nullptr);
}

/// Counts InternalAssign calls.
class TCountingFields final : public TDruvFieldCollectionZQ
{
public:
    using TDruvFieldCollectionZQ::TDruvFieldCollectionZQ;
    // Counts the collection's InternalAssign calls.
    int InternalAssigns = 0;

protected:
    // Only counts and does nothing else, so the test sees how often Assign reaches this hook.
    void InternalAssign(const TDruvItemCollectionOfZQ<TDruvFieldZQ>*) override { ++InternalAssigns; }
};

/// Adds the field TEXT, CHAR of 4, holding "ABCD".
TDruvFieldZQ* AddText(TDruvFieldCollectionZQ& fields)
{
    // A CHAR of 4 characters is 8 bytes, which the copy test checks.
    TDruvFieldZQ* text = fields.Add();
    text->SetName(QStringLiteral("TEXT"));
    text->SetDataType(dtCharZQ);
    text->SetCharacterSize(4);
    text->SetAsString(QStringLiteral("ABCD"));
    return text;
}

TEST_F(CollectionTest, AssignCopiesItemsWithValuesAndNullEmpties)
{
    TCountingFields source(&factory, nullptr, NoFormat(), ErrorHandler());
    AddText(source);
    TCountingFields copy(&factory, nullptr, NoFormat(), ErrorHandler());
    // The copy gets the item, its layout and its value. InternalAssign runs once.
    copy.Assign(&source);
    ASSERT_EQ(copy.Count(), 1);
    EXPECT_EQ(copy.GetItems(0)->Name(), u"TEXT");
    EXPECT_EQ(copy.GetItems(0)->GetDataSize(), 8u);
    EXPECT_EQ(copy.GetItems(0)->AsString(), u"ABCD");
    EXPECT_EQ(copy.InternalAssigns, 1);
    // Assigning a collection to itself changes nothing and skips InternalAssign.
    copy.Assign(&copy);
    EXPECT_EQ(copy.Count(), 1);
    // Assign from null empties the collection, also without InternalAssign.
    copy.Assign(nullptr);
    EXPECT_EQ(copy.Count(), 0);
    EXPECT_EQ(copy.InternalAssigns, 1);
    EXPECT_EQ(copy.CollectionTypeName(), u"Fields");
}

// Reading a structure after a call copied its fields by rebuilding them, so a field the
// application kept from the previous call was freed.
TEST_F(CollectionTest, AssignKeepsTheItemsWhileTheLayoutIsTheSame)
{
    // Each case changes the source between two copies. Only when names, types and count stay the
    // same must the copy keep its items.
    struct TCase
    {
        const char* name;
        std::function<void(TDruvFieldCollectionZQ&)> change; // applied to the source before the second copy
        bool kept;
    };
    const TCase cases[] = {
        {"only values change", [](TDruvFieldCollectionZQ&) {}, true},
        {"a field is renamed",
         [](TDruvFieldCollectionZQ& fields) {
             TDruvFieldZQ* renamed = fields.GetItems(1);
             renamed->SetName(QStringLiteral("OTHER")); // the adapter does not take names: it goes
             renamed->SetDataType(dtIntZQ);
         },
         false},
        {"a field changes its type", [](TDruvFieldCollectionZQ& fields) { fields.GetItems(1)->SetDataType(dtInt2ZQ); },
         false},
        {"a field is added",
         [](TDruvFieldCollectionZQ& fields) {
             TDruvFieldZQ* more = fields.Add();
             more->SetName(QStringLiteral("MORE"));
             more->SetDataType(dtIntZQ);
         },
         false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TCountingFields source(&factory, nullptr, NoFormat(), ErrorHandler());
        TDruvFieldZQ* text = AddText(source);
        TDruvFieldZQ* number = source.Add();
        number->SetName(QStringLiteral("NUMBER"));
        number->SetDataType(dtIntZQ);
        number->SetAsInteger(7);
        TCountingFields copy(&factory, nullptr, NoFormat(), ErrorHandler());
        copy.Assign(&source);
        TDruvFieldZQ* keptText = copy.GetItems(0);

        text->SetAsString(QStringLiteral("WXYZ"));
        c.change(source);
        // If no adapter is made during the second copy, no item was rebuilt.
        const int adapters = factory.Created;
        copy.Assign(&source);
        ASSERT_EQ(copy.Count(), source.Count());
        // New items make new adapters (a rebuilt item may reuse the freed one's address).
        EXPECT_EQ(factory.Created == adapters, c.kept);
        EXPECT_EQ(copy.GetItems(0)->AsString(), u"WXYZ");
        EXPECT_EQ(copy.GetItems(1)->Name(), source.GetItems(1)->Name());
        EXPECT_EQ(copy.GetItems(1)->GetDataType(), source.GetItems(1)->GetDataType());
        // Two assigns, two calls, whether the items were kept or rebuilt.
        EXPECT_EQ(copy.InternalAssigns, 2);
        if (c.kept) {
            // The pointer taken before the second copy still names the first item, still in the
            // copy, with the new value.
            EXPECT_EQ(copy.GetItems(0), keptText);
            EXPECT_EQ(keptText->AsString(), u"WXYZ");
            EXPECT_EQ(keptText->List(), &copy);
            EXPECT_EQ(copy.GetItems(1)->AsInteger(), 7);
        }
        // Values match the source in every case, kept or rebuilt.
        EXPECT_EQ(copy.GetItems(1)->AsInteger(), source.GetItems(1)->AsInteger());
    }
}

// Assign also copies the collection's direction, so an In list becomes a Var list.
TEST_F(CollectionTest, ParameterCollectionCopiesItsDirection)
{
    TDruvParameterCollectionZQ source(&factory, &container, ptVarZQ, NoFormat(), ErrorHandler());
    TDruvParameterZQ* parameter = source.Add();
    parameter->SetName(QStringLiteral("P"));
    parameter->SetDefaultValue(QStringLiteral("'X'"));
    parameter->SetOptional(true);
    parameter->SetStructName(QStringLiteral("ZSTRUCT"));
    TDruvParameterCollectionZQ& target = Parameters(true);
    target.Assign(&source);
    EXPECT_EQ(target.ParameterType(), ptVarZQ);
    EXPECT_EQ(target.CollectionTypeName(), u"VarParameters");
    TDruvParameterZQ* copy = target.GetItems(0);
    EXPECT_EQ(copy->ParameterType(), ptVarZQ);
    // Default value, optional flag and structure name travel with each parameter.
    EXPECT_EQ(copy->DefaultValue(), u"'X'");
    EXPECT_TRUE(copy->Optional());
    EXPECT_EQ(copy->StructName(), u"ZSTRUCT");
    // A structure name makes the parameter a structure.
    EXPECT_EQ(copy->GetDataType(), dtStructureZQ);
}

// ---- Data items ----------------------------------------------------------------------------------

TEST(DataItemTest, EraseOfAnUntouchedItemMakesNoAdapter)
{
    // Erasing an item that never had a value creates no adapter.
    TCacheFactory factory;
    TDruvFieldZQ field(&factory, NoFormat());
    field.Erase();
    EXPECT_FALSE(field.HasValueAdapter());
    EXPECT_EQ(factory.Created, 0);
}

// An unnamed adapter does not depend on the item's name, so renaming keeps both the adapter and
// the value, and the factory runs once.
TEST(DataItemTest, RenameKeepsTheValueOnlyWhenTheAdapterTakesNames)
{
    TCacheFactory factory;
    factory.Named = false;
    TDruvFieldZQ renamable(&factory, NoFormat());
    renamable.SetDataType(dtCharZQ);
    renamable.SetCharacterSize(3);
    renamable.SetAsString(QStringLiteral("KEY"));
    renamable.SetName(QStringLiteral("NEW"));
    EXPECT_EQ(renamable.AsString(), u"KEY");
    EXPECT_EQ(factory.Created, 1);
    EXPECT_EQ(renamable.ValueAdapter()->QueryNamedValueAdapter(), nullptr); // named once

    factory.Named = true;
    // A named adapter is dropped on rename. The value goes with it, and the next read makes a new
    // adapter.
    TDruvFieldZQ fixed(&factory, NoFormat());
    fixed.SetName(QStringLiteral("OLD"));
    fixed.SetDataType(dtCharZQ);
    fixed.SetAsString(QStringLiteral("KEY"));
    fixed.SetName(QStringLiteral("NEW"));
    EXPECT_FALSE(fixed.HasValueAdapter());
    EXPECT_EQ(fixed.AsString(), QString()); // a fresh adapter under the new name
    // One adapter for renamable, one made by SetAsString here, and one made by the read after the
    // rename: 3.
    EXPECT_EQ(factory.Created, 3);
}

TEST(DataItemTest, ParameterDetails)
{
    TCacheFactory factory;
    TDruvParameterZQ parameter(ptOutZQ, &factory, NoFormat());
    parameter.SetStructName(QStringLiteral("ZS"));
    EXPECT_EQ(parameter.GetDataType(), dtStructureZQ);
    // Clearing the structure name does not reset the type.
    parameter.SetStructName(QString());
    EXPECT_EQ(parameter.GetDataType(), dtStructureZQ);
    EXPECT_EQ(parameter.ItemTypeName(), u"Parameter");
    EXPECT_EQ(TDruvParameterTypeHelperZQ::ToRfcDirection(ptOutZQ), 2);
    EXPECT_EQ(TDruvParameterTypeHelperZQ::ToRfcDirection(ptInZQ), 1);
    EXPECT_EQ(TDruvParameterTypeHelperZQ::ToRfcDirection(ptVarZQ), 3);
    // 3 is outside the enum, so the name lookup throws.
    EXPECT_EQ(MessageOf<EDruvConvertEnumExceptionZQ>(
                  [] { (void)TDruvParameterTypeHelperZQ::ToString(TDruvParameterTypeZQ(3)); }),
              u"Unhandled type mapping for enum type = TDruvParameterTypeZQ");
}

TEST(DataItemTest, FieldAndListBrackets)
{
    TCacheFactory factory;
    TDruvFieldCollectionZQ fields(&factory, nullptr, NoFormat(), ErrorHandler());
    TDruvFieldZQ* first = fields.Add();
    first->SetDataType(dtIntZQ);
    first->BeginUpdate();
    // A field bracket cannot be opened twice. After CancelUpdate it is closed, so EndUpdate fails.
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { first->BeginUpdate(); }), u"Field is already in progress of editing");
    first->CancelUpdate();
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { first->EndUpdate(); }), u"Field is not in progress of editing");

    fields.BeginUpdate();
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { fields.BeginUpdate(); }),
              u"Field List is already in progress of editing");
    // A field added while the list is updating starts updating too, and so does its adapter.
    TDruvFieldZQ* late = fields.Add(); // joins the open bracket
    EXPECT_TRUE(late->IsUpdating());
    EXPECT_TRUE(late->ValueAdapter()->IsUpdating());
    fields.EndUpdate();
    EXPECT_FALSE(late->IsUpdating());
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { fields.CancelUpdate(); }), u"Field List is not in progress of editing");

    // A list bracket that cannot open for one field leaves none open.
    late->BeginUpdate();
    EXPECT_THROW(fields.BeginUpdate(), EDruvExceptionZQ);
    EXPECT_FALSE(first->IsUpdating());
    EXPECT_FALSE(fields.IsUpdating());
}

} // namespace
