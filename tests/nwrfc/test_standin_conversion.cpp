// Getters and setters of the stand-in: one table of cases per entry point (each accepted field
// type, each refusal with its code), packed numbers of 31 digits, long STRING and XSTRING values,
// RFC_BUFFER_TOO_SMALL with the needed length. Every case runs on a fresh structure; a failed
// setter must leave the field as it was.

#include "StandinDescriptions.h"
#include "StandinLibrary.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace pelk::test;

namespace {

// Widens each char of the text into one char16_t, so only plain ASCII comes out as the same
// characters; every literal the tests pass through it is ASCII.
std::u16string ascii(std::string_view text)
{
    return std::u16string(text.begin(), text.end());
}

// Renders bytes as upper-case hex, two digits per byte with the high nibble first; for example,
// the single byte 0xCA becomes "CA". Getter outputs are compared in this form.
std::u16string hex(const unsigned char* bytes, std::size_t count)
{
    static const char16_t digits[] = u"0123456789ABCDEF";
    std::u16string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

// Turns hex text back into bytes, one byte per pair of digits, with either letter case accepted by
// the base-16 parse. The loop bound i + 1 < size drops an odd last digit, so "CAF" gives the
// single byte 0xCA and an empty text gives no bytes.
std::vector<unsigned char> bytesOf(std::u16string_view hexText)
{
    std::vector<unsigned char> bytes;
    for (std::size_t i = 0; i + 1 < hexText.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoi(text(hexText.substr(i, 2)), nullptr, 16)));
    return bytes;
}

// Decimal text of an integer, used to render lengths and integer getter results for comparison.
std::u16string number(long long value)
{
    return ascii(std::to_string(value));
}

// Shortest text that reads back as the same double.
std::u16string number(double value)
{
    // Sixty-four characters easily hold the longest shortest-form double, so the end pointer that
    // to_chars returns is always inside the buffer.
    char buffer[64];
    // Without a format argument, to_chars picks the shortest text that parses back to the same
    // double. So 0.1 renders as "0.1" and -1e-14 renders as "-1e-14", which is what the getter
    // rows expect.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return ascii(std::string_view(buffer, std::size_t(end - buffer)));
}

// One field row of the test structure: its name, its RFC type, its two layout lengths in bytes and
// its decimals. Character-like fields carry twice their first length in the second one, while the
// other types carry the same value in both.
struct FieldShape
{
    const char16_t* name;
    RFCTYPE type;
    unsigned nucLength;
    unsigned ucLength;
    unsigned decimals;
};

// One field of each convertible type, and some that no getter or setter takes.
const FieldShape kFields[] = {
    {u"CHAR10", RFCTYPE_CHAR, 10, 20, 0},    {u"CHAR30", RFCTYPE_CHAR, 30, 60, 0},
    {u"CHAR100", RFCTYPE_CHAR, 100, 200, 0},
    {u"NUM6", RFCTYPE_NUM, 6, 12, 0},        {u"DATE", RFCTYPE_DATE, 8, 16, 0},
    {u"TIME", RFCTYPE_TIME, 6, 12, 0},       {u"BCD", RFCTYPE_BCD, 8, 8, 2},
    {u"BCD31", RFCTYPE_BCD, 16, 16, 14},     {u"BCD3", RFCTYPE_BCD, 3, 3, 0},
    {u"BYTE4", RFCTYPE_BYTE, 4, 4, 0},       {u"RFCFLOAT", RFCTYPE_FLOAT, 8, 8, 16},
    {u"INT", RFCTYPE_INT, 4, 4, 0},          {u"INT2", RFCTYPE_INT2, 2, 2, 0},
    {u"INT1", RFCTYPE_INT1, 1, 1, 0},        {u"INT8", RFCTYPE_INT8, 8, 8, 0},
    {u"STRING", RFCTYPE_STRING, 8, 8, 0},    {u"XSTRING", RFCTYPE_XSTRING, 8, 8, 0},
    {u"DECF16", RFCTYPE_DECF16, 8, 8, 0},    {u"DECF34", RFCTYPE_DECF34, 16, 16, 0},
    {u"UTCLONG", RFCTYPE_UTCLONG, 8, 8, 0},  {u"STRUCT", RFCTYPE_STRUCTURE, 4, 4, 0},
    {u"TABLE", RFCTYPE_TABLE, 8, 8, 0},      {u"CDAY", RFCTYPE_CDAY, 2, 2, 0},
};

using Setter = std::function<RFC_RC(RFC_STRUCTURE_HANDLE, const SAP_UC*, RFC_ERROR_INFO*)>;
// A getter's output rendered as text for comparison.
using Getter = std::function<RFC_RC(RFC_STRUCTURE_HANDLE, const SAP_UC*, std::u16string&, RFC_ERROR_INFO*)>;

// Fixture that builds two type descriptions before each test. ZSMALL has a single 4-byte INT field
// and serves as the nested type of the STRUCT and TABLE fields. ZALLTYPES holds one field per
// kFields row. Tests then create fresh structures of ZALLTYPES through newStructure.
class StandinConversion : public StandinTest
{
protected:
    void SetUp() override
    {
        StandinTest::SetUp();
        RFC_ERROR_INFO info;
        // small_ must exist before ZALLTYPES is filled, because the STRUCT and TABLE rows pass it
        // as their nested type description.
        small_ = rfc.RfcCreateTypeDesc(u"ZSMALL", &info);
        const RFC_FIELD_DESC field = fieldDesc(u"I", RFCTYPE_INT, 4, 0, 4, 0);
        ASSERT_TRUE(succeeded(rfc.RfcAddTypeField(small_, &field, &info), info));
        // The total lengths match the one INT field of 4 bytes in both layouts.
        ASSERT_TRUE(succeeded(rfc.RfcSetTypeLength(small_, 4, 4, &info), info));

        type_ = rfc.RfcCreateTypeDesc(u"ZALLTYPES", &info);
        // Both offsets are running sums, so each field starts right where the previous one ended,
        // with no alignment gaps. CHAR10 sits at 0/0, CHAR30 at 10/20 and CHAR100 at 40/80.
        unsigned nucOffset = 0, ucOffset = 0;
        for (const FieldShape& shape : kFields) {
            // Only structure and table fields need a nested type description; every other field
            // passes nullptr.
            const bool nested = shape.type == RFCTYPE_STRUCTURE || shape.type == RFCTYPE_TABLE;
            const RFC_FIELD_DESC desc = fieldDesc(shape.name, shape.type, shape.nucLength, nucOffset, shape.ucLength,
                                                  ucOffset, shape.decimals, nested ? small_ : nullptr);
            // The streamed name tells which row was refused. An ASSERT failure ends SetUp early,
            // so a broken row stops the whole test.
            ASSERT_TRUE(succeeded(rfc.RfcAddTypeField(type_, &desc, &info), info)) << text(shape.name);
            nucOffset += shape.nucLength;
            ucOffset += shape.ucLength;
        }
        // After the loop, the offsets equal the summed lengths of all rows, which become the
        // structure's total length in each layout.
        ASSERT_TRUE(succeeded(rfc.RfcSetTypeLength(type_, nucOffset, ucOffset, &info), info));
    }

    void TearDown() override
    {
        // The outer description is destroyed before small_, in reverse order of creation, because
        // its nested fields refer to small_.
        rfc.RfcDestroyTypeDesc(type_, nullptr);
        rfc.RfcDestroyTypeDesc(small_, nullptr);
    }

    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions
    // returning void. A failed creation is reported and the null handle is still returned.
    RFC_STRUCTURE_HANDLE newStructure()
    {
        RFC_ERROR_INFO info;
        RFC_STRUCTURE_HANDLE structure = rfc.RfcCreateStructure(type_, &info);
        EXPECT_NE(structure, nullptr) << describe(info);
        return structure;
    }

    // The field as RfcGetString reads it, or the failure's code name.
    std::u16string readBack(RFC_STRUCTURE_HANDLE structure, const SAP_UC* field)
    {
        // 1024 characters is far more than any fixed-length field of ZALLTYPES needs. The
        // long-value test uses its own buffers instead of readBack.
        std::vector<SAP_UC> buffer(1024);
        unsigned length = 0;
        RFC_ERROR_INFO info;
        const RFC_RC rc = rfc.RfcGetString(structure, field, buffer.data(), unsigned(buffer.size()), &length, &info);
        // A refusal becomes the code name in angle brackets, so any field, even STRUCT, gives a
        // string that can be compared. An unreadable field reads as "<RFC_CONVERSION_FAILURE>",
        // and the same form is used for the spellings at the end of the decimal-float test.
        return rc == RFC_OK ? std::u16string(buffer.data(), length) : u"<" + u16(rfc.RfcGetRcAsString(rc)) + u">";
    }

