// Value adapters over containers of the stand-in RFC library: every data type's conversion and
// size rules, the cache, the update bracket, erasing and the error wrapping.
#include "CoreModelSupport.h"
#include "support/TraceFileReader.h"

#include <QTemporaryDir>

#include <functional>
#include <limits>

using namespace pelk::test::core;

namespace {

/// One structure with a field of each kind, made anew for each test.
class AdapterTest : public ::testing::Test
{
protected:
    // Builds the ZADAPT type once for the whole suite, and every test shares it. Sizes are in
    // bytes. A CHAR field takes two bytes per UTF-16 code unit, so CHAR10 at 20 holds 10 code
    // units and CHAR600 at 1200 holds 600. A NUM field also takes two bytes per digit, so NUM19 at
    // 38 holds 19 digits. P3D2 is 3 packed bytes with 2 decimals.
    static void SetUpTestSuite()
    {
        type = MakeType(Env(), QStringLiteral("ZADAPT"),
                        {{u"CHAR10", RFCTYPE_CHAR, 20},
                         {u"STR", RFCTYPE_STRING, 8},
                         {u"XSTR", RFCTYPE_XSTRING, 8},
                         {u"NUM10", RFCTYPE_NUM, 20},
                         {u"NUM19", RFCTYPE_NUM, 38},
                         {u"NUM20", RFCTYPE_NUM, 40},
                         {u"P16", RFCTYPE_BCD, 16},
                         {u"P16D14", RFCTYPE_BCD, 16, 14},
                         {u"P3D2", RFCTYPE_BCD, 3, 2},
                         {u"INT", RFCTYPE_INT, 4},
                         {u"INT2", RFCTYPE_INT2, 2},
                         {u"INT1", RFCTYPE_INT1, 1},
                         {u"FLT", RFCTYPE_FLOAT, 8},
                         {u"DAT", RFCTYPE_DATE, 16},
                         {u"TIM", RFCTYPE_TIME, 12},
                         {u"RAW4", RFCTYPE_BYTE, 4},
                         {u"CHAR600", RFCTYPE_CHAR, 1200}});
    }
    // Each test gets a fresh structure made from the shared type, so fields start at their initial
    // values and no test sees another test's writes.
    void SetUp() override { structure = Env()->RfcCreateStructure(type); }
    // Tracing is switched off before the structure is freed. A test that turned tracing on and
    // then failed part way cannot leave it running into the next test.
    void TearDown() override
    {
        DruvSetTracing(false, QString());
        Env()->RfcDestroyStructure(structure);
    }

    // Builds an import-export adapter, or an import-only one when asked, over the fixture's
    // structure. It sets the data type first and then the size and decimals. Tests get the adapter
    // through the base type, so a row can use either kind.
    std::shared_ptr<TDruvTransportValueAdapterZQ> Adapter(const QString& name, TDruvDataTypeZQ dataType,
                                                           std::uint32_t size = 0, int decimals = 0,
                                                           bool importOnly = false)
    {
        // The adapter is not shared with other adapters. Two adapters made for the same field keep
        // separate caches, and tests depend on that.
        std::shared_ptr<TDruvTransportValueAdapterZQ> adapter;
        if (importOnly)
            adapter = std::make_shared<TDruvImportOnlyValueAdapterZQ>(name, structure, NoFormat(), ErrorHandler());
        else
            adapter = std::make_shared<TDruvImportExportValueAdapterZQ>(name, structure, NoFormat(), ErrorHandler());
        // The type is set before the size because the size rules depend on the type. For example,
        // dtIntZQ accepts only 4.
        adapter->SetDataType(dataType);
        // A size of 0 is skipped so the adapter keeps its type's default. dtStringZQ then stays at
        // 8192 and dtCharZQ at 0, which CharItemWithoutSizeIsReadWhole relies on.
        if (size)
            adapter->SetDataSize(size);
        // Decimals are always set, even when 0, so a packed field's scale comes only from the
        // caller's argument.
        adapter->SetDecimals(decimals);
        return adapter;
    }

    /// The field's value as text straight from the container, behind every adapter's back.
    QString Raw(const QString& name)
    {
        // The buffer holds 512 code units, enough for every field that Raw is called on. CHAR600
        // is written with SetRaw but never read back through Raw.
        SAP_UC buffer[512] = {};
        unsigned length = 0;
        // The container reports the real text length in length, so the QString below is built from
        // exactly that many code units and not up to a terminator.
        Env()->RfcGetString(structure, name, buffer, 512, length);
        return QString::fromUtf16(buffer, length);
    }
    // Writes go straight into the container and skip every adapter's cache. Tests use this to
    // change a value behind an adapter's back and check whether its cache notices.
    void SetRaw(const QString& name, const QString& value) { Env()->RfcSetString(structure, name, value); }