    // A setter case: on success the field reads back as `result` (RfcGetString), and RfcGetChars
    // gives the same text blank-padded; on failure the message contains `result` and the field
    // is unchanged.
    void checkSetter(const char* setter, const SAP_UC* field, const Setter& set, RFC_RC expected,
                     const std::u16string& result)
    {
        // SCOPED_TRACE attaches setter, field and expected text to every failure reported until
        // the function returns, because one table row runs many checks.
        SCOPED_TRACE(std::string(setter) + " on " + text(field) + " expecting " + text(result));
        RFC_STRUCTURE_HANDLE structure = newStructure();
        // The value is captured on the fresh structure so that a refused setter can be shown to
        // leave exactly this text behind.
        const std::u16string before = readBack(structure, field);
        RFC_ERROR_INFO info;
        const RFC_RC rc = set(structure, field, &info);
        if (expected == RFC_OK) {
            EXPECT_TRUE(succeeded(rc, info));
            EXPECT_EQ(text(readBack(structure, field)), text(result));
            // The buffer is two characters longer than the expected text and pre-filled with '#'.
            // The check demands that both extra slots turn into blanks, so RfcGetChars must pad
            // the whole buffer. For example, "Hello" needs a 7-slot buffer holding "Hello  ".
            std::vector<RFC_CHAR> chars(result.size() + 2, u'#');
            EXPECT_TRUE(succeeded(rfc.RfcGetChars(structure, field, chars.data(), unsigned(chars.size()), &info), info));
            EXPECT_EQ(text(std::u16string(chars.begin(), chars.end())), text(result + u"  "));
        } else {
            EXPECT_TRUE(failedWith(expected, rc, info));
            // Only a substring of the message is required, so table rows can give a short fragment
            // such as "at position 2" instead of the whole text.
            EXPECT_NE(u16(info.message).find(result), std::u16string::npos) << describe(info);
            // A refused call must not leave a partial value behind, which is why the read-back has
            // to equal the text captured before the call.
            EXPECT_EQ(text(readBack(structure, field)), text(before)) << "a failed setter changes nothing";
        }
        rfc.RfcDestroyStructure(structure, nullptr);
    }

    // A getter case: the field is first set from `initial` with RfcSetString (unless empty); on
    // success the getter's output renders as `result`, on failure its message contains it.
    void checkGetter(const char* getter, const SAP_UC* field, const std::u16string& initial, const Getter& get,
                     RFC_RC expected, const std::u16string& result)
    {
        SCOPED_TRACE(std::string(getter) + " on " + text(field) + " holding '" + text(initial) + "'");
        RFC_STRUCTURE_HANDLE structure = newStructure();
        RFC_ERROR_INFO info;
        // An empty initial text skips the setter, so that row reads the field's initial value. The
        // DATE, UTCLONG and XSTRING rows with "" rely on this.
        if (!initial.empty()) {
            ASSERT_TRUE(succeeded(rfc.RfcSetString(structure, field, initial.data(), unsigned(initial.size()), &info), info));
        }
        std::u16string output;
        // The lambda fills output even when the call fails. On failure, though, only the message
        // is compared, so the rendered output does not matter.
        const RFC_RC rc = get(structure, field, output, &info);
        if (expected == RFC_OK) {
            EXPECT_TRUE(succeeded(rc, info));
            EXPECT_EQ(text(output), text(result));
        } else {
            EXPECT_TRUE(failedWith(expected, rc, info));
            EXPECT_NE(u16(info.message).find(result), std::u16string::npos) << describe(info);
        }
        rfc.RfcDestroyStructure(structure, nullptr);
    }

    // Both handles stay null until SetUp creates them, and TearDown destroys them after each test.
    RFC_TYPE_DESC_HANDLE small_ = nullptr;
    RFC_TYPE_DESC_HANDLE type_ = nullptr;
};

// Short names for the three return codes the tables use, so rows stay on one line.
constexpr RFC_RC OK_ = RFC_OK;
constexpr RFC_RC CONV = RFC_CONVERSION_FAILURE;
constexpr RFC_RC SMALL = RFC_BUFFER_TOO_SMALL;

} // namespace

// ---- Setters ------------------------------------------------------------------------------------

// RfcSetChars and RfcSetString follow the same rules; every row runs through both.
TEST_F(StandinConversion, SetCharsAndSetString)
{
    struct Case
    {
        const char16_t* field;
        std::u16string input;
        RFC_RC expected;
        std::u16string result;
    };
    // Each row gives a field, the input text, the expected code and either the read-back text or a
    // fragment of the error message. The BCD limit follows from its shape: 8 bytes hold 15 digits
    // plus a sign nibble, and 2 of those are decimals, leaving 13 before the point. Rounding is
    // half away from zero, so -12.345 becomes -12.35. A result that rounds to zero, like -0.001,
    // reads without a sign as "0.00". Leading zeros do not count toward NUM6's 6 digits.
    const std::vector<Case> cases = {
        {u"CHAR10", u"Hello", OK_, u"Hello"},
        {u"CHAR10", u"  lead", OK_, u"  lead"},
        {u"CHAR10", u"ABCDEFGHIJ   ", OK_, u"ABCDEFGHIJ"},
        {u"CHAR10", u"ABCDEFGHIJK", CONV, u"11 characters do not fit into 10"},
        {u"NUM6", u"42", OK_, u"000042"},
        {u"NUM6", u" 001234 ", OK_, u"001234"},
        {u"NUM6", u"0000000042", OK_, u"000042"},
        {u"NUM6", u"12a", CONV, u"Cannot convert string value 12a at position 2 for the field NUM6 to type RFCTYPE_NUM"},
        {u"NUM6", u"-1", CONV, u"at position 0"},
        {u"NUM6", u"1234567", CONV, u"7 digits do not fit into 6"},
        {u"DATE", u"20240229", OK_, u"20240229"},
        {u"DATE", u"", OK_, u"00000000"},
        {u"DATE", u"2024-02-29", CONV, u"at position 4"},
        {u"DATE", u"202402", CONV, u"8 digits wanted"},
        {u"TIME", u"235959", OK_, u"235959"},
        {u"TIME", u"2359", CONV, u"6 digits wanted"},
        {u"BCD", u"1234567890123.99", OK_, u"1234567890123.99"},
        {u"BCD", u"-12.345", OK_, u"-12.35"},
        {u"BCD", u"12.344", OK_, u"12.34"},
        {u"BCD", u"-0.001", OK_, u"0.00"},
        {u"BCD", u"1.5E2", OK_, u"150.00"},
        {u"BCD", u"", OK_, u"0.00"},
        {u"BCD", u"12345678901234", CONV, u"more than 13 digits before the decimal point"},
        {u"BCD", u"9999999999999.995", CONV, u"more than 13 digits"},
        {u"BCD", u"1,5", CONV, u"at position 1"},
        {u"BYTE4", u"cafe", OK_, u"CAFE0000"},
        {u"BYTE4", u"CAFEBABE01", CONV, u"5 bytes do not fit into 4"},
        {u"BYTE4", u"CAF", CONV, u"at position 3"},
        {u"BYTE4", u"CAXE", CONV, u"at position 2"},
        {u"RFCFLOAT", u"1.5", OK_, u"1.5000000000000000E+00"},
        {u"RFCFLOAT", u"-2.5e-1", OK_, u"-2.5000000000000000E-01"},
        {u"RFCFLOAT", u"-2.5e-3", OK_, u"-2.5000000000000001E-03"}, // 17 digits: exact round trip
        {u"RFCFLOAT", u"A", CONV, u"Cannot convert string value A at position 0 for the field RFCFLOAT to type RFCTYPE_FLOAT"},
        {u"RFCFLOAT", u"1,2", CONV, u"value 1,2 at position 1 for the field RFCFLOAT"},
        {u"RFCFLOAT", u"1e400", CONV, u"out of range"},
        {u"INT", u"-2147483648", OK_, u"-2147483648"},
        {u"INT", u" +17 ", OK_, u"17"},
        {u"INT", u"2147483648", CONV, u"out of range"},
        {u"INT", u"12.0", CONV, u"at position 2"},
        {u"INT2", u"-32768", OK_, u"-32768"},
        {u"INT2", u"32768", CONV, u"out of range"},
        {u"INT1", u"255", OK_, u"255"},
        {u"INT1", u"256", CONV, u"to type RFCTYPE_INT1: out of range"},
        {u"INT1", u"-1", CONV, u"out of range"},
        {u"INT8", u"-9223372036854775808", OK_, u"-9223372036854775808"},
        {u"INT8", u"9223372036854775808", CONV, u"out of range"},
        {u"STRING", u"  any text  ", OK_, u"  any text  "},
        {u"XSTRING", u"00ff", OK_, u"00FF"},
        {u"XSTRING", u"", OK_, u""},
        {u"XSTRING", u"0", CONV, u"at position 1"},
        {u"DECF16", u"1.50", OK_, u"1.50"},
        {u"DECF16", u"1E+3", OK_, u"1E+3"},
        {u"DECF16", u"12345678901234567", OK_, u"1.234567890123457E+16"},
        {u"DECF16", u"1E+400", CONV, u"out of range"},
        {u"DECF16", u"x", CONV, u"at position 0"},
        {u"DECF34", u"-0.000001", OK_, u"-0.000001"},
        {u"DECF34", u"1E-7", OK_, u"1E-7"},
        {u"DECF34", u"1234567890123456789012345678901234", OK_, u"1234567890123456789012345678901234"},
        {u"UTCLONG", u"2024-02-29T23:59:59.1234567", OK_, u"2024-02-29T23:59:59.1234567"},
        {u"UTCLONG", u"0001-01-01T00:00:00", OK_, u"0001-01-01T00:00:00.0000000"},
        {u"UTCLONG", u"", OK_, u"0000-00-00T00:00:00.0000000"},
        {u"UTCLONG", u"2024-02-30T00:00:00", CONV, u"illegal format"},
        {u"UTCLONG", u"1", CONV, u"Cannot convert 1 to RFCTYPE_UTCLONG : illegal format"},
        {u"STRUCT", u"1", CONV, u"cannot be used for the field STRUCT of type RFCTYPE_STRUCTURE"},
        {u"TABLE", u"1", CONV, u"cannot be used for the field TABLE of type RFCTYPE_TABLE"},
        {u"CDAY", u"1", CONV, u"cannot be used for the field CDAY of type RFCTYPE_CDAY"},
    };
    // Every row runs twice, once per setter, and checkSetter creates a new structure for each run,
    // so rows never see each other's values.
    for (const Case& c : cases) {
        checkSetter("RfcSetChars", c.field, [&](auto s, auto f, auto info) {
            return rfc.RfcSetChars(s, f, c.input.data(), unsigned(c.input.size()), info);
        }, c.expected, c.result);
        checkSetter("RfcSetString", c.field, [&](auto s, auto f, auto info) {
            return rfc.RfcSetString(s, f, c.input.data(), unsigned(c.input.size()), info);
        }, c.expected, c.result);
    }
}