    // Shared by all tests and filled once in SetUpTestSuite. An instance never owns it.
    static inline RFC_TYPE_DESC_HANDLE type = nullptr;
    // Owned by the fixture. It is created in SetUp and destroyed in TearDown.
    RFC_STRUCTURE_HANDLE structure = nullptr;
};

// Joins count copies of pattern. For example, "0123456789" repeated 60 times gives 600 characters,
// and a count of 0 gives an empty string.
QString Repeat(const QString& pattern, int count)
{
    QString text;
    // Reserving the full length up front avoids repeated growth while building the 100
    // 000-character texts.
    text.reserve(pattern.size() * count);
    for (int i = 0; i < count; ++i)
        text += pattern;
    return text;
}

TEST_F(AdapterTest, EveryTypeWritesAndReadsBackThroughTheContainer)
{
    // Far longer than the STR field's declared 8 bytes and than the 8192 limit that SetDataSize
    // enforces. A STRING value's length is therefore not bounded by either.
    const QString longText = Repeat(QStringLiteral("0123456789"), 10000); // 100 000 characters
    QByteArray longBytes;
    // The 7 test is checked first, so i = 0 and i = 35 give 0x00, i = 5 gives 0x20, and i = 3
    // gives 0x03. The data is full of zero and blank bytes, which a conversion that stopped at a
    // zero or trimmed blanks would lose.
    for (int i = 0; i < 100000; ++i)
        longBytes.append(char(i % 7 == 0 ? 0x00 : i % 5 == 0 ? 0x20 : i % 256));
    // A 16-byte packed field has 32 half-bytes, one of which holds the sign, so 31 digits is the
    // most P16 can take.
    const TBcd digits31 = TBcd::Parse(u"1234567890123456789012345678901");
    // 17 digits before the point plus 14 after makes 31, which fills P16D14 exactly with its 14
    // decimals.
    const TBcd decimals31 = TBcd::Parse(u"-12345678901234567.12345678901234");
    // 29 February 2024 is a leap day, and 23:59:58 lies near the end of the day.
    const TDateTime day = TDruvDateTimeZQ::EncodeDate(2024, 2, 29);
    const TDateTime time = TDruvDateTimeZQ::EncodeTime(23, 59, 58, 0);

    // Each row writes through one adapter and checks the value through a fresh import-only
    // adapter, whose empty cache proves the value reached the container. A null raw skips the text
    // check. Worked rows: -1.005 rounds to "-1.01". Currency raw 123456 is 12.3456, which rounds
    // to "12.35" and reads back as raw 123500. 42 pads to "0000000042". Bytes are shown as hex
    // text such as "01020304".
    const struct
    {
        const char* what;
        const char16_t* field;
        TDruvDataTypeZQ type;
        std::uint32_t size;
        int decimals;
        std::function<void(IDruvValueAdapterZQ&)> set;
        std::function<bool(IDruvValueAdapterZQ&)> readsBack; // through a fresh adapter
        const char16_t* raw;                                  // the container's text, when checked
    } rows[] = {
        {"CHAR is cut to its length", u"CHAR10", dtCharZQ, 20, 0,
         [](auto& a) { a.SetAsString(QStringLiteral("ABCDEFGHIJKL")); },
         [](auto& a) { return a.GetAsString() == u"ABCDEFGHIJ"; }, u"ABCDEFGHIJ"},
        {"STRING of 100 000 characters is never cut", u"STR", dtStringZQ, 8, 0,
         [&](auto& a) { a.SetAsVarString(longText); }, [&](auto& a) { return a.GetAsVarString() == longText; },
         nullptr},
        {"XSTRING of 100 000 bytes keeps every byte", u"XSTR", dtXStringZQ, 8, 0,
         [&](auto& a) { a.SetAsVarBytes(longBytes); }, [&](auto& a) { return a.GetAsVarBytes() == longBytes; },
         nullptr},
        {"NUM", u"NUM10", dtNumZQ, 20, 0, [](auto& a) { a.SetAsNumber(1234567890); },
         [](auto& a) { return a.GetAsNumber() == 1234567890u && a.GetAsString() == u"1234567890"; }, u"1234567890"},
        {"NUM shorter than the field", u"NUM10", dtNumZQ, 20, 0, [](auto& a) { a.SetAsNumber(42); },
         [](auto& a) { return a.GetAsNumber() == 42u; }, u"0000000042"},
        {"packed 31 digits", u"P16", dtBCDZQ, 16, 0, [&](auto& a) { a.SetAsBCD(digits31); },
         [&](auto& a) { return a.GetAsBCD() == digits31; }, u"1234567890123456789012345678901"},
        {"packed 31 digits with 14 decimals", u"P16D14", dtBCDZQ, 16, 14, [&](auto& a) { a.SetAsBCD(decimals31); },
         [&](auto& a) { return a.GetAsBCD() == decimals31 && a.GetAsBCD().ToString() == decimals31.ToString(); },
         u"-12345678901234567.12345678901234"},
        {"packed rounded to its decimals", u"P3D2", dtBCDZQ, 3, 2,
         [](auto& a) { a.SetAsBCD(TBcd::Parse(u"-1.005")); }, [](auto& a) { return a.GetAsString() == u"-1.01"; },
         u"-1.01"},
        {"currency through packed", u"P3D2", dtBCDZQ, 3, 2,
         [](auto& a) { a.SetAsCurrency(Currency::FromRaw(123456)); },
         [](auto& a) { return a.GetAsCurrency() == Currency::FromRaw(123500); }, u"12.35"},
        {"INT", u"INT", dtIntZQ, 4, 0, [](auto& a) { a.SetAsInteger(2147483647); },
         [](auto& a) { return a.GetAsInteger() == 2147483647; }, u"2147483647"},
        {"INT2", u"INT2", dtInt2ZQ, 2, 0, [](auto& a) { a.SetAsWord(-32768); },
         [](auto& a) { return a.GetAsWord() == -32768; }, u"-32768"},
        {"INT1 is unsigned", u"INT1", dtInt1ZQ, 1, 0, [](auto& a) { a.SetAsByte(200); },
         [](auto& a) {
             // The variant must be of byte kind with value 200. Read as a signed 8-bit number, 200
             // would come back as -56.
             const QVariant value = a.GetAsVariant();
             return a.GetAsByte() == 200 && TDruvVariantZQ::KindOf(value) == vkByteZQ &&
                    TDruvVariantZQ::ToInteger(value) == 200;
         },
         u"200"},
        {"FLOAT", u"FLT", dtFloatZQ, 8, 0, [](auto& a) { a.SetAsDouble(1.5); },
         [](auto& a) { return a.GetAsDouble() == 1.5; }, nullptr},
        {"DATE", u"DAT", dtDateZQ, 16, 0, [&](auto& a) { a.SetAsDate(day); },
         [&](auto& a) { return a.GetAsDate() == day; }, u"20240229"},
        {"TIME", u"TIM", dtTimeZQ, 12, 0, [&](auto& a) { a.SetAsTime(time); },
         [&](auto& a) { return a.GetAsTime() == time; }, u"235958"},
        {"BYTE is cut to its length", u"RAW4", dtByteZQ, 4, 0,
         [](auto& a) { a.SetAsBytes(QByteArray("\x01\x02\x03\x04\x05", 5)); },
         [](auto& a) { return a.GetAsBytes() == QByteArray("\x01\x02\x03\x04", 4); }, u"01020304"},
        // NUM: up to 19 digits are read by arithmetic, longer values through their text (beyond
        // 64 bits kept as the digits). Packed 3 bytes with 2 decimals: 3 digits before the point.
        {"NUM zero", u"NUM10", dtNumZQ, 20, 0, [](auto& a) { a.SetAsNumber(0); },
         [](auto& a) { return a.GetAsNumber() == 0u; }, u"0000000000"},
        {"NUM of 19 digits", u"NUM19", dtNumZQ, 38, 0, [](auto& a) { a.SetAsNumber(9999999999999999999u); },
         [](auto& a) { return a.GetAsNumber() == 9999999999999999999u; }, u"9999999999999999999"},
        {"NUM of the largest 64-bit number", u"NUM20", dtNumZQ, 40, 0,
         [](auto& a) { a.SetAsNumber(std::numeric_limits<std::uint64_t>::max()); },
         [](auto& a) { return a.GetAsNumber() == std::numeric_limits<std::uint64_t>::max(); },
         u"18446744073709551615"},
        {"NUM beyond 64 bits, as digits", u"NUM20", dtNumZQ, 40, 0,
         [](auto& a) { a.SetAsString(QStringLiteral("99999999999999999999")); },
         [](auto& a) { return a.GetAsString() == u"99999999999999999999"; }, u"99999999999999999999"},
        {"packed at its largest", u"P3D2", dtBCDZQ, 3, 2, [](auto& a) { a.SetAsBCD(TBcd::Parse(u"999.99")); },
         [](auto& a) { return a.GetAsBCD().ToString() == u"999.99"; }, u"999.99"},
        {"packed at its smallest", u"P3D2", dtBCDZQ, 3, 2, [](auto& a) { a.SetAsBCD(TBcd::Parse(u"-999.99")); },
         [](auto& a) { return a.GetAsBCD().ToString() == u"-999.99"; }, u"-999.99"},
        {"packed below one", u"P3D2", dtBCDZQ, 3, 2, [](auto& a) { a.SetAsBCD(TBcd::Parse(u"-0.05")); },
         [](auto& a) { return a.GetAsString() == u"-0.05"; }, u"-0.05"},
        {"a variant goes through the typed writer", u"INT", dtIntZQ, 4, 0,
         [](auto& a) { a.SetAsVariant(QStringLiteral("-17")); }, [](auto& a) { return a.GetAsInteger() == -17; },
         u"-17"},
    };
    // The writer and the reader use the same field, type, size and decimals. Only the reader is
    // import-only, so it can read the value but never write over it.
    for (const auto& row : rows) {
        // Labels any failure inside the loop with the row's description, so a failing row can be
        // found among all the others.
        SCOPED_TRACE(row.what);
        const QString field = QString::fromUtf16(row.field);
        auto writer = Adapter(field, row.type, row.size, row.decimals);
        row.set(*writer);
        // A successful set marks the adapter initialized, whatever the type.
        EXPECT_TRUE(writer->IsInitialized());
        auto reader = Adapter(field, row.type, row.size, row.decimals, true);
        EXPECT_TRUE(row.readsBack(*reader));
        // Rows with a null raw text, meaning the long string, the long bytes and the float, are
        // checked only through the reader.
        if (row.raw) {
            EXPECT_EQ(Raw(field), QString::fromUtf16(row.raw));
        }
    }
}

TEST_F(AdapterTest, NumbersThatDoNotFitRaiseAndKeepTheLastValue)
{
    // NUM10 holds 10 digits, so 7 fits and 12345678901, with 11 digits, does not.
    auto number = Adapter(QStringLiteral("NUM10"), dtNumZQ, 20);
    number->SetAsNumber(7);
    try {
        // The library refuses the conversion. The adapter wraps that failure in a native exception
        // that carries the library's RFC code, with the field name prefixed to the message.
        number->SetAsNumber(12345678901u);
        FAIL() << "no exception";
    } catch (const EDruvNativeExceptionZQ& error) {
        EXPECT_EQ(error.RFCCode(), RFC_CONVERSION_FAILURE);
        EXPECT_TRUE(error.message().startsWith(u"Cannot set value of NUM10. ")) << error.message().toStdString();
    }
    // After the refused write, both the adapter's cache and the container still hold 7, padded in
    // the container to ten digits.
    EXPECT_EQ(number->GetAsNumber(), 7u);
    EXPECT_EQ(Raw(QStringLiteral("NUM10")), u"0000000007");

    auto packed = Adapter(QStringLiteral("P3D2"), dtBCDZQ, 3, 2);
    // P3D2 has 3 digits before the point, and 1234.5 needs 4. This refusal is raised by the
    // adapter itself, so its message is the adapter's own and not the library's.
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { packed->SetAsBCD(TBcd::Parse(u"1234.5")); }),
              u"Cannot set value of P3D2. BCD is too long. Maximal allowed length is 6 characters "
              u"(including Sign and Decimal separator).");

    auto tiny = Adapter(QStringLiteral("INT1"), dtInt1ZQ);
    try {
        // 300 is above 255, the largest INT1 value. Through SetAsInteger, the library's conversion
        // failure comes back with its RFC code.
        tiny->SetAsInteger(300);
        FAIL() << "no exception";
    } catch (const EDruvNativeExceptionZQ& error) {
        EXPECT_EQ(error.RFCCode(), RFC_CONVERSION_FAILURE);
    }
    // Through a variant, the same 300 is refused while the variant is converted, with an overflow
    // message and no RFC code.
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { tiny->SetAsVariant(300); }),
              u"Cannot set value of INT1. Variant overflow");
}

TEST_F(AdapterTest, NumBeyond64BitsAndPackedOneDigitTooLongAreRefusedNotCut)
{
    // A NUM's digits read as a number: exact up to 64 bits, beyond them refused.
    SetRaw(QStringLiteral("NUM20"), QStringLiteral("18446744073709551615"));
    // 18446744073709551615 is 2^64 - 1, the largest value the 64-bit reader can return exactly.
    EXPECT_EQ(Adapter(QStringLiteral("NUM20"), dtNumZQ, 40, 0, true)->GetAsNumber(),
              std::numeric_limits<std::uint64_t>::max());
    SetRaw(QStringLiteral("NUM20"), QStringLiteral("18446744073709551616"));
    auto beyond = Adapter(QStringLiteral("NUM20"), dtNumZQ, 40, 0, true);
    // One more than 2^64 - 1 still reads as its digits through text.
    EXPECT_EQ(beyond->GetAsString(), u"18446744073709551616");
    // As a number, the same value is refused and not wrapped round to 0.
    EXPECT_THROW((void)beyond->GetAsNumber(), zq::Exception);
    // Packed values one digit too long are refused when written and when read.
    auto packed = Adapter(QStringLiteral("P3D2"), dtBCDZQ, 3, 2);
    // Both values need 4 digits before the point. P3D2 allows 3, so each is refused on writing
    // rather than cut.
    for (const char16_t* tooLong : {u"1000.00", u"-1000"}) {
        EXPECT_THROW(packed->SetAsBCD(TBcd::Parse(tooLong)), EDruvExceptionZQ)
            << QString::fromUtf16(tooLong).toStdString();
    }
    // The container field is 16 bytes, but the adapter's own size of 2 bytes governs the check.
    // Two bytes hold 4 half-bytes, one of them the sign, so 3 digits fit. "1000" has 4 and is
    // refused.
    SetRaw(QStringLiteral("P16"), QStringLiteral("1000"));
    EXPECT_THROW((void)Adapter(QStringLiteral("P16"), dtBCDZQ, 2, 0, true)->GetAsBCD(), EDruvExceptionZQ);
    SetRaw(QStringLiteral("P16"), QStringLiteral("-999"));
    // "-999" uses all 3 digits plus the sign, so it is read whole.
    EXPECT_EQ(Adapter(QStringLiteral("P16"), dtBCDZQ, 2, 0, true)->GetAsBCD().ToString(), u"-999");
}

TEST_F(AdapterTest, RejectedWriteKeepsTheCacheAndTheRfcCode)
{
    auto number = Adapter(QStringLiteral("NUM10"), dtNumZQ, 20);
    // "42" fills the cache and the container first, so the refused write below has a known value
    // to keep.
    number->SetAsString(QStringLiteral("42"));
    try {
        // "12AB" is not a NUM value. The library refuses it with a conversion failure that is
        // passed on with its RFC code.
        number->SetAsString(QStringLiteral("12AB"));
        FAIL() << "no exception";
    } catch (const EDruvNativeExceptionZQ& error) {
        EXPECT_EQ(error.RFCCode(), RFC_CONVERSION_FAILURE);
        EXPECT_TRUE(error.message().startsWith(u"Cannot set value of NUM10. "));
    }
    // The cache still answers "42". A refused write does not leave the refused text in the cache.
    EXPECT_EQ(number->GetAsString(), u"42");
}