TEST_F(StandinConversion, SetNum)
{
    struct Case
    {
        const char16_t* field;
        std::u16string digits;
        RFC_RC expected;
        std::u16string result;
    };
    // RfcSetNum takes digit text. NUM6 pads it to six digits, integers and decimal floats parse
    // it, and UTCLONG accepts 14 digits, or 21 with the seven fraction digits. Eight digits are
    // refused. The field types listed last refuse the setter outright, whatever the digits.
    const std::vector<Case> cases = {
        {u"CHAR10", u"0042", OK_, u"0042"},
        {u"STRING", u"007", OK_, u"007"},
        {u"NUM6", u"42", OK_, u"000042"},
        {u"NUM6", u"12a", CONV, u"at position 2"},
        {u"NUM6", u"-1", CONV, u"at position 0"},
        {u"NUM6", u"1234567", CONV, u"7 digits do not fit into 6"},
        {u"INT", u"123", OK_, u"123"},
        {u"INT1", u"300", CONV, u"out of range"},
        {u"INT2", u"32767", OK_, u"32767"},
        {u"INT8", u"9223372036854775807", OK_, u"9223372036854775807"},
        {u"RFCFLOAT", u"12", OK_, u"1.2000000000000000E+01"},
        {u"DECF16", u"0012", OK_, u"12"},
        {u"DECF34", u"5", OK_, u"5"},
        {u"UTCLONG", u"20240229235959", OK_, u"2024-02-29T23:59:59.0000000"},
        {u"UTCLONG", u"202402292359591234567", OK_, u"2024-02-29T23:59:59.1234567"},
        {u"UTCLONG", u"20240229", CONV, u"illegal format"},
        // Not in SAP's list for RfcSetNum.
        {u"DATE", u"20240229", CONV, u"RfcSetNum cannot be used for the field DATE"},
        {u"TIME", u"120000", CONV, u"RfcSetNum cannot be used"},
        {u"BCD", u"1", CONV, u"RfcSetNum cannot be used"},
        {u"BYTE4", u"1", CONV, u"RfcSetNum cannot be used"},
    };
    for (const Case& c : cases) {
        checkSetter("RfcSetNum", c.field, [&](auto s, auto f, auto info) {
            return rfc.RfcSetNum(s, f, c.digits.data(), unsigned(c.digits.size()), info);
        }, c.expected, c.result);
    }
}

// RfcSetBytes and RfcSetXString follow the same rules; every row runs through both.
TEST_F(StandinConversion, SetBytesAndSetXString)
{
    struct Case
    {
        const char16_t* field;
        std::u16string bytes; // as hex
        RFC_RC expected;
        std::u16string result;
    };
    // Each hex row is turned into bytes by bytesOf first. For CHAR10 and STRING the read-back is
    // the hex text of the bytes, so six bytes need 12 characters and overflow CHAR10. Integer
    // fields take exactly their own width in bytes, so 2 bytes for INT are refused with "2 bytes
    // given, 4 wanted". BYTE4 pads a short image with zero bytes, and the BCD3 rows refuse images
    // whose nibbles do not form a packed number.
    const std::vector<Case> cases = {
        {u"BYTE4", u"CAFE", OK_, u"CAFE0000"},
        {u"BYTE4", u"0102030405", CONV, u"5 bytes do not fit into 4"},
        {u"XSTRING", u"00FF10", OK_, u"00FF10"},
        {u"CHAR10", u"0102", OK_, u"0102"},
        {u"CHAR10", u"010203040506", CONV, u"12 characters do not fit into 10"},
        {u"STRING", u"ABCD", OK_, u"ABCD"},
        {u"INT", u"67120000", OK_, u"4711"},
        {u"INT", u"6712", CONV, u"2 bytes given, 4 wanted"},
        {u"INT1", u"FF", OK_, u"255"},
        {u"INT2", u"FEFF", OK_, u"-2"},
        {u"INT8", u"0100000000000000", OK_, u"1"},
        {u"BCD3", u"12345D", OK_, u"-12345"},
        {u"BCD3", u"123456", CONV, u"not a packed number"},
        {u"BCD3", u"1A345C", CONV, u"not a packed number"},
        {u"RFCFLOAT", u"0000000000000440", OK_, u"2.5000000000000000E+00"},
        {u"DECF16", u"671200000000C031", OK_, u"4711"},
        {u"DECF34", u"01000000000000000000000000004030", OK_, u"1"},
        {u"NUM6", u"01", CONV, u"cannot be used for the field NUM6"},
        {u"DATE", u"01", CONV, u"cannot be used for the field DATE"},
        {u"UTCLONG", u"01", CONV, u"cannot be used for the field UTCLONG"},
    };
    for (const Case& c : cases) {
        // The bytes are built once per row and captured by reference in both lambdas, which run
        // before the vector goes out of scope.
        const std::vector<unsigned char> bytes = bytesOf(c.bytes);
        checkSetter("RfcSetBytes", c.field, [&](auto s, auto f, auto info) {
            return rfc.RfcSetBytes(s, f, bytes.data(), unsigned(bytes.size()), info);
        }, c.expected, c.result);
        checkSetter("RfcSetXString", c.field, [&](auto s, auto f, auto info) {
            return rfc.RfcSetXString(s, f, bytes.data(), unsigned(bytes.size()), info);
        }, c.expected, c.result);
    }
}