TEST_F(AdapterTest, SizeRules)
{
    // An empty handle provider is enough here. Only the size rules are tested and no value is ever
    // read or written.
    TDruvImportExportValueAdapterZQ adapter(QStringLiteral("X"), TDruvHandleProviderRefZQ(), NoFormat(), ErrorHandler());
    adapter.SetDataType(dtStringZQ);
    // A STRING adapter defaults to 8192, and that is also its upper limit.
    EXPECT_EQ(adapter.GetDataSize(), 8192u);
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { adapter.SetDataSize(9000); }),
              u"Variable string length cannot be greater than 8192.");
    adapter.SetDataSize(8);
    // Setting size 0 on a STRING adapter restores the 8192 default instead of storing 0.
    adapter.SetDataSize(0);
    EXPECT_EQ(adapter.GetDataSize(), 8192u);
    adapter.SetDataType(dtIntZQ);
    // An INT's size is fixed at 4, so any other size is refused. Setting 4 itself is accepted.
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { adapter.SetDataSize(8); }),
              u"Cannot change size of type 'dtIntZQ'. Size is always 4.");
    adapter.SetDataSize(4);
    // Eleven characters is exactly the text length of the most negative 4-byte integer,
    // -2147483648.
    EXPECT_EQ(adapter.GetCharacterSize(), 11u);
    adapter.SetDataType(dtDateZQ);
    // A DATE's character length is fixed at 8, as in "20240229".
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { adapter.SetCharacterSize(9); }),
              u"Cannot change character length of type 'dtDateZQ'. Length is always 8 characters.");
    adapter.SetDataType(dtBCDZQ);
    // For a packed type, a character size of 10 gives a data size of 5 bytes.
    adapter.SetCharacterSize(10);
    EXPECT_EQ(adapter.GetDataSize(), 5u);
    adapter.SetDataType(dtCharZQ);
    // For CHAR, 10 characters give 20 bytes at two bytes per UTF-16 code unit, and 10 bytes in the
    // single-byte (non-Unicode) layout.
    adapter.SetCharacterSize(10);
    EXPECT_EQ(adapter.GetDataSize(), 20u);
    EXPECT_EQ(adapter.GetNonUnicodeDataSize(), 10u);
    adapter.SetDataType(dtStructureZQ);
    // A structure's size comes from its fields, so setting one is refused. The message names the
    // adapter.
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { adapter.SetDataSize(8); }),
              u"Setting of Data-size for structured type is not supported (Name=X)");
}

TEST_F(AdapterTest, CacheAnswersUntilContainersChange)
{
    SetRaw(QStringLiteral("CHAR10"), QStringLiteral("FIRST"));
    auto adapter = Adapter(QStringLiteral("CHAR10"), dtCharZQ, 20);
    // The first read fills the adapter's cache from the container.
    EXPECT_EQ(adapter->GetAsString(), u"FIRST");
    SetRaw(QStringLiteral("CHAR10"), QStringLiteral("SECOND")); // behind the adapter's back
    // SetRaw did not go through the adapter, so the cache still answers the old text.
    EXPECT_EQ(adapter->GetAsString(), u"FIRST");                // answered from the cache
    // Marks every container as changed, so each adapter's cache is dropped and the next read goes
    // to the container.
    TDruvEnvironmentZQ::ContainersChanged();
    EXPECT_EQ(adapter->GetAsString(), u"SECOND");
}

// A date or time has one text whichever accessor filled the cache: the library's digits.
TEST_F(AdapterTest, DateAndTimeTextsDoNotDependOnHowTheValueWasRead)
{
    // Each row first reads the value through one accessor and then asks for its text. The text
    // must be the container's digits however the cache was first filled, including the all-zero
    // initial date and time.
    const struct
    {
        const char* what;
        const char16_t* field;
        TDruvDataTypeZQ type;
        std::uint32_t size;
        const char16_t* raw;
        std::function<void(IDruvValueAdapterZQ&)> firstRead;
    } rows[] = {
        {"date read as text", u"DAT", dtDateZQ, 16, u"20240105", [](auto&) {}},
        {"date read as date", u"DAT", dtDateZQ, 16, u"20240105", [](auto& a) { (void)a.GetAsDate(); }},
        {"date read as variant", u"DAT", dtDateZQ, 16, u"20240105", [](auto& a) { (void)a.GetAsVariant(); }},
        {"initial date read as text", u"DAT", dtDateZQ, 16, u"00000000", [](auto&) {}},
        {"initial date read as date", u"DAT", dtDateZQ, 16, u"00000000", [](auto& a) { (void)a.GetAsDate(); }},
        {"time read as time", u"TIM", dtTimeZQ, 12, u"235958", [](auto& a) { (void)a.GetAsTime(); }},
        {"initial time read as time", u"TIM", dtTimeZQ, 12, u"000000", [](auto& a) { (void)a.GetAsTime(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const QString field = QString::fromUtf16(row.field);
        // The raw digits are written first, so the adapter's first read comes from the container.
        SetRaw(field, QString::fromUtf16(row.raw));
        auto adapter = Adapter(field, row.type, row.size);
        // The first read may fill the cache with a date or time value and not with text. The text
        // reads below must still give the original digits.
        row.firstRead(*adapter);
        EXPECT_EQ(adapter->GetAsString(), QString::fromUtf16(row.raw));
        // GetAsVarString must agree with GetAsString for dates and times too.
        EXPECT_EQ(adapter->GetAsVarString(), QString::fromUtf16(row.raw));
    }
    // A date set through the typed setter reads back as the same digits.
    auto date = Adapter(QStringLiteral("DAT"), dtDateZQ, 16);
    // A value set through the typed setter is stored as the library's digits, "20240229".
    date->SetAsDate(TDruvDateTimeZQ::EncodeDate(2024, 2, 29));
    EXPECT_EQ(date->GetAsString(), u"20240229");
}

TEST_F(AdapterTest, EqualWriteAfterARowMoveReachesTheNewRow)
{
    // A one-field row type. TEXT has 8 bytes, which is 4 characters, so "SAME" fills it exactly.
    RFC_TYPE_DESC_HANDLE rowType = MakeType(Env(), QStringLiteral("ZROWMOVE"), {{u"TEXT", RFCTYPE_CHAR, 8}});
    RFC_FUNCTION_DESC_HANDLE description = MakeRowsFunctionDesc(Env(), QStringLiteral("Z_ROWMOVE"), rowType);
    RFC_FUNCTION_HANDLE function = Env()->RfcCreateFunction(description);
    RFC_TABLE_HANDLE table = nullptr;
    Env()->RfcGetTable(function, QStringLiteral("ROWS"), table);
    // Two rows, so that the adapter's current row can be moved between them.
    Env()->RfcAppendNewRow(table);
    Env()->RfcAppendNewRow(table);

    // The adapter addresses the table's current row.
    TDruvImportExportValueAdapterZQ adapter(QStringLiteral("TEXT"), table, NoFormat(), ErrorHandler());
    adapter.SetDataType(dtCharZQ);
    adapter.SetDataSize(8);
    // The first write goes to row 0 and fills the cache with "SAME".
    Env()->RfcMoveTo(table, 0);
    adapter.SetAsString(QStringLiteral("SAME"));
    // After the move, the current row is row 1, which is still empty. The cache still holds "SAME"
    // from row 0.
    Env()->RfcMoveTo(table, 1);
    // This write equals the cache but must not be skipped, because the cache described row 0 and
    // not the row now current.
    adapter.SetAsString(QStringLiteral("SAME"));
    SAP_UC text[8] = {};
    unsigned length = 0;
    // Reading through the table gives its current row, row 1. That row holds "SAME" only if the
    // second write reached it.
    Env()->RfcGetString(table, QStringLiteral("TEXT"), text, 8, length);
    EXPECT_EQ(QString::fromUtf16(text, length), u"SAME");

    // Objects are freed in the reverse order of their making: the function, then its description,
    // then the row type.
    Env()->RfcDestroyFunction(function);
    Env()->RfcDestroyFunctionDesc(description);
    Env()->RfcDestroyTypeDesc(rowType);
}

TEST_F(AdapterTest, EqualWriteAfterASecondAdapterWroteIsNotLost)
{
    // Two adapters on the same field, each with its own cache.
    auto first = Adapter(QStringLiteral("CHAR10"), dtCharZQ, 20);
    auto second = Adapter(QStringLiteral("CHAR10"), dtCharZQ, 20);
    first->SetAsString(QStringLiteral("X"));
    // The field now holds "Y", while the first adapter's cache still holds "X".
    second->SetAsString(QStringLiteral("Y"));
    // Skipping this write as equal to the cache would leave "Y" in the field.
    first->SetAsString(QStringLiteral("X")); // equal to its own cache, not to the field
    EXPECT_EQ(Raw(QStringLiteral("CHAR10")), u"X");
    // The second adapter's cached "Y" is not answered after the first adapter wrote. Its read
    // returns the container's "X".
    EXPECT_EQ(second->GetAsString(), u"X");
}

// Whatever changes what a cached value was read from makes the adapter read it again: a row move
// or a change of the table it reads through, its container freed and made anew, a closed
// connection, a call.
TEST_F(AdapterTest, CacheIsNeverAnsweredAfterItsContainerChanged)
{
    RFC_TYPE_DESC_HANDLE rowType = MakeType(Env(), QStringLiteral("ZSTALE"), {{u"TEXT", RFCTYPE_CHAR, 16}});
    RFC_FUNCTION_DESC_HANDLE description = MakeRowsFunctionDesc(Env(), QStringLiteral("Z_STALE"), rowType);
    // Besides the ROWS table, the function gets a TEXT import parameter, which is the value read
    // in the cases that do not go through the table.
    Env()->RfcAddParameter(description, ParameterDesc(u"TEXT", RFCTYPE_CHAR, RFC_IMPORT, 16));
    // These connection parameters are used by the connection-closed case and by the call at the
    // end.
    const RFC_CONNECTION_PARAMETER logon[] = {{u"ASHOST", u"pelkdemo"}, {u"SYSNR", u"00"}, {u"CLIENT", u"100"},
                                              {u"USER", u"DEMO"},       {u"PASSWD", u"demo"}, {u"LANG", u"EN"}};

    /// A container of Z_STALE: TEXT "PARAM", rows FIRST and SECOND, the first one current.
    struct TContainer
    {
        // Both handles belong to one function. The table handle is only valid while the function
        // exists.
        RFC_FUNCTION_HANDLE Function = nullptr;
        RFC_TABLE_HANDLE Table = nullptr;
    };
    // Makes a fresh function each time. It is captured by reference, so the "freed and made anew"
    // case can call it again.
    const auto make = [&] {
        TContainer c;
        c.Function = Env()->RfcCreateFunction(description);
        Env()->RfcSetString(c.Function, QStringLiteral("TEXT"), QStringLiteral("PARAM"));
        Env()->RfcGetTable(c.Function, QStringLiteral("ROWS"), c.Table);
        for (const QString& text : {QStringLiteral("FIRST"), QStringLiteral("SECOND")})
            Env()->RfcSetString(Env()->RfcAppendNewRow(c.Table), QStringLiteral("TEXT"), text);
        // The current row is moved back to the first row, because appending left the last row
        // current.
        Env()->RfcMoveTo(c.Table, 0);
        return c;
    };
    // Each case reads a value, changes what it was read from, and expects the next read to show
    // the change. A new row, whether appended or inserted, becomes current and is empty. Deleting
    // the current row makes "SECOND" current.
    const struct
    {
        const char* what;
        bool throughTable; // else the function's TEXT
        const char16_t* before;
        std::function<void(TContainer&)> change;
        const char16_t* after;
    } cases[] = {
        {"row move", true, u"FIRST", [](TContainer& c) { Env()->RfcMoveTo(c.Table, 1); }, u"SECOND"},
        {"row appended", true, u"FIRST", [](TContainer& c) { Env()->RfcAppendNewRow(c.Table); }, u""},
        {"row inserted", true, u"FIRST", [](TContainer& c) { Env()->RfcInsertNewRow(c.Table); }, u""},
        {"current row deleted", true, u"FIRST", [](TContainer& c) { Env()->RfcDeleteCurrentRow(c.Table); }, u"SECOND"},
        {"all rows deleted, one appended", true, u"FIRST",
         [](TContainer& c) {
             Env()->RfcDeleteAllRows(c.Table);
             Env()->RfcAppendNewRow(c.Table);
         },
         u""},
        {"container freed and made anew", false, u"PARAM",
         [&](TContainer& c) {
             // Frees the function and makes a new one in its place. The new TEXT is then set, so
             // the old "PARAM" cannot pass by chance.
             Env()->RfcDestroyFunction(c.Function);
             c = make();
             Env()->RfcSetString(c.Function, QStringLiteral("TEXT"), QStringLiteral("NEW"));
         },
         u"NEW"},
        {"connection closed", false, u"PARAM",
         [&](TContainer& c) {
             Env()->RfcSetString(c.Function, QStringLiteral("TEXT"), QStringLiteral("CLOSED")); // behind its back
             // Opening and then closing any connection is enough to make the adapter read "CLOSED"
             // again, even though that value was written behind its back.
             Env()->RfcCloseConnection(Env()->RfcOpenConnection(logon));
         },
         u"CLOSED"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        TContainer c = make();
        // The lambda captures c by reference. After a case replaces c, the provider hands out the
        // new handle and not the freed one.
        auto handles = std::make_shared<TDruvContainerHandleProviderZQ>(
            [&]() -> DATA_CONTAINER_HANDLE { return row.throughTable ? c.Table : c.Function; });
        TDruvImportExportValueAdapterZQ adapter(QStringLiteral("TEXT"), handles, NoFormat(), ErrorHandler());
        adapter.SetDataType(dtCharZQ);
        adapter.SetDataSize(16);
        EXPECT_EQ(adapter.GetAsString(), QString::fromUtf16(row.before));
        row.change(c);
        EXPECT_EQ(adapter.GetAsString(), QString::fromUtf16(row.after));
        // The provider is disposed before the function is freed, so it is never asked for a handle
        // that no longer exists.
        handles->Dispose();
        Env()->RfcDestroyFunction(c.Function);
    }

    // A call: the export read before it is read anew.
    RFC_CONNECTION_HANDLE connection = Env()->RfcOpenConnection(logon);
    // The function description is fetched through the open connection, so the function matches
    // what the connection reports.
    RFC_FUNCTION_HANDLE call =
        Env()->RfcCreateFunction(Env()->RfcGetFunctionDesc(connection, QStringLiteral("STFC_CONNECTION")));
    // No size is set, so the whole field is read, as in CharItemWithoutSizeIsReadWhole.
    TDruvImportOnlyValueAdapterZQ echo(QStringLiteral("ECHOTEXT"), call, NoFormat(), ErrorHandler());
    echo.SetDataType(dtCharZQ);
    // Before the call, the export holds its initial empty text, and this read fills the cache.
    EXPECT_EQ(echo.GetAsString(), u"");
    Env()->RfcSetString(call, QStringLiteral("REQUTEXT"), QStringLiteral("HELLO"));
    // The call refills the exports. The earlier cached empty text must not answer the next read.
    Env()->RfcInvoke(connection, call);
    // The CHAR export comes back padded with blanks, so it is trimmed before the comparison.
    EXPECT_EQ(echo.GetAsString().trimmed(), u"HELLO");
    Env()->RfcDestroyFunction(call);
    Env()->RfcCloseConnection(connection);

    Env()->RfcDestroyFunctionDesc(description);
    Env()->RfcDestroyTypeDesc(rowType);
}

TEST_F(AdapterTest, CharItemWithoutSizeIsReadWhole)
{
    const QString text = Repeat(QStringLiteral("0123456789"), 60); // 600 characters
    SetRaw(QStringLiteral("CHAR600"), text);
    // No size is passed, so the adapter's data size stays 0.
    auto sizeless = Adapter(QStringLiteral("CHAR600"), dtCharZQ);
    ASSERT_EQ(sizeless->GetDataSize(), 0u);
    // With size 0, the read takes the field's whole 600 characters and cuts nothing.
    EXPECT_EQ(sizeless->GetAsString(), text); // was cut to 256 characters
    SetRaw(QStringLiteral("CHAR600"), QStringLiteral("SHORT"));
    // Without this, the cache would still answer the 600-character text.
    TDruvEnvironmentZQ::ContainersChanged();
    EXPECT_EQ(sizeless->GetAsString(), u"SHORT");
}

TEST_F(AdapterTest, CuttingCharTextNeverSplitsASurrogatePair)
{
    // U+1F600 lies outside the Basic Multilingual Plane, so UTF-16 stores it as a high and a low
    // surrogate.
    const QString smile = QString::fromUtf16(u"\U0001F600"); // one character, two code units
    auto adapter = Adapter(QStringLiteral("CHAR10"), dtCharZQ, 20); // 10 code units
    // 9 letters plus the 2-unit pair is 11 code units, one more than 10. The cut drops the whole
    // pair, leaving 9 units, and the E after it goes too.
    adapter->SetAsString(QStringLiteral("ABCDEFGHI") + smile + u'E');
    EXPECT_EQ(adapter->GetAsString(), u"ABCDEFGHI");
    EXPECT_EQ(Raw(QStringLiteral("CHAR10")), u"ABCDEFGHI");
    // 8 letters plus the pair is exactly 10 units, so the pair is kept and only the final E is
    // cut.
    adapter->SetAsString(QStringLiteral("ABCDEFGH") + smile + u'E'); // the pair fits whole
    EXPECT_EQ(Raw(QStringLiteral("CHAR10")), QStringLiteral("ABCDEFGH") + smile);

    // A caller's buffer that ends inside a pair gets the text before the pair.
    SetRaw(QStringLiteral("STR"), QStringLiteral("ABCD") + smile);
    SAP_UC buffer[6] = {};
    unsigned length = 0;
    unsigned required = 0;
    // The text needs 6 code units. The 6-unit buffer gets only "ABCD", so no half pair is
    // returned. The required count reports the full text's length, 6.
    Env()->RfcGetString(structure, QStringLiteral("STR"), buffer, 6, length, &required);
    EXPECT_EQ(QString::fromUtf16(buffer, length), u"ABCD");
    EXPECT_EQ(required, 6u);
}

TEST_F(AdapterTest, DateBeyondYear9999IsRefusedNotStoredCut)
{
    // 31 December 9999 is the last day that fits the eight-digit date.
    const TDateTime last = TDruvDateTimeZQ::EncodeDate(9999, 12, 31);
    auto date = Adapter(QStringLiteral("DAT"), dtDateZQ, 16);
    date->SetAsDate(last);
    // One day later falls in year 10000, which has five digits. The adapter refuses it and does
    // not store shortened digits.
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { date->SetAsDate(last + 1); }),
              u"Cannot set value of DAT. Invalid argument to date encode");
    // The container keeps the last accepted date.
    EXPECT_EQ(Raw(QStringLiteral("DAT")), u"99991231"); // was "10000010"
    // The cache also keeps that date and not the refused one.
    EXPECT_EQ(date->GetAsDate(), last);
}

TEST_F(AdapterTest, ImportOnlyAdaptersOfExportsReadButNeverWrite)
{
    // A client function's export parameters: what the partner returned stays in the container,
    // whatever the application sets on their adapters.
    RFC_FUNCTION_DESC_HANDLE description = Env()->RfcCreateFunctionDesc(QStringLiteral("Z_EXPORTS"));
    // One export parameter of each kind. E_P is 4 bytes with 2 decimals, and E_RAW is 2 bytes.
    for (const RFC_PARAMETER_DESC& parameter :
         {ParameterDesc(u"E_TEXT", RFCTYPE_CHAR, RFC_EXPORT, 20), ParameterDesc(u"E_INT", RFCTYPE_INT, RFC_EXPORT, 4),
          ParameterDesc(u"E_DATE", RFCTYPE_DATE, RFC_EXPORT, 16),
          ParameterDesc(u"E_P", RFCTYPE_BCD, RFC_EXPORT, 4, nullptr, 2),
          ParameterDesc(u"E_STR", RFCTYPE_STRING, RFC_EXPORT, 8), ParameterDesc(u"E_RAW", RFCTYPE_BYTE, RFC_EXPORT, 2)})
        Env()->RfcAddParameter(description, parameter);
    RFC_FUNCTION_HANDLE function = Env()->RfcCreateFunction(description);
    // Reads a parameter's text straight from the function and skips the adapter, to see what the
    // partner's side holds.
    const auto raw = [&](const QString& name) {
        SAP_UC buffer[64] = {};
        unsigned length = 0;
        Env()->RfcGetString(function, name, buffer, 64, length);
        return QString::fromUtf16(buffer, length);
    };
    const struct
    {
        const char16_t* name;
        TDruvDataTypeZQ type;
        std::uint32_t size;
        int decimals;
        const char16_t* returned; // the partner's value, as text
        std::function<void(IDruvValueAdapterZQ&)> set;
        std::function<bool(IDruvValueAdapterZQ&)> isReturned;
        std::function<bool(IDruvValueAdapterZQ&)> isSet;
    } rows[] = {
        {u"E_TEXT", dtCharZQ, 20, 0, u"SERVER", [](auto& a) { a.SetAsString(QStringLiteral("LOCAL")); },
         [](auto& a) { return a.GetAsString() == u"SERVER"; }, [](auto& a) { return a.GetAsString() == u"LOCAL"; }},
        {u"E_INT", dtIntZQ, 4, 0, u"7", [](auto& a) { a.SetAsInteger(-1); },
         [](auto& a) { return a.GetAsInteger() == 7; }, [](auto& a) { return a.GetAsInteger() == -1; }},
        {u"E_DATE", dtDateZQ, 16, 0, u"20240229",
         [](auto& a) { a.SetAsDate(TDruvDateTimeZQ::EncodeDate(2000, 1, 1)); },
         [](auto& a) { return a.GetAsDate() == TDruvDateTimeZQ::EncodeDate(2024, 2, 29); },
         [](auto& a) { return a.GetAsDate() == TDruvDateTimeZQ::EncodeDate(2000, 1, 1); }},
        {u"E_P", dtBCDZQ, 4, 2, u"1.50", [](auto& a) { a.SetAsCurrency(Currency::FromRaw(99900)); },
         [](auto& a) { return a.GetAsString() == u"1.50"; }, [](auto& a) { return a.GetAsString() == u"9.99"; }},
        {u"E_STR", dtStringZQ, 8, 0, u"REMOTE", [](auto& a) { a.SetAsVariant(QStringLiteral("MINE")); },
         [](auto& a) { return a.GetAsVarString() == u"REMOTE"; }, [](auto& a) { return a.GetAsVarString() == u"MINE"; }},
        {u"E_RAW", dtByteZQ, 2, 0, u"0102", [](auto& a) { a.SetAsBytes(QByteArray("\xFF\xFE", 2)); },
         [](auto& a) { return a.GetAsBytes() == QByteArray("\x01\x02", 2); },
         [](auto& a) { return a.GetAsBytes() == QByteArray("\xFF\xFE", 2); }},
    };
    // For each export, the partner's value is written first. The adapter must read it, accept a
    // local set, and keep that set value to itself.
    for (const auto& row : rows) {
        SCOPED_TRACE(QString::fromUtf16(row.name).toStdString());
        const QString name = QString::fromUtf16(row.name);
        // Setting the text directly stands for what the partner returned. For E_RAW, "0102" is the
        // hex text of the bytes 0x01 and 0x02.
        Env()->RfcSetString(function, name, QString::fromUtf16(row.returned));
        auto adapter = std::make_shared<TDruvImportOnlyValueAdapterZQ>(name, function, NoFormat(), ErrorHandler());
        adapter->SetDataType(row.type);
        adapter->SetDataSize(row.size);
        adapter->SetDecimals(row.decimals);
        // The first read comes from the container and returns the partner's value.
        EXPECT_TRUE(row.isReturned(*adapter));
        // Currency raw 99900 is 9.99, following the four-place raw scale seen with 123456, which
        // gave 12.35.
        row.set(*adapter);
        EXPECT_TRUE(adapter->IsInitialized());
        EXPECT_TRUE(row.isSet(*adapter)); // the value stays in the adapter
        // Even a forced flush does not send the set value into the container.
        adapter->FlushPendingValue(); // a value that never reached a container is not sent either
        EXPECT_EQ(raw(name), QString::fromUtf16(row.returned)); // it never reaches the container
        // The flush does not drop the local value either, so reads still answer what the
        // application set.
        EXPECT_TRUE(row.isSet(*adapter));
    }

    Env()->RfcDestroyFunction(function);
    Env()->RfcDestroyFunctionDesc(description);
}

TEST_F(AdapterTest, UpdateBracketWritesOnceAndOnlyAChange)
{
    // "A" is written to the field before the bracket, so it is the value in place when the bracket
    // opens.
    auto adapter = Adapter(QStringLiteral("CHAR10"), dtCharZQ, 20);
    adapter->SetAsString(QStringLiteral("A"));
    adapter->BeginUpdate();
    // Brackets do not nest. A second BeginUpdate is refused before any value changes.
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { adapter->BeginUpdate(); }),
              u"Value adapter is already in progress of editing");
    adapter->SetAsString(QStringLiteral("B"));
    adapter->SetAsString(QStringLiteral("C"));
    // Inside the bracket, sets only change the cache, so the container still holds "A".
    EXPECT_EQ(Raw(QStringLiteral("CHAR10")), u"A");
    // EndUpdate writes once, and only the last value, "C". The intermediate "B" never reaches the
    // container.
    adapter->EndUpdate();
    EXPECT_EQ(Raw(QStringLiteral("CHAR10")), u"C");
    // EndUpdate without an open bracket is refused.
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { adapter->EndUpdate(); }), u"Value adapter is not in progress of editing");

    // Back at the starting value: nothing is written (the container's own change stays).
    SetRaw(QStringLiteral("CHAR10"), QStringLiteral("OTHER"));
    // The bracket starts from the cached "C". The "OTHER" written behind the adapter's back is not
    // in the cache.
    adapter->BeginUpdate();
    adapter->SetAsString(QStringLiteral("D"));
    adapter->SetAsString(QStringLiteral("C"));
    // The final value equals the starting value "C", so EndUpdate writes nothing and "OTHER"
    // survives in the container.
    adapter->EndUpdate();
    EXPECT_EQ(Raw(QStringLiteral("CHAR10")), u"OTHER");
}