TEST_F(StandinConversion, SetIntInt1Int2)
{
    enum Which { Int, Int1, Int2 };
    struct Case
    {
        Which setter;
        const char16_t* field;
        long long value;
        RFC_RC expected;
        std::u16string result;
    };
    // Values are held as long long and narrowed by the RFC_INT, RFC_INT1 or RFC_INT2 cast in the
    // lambda, so each row must fit the chosen setter's parameter type. The range check then
    // happens in the field. RfcSetInt with 256 on INT1 is refused, since the INT1 rows accept 0 to
    // 255. The smallest INT renders as 11 characters and so overflows CHAR10.
    const std::vector<Case> cases = {
        {Int, u"CHAR10", 4711, OK_, u"4711"},
        {Int, u"CHAR10", -2147483647 - 1, CONV, u"11 characters do not fit into 10"},
        {Int, u"STRING", -5, OK_, u"-5"},
        {Int, u"INT", 2147483647, OK_, u"2147483647"},
        {Int, u"INT2", 40000, CONV, u"Cannot convert value 40000 for the field INT2 to type RFCTYPE_INT2: out of range"},
        {Int, u"INT2", -32768, OK_, u"-32768"},
        {Int, u"INT1", 256, CONV, u"out of range"},
        {Int, u"INT1", -1, CONV, u"out of range"},
        {Int, u"INT8", -7, OK_, u"-7"},
        {Int, u"DECF16", 4711, OK_, u"4711"},
        {Int, u"DECF34", -1, OK_, u"-1"},
        {Int1, u"INT1", 255, OK_, u"255"},
        {Int1, u"CHAR10", 7, OK_, u"7"},
        {Int1, u"INT", 200, OK_, u"200"},
        {Int2, u"INT2", -32768, OK_, u"-32768"},
        {Int2, u"INT1", -1, CONV, u"out of range"},
        {Int2, u"STRING", 1000, OK_, u"1000"},
        // Not in SAP's lists for these setters.
        {Int, u"NUM6", 1, CONV, u"RfcSetInt cannot be used for the field NUM6 of type RFCTYPE_NUM"},
        {Int, u"BCD", 1, CONV, u"RfcSetInt cannot be used for the field BCD"},
        {Int, u"RFCFLOAT", 1, CONV, u"RfcSetInt cannot be used"},
        {Int1, u"DATE", 1, CONV, u"RfcSetInt1 cannot be used"},
        {Int2, u"XSTRING", 1, CONV, u"RfcSetInt2 cannot be used"},
    };
    for (const Case& c : cases) {
        // The array is indexed by the enum value, so its order has to match the order Int, Int1,
        // Int2.
        const char* names[] = {"RfcSetInt", "RfcSetInt1", "RfcSetInt2"};
        checkSetter(names[c.setter], c.field, [&](auto s, auto f, auto info) {
            // The Int case breaks out of the switch to the shared RfcSetInt call after it, which
            // gives every path through the lambda a return.
            switch (c.setter) {
            case Int1:
                return rfc.RfcSetInt1(s, f, RFC_INT1(c.value), info);
            case Int2:
                return rfc.RfcSetInt2(s, f, RFC_INT2(c.value), info);
            case Int:
                break;
            }
            return rfc.RfcSetInt(s, f, RFC_INT(c.value), info);
        }, c.expected, c.result);
    }
}

TEST_F(StandinConversion, SetFloat)
{
    struct Case
    {
        const char16_t* field;
        double value;
        RFC_RC expected;
        std::u16string result;
    };
    // Infinity is used for both the packed-number refusal and the DECF16 special value.
    const double inf = std::numeric_limits<double>::infinity();
    // A CHAR field receives the float's exponent form: "1.5000000000000000E+00" is 1 digit, the
    // point, 16 digits and 4 exponent characters, 22 in all, so CHAR30 takes it and CHAR10 refuses
    // it. For NUM6, truncation turns -0.5 into 0, which is accepted, and -1.5 into -1, which is
    // refused as out of range. 1e7 truncates to 8 digits.
    const std::vector<Case> cases = {
        {u"RFCFLOAT", 0.1, OK_, u"1.0000000000000001E-01"},
        // Packed numbers take the float's shortest text ("-2.675"), then round half away from 0.
        {u"BCD", 0.1, OK_, u"0.10"},
        {u"BCD", -2.675, OK_, u"-2.68"},
        {u"BCD", 1e20, CONV, u"more than 13 digits"},
        {u"BCD", inf, CONV, u"not a finite number"},
        {u"BCD31", 0.1, OK_, u"0.10000000000000"},
        {u"CHAR30", 1.5, OK_, u"1.5000000000000000E+00"},
        {u"CHAR10", 1.5, CONV, u"22 characters do not fit into 10"},
        {u"STRING", -1e-300, OK_, u"-1.0000000000000000E-300"},
        // NUM takes the value truncated to an integer.
        {u"NUM6", 12.9, OK_, u"000012"},
        {u"NUM6", -0.5, OK_, u"000000"},
        {u"NUM6", -1.5, CONV, u"out of range"},
        {u"NUM6", 1e7, CONV, u"8 digits do not fit into 6"},
        {u"DECF16", 0.1, OK_, u"0.1"},
        // Decimal floats hold the special values too.
        {u"DECF34", std::nan(""), OK_, u"NaN"},
        {u"DECF16", -inf, OK_, u"-Infinity"},
        {u"INT", 1.0, CONV, u"RfcSetFloat cannot be used for the field INT"},
        {u"DATE", 1.0, CONV, u"RfcSetFloat cannot be used"},
        {u"BYTE4", 1.0, CONV, u"RfcSetFloat cannot be used"},
    };
    for (const Case& c : cases) {
        checkSetter("RfcSetFloat", c.field,
                    [&](auto s, auto f, auto info) { return rfc.RfcSetFloat(s, f, c.value, info); },
                    c.expected, c.result);
    }
}

// A decimal float holding NaN or an infinity reads as "NaN", "Infinity" or "-Infinity": that text,
// and the double RfcGetFloat gives, must set the value back.
TEST_F(StandinConversion, DecfloatReadAsNaNOrInfinityCanBeSetBack)
{
    // Each row pairs a raw little-endian image of a decimal float with the text it must read as.
    const struct
    {
        const char16_t* field;
        const char16_t* image; // BID, little-endian
        const char16_t* text;
    } values[] = {
        {u"DECF16", u"000000000000007C", u"NaN"},
        {u"DECF16", u"0000000000000078", u"Infinity"},
        {u"DECF34", u"000000000000000000000000000000F8", u"-Infinity"},
        {u"DECF34", u"0000000000000000000000000000007C", u"NaN"},
    };
    RFC_ERROR_INFO info;
    for (const auto& v : values) {
        SCOPED_TRACE(text(v.field) + " " + text(v.text));
        const std::vector<unsigned char> image = bytesOf(v.image);
        RFC_STRUCTURE_HANDLE source = newStructure();
        // Loading the field from its raw image means the text read-back is checked on its own,
        // without depending on how text is parsed.
        ASSERT_TRUE(succeeded(rfc.RfcSetBytes(source, v.field, image.data(), unsigned(image.size()), &info), info));
        const std::u16string read = readBack(source, v.field);
        EXPECT_EQ(text(read), text(v.text));
        RFC_FLOAT real = 0;
        // The double from RfcGetFloat is kept and later set into a third structure, to show that
        // the float path also reproduces the special value.
        ASSERT_TRUE(succeeded(rfc.RfcGetFloat(source, v.field, &real, &info), info));

        RFC_STRUCTURE_HANDLE target = newStructure();
        // Setting the read text into a fresh structure and comparing the raw bytes with the
        // original image shows that the text round trip reproduces the same image.
        EXPECT_TRUE(succeeded(rfc.RfcSetString(target, v.field, read.data(), unsigned(read.size()), &info), info));
        std::vector<unsigned char> back(image.size());
        // The return code is not checked here; any difference shows up in the hex comparison on
        // the next line.
        rfc.RfcGetBytes(target, v.field, back.data(), unsigned(back.size()), &info);
        EXPECT_EQ(text(hex(back.data(), back.size())), text(v.image));
        rfc.RfcDestroyStructure(target, nullptr);

        target = newStructure();
        // The double is set into yet another fresh structure, and it must read back as the same
        // text as the original image.
        EXPECT_TRUE(succeeded(rfc.RfcSetFloat(target, v.field, real, &info), info));
        EXPECT_EQ(text(readBack(target, v.field)), text(v.text));
        rfc.RfcDestroyStructure(target, nullptr);
        rfc.RfcDestroyStructure(source, nullptr);
    }
    // The words in any case, with blanks and a sign; nothing else that merely starts like them.
    const std::vector<std::pair<std::u16string, std::u16string>> spellings = {
        {u"nan", u"NaN"}, {u" -INF ", u"-Infinity"}, {u"+infinity", u"Infinity"}, {u"NaNx", u"<RFC_CONVERSION_FAILURE>"},
        {u"Infinit", u"<RFC_CONVERSION_FAILURE>"}};
    // The outcome is taken from info.code rather than from the call's return value, and a refusal
    // is rendered the same way readBack renders one. That lets accepted and refused spellings
    // share one expected column.
    for (const auto& [input, result] : spellings) {
        RFC_STRUCTURE_HANDLE structure = newStructure();
        rfc.RfcSetString(structure, u"DECF16", input.data(), unsigned(input.size()), &info);
        EXPECT_EQ(text(info.code == RFC_OK ? readBack(structure, u"DECF16") : u"<" + u16(rfc.RfcGetRcAsString(info.code)) + u">"),
                  text(result))
            << text(input);
        rfc.RfcDestroyStructure(structure, nullptr);
    }
}