TEST_F(AdapterTest, CancelUpdateRestoresTheCachedValue)
{
    auto adapter = Adapter(QStringLiteral("CHAR10"), dtCharZQ, 20);
    adapter->SetAsString(QStringLiteral("KEEP"));
    adapter->BeginUpdate();
    adapter->SetAsString(QStringLiteral("DROP"));
    // Cancelling drops the bracket's "DROP" and returns the cache to "KEEP". Nothing was written
    // during the bracket.
    adapter->CancelUpdate();
    EXPECT_EQ(adapter->GetAsString(), u"KEEP");
    EXPECT_EQ(Raw(QStringLiteral("CHAR10")), u"KEEP");
    // A value set again after the cancel is written, not skipped as equal to a stale cache.
    adapter->SetAsString(QStringLiteral("DROP"));
    EXPECT_EQ(Raw(QStringLiteral("CHAR10")), u"DROP");
}

TEST_F(AdapterTest, EraseClearsAReadValueAndSkipsAnUntouchedOne)
{
    // The temporary directory removes the trace file when the test ends.
    QTemporaryDir folder;
    const QString traceFile = folder.filePath(QStringLiteral("erase.trc"));
    SetRaw(QStringLiteral("CHAR10"), QStringLiteral("READ"));
    // The container pads "5" to ten digits, which is why "0000000005" is expected below.
    SetRaw(QStringLiteral("NUM10"), QStringLiteral("5"));
    DruvSetTracing(true, traceFile);
    auto untouched = Adapter(QStringLiteral("NUM10"), dtNumZQ, 20);
    // This adapter was never read or written. Its Erase writes nothing and only leaves a trace
    // line.
    untouched->Erase();
    // Tracing is stopped before the file is read, so every line from Erase is in it.
    DruvSetTracing(false, QString());
    EXPECT_EQ(Raw(QStringLiteral("NUM10")), u"0000000005");
    bool traced = false;
    // Any single line that names the adapter class and ends with the skip message is enough.
    for (const QString& line : pelk::test::ReadTraceFile(traceFile).lines)
        traced = traced || (line.contains(u"TDruvImportExportValueAdapterZQ") &&
                            line.endsWith(u"Erase NUM10 is not required"));
    EXPECT_TRUE(traced);

    auto read = Adapter(QStringLiteral("CHAR10"), dtCharZQ, 20);
    // This read makes the adapter's value known, so the Erase below has something to clear.
    EXPECT_EQ(read->GetAsString(), u"READ");
    // Erasing a value that was read clears both the container and the cache, and both then give
    // empty text.
    read->Erase();
    EXPECT_EQ(Raw(QStringLiteral("CHAR10")), QString());
    EXPECT_EQ(read->GetAsString(), QString());
}

TEST_F(AdapterTest, DefaultsAndRefusedVariants)
{
    // No handles are given, so this adapter only exercises defaults and refusals and never reaches
    // a container.
    TDruvImportExportValueAdapterZQ loose(QStringLiteral("LOOSE"), TDruvHandleProviderRefZQ(), NoFormat(), ErrorHandler());
    loose.SetDataType(dtDateZQ);
    // A date that was never set reads as the unassigned date and does not raise.
    EXPECT_EQ(loose.GetAsDate(), TDruvDateTimeUtilsZQ::Unassigned());
    // A null variant and an empty variant cannot become a date. Each is refused with its own
    // marker in the message.
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { loose.SetAsVariant(TDruvVariantZQ::Null()); }),
              u"Cannot set Variant value \"[varNull]\" to Item \"LOOSE\" of Data Type \"dtDateZQ\".");
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { loose.SetAsVariant(QVariant()); }),
              u"Cannot set Variant value \"[varEmpty]\" to Item \"LOOSE\" of Data Type \"dtDateZQ\".");
    loose.SetDataType(dtStructureZQ);
    // A structure has no default value, so even reading it as a variant is refused.
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { (void)loose.GetAsVariant(); }),
              u"Default Value for Data Type \"dtStructureZQ\" is unsupported.");
    loose.SetDataType(dtLineTypeZQ);
    // A read-only adapter refuses every write, even one that would fail for its type anyway.
    loose.SetReadOnly(true);
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { loose.SetAsInteger(1); }), u"LOOSE is read only.");
    // Opening an update bracket counts as a write and is refused the same way.
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { loose.BeginUpdate(); }), u"LOOSE is read only.");
}