// The checkSetter calls cover the setters, including one illegal day and one illegal second that
// are stored as given. The rest of the test checks RfcGetDate and RfcGetTime on one structure.
TEST_F(StandinConversion, DateAndTimeAreCopiedUnchecked)
{
    // SAP's library does not check calendar values, and neither does the stand-in.
    checkSetter("RfcSetDate", u"DATE", [&](auto s, auto f, auto info) { return rfc.RfcSetDate(s, f, u"20161232", info); },
                OK_, u"20161232");
    checkSetter("RfcSetTime", u"TIME", [&](auto s, auto f, auto info) { return rfc.RfcSetTime(s, f, u"123466", info); },
                OK_, u"123466");
    checkSetter("RfcSetDate", u"CHAR10", [&](auto s, auto f, auto info) { return rfc.RfcSetDate(s, f, u"20240101", info); },
                CONV, u"RfcSetDate cannot be used for the field CHAR10");
    checkSetter("RfcSetTime", u"DATE", [&](auto s, auto f, auto info) { return rfc.RfcSetTime(s, f, u"120000", info); },
                CONV, u"RfcSetTime cannot be used");

    RFC_STRUCTURE_HANDLE structure = newStructure();
    RFC_ERROR_INFO info;
    RFC_DATE date;
    RFC_TIME time;
    // A fresh structure's DATE and TIME must read as all zeros, 8 and 6 characters, the sizes of
    // RFC_DATE and RFC_TIME.
    ASSERT_TRUE(succeeded(rfc.RfcGetDate(structure, u"DATE", date, &info), info));
    ASSERT_TRUE(succeeded(rfc.RfcGetTime(structure, u"TIME", time, &info), info));
    EXPECT_EQ(std::u16string(date, 8), u"00000000") << "initial DATE";
    EXPECT_EQ(std::u16string(time, 6), u"000000") << "initial TIME";
    // A non-digit in the middle is stored too, since the setter copies the characters as given.
    ASSERT_TRUE(succeeded(rfc.RfcSetDate(structure, u"DATE", u"2024A229", &info), info));
    // The lower-case field name still finds DATE, because field lookup ignores case.
    ASSERT_TRUE(succeeded(rfc.RfcGetDate(structure, u"date", date, &info), info));
    EXPECT_EQ(std::u16string(date, 8), u"2024A229");
    // The date getter refuses the TIME field, and the time getter refuses a CHAR field, both as
    // conversion failures. A null output buffer, in contrast, is an invalid parameter.
    EXPECT_TRUE(failedWith(CONV, rfc.RfcGetDate(structure, u"TIME", date, &info), info));
    EXPECT_TRUE(failedWith(CONV, rfc.RfcGetTime(structure, u"CHAR10", time, &info), info));
    EXPECT_TRUE(failedWith(RFC_INVALID_PARAMETER, rfc.RfcGetDate(structure, u"DATE", nullptr, &info), info));
    rfc.RfcDestroyStructure(structure, nullptr);
}

// ---- Getters ------------------------------------------------------------------------------------

// RfcGetChars and RfcGetString read the text form that the setter table checks; here the fields
// not set through text, and the padding.
TEST_F(StandinConversion, GetCharsPadsWithBlanksGetStringTerminates)
{
    RFC_STRUCTURE_HANDLE structure = newStructure();
    RFC_ERROR_INFO info;
    // INT is set before any read, which is why the initial-value list below expects INT to read
    // "4711" instead of "0".
    ASSERT_TRUE(succeeded(rfc.RfcSetInt(structure, u"INT", 4711, &info), info));
    RFC_CHAR chars[10];
    // The 10-character buffer takes the 4 digits followed by 6 blanks of padding.
    ASSERT_TRUE(succeeded(rfc.RfcGetChars(structure, u"INT", chars, 10, &info), info));
    EXPECT_EQ(std::u16string(chars, 10), u"4711      ");
    SAP_UC string[8];
    std::fill(std::begin(string), std::end(string), u'#');
    unsigned length = 0;
    // With room for 8, RfcGetString writes the 4 digits and a terminator and leaves the remaining
    // slots as they were. The reported length of 4 does not count the terminator.
    ASSERT_TRUE(succeeded(rfc.RfcGetString(structure, u"INT", string, 8, &length, &info), info));
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(std::u16string(string, 8), std::u16string(u"4711\0###", 8)) << "terminated, the rest untouched";

    // Initial values of every kind.
    const std::vector<std::pair<const char16_t*, std::u16string>> initial = {
        {u"CHAR10", u""}, {u"NUM6", u"000000"}, {u"DATE", u"00000000"}, {u"TIME", u"000000"},
        {u"BCD", u"0.00"}, {u"BCD3", u"0"}, {u"BYTE4", u"00000000"}, {u"RFCFLOAT", u"0.0000000000000000E+00"},
        {u"INT", u"4711"}, {u"INT2", u"0"}, {u"STRING", u""}, {u"XSTRING", u""}, {u"DECF16", u"0"},
        {u"UTCLONG", u"0000-00-00T00:00:00.0000000"}};
    for (const auto& [field, value] : initial)
        EXPECT_EQ(text(readBack(structure, field)), text(value)) << text(field);
    // Structure and table fields cannot be read as text by either getter.
    EXPECT_TRUE(failedWith(CONV, rfc.RfcGetChars(structure, u"STRUCT", chars, 10, &info), info));
    EXPECT_TRUE(failedWith(CONV, rfc.RfcGetString(structure, u"TABLE", string, 8, &length, &info), info));
    rfc.RfcDestroyStructure(structure, nullptr);
}

// A CHAR field's trailing blanks are its fill: RfcGetString leaves them out and RfcGetChars pads
// any buffer that holds the rest with blanks. Blanks inside the value stay, however long the run
// before its last character.
TEST_F(StandinConversion, CharFieldReadsWithoutItsTrailingBlanks)
{
    // Lengths run from empty up to the field's full 100 characters, with several clusters between
    // them.
    const std::size_t lengths[] = {0, 1, 2, 3, 4, 5, 31, 32, 33, 67, 68, 69, 99, 100};
    RFC_STRUCTURE_HANDLE structure = newStructure();
    RFC_ERROR_INFO info;
    // With 'x' the middle is filled with letters. With a blank, the value is 'a', a run of blanks
    // and a final 'b', so for length 5 it is "a   b". The blanks before 'b' must survive, while
    // the field's fill after 'b' must not.
    for (const char16_t inside : {u'x', u' '}) {
        for (const std::size_t length : lengths) {
            // 'a', then `inside`, then 'b' as the last of `length` characters.
            std::u16string value(length, inside);
            if (length > 0)
                value.front() = u'a';
            if (length > 1)
                value.back() = u'b';
            SCOPED_TRACE(std::to_string(length) + " characters, filled with '" + char(inside) + "'");
            // The same structure is reused for every value. When the outer loop restarts at length
            // 0 after a value of 100, the exact read-back proves that the setter clears the
            // previous, longer value's tail.
            ASSERT_TRUE(succeeded(rfc.RfcSetChars(structure, u"CHAR100", value.data(), unsigned(length), &info), info));
            EXPECT_EQ(text(readBack(structure, u"CHAR100")), text(value));

            // Three buffers are tried: exactly the value's length, the field's 100, and 103, which
            // is beyond the field. Each vector has one extra '#' slot past the length passed to
            // the call, so writing past the given length would show. For length 5 and a buffer of
            // 100, the expectation is the value, 95 blanks and "#".
            for (const std::size_t bufferLength : {length, std::size_t(100), std::size_t(103)}) {
                std::vector<RFC_CHAR> chars(bufferLength + 1, u'#');
                ASSERT_TRUE(succeeded(
                    rfc.RfcGetChars(structure, u"CHAR100", chars.data(), unsigned(bufferLength), &info), info));
                EXPECT_EQ(text(std::u16string(chars.begin(), chars.end())),
                          text(value + std::u16string(bufferLength - length, u' ') + u"#"))
                    << "a buffer of " << bufferLength;
            }
            // A buffer one character short must fail with RFC_BUFFER_TOO_SMALL after filling every
            // slot it was given with the value's first characters. The vector is only length long,
            // so its last slot keeps its '#'.
            if (length > 0) {
                std::vector<RFC_CHAR> chars(length, u'#');
                const RFC_RC rc = rfc.RfcGetChars(structure, u"CHAR100", chars.data(), unsigned(length - 1), &info);
                EXPECT_TRUE(failedWith(SMALL, rc, info));
                EXPECT_EQ(text(std::u16string(chars.begin(), chars.end())), text(value.substr(0, length - 1) + u"#"));
            }
        }
    }
    rfc.RfcDestroyStructure(structure, nullptr);
}