TEST_F(AdapterTest, OnlyAnUnnamedAdapterTakesAName)
{
    auto named = std::make_shared<TDruvImportExportValueAdapterZQ>(QStringLiteral("N"), structure, NoFormat(),
                                                                     ErrorHandler());
    // An adapter that already has a name offers no way to rename it.
    EXPECT_EQ(named->QueryNamedValueAdapter(), nullptr);
    auto unnamed = std::make_shared<TDruvImportExportValueAdapterZQ>(QString(), structure, NoFormat(), ErrorHandler());
    // An unnamed adapter offers the naming interface exactly once.
    const std::shared_ptr<IDruvNamedValueAdapterZQ> naming = unnamed->QueryNamedValueAdapter();
    ASSERT_NE(naming, nullptr);
    naming->InitializeName(QStringLiteral("INT"));
    // Once named, the adapter no longer offers naming, so the name cannot be changed later.
    EXPECT_EQ(unnamed->QueryNamedValueAdapter(), nullptr);
    unnamed->SetDataType(dtIntZQ);
    unnamed->SetAsInteger(9);
    // The name given afterwards is the field the adapter writes to.
    EXPECT_EQ(Raw(QStringLiteral("INT")), u"9");
}

/// Items whose values live in their adapters (a data-set buffer, say), not in the container.
class TLocalValues final : public IDruvValueAdapterFactoryZQ
{
public:
    // Each item gets an adapter with an empty handle provider, so its value stays in the adapter.
    // Only the item's name and format provider are passed on.
    [[nodiscard]] TDruvValueAdapterRefZQ CreateAdapter(TDruvDataItemZQ* item) override
    {
        return std::make_shared<TDruvImportExportValueAdapterZQ>(item->Name(), TDruvHandleProviderRefZQ(),
                                                                 item->DataFormatProvider(), ErrorHandler());
    }
};

TEST_F(AdapterTest, ItemValuesAreCopiedOutOfAContainer)
{
    // "-12.5" has one decimal, and the item with 2 decimals must read it as "-12.50".
    SetRaw(QStringLiteral("P3D2"), QStringLiteral("-12.5"));
    SetRaw(QStringLiteral("DAT"), QStringLiteral("20240229"));
    TLocalValues local;
    const struct
    {
        const char16_t* name;
        TDruvDataTypeZQ type;
        std::uint32_t size;
        int decimals;
        const char16_t* expected;
    } items[] = {{u"P3D2", dtBCDZQ, 3, 2, u"-12.50"}, {u"DAT", dtDateZQ, 16, 0, u"20240229"}};
    for (const auto& item : items) {
        // Each field is made through the local factory, so its adapter holds the copied value
        // itself.
        TDruvFieldZQ field(&local, NoFormat());
        field.SetName(QString::fromUtf16(item.name));
        field.SetDataType(item.type);
        field.SetDataSize(item.size);
        field.SetDecimals(item.decimals);
        // Copies the named field out of the structure into the item's own adapter.
        TDruvRfcDataReaderZQ::GetItemValue(&field, structure, NoFormat(), ErrorHandler());
        // After the copy, the item counts as initialized and gives its value without going back to
        // the container.
        EXPECT_TRUE(field.IsInitialized());
        EXPECT_EQ(field.AsString(), QString::fromUtf16(item.expected));
    }
}

TEST_F(AdapterTest, StructureValuesAssignWithoutRaising)
{
    // The inner type has a 4-byte CHAR and a 4-byte INT, as A and B.
    RFC_TYPE_DESC_HANDLE inner = MakeType(Env(), QStringLiteral("ZINNER"), {{u"A", RFCTYPE_CHAR, 4}, {u"B", RFCTYPE_INT, 4}});
    // The outer fields S and T share the inner type, so one structure's value can be assigned to
    // the other.
    RFC_TYPE_DESC_HANDLE outer = MakeType(Env(), QStringLiteral("ZOUTER"),
                                          {{u"S", RFCTYPE_STRUCTURE, 8, 0, inner}, {u"T", RFCTYPE_STRUCTURE, 8, 0, inner}});
    RFC_STRUCTURE_HANDLE container = Env()->RfcCreateStructure(outer);
    auto source = std::make_shared<TDruvImportExportValueAdapterZQ>(QStringLiteral("S"), container, NoFormat(),
                                                                      ErrorHandler());
    source->SetDataType(dtStructureZQ);
    // Reading S as a structure gives the inner type's fields, A and B, which are filled through
    // that structure.
    TDruvStructureBaseZQ* sourceStruct = source->GetAsStruct();
    ASSERT_EQ(sourceStruct->Fields()->Count(), 2);
    sourceStruct->Fields()->ItemByName(QStringLiteral("A"))->SetAsString(QStringLiteral("XY"));
    sourceStruct->Fields()->ItemByName(QStringLiteral("B"))->SetAsInteger(5);

    auto target = std::make_shared<TDruvImportExportValueAdapterZQ>(QStringLiteral("T"), container, NoFormat(),
                                                                      ErrorHandler());
    // Assign takes the type and value from the source. The target's size is never set, which
    // matters because SizeRules shows that setting a structure's size raises.
    target->Assign(source.get()); // the structure's size is its fields': not set, no error
    EXPECT_EQ(target->GetDataType(), dtStructureZQ);
    EXPECT_TRUE(target->IsInitialized());
    RFC_STRUCTURE_HANDLE written = nullptr;
    // Reads T straight from the container, to see that Assign wrote through to it.
    Env()->RfcGetStructure(container, QStringLiteral("T"), written);
    RFC_INT value = 0;
    Env()->RfcGetInt(written, QStringLiteral("B"), value);
    EXPECT_EQ(value, 5);
    // The size comes from the container's description of T, 8, and was not set through the
    // adapter.
    EXPECT_EQ(target->GetDataSize(), 8u);

    // Both adapters are released before the container they address is destroyed, and the type
    // descriptions are destroyed last.
    source.reset();
    target.reset();
    Env()->RfcDestroyStructure(container);
    Env()->RfcDestroyTypeDesc(outer);
    Env()->RfcDestroyTypeDesc(inner);
}

} // namespace