TEST_F(StandinConversion, GetNum)
{
    struct Case
    {
        const char16_t* field;
        std::u16string initial;
        unsigned length;
        RFC_RC expected;
        std::u16string result;
    };
    // The last column is the buffer length. A CHAR or STRING value is zero-padded on the left to
    // that width, so "77" in 3 digits reads "077". A negative integer cannot be shown as digits
    // and is refused. 4711 needs 4 digits, so a 3-digit buffer gives RFC_BUFFER_TOO_SMALL.
    const std::vector<Case> cases = {
        {u"CHAR10", u"123", 6, OK_, u"000123"},
        {u"CHAR10", u"12a", 6, CONV, u"Cannot convert string value 12a at position 2 for the field CHAR10 to type RFCTYPE_NUM"},
        {u"NUM6", u"42", 8, OK_, u"00000042"},
        {u"DATE", u"20240229", 8, OK_, u"20240229"},
        {u"TIME", u"000001", 6, OK_, u"000001"},
        {u"INT", u"4711", 10, OK_, u"0000004711"},
        {u"INT", u"-5", 4, CONV, u"out of range"},
        {u"INT1", u"255", 3, OK_, u"255"},
        {u"INT8", u"12345678901", 11, OK_, u"12345678901"},
        {u"STRING", u"77", 3, OK_, u"077"},
        {u"INT", u"4711", 3, SMALL, u"4 digits needed, 3 given"},
        {u"RFCFLOAT", u"1", 4, CONV, u"RfcGetNum cannot be used for the field RFCFLOAT"},
        {u"BCD", u"1", 4, CONV, u"RfcGetNum cannot be used"},
    };
    for (const Case& c : cases) {
        checkGetter("RfcGetNum", c.field, c.initial, [&](auto s, auto f, std::u16string& out, auto info) {
            // The buffer is exactly the requested length. The whole buffer is rendered as output,
            // and on success it must equal the expected digits.
            std::vector<RFC_NUM> buffer(c.length);
            const RFC_RC rc = rfc.RfcGetNum(s, f, buffer.data(), c.length, info);
            out.assign(buffer.begin(), buffer.end());
            return rc;
        }, c.expected, c.result);
    }
}

// RfcGetBytes zero-fills the rest of the buffer, RfcGetXString leaves it and reports the length;
// every row runs through both with a buffer two bytes longer than the image.
TEST_F(StandinConversion, GetBytesAndGetXString)
{
    struct Case
    {
        const char16_t* field;
        std::u16string initial;
        RFC_RC expected;
        std::u16string result; // the image as hex
    };
    // The expected column is the field's image as hex. For CHAR10, NUM6 and TIME it spans the
    // field's second layout length, 20, 12 and 12 bytes, which is two bytes per character. STRING
    // and UTCLONG refuse both getters.
    const std::vector<Case> cases = {
        {u"BYTE4", u"CAFE", OK_, u"CAFE0000"},
        {u"XSTRING", u"0102", OK_, u"0102"},
        {u"INT", u"4711", OK_, u"67120000"},
        {u"INT2", u"-2", OK_, u"FEFF"},
        {u"INT1", u"200", OK_, u"C8"},
        {u"INT8", u"1", OK_, u"0100000000000000"},
        {u"RFCFLOAT", u"2.5", OK_, u"0000000000000440"},
        {u"BCD3", u"12345", OK_, u"12345C"},
        {u"BCD3", u"-12345", OK_, u"12345D"},
        {u"BCD", u"-1.5", OK_, u"000000000000150D"},
        {u"CHAR10", u"AB", OK_, u"4100420020002000200020002000200020002000"},
        {u"NUM6", u"12", OK_, u"300030003000300031003200"},
        {u"TIME", u"123456", OK_, u"310032003300340035003600"},
        {u"DECF16", u"1", OK_, u"010000000000C031"},
        {u"DECF34", u"1", OK_, u"01000000000000000000000000004030"},
        {u"STRING", u"x", CONV, u"cannot be used for the field STRING"},
        {u"UTCLONG", u"", CONV, u"cannot be used for the field UTCLONG"},
    };
    for (const Case& c : cases) {
        // The image size in bytes is half the hex length. For example, BYTE4's "CAFE0000" gives 4,
        // and the buffer then holds 6 bytes pre-filled with 0xEE.
        const std::size_t size = c.result.size() / 2;
        checkGetter("RfcGetBytes", c.field, c.initial, [&](auto s, auto f, std::u16string& out, auto info) {
            std::vector<unsigned char> buffer(size + 2, 0xEE);
            const RFC_RC rc = rfc.RfcGetBytes(s, f, buffer.data(), unsigned(buffer.size()), info);
            out = hex(buffer.data(), buffer.size());
            return rc;
        }, c.expected, c.expected == OK_ ? c.result + u"0000" : c.result);
        checkGetter("RfcGetXString", c.field, c.initial, [&](auto s, auto f, std::u16string& out, auto info) {
            std::vector<unsigned char> buffer(size + 2, 0xEE);
            unsigned length = 0;
            const RFC_RC rc = rfc.RfcGetXString(s, f, buffer.data(), unsigned(buffer.size()), &length, info);
            out = hex(buffer.data(), buffer.size()) + u" " + number((long long)length);
            return rc;
        }, c.expected, c.expected == OK_ ? c.result + u"EEEE " + number((long long)size) : c.result);
    }
}

TEST_F(StandinConversion, GetIntInt1Int2)
{
    enum Which { Int, Int1, Int2 };
    struct Case
    {
        Which getter;
        const char16_t* field;
        std::u16string initial;
        RFC_RC expected;
        std::u16string result;
    };
    // Rounding from floats and packed numbers is half away from zero, so 2.5 gives 3, -2.5 gives
    // -3 and -12.50 gives -13. From XSTRING the rows accept from 1 byte up to the target's width
    // and refuse an empty value or one byte more than the width. BYTE4's fixed 4 bytes fit RFC_INT
    // but not RFC_INT1. Text is parsed with leading blanks allowed, and an empty CHAR10 reads as
    // 0.
    const std::vector<Case> cases = {
        {Int, u"INT8", u"5", OK_, u"5"},
        {Int, u"INT8", u"2147483648", CONV, u"Cannot convert value 2147483648 for the field INT8 to type RFCTYPE_INT: out of range"},
        {Int, u"INT", u"-2147483648", OK_, u"-2147483648"},
        {Int, u"INT2", u"-32768", OK_, u"-32768"},
        {Int, u"INT1", u"255", OK_, u"255"},
        {Int, u"BYTE4", u"00001267", OK_, u"4711"},
        {Int, u"BYTE4", u"FFFFFFFF", OK_, u"-1"},
        {Int, u"XSTRING", u"0102", OK_, u"258"},
        {Int, u"XSTRING", u"0102030405", CONV, u"5 bytes given"},
        {Int, u"RFCFLOAT", u"2.5", OK_, u"3"},
        {Int, u"RFCFLOAT", u"-2.5", OK_, u"-3"},
        {Int, u"RFCFLOAT", u"1e10", CONV, u"out of range"},
        {Int, u"CHAR10", u" -42", OK_, u"-42"},
        {Int, u"CHAR10", u"4x", CONV, u"Cannot convert string value 4x at position 1 for the field CHAR10 to type RFCTYPE_INT"},
        {Int, u"CHAR10", u"", OK_, u"0"},
        {Int, u"NUM6", u"42", OK_, u"42"},
        {Int, u"STRING", u"2147483648", CONV, u"out of range"},
        {Int, u"BCD", u"-12.50", OK_, u"-13"},
        {Int, u"BCD", u"12.49", OK_, u"12"},
        {Int, u"DATE", u"", CONV, u"RfcGetInt cannot be used for the field DATE"},
        {Int, u"DECF16", u"1", CONV, u"RfcGetInt cannot be used"},
        {Int1, u"INT", u"255", OK_, u"255"},
        {Int1, u"INT", u"256", CONV, u"to type RFCTYPE_INT1: out of range"},
        {Int1, u"INT", u"-1", CONV, u"out of range"},
        {Int1, u"INT8", u"7", OK_, u"7"},
        {Int1, u"BYTE4", u"000000FF", CONV, u"4 bytes given"},
        {Int1, u"XSTRING", u"FF", OK_, u"255"},
        {Int1, u"XSTRING", u"", CONV, u"0 bytes given"},
        {Int1, u"RFCFLOAT", u"254.5", OK_, u"255"},
        {Int1, u"BCD", u"1.49", OK_, u"1"},
        {Int1, u"CHAR10", u"1", CONV, u"RfcGetInt1 cannot be used"},
        {Int2, u"INT", u"32767", OK_, u"32767"},
        {Int2, u"INT", u"32768", CONV, u"to type RFCTYPE_INT2: out of range"},
        {Int2, u"XSTRING", u"FFFE", OK_, u"-2"},
        {Int2, u"XSTRING", u"80", OK_, u"128"},
        {Int2, u"XSTRING", u"010203", CONV, u"3 bytes given"},
        {Int2, u"BCD", u"-3.5", OK_, u"-4"},
        {Int2, u"RFCFLOAT", u"-1.4", OK_, u"-1"},
        {Int2, u"NUM6", u"1", CONV, u"RfcGetInt2 cannot be used"},
    };
    for (const Case& c : cases) {
        const char* names[] = {"RfcGetInt", "RfcGetInt1", "RfcGetInt2"};
        // Each branch reads into the getter's own type, starting from 0, and widens it to long
        // long before rendering, so all three getters share one decimal form.
        checkGetter(names[c.getter], c.field, c.initial, [&](auto s, auto f, std::u16string& out, auto info) {
            RFC_RC rc = RFC_OK;
            if (c.getter == Int) {
                RFC_INT value = 0;
                rc = rfc.RfcGetInt(s, f, &value, info);
                out = number((long long)value);
            } else if (c.getter == Int1) {
                RFC_INT1 value = 0;
                rc = rfc.RfcGetInt1(s, f, &value, info);
                out = number((long long)value);
            } else {
                RFC_INT2 value = 0;
                rc = rfc.RfcGetInt2(s, f, &value, info);
                out = number((long long)value);
            }
            return rc;
        }, c.expected, c.result);
    }
}

TEST_F(StandinConversion, GetFloat)
{
    struct Case
    {
        const char16_t* field;
        std::u16string initial;
        RFC_RC expected;
        std::u16string result;
    };
    // Results are compared in the shortest-text form of number(double). Because of that form, the
    // BCD31 row expects "-1e-14" and RFCFLOAT 0.1 expects "0.1". A DECF34 value too small for a
    // double reads as 0, while one too large is refused as out of range.
    const std::vector<Case> cases = {
        {u"RFCFLOAT", u"0.1", OK_, u"0.1"},
        {u"BCD", u"12345.67", OK_, u"12345.67"},
        {u"BCD31", u"-0.00000000000001", OK_, u"-1e-14"},
        {u"DECF16", u"0.1", OK_, u"0.1"},
        {u"DECF34", u"1E-400", OK_, u"0"},
        {u"DECF34", u"1E+400", CONV, u"Cannot convert value 1E+400 for the field DECF34 to type RFCTYPE_FLOAT: out of range"},
        {u"INT", u"1", CONV, u"RfcGetFloat cannot be used for the field INT"},
        {u"CHAR10", u"1", CONV, u"RfcGetFloat cannot be used"},
    };
    for (const Case& c : cases) {
        checkGetter("RfcGetFloat", c.field, c.initial, [&](auto s, auto f, std::u16string& out, auto info) {
            // Starting from -1 makes a getter that writes nothing on success show up as a wrong
            // value.
            RFC_FLOAT value = -1;
            const RFC_RC rc = rfc.RfcGetFloat(s, f, &value, info);
            out = number(value);
            return rc;
        }, c.expected, c.result);
    }
}

TEST_F(StandinConversion, GetStringLength)
{
    // STRING reports characters and XSTRING reports bytes: "0102" is two bytes, so its length is
    // 2. Fixed-length CHAR fields refuse the call.
    const std::vector<std::tuple<const char16_t*, std::u16string, RFC_RC, std::u16string>> cases = {
        {u"STRING", u"abc", OK_, u"3"},
        {u"XSTRING", u"0102", OK_, u"2"},
        {u"STRING", u"", OK_, u"0"},
        {u"CHAR10", u"abc", CONV, u"RfcGetStringLength cannot be used for the field CHAR10"},
    };
    for (const auto& [field, initial, expected, result] : cases) {
        checkGetter("RfcGetStringLength", field, initial, [&](auto s, auto f, std::u16string& out, auto info) {
            // The value 99 is a start that a successful call must overwrite; the empty STRING row
            // expects 0.
            unsigned length = 99;
            const RFC_RC rc = rfc.RfcGetStringLength(s, f, &length, info);
            out = number((long long)length);
            return rc;
        }, expected, result);
    }
}

// ---- Exact packed numbers, long values, buffers --------------------------------------------------

TEST_F(StandinConversion, PackedNumbersOf31DigitsRoundTripExactly)
{
    // BCD31 is 16 bytes, 31 digits with 14 decimals, leaving 17 before the point. The list covers
    // both extremes of 17 nines and 14 nines, the smallest step of either sign, zero written with
    // all its decimals, and a value with many zeros.
    const std::vector<std::u16string> values = {
        u"12345678901234567.89012345678901", u"-99999999999999999.99999999999999",
        u"99999999999999999.99999999999999", u"10000000000000000.00000000000000",
        u"0.00000000000001",                 u"-0.00000000000001",
        u"0.00000000000000",                 u"-1.00000000000000",
    };
    RFC_ERROR_INFO info;
    for (const std::u16string& value : values) {
        SCOPED_TRACE(text(value));
        RFC_STRUCTURE_HANDLE first = newStructure();
        RFC_STRUCTURE_HANDLE second = newStructure();
        ASSERT_TRUE(succeeded(rfc.RfcSetString(first, u"BCD31", value.data(), unsigned(value.size()), &info), info));
        EXPECT_EQ(text(readBack(first, u"BCD31")), text(value));
        // The packed image carries the value exactly into another container.
        unsigned char packed[16];
        // 16 bytes is the BCD31 field's full length, so the raw image moves whole from one
        // structure to the other.
        ASSERT_TRUE(succeeded(rfc.RfcGetBytes(first, u"BCD31", packed, 16, &info), info));
        ASSERT_TRUE(succeeded(rfc.RfcSetBytes(second, u"BCD31", packed, 16, &info), info));
        std::vector<RFC_CHAR> chars(40);
        // A 40-character buffer is wider than any of these values, so the text must come back
        // followed by blanks up to 40.
        ASSERT_TRUE(succeeded(rfc.RfcGetChars(second, u"BCD31", chars.data(), 40, &info), info));
        EXPECT_EQ(text(std::u16string(chars.begin(), chars.end())), text(value + std::u16string(40 - value.size(), u' ')));
        rfc.RfcDestroyStructure(first, nullptr);
        rfc.RfcDestroyStructure(second, nullptr);
    }

    // The packed layout itself: 31 digit nibbles, then the sign nibble.
    const std::vector<std::pair<std::u16string, std::u16string>> images = {
        {u"-1.00000000000000", u"0000000000000000100000000000000D"},
        {u"12345678901234567.89012345678901", u"1234567890123456789012345678901C"},
    };
    // The negative row's image ends in the nibble D and the positive row's in C, and both carry
    // their digits right-aligned in front of the sign.
    for (const auto& [value, image] : images) {
        RFC_STRUCTURE_HANDLE structure = newStructure();
        ASSERT_TRUE(succeeded(rfc.RfcSetChars(structure, u"BCD31", value.data(), unsigned(value.size()), &info), info));
        unsigned char packed[16];
        ASSERT_TRUE(succeeded(rfc.RfcGetBytes(structure, u"BCD31", packed, 16, &info), info));
        EXPECT_EQ(text(hex(packed, 16)), text(image));
        rfc.RfcDestroyStructure(structure, nullptr);
    }

    // Beyond 31 digits: refused, or rounded half away from zero in the decimals.
    checkSetter("RfcSetString", u"BCD31", [&](auto s, auto f, auto i) {
        return rfc.RfcSetString(s, f, u"100000000000000000.00000000000000", 33, i);
    }, CONV, u"more than 17 digits before the decimal point");
    checkSetter("RfcSetString", u"BCD31", [&](auto s, auto f, auto i) {
        return rfc.RfcSetString(s, f, u"-0.000000000000005", 18, i);
    }, OK_, u"-0.00000000000001");
    checkSetter("RfcSetString", u"BCD31", [&](auto s, auto f, auto i) {
        return rfc.RfcSetString(s, f, u"99999999999999999.999999999999995", 33, i);
    }, CONV, u"more than 17 digits");
}

TEST_F(StandinConversion, LongStringAndXStringStayIntact)
{
    // 100000 units are used for both values. Each 1000th character of the text is the non-ASCII
    // U+20AC, so a character must not be cut down to one byte on its way through.
    constexpr unsigned kLength = 100000;
    std::u16string longText(kLength, u' ');
    for (unsigned i = 0; i < kLength; ++i)
        longText[i] = i % 1000 == 999 ? u'\u20AC' : char16_t(u'a' + i % 26);
    std::vector<unsigned char> longBytes(kLength);
    for (unsigned i = 0; i < kLength; ++i)
        longBytes[i] = static_cast<unsigned char>(i * 7 + i / 256);

    RFC_STRUCTURE_HANDLE structure = newStructure();
    RFC_ERROR_INFO info;
    ASSERT_TRUE(succeeded(rfc.RfcSetString(structure, u"STRING", longText.data(), kLength, &info), info));
    ASSERT_TRUE(succeeded(rfc.RfcSetXString(structure, u"XSTRING", longBytes.data(), kLength, &info), info));

    unsigned length = 0;
    ASSERT_TRUE(succeeded(rfc.RfcGetStringLength(structure, u"STRING", &length, &info), info));
    EXPECT_EQ(length, kLength);
    ASSERT_TRUE(succeeded(rfc.RfcGetStringLength(structure, u"XSTRING", &length, &info), info));
    EXPECT_EQ(length, kLength);

    // The text buffer has kLength + 1 slots because RfcGetString also writes a terminator after
    // the characters.
    std::vector<SAP_UC> textBuffer(kLength + 1, u'#');
    ASSERT_TRUE(succeeded(rfc.RfcGetString(structure, u"STRING", textBuffer.data(), kLength + 1, &length, &info), info));
    EXPECT_EQ(length, kLength);
    EXPECT_TRUE(std::u16string(textBuffer.data(), kLength) == longText);
    // The terminator lands right after the last character, in the one extra slot.
    EXPECT_EQ(textBuffer[kLength], 0);

    std::vector<unsigned char> byteBuffer(kLength);
    ASSERT_TRUE(succeeded(rfc.RfcGetXString(structure, u"XSTRING", byteBuffer.data(), kLength, &length, &info), info));
    EXPECT_EQ(length, kLength);
    EXPECT_TRUE(byteBuffer == longBytes);

    // One short: the needed length comes back for the retry.
    EXPECT_TRUE(failedWith(SMALL, rfc.RfcGetString(structure, u"STRING", textBuffer.data(), kLength, &length, &info), info));
    EXPECT_EQ(length, kLength);
    // For XSTRING no terminator is involved, so a buffer of kLength - 1 is the one that is one
    // short, and the full byte count comes back.
    EXPECT_TRUE(failedWith(SMALL, rfc.RfcGetXString(structure, u"XSTRING", byteBuffer.data(), kLength - 1, &length, &info), info));
    EXPECT_EQ(length, kLength);
    rfc.RfcDestroyStructure(structure, nullptr);
}

TEST_F(StandinConversion, BufferTooSmallReportsTheNeededLength)
{
    struct Case
    {
        const char* getter;
        const char16_t* field;
        std::u16string initial;
        unsigned bufferLength;
        std::u16string message; // part of it: the needed length
        std::u16string written; // what the buffer holds afterwards (and the reported length)
    };
    // The written column shows what fits. RfcGetString stores one character fewer than the buffer,
    // followed by a terminator: "hello" in 5 slots leaves "hell", and the reported length is 5.
    // The BCD31 value is 33 characters and needs 34 with the terminator; a 33-slot buffer gets 32
    // characters and reports 33. The byte getters store the first bytes that fit.
    const std::vector<Case> cases = {
        {"RfcGetChars", u"CHAR10", u"ABCDEFGHIJ", 5, u"10 characters needed, 5 given", u"ABCDE"},
        {"RfcGetChars", u"INT", u"-2147483648", 10, u"11 characters needed, 10 given", u"-214748364"},
        {"RfcGetString", u"STRING", u"hello", 5, u"6 characters with the terminator needed, 5 given", u"hell 5"},
        // Bindings size a packed number's buffer as 2 * bytes + 1 and retry with the length.
        {"RfcGetString", u"BCD31", u"-99999999999999999.99999999999999", 33, u"34 characters with the terminator needed",
         u"-99999999999999999.9999999999999 33"},
        {"RfcGetNum", u"NUM6", u"123456", 5, u"6 digits needed, 5 given", u"12345"},
        {"RfcGetBytes", u"INT", u"1", 3, u"4 bytes needed, 3 given", u"010000"},
        {"RfcGetXString", u"XSTRING", u"010203", 2, u"3 bytes needed, 2 given", u"0102 3"},
    };
    for (const Case& c : cases) {
        checkGetter(c.getter, c.field, c.initial, [&](auto s, auto f, std::u16string& out, auto info) {
            const std::string getter = c.getter;
            // Both buffers are made for every row, and only the one matching the getter is passed,
            // sized exactly to the row's buffer length.
            std::vector<SAP_UC> chars(c.bufferLength, u'#');
            std::vector<unsigned char> bytes(c.bufferLength, 0xEE);
            unsigned length = 0;
            RFC_RC rc = RFC_OK;
            if (getter == "RfcGetChars") {
                rc = rfc.RfcGetChars(s, f, chars.data(), c.bufferLength, info);
                out.assign(chars.begin(), chars.end());
            } else if (getter == "RfcGetNum") {
                rc = rfc.RfcGetNum(s, f, chars.data(), c.bufferLength, info);
                out.assign(chars.begin(), chars.end());
            } else if (getter == "RfcGetString") {
                rc = rfc.RfcGetString(s, f, chars.data(), c.bufferLength, &length, info);
                // This rendering reads the buffer up to the terminator that the getter wrote, then
                // adds the reported length.
                out = u16(chars.data()) + u" " + number((long long)length);
            } else if (getter == "RfcGetBytes") {
                rc = rfc.RfcGetBytes(s, f, bytes.data(), c.bufferLength, info);
                out = hex(bytes.data(), bytes.size());
            } else {
                rc = rfc.RfcGetXString(s, f, bytes.data(), c.bufferLength, &length, info);
                out = hex(bytes.data(), bytes.size()) + u" " + number((long long)length);
            }
            // The partial content is checked inside the lambda, because checkGetter compares only
            // the message when a call is expected to fail.
            EXPECT_EQ(text(out), text(c.written)) << "as much as fits";
            out = u16(info->message);
            return rc;
        }, SMALL, c.message);
    }
}

TEST_F(StandinConversion, FieldsAreFoundByNameInAnyCase)
{
    RFC_STRUCTURE_HANDLE structure = newStructure();
    RFC_ERROR_INFO info;
    RFC_INT value = 0;
    // Set through "int" and read through "Int": both reach the INT field, because names are
    // matched without regard to case.
    ASSERT_TRUE(succeeded(rfc.RfcSetInt(structure, u"int", 12, &info), info));
    ASSERT_TRUE(succeeded(rfc.RfcGetInt(structure, u"Int", &value, &info), info));
    EXPECT_EQ(value, 12);
    // An unknown name is an invalid parameter, not a conversion failure, and the exact message is
    // checked.
    EXPECT_TRUE(failedWith(RFC_INVALID_PARAMETER, rfc.RfcGetInt(structure, u"Nope", &value, &info), info));
    EXPECT_EQ(u16(info.message), u"field 'Nope' not found");
    // A null field name, a null output pointer and a null value with a nonzero length are all
    // invalid parameters.
    EXPECT_TRUE(failedWith(RFC_INVALID_PARAMETER, rfc.RfcSetInt(structure, nullptr, 1, &info), info));
    EXPECT_TRUE(failedWith(RFC_INVALID_PARAMETER, rfc.RfcGetInt(structure, u"INT", nullptr, &info), info));
    EXPECT_TRUE(failedWith(RFC_INVALID_PARAMETER, rfc.RfcSetChars(structure, u"CHAR10", nullptr, 3, &info), info));
    // A null value with length 0 is accepted as an empty value, so the length decides whether the
    // pointer is used.
    EXPECT_TRUE(succeeded(rfc.RfcSetChars(structure, u"CHAR10", nullptr, 0, &info), info)) << "empty value";
    rfc.RfcDestroyStructure(structure, nullptr);
}
