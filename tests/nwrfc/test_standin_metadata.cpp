// Type and function descriptions of the stand-in and its type repository.

#include "StandinDescriptions.h"
#include "StandinLibrary.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace pelk::test;

namespace {

// Exercises the RFC library's metadata calls (type descriptions, function descriptions, their
// parameters and the type repository), checking that what is described reads back unchanged and
// that each broken rule returns one specific error code. makeType and makeFunctionDesc create a
// description, expect success and queue a destroy call in cleanups_, which TearDown then runs
// newest first. A description in use cannot be destroyed, so anything that holds one (a structure,
// a function, a repository entry) must be released inside the test before TearDown runs. Every
// call hands its RFC_ERROR_INFO to succeeded or failedWith, so a failed check prints the library's
// own message.
class StandinMetadata : public StandinTest
{
protected:
    // Destroy calls here pass null error info and their return codes are dropped, so a destroy the
    // library refuses because the description is still held fails silently rather than failing the
    // test.
    void TearDown() override
    {
        // Functions before their descriptions, descriptions after whatever uses them.
        for (auto it = cleanups_.rbegin(); it != cleanups_.rend(); ++it)
            (*it)();
    }

    // A type with the given fields, its lengths set when nonzero.
    RFC_TYPE_DESC_HANDLE makeType(const SAP_UC* name, const std::vector<RFC_FIELD_DESC>& fields,
                                  unsigned nucLength = 0, unsigned ucLength = 0)
    {
        // Declared before the create call so describe(info) can report why creation failed.
        RFC_ERROR_INFO info;
        RFC_TYPE_DESC_HANDLE type = rfc.RfcCreateTypeDesc(name, &info);
        EXPECT_NE(type, nullptr) << describe(info);
        for (const RFC_FIELD_DESC& field : fields)
            EXPECT_TRUE(succeeded(rfc.RfcAddTypeField(type, &field, &info), info)) << text(field.name);
        // Lengths are set only when ucLength is nonzero, so makeType(name, {}) and makeType(name,
        // {}, 0, 0) both leave the type without lengths, and nucLength is ignored in that case; a
        // type that needs zero lengths must call RfcSetTypeLength itself.
        if (ucLength) {
            EXPECT_TRUE(succeeded(rfc.RfcSetTypeLength(type, nucLength, ucLength, &info), info));
        }
        // The handle is captured by value and this for rfc; the closure is queued even when
        // creation failed.
        cleanups_.push_back([this, type] { rfc.RfcDestroyTypeDesc(type, nullptr); });
        return type;
    }

    RFC_FUNCTION_DESC_HANDLE makeFunctionDesc(const SAP_UC* name)
    {
        RFC_ERROR_INFO info;
        RFC_FUNCTION_DESC_HANDLE function = rfc.RfcCreateFunctionDesc(name, &info);
        EXPECT_NE(function, nullptr) << describe(info);
        cleanups_.push_back([this, function] { rfc.RfcDestroyFunctionDesc(function, nullptr); });
        return function;
    }

    // Destroy closures in creation order; TearDown walks them backwards.
    std::vector<std::function<void()>> cleanups_;
};

} // namespace

TEST_F(StandinMetadata, TypeDescriptionReadsBackAsDescribed)
{
    // For CHAR the Unicode length is twice the non-Unicode one, one 2-byte character per byte, so
    // FLAG is 1/2 and the type's lengths 1/2 cover it exactly.
    RFC_TYPE_DESC_HANDLE inner = makeType(u"ZINNER", {fieldDesc(u"FLAG", RFCTYPE_CHAR, 1, 0, 2, 0)}, 1, 2);
    // Offsets chain as non-Unicode/Unicode pairs: NAME 0+10/0+20, ZIP 10+5/20+10, AMOUNT
    // 16+8/32+8, INNER 24+1/40+2, so the last field ends at 25/42, the lengths given to makeType
    // below.
    std::vector<RFC_FIELD_DESC> fields = {
        fieldDesc(u"NAME", RFCTYPE_CHAR, 10, 0, 20, 0),
        fieldDesc(u"ZIP", RFCTYPE_NUM, 5, 10, 10, 20),
        fieldDesc(u"AMOUNT", RFCTYPE_BCD, 8, 16, 8, 32, 2),
        fieldDesc(u"INNER", RFCTYPE_STRUCTURE, 1, 24, 2, 40, 0, inner),
    };
    int marker = 0;
    // extendedDescription is an opaque pointer; the marker's address lets the read-back compare
    // identity.
    fields[2].extendedDescription = &marker;
    RFC_TYPE_DESC_HANDLE type = makeType(u"ZADDRESS", fields, 25, 42);

    RFC_ERROR_INFO info;
    RFC_ABAP_NAME name;
    ASSERT_TRUE(succeeded(rfc.RfcGetTypeName(type, name, &info), info));
    EXPECT_EQ(u16(name), u"ZADDRESS");
    unsigned nuc = 0, uc = 0, count = 0;
    ASSERT_TRUE(succeeded(rfc.RfcGetTypeLength(type, &nuc, &uc, &info), info));
    EXPECT_EQ(nuc, 25u);
    EXPECT_EQ(uc, 42u);
    ASSERT_TRUE(succeeded(rfc.RfcGetFieldCount(type, &count, &info), info));
    ASSERT_EQ(count, fields.size());

    for (unsigned i = 0; i < count; ++i) {
        RFC_FIELD_DESC read;
        // Filling with 0xFF makes any member the getter leaves unwritten differ from the expected
        // value instead of matching by chance on zero.
        std::memset(&read, 0xFF, sizeof read);
        ASSERT_TRUE(succeeded(rfc.RfcGetFieldDescByIndex(type, i, &read, &info), info)) << i;
        EXPECT_EQ(u16(read.name), u16(fields[i].name));
        EXPECT_EQ(read.type, fields[i].type);
        EXPECT_EQ(read.nucLength, fields[i].nucLength);
        EXPECT_EQ(read.nucOffset, fields[i].nucOffset);
        EXPECT_EQ(read.ucLength, fields[i].ucLength);
        EXPECT_EQ(read.ucOffset, fields[i].ucOffset);
        EXPECT_EQ(read.decimals, fields[i].decimals);
        // Compared as handles: INNER must return the very inner handle it was added with.
        EXPECT_EQ(read.typeDescHandle, fields[i].typeDescHandle);
        EXPECT_EQ(read.extendedDescription, fields[i].extendedDescription);
    }

    // By name, any case.
    RFC_FIELD_DESC zip;
    // The lookup ignores case, yet the field keeps the spelling it was added with, and ZIP's
    // Unicode offset 20 shows it is the right record.
    ASSERT_TRUE(succeeded(rfc.RfcGetFieldDescByName(type, u"zIp", &zip, &info), info));
    EXPECT_EQ(u16(zip.name), u"ZIP");
    EXPECT_EQ(zip.ucOffset, 20u);
    EXPECT_TRUE(failedWith(RFC_INVALID_PARAMETER, rfc.RfcGetFieldDescByName(type, u"NOPE", &zip, &info), info));
    // The message carries the unknown name verbatim in quotes.
    EXPECT_EQ(u16(info.message), u"field 'NOPE' not found");
    EXPECT_TRUE(failedWith(RFC_INVALID_PARAMETER, rfc.RfcGetFieldDescByName(type, nullptr, &zip, &info), info));
    // Index equal to count is one past the last field and is rejected as a parameter error.
    EXPECT_TRUE(failedWith(RFC_INVALID_PARAMETER, rfc.RfcGetFieldDescByIndex(type, count, &zip, &info), info));
}

// Each case builds a fresh type and breaks one rule.
TEST_F(StandinMetadata, TypeDescriptionRulesAreEnforced)
{
    // A record initialised with its own address looks like a handle but was never issued by the
    // library, which must recognise it as foreign and answer RFC_INVALID_HANDLE.
    RfcTypeDescHandleRecord neverHandedOut{&neverHandedOut};
    RFC_FIELD_DESC longName = fieldDesc(u"", RFCTYPE_CHAR, 1, 0, 2, 0);
    // Filling the whole array leaves no room for a terminator, so the name can only be rejected on
    // length.
    std::fill(std::begin(longName.name), std::end(longName.name), u'X'); // 31 characters, no terminator

    // what is printed on failure; run does its own setup, then returns the code of the one call
    // under test.
    struct Case
    {
        const char* what;
        RFC_RC expected;
        std::function<RFC_RC(RFC_TYPE_DESC_HANDLE, RFC_ERROR_INFO*)> run;
    };
    // The field is taken by value so fieldDesc temporaries can be passed; its address stays valid
    // for the duration of the call.
    auto addField = [&](RFC_TYPE_DESC_HANDLE type, RFC_FIELD_DESC field, RFC_ERROR_INFO* info) {
        return rfc.RfcAddTypeField(type, &field, info);
    };
    // Adds NAME as CHAR 10/20 at offset 0, ignoring errors, as setup for cases that need a field
    // already present.
    auto withCharField = [&](RFC_TYPE_DESC_HANDLE type) {
        const RFC_FIELD_DESC field = fieldDesc(u"NAME", RFCTYPE_CHAR, 10, 0, 20, 0);
        rfc.RfcAddTypeField(type, &field, nullptr);
    };
    // Turns a handle-returning call into an RFC_RC: non-null is RFC_OK, null takes the code from
    // info.
    auto nullResult = [](const void* result, RFC_ERROR_INFO* info) { return result ? RFC_OK : info->code; };
    const std::vector<Case> cases = {
        {"structure before RfcSetTypeLength", RFC_ILLEGAL_STATE,
         [&](auto type, auto info) { return nullResult(rfc.RfcCreateStructure(type, info), info); }},
        {"repository before RfcSetTypeLength", RFC_ILLEGAL_STATE,
         [&](auto type, auto info) { return rfc.RfcAddTypeDesc(nullptr, type, info); }},
        {"length shorter than a field's extent", RFC_INVALID_PARAMETER,
         [&](auto type, auto info) {
             // NAME reaches 10 non-Unicode and 20 Unicode bytes, so 10 fits exactly and 19 is one
             // byte short: only the Unicode extent breaks the rule.
             withCharField(type);
             return rfc.RfcSetTypeLength(type, 10, 19, info);
         }},
        {"non-Unicode length above the Unicode length", RFC_INVALID_PARAMETER,
         [&](auto type, auto info) { return rfc.RfcSetTypeLength(type, 30, 20, info); }},
        {"field beyond a length already set", RFC_INVALID_PARAMETER,
         [&](auto type, auto info) {
             // With lengths 10/20 fixed, LATE at offsets 10/20 would end at 11/22, past both.
             rfc.RfcSetTypeLength(type, 10, 20, nullptr);
             return addField(type, fieldDesc(u"LATE", RFCTYPE_CHAR, 1, 10, 2, 20), info);
         }},
        {"field added after first use", RFC_ILLEGAL_STATE,
         [&](auto type, auto info) {
             // Zero lengths are accepted on an empty type; creating and destroying a structure
             // counts as first use, and the type stays frozen after the structure is gone.
             rfc.RfcSetTypeLength(type, 0, 0, nullptr);
             rfc.RfcDestroyStructure(rfc.RfcCreateStructure(type, nullptr), nullptr);
             return addField(type, fieldDesc(u"LATE", RFCTYPE_INT, 4, 0, 4, 0), info);
         }},
        {"length changed after first use", RFC_ILLEGAL_STATE,
         [&](auto type, auto info) {
             // Same first use as above, so the length change alone is refused.
             rfc.RfcSetTypeLength(type, 0, 0, nullptr);
             rfc.RfcDestroyStructure(rfc.RfcCreateStructure(type, nullptr), nullptr);
             return rfc.RfcSetTypeLength(type, 4, 4, info);
         }},
        {"duplicate name in another case", RFC_INVALID_PARAMETER,
         [&](auto type, auto info) {
             withCharField(type);
             // The offsets 10/20 sit right after NAME, so only the case-insensitive name clash is
             // at fault.
             return addField(type, fieldDesc(u"name", RFCTYPE_INT, 4, 10, 4, 20), info);
         }},
        {"DATE of 8 bytes", RFC_INVALID_PARAMETER,
         [&](auto type, auto info) { return addField(type, fieldDesc(u"D", RFCTYPE_DATE, 8, 0, 8, 0), info); }},
        {"INT of 8 bytes", RFC_INVALID_PARAMETER,
         [&](auto type, auto info) { return addField(type, fieldDesc(u"I", RFCTYPE_INT, 8, 0, 8, 0), info); }},
        {"CHAR of an odd byte length", RFC_INVALID_PARAMETER,
         [&](auto type, auto info) { return addField(type, fieldDesc(u"C", RFCTYPE_CHAR, 3, 0, 3, 0), info); }},
        {"BCD of 17 bytes", RFC_INVALID_PARAMETER,
         [&](auto type, auto info) { return addField(type, fieldDesc(u"P", RFCTYPE_BCD, 17, 0, 17, 0), info); }},
        {"BCD with more decimals than digits", RFC_INVALID_PARAMETER,
         [&](auto type, auto info) { return addField(type, fieldDesc(u"P", RFCTYPE_BCD, 2, 0, 2, 0, 4), info); }},
        {"unknown type 11", RFC_INVALID_PARAMETER,
         [&](auto type, auto info) { return addField(type, fieldDesc(u"U", RFCTYPE(11), 1, 0, 1, 0), info); }},
        {"STRUCTURE without a type", RFC_INVALID_PARAMETER,
         [&](auto type, auto info) { return addField(type, fieldDesc(u"S", RFCTYPE_STRUCTURE, 1, 0, 2, 0), info); }},
        {"TABLE of a type handle never handed out", RFC_INVALID_HANDLE,
         [&](auto type, auto info) {
             // The TABLE field's type is the record built above, not a handle the library created.
             return addField(type, fieldDesc(u"T", RFCTYPE_TABLE, 8, 0, 8, 0, 0, &neverHandedOut), info);
         }},
        {"type containing itself", RFC_INVALID_PARAMETER,
         [&](auto type, auto info) {
             // Lengths 8/8 are set first so the field fits, leaving the self reference as the only
             // rule broken.
             rfc.RfcSetTypeLength(type, 8, 8, nullptr);
             return addField(type, fieldDesc(u"SELF", RFCTYPE_STRUCTURE, 8, 0, 8, 0, 0, type), info);
         }},
        {"empty field name", RFC_INVALID_PARAMETER,
         [&](auto type, auto info) { return addField(type, fieldDesc(u"", RFCTYPE_INT, 4, 0, 4, 0), info); }},
        {"31-character field name", RFC_INVALID_PARAMETER,
         [&](auto type, auto info) { return addField(type, longName, info); }},
        {"null field record", RFC_INVALID_PARAMETER,
         [&](auto type, auto info) { return rfc.RfcAddTypeField(type, nullptr, info); }},
    };
    // Every case gets a fresh type, all named ZRULES; unregistered descriptions of the same name
    // coexist, and each is queued for TearDown.
    for (const Case& c : cases) {
        RFC_TYPE_DESC_HANDLE type = makeType(u"ZRULES", {});
        RFC_ERROR_INFO info;
        // The label is printed only when the expected code is not the one returned.
        EXPECT_TRUE(failedWith(c.expected, c.run(type, &info), info)) << c.what;
    }

    RFC_ERROR_INFO info;
    std::u16string tooLong(31, u'T');
    // The cast gives the braced list one pointer type; tooLong holds 31 code units, the same
    // over-long length as longName.
    for (const SAP_UC* name : {static_cast<const SAP_UC*>(nullptr), u"", tooLong.c_str()}) {
        EXPECT_EQ(rfc.RfcCreateTypeDesc(name, &info), nullptr);
        // The creators return a handle rather than a code, so info.code is passed as the result.
        EXPECT_TRUE(failedWith(RFC_INVALID_PARAMETER, info.code, info));
        EXPECT_EQ(rfc.RfcCreateFunctionDesc(name, &info), nullptr);
        EXPECT_TRUE(failedWith(RFC_INVALID_PARAMETER, info.code, info));
    }
}

// SAP's library crashes when a description in use is destroyed; the stand-in refuses.
TEST_F(StandinMetadata, DescriptionInUseCannotBeDestroyed)
{
    RFC_ERROR_INFO info;
    // Created directly, not through makeType, because the test destroys it itself at the end.
    RFC_TYPE_DESC_HANDLE type = rfc.RfcCreateTypeDesc(u"ZUSED", &info);
    const RFC_FIELD_DESC field = fieldDesc(u"VALUE", RFCTYPE_INT, 4, 0, 4, 0);
    ASSERT_TRUE(succeeded(rfc.RfcAddTypeField(type, &field, &info), info));
    ASSERT_TRUE(succeeded(rfc.RfcSetTypeLength(type, 4, 4, &info), info));

    // Used by a structure: refused, and the structure stays usable.
    RFC_STRUCTURE_HANDLE structure = rfc.RfcCreateStructure(type, &info);
    ASSERT_NE(structure, nullptr) << describe(info);
    // The refusal leaves the type intact; the set and get below prove the structure still works
    // through it.
    EXPECT_TRUE(failedWith(RFC_ILLEGAL_STATE, rfc.RfcDestroyTypeDesc(type, &info), info));
    EXPECT_TRUE(succeeded(rfc.RfcSetInt(structure, u"VALUE", 7, &info), info));
    RFC_INT value = 0;
    EXPECT_TRUE(succeeded(rfc.RfcGetInt(structure, u"VALUE", &value, &info), info));
    EXPECT_EQ(value, 7);
    // Destroyed here so the next section's check is held only by the field that follows.
    ASSERT_TRUE(succeeded(rfc.RfcDestroyStructure(structure, &info), info));

    // Used by a field of another type.
    RFC_TYPE_DESC_HANDLE outer = rfc.RfcCreateTypeDesc(u"ZOUTER", &info);
    // outer never gets lengths; adding a field that refers to type is enough to hold it.
    const RFC_FIELD_DESC nested = fieldDesc(u"INNER", RFCTYPE_STRUCTURE, 4, 0, 4, 0, 0, type);
    ASSERT_TRUE(succeeded(rfc.RfcAddTypeField(outer, &nested, &info), info));
    EXPECT_TRUE(failedWith(RFC_ILLEGAL_STATE, rfc.RfcDestroyTypeDesc(type, &info), info));
    // Destroying outer drops its field's hold on type.
    ASSERT_TRUE(succeeded(rfc.RfcDestroyTypeDesc(outer, &info), info));

    // Used by a parameter of a function description, which is itself used by a function.
    RFC_FUNCTION_DESC_HANDLE functionDesc = rfc.RfcCreateFunctionDesc(u"Z_USES_TYPE", &info);
    const RFC_PARAMETER_DESC parameter = parameterDesc(u"IMPORT", RFCTYPE_STRUCTURE, RFC_IMPORT, 4, 4, type);
    ASSERT_TRUE(succeeded(rfc.RfcAddParameter(functionDesc, &parameter, &info), info));
    // A function built from functionDesc holds that description, and the description's parameter
    // holds type.
    RFC_FUNCTION_HANDLE function = rfc.RfcCreateFunction(functionDesc, &info);
    ASSERT_NE(function, nullptr) << describe(info);
    EXPECT_TRUE(failedWith(RFC_ILLEGAL_STATE, rfc.RfcDestroyFunctionDesc(functionDesc, &info), info));
    EXPECT_TRUE(failedWith(RFC_ILLEGAL_STATE, rfc.RfcDestroyTypeDesc(type, &info), info));
    // Release order matters: the function first, which frees functionDesc to be destroyed, which
    // in turn drops the parameter's hold on type.
    ASSERT_TRUE(succeeded(rfc.RfcDestroyFunction(function, &info), info));
    ASSERT_TRUE(succeeded(rfc.RfcDestroyFunctionDesc(functionDesc, &info), info));

    // In the repository.
    ASSERT_TRUE(succeeded(rfc.RfcAddTypeDesc(nullptr, type, &info), info));
    EXPECT_TRUE(failedWith(RFC_ILLEGAL_STATE, rfc.RfcDestroyTypeDesc(type, &info), info));
    // Removed by its registered name, ZUSED, not by handle.
    ASSERT_TRUE(succeeded(rfc.RfcRemoveTypeDesc(nullptr, u"ZUSED", &info), info));

    // Unused at last: destroyed, and the handle is dead.
    EXPECT_TRUE(succeeded(rfc.RfcDestroyTypeDesc(type, &info), info));
    unsigned count = 0;
    // The destroyed handle is recognised as dead and reported as RFC_INVALID_HANDLE.
    EXPECT_TRUE(failedWith(RFC_INVALID_HANDLE, rfc.RfcGetFieldCount(type, &count, &info), info));
}

TEST_F(StandinMetadata, RepositoryKeysByRepositoryAndName)
{
    // Two distinct handles share one name; the zeros passed here set no lengths, hence the
    // explicit calls below.
    RFC_TYPE_DESC_HANDLE first = makeType(u"ZREPO", {}, 0, 0);
    RFC_TYPE_DESC_HANDLE second = makeType(u"ZREPO", {}, 0, 0);
    RFC_TYPE_DESC_HANDLE unset = makeType(u"ZUNSET", {});
    RFC_ERROR_INFO info;
    rfc.RfcSetTypeLength(first, 0, 0, nullptr);
    rfc.RfcSetTypeLength(second, 0, 0, nullptr);

    // A type without lengths cannot enter a repository.
    EXPECT_TRUE(failedWith(RFC_ILLEGAL_STATE, rfc.RfcAddTypeDesc(nullptr, unset, &info), info));
    ASSERT_TRUE(succeeded(rfc.RfcAddTypeDesc(nullptr, first, &info), info));
    // The same handle may be registered in several repositories at once.
    ASSERT_TRUE(succeeded(rfc.RfcAddTypeDesc(u"P10", first, &info), info));
    // A type of the same name replaces the first in the default repository only.
    ASSERT_TRUE(succeeded(rfc.RfcAddTypeDesc(nullptr, second, &info), info));
    // Replacement removed first from the default repository only; P10 still holds it.
    EXPECT_TRUE(failedWith(RFC_ILLEGAL_STATE, rfc.RfcDestroyTypeDesc(first, &info), info)) << "still in P10";

    // Both the repository name and the type name match regardless of case.
    EXPECT_TRUE(succeeded(rfc.RfcRemoveTypeDesc(u"p10", u"zrepo", &info), info)) << "any case";
    // Already removed, so the second removal finds nothing.
    EXPECT_TRUE(failedWith(RFC_NOT_FOUND, rfc.RfcRemoveTypeDesc(u"P10", u"ZREPO", &info), info));
    EXPECT_TRUE(failedWith(RFC_NOT_FOUND, rfc.RfcRemoveTypeDesc(u"OTHER", u"ZREPO", &info), info));
    // A null type name is a parameter error, not a lookup miss.
    EXPECT_TRUE(failedWith(RFC_INVALID_PARAMETER, rfc.RfcRemoveTypeDesc(nullptr, nullptr, &info), info));
    // Now out of both repositories, first is free to destroy.
    EXPECT_TRUE(succeeded(rfc.RfcDestroyTypeDesc(first, &info), info)) << "replaced and removed";
    EXPECT_TRUE(failedWith(RFC_ILLEGAL_STATE, rfc.RfcDestroyTypeDesc(second, &info), info));
    // Removed so TearDown can destroy second; otherwise its queued destroy would be refused
    // silently.
    EXPECT_TRUE(succeeded(rfc.RfcRemoveTypeDesc(nullptr, u"ZREPO", &info), info));
}

TEST_F(StandinMetadata, ParametersAreCopiedAndReadBack)
{
    RFC_TYPE_DESC_HANDLE line = makeType(u"ZLINE", {fieldDesc(u"F", RFCTYPE_INT, 4, 0, 4, 0)}, 4, 4);
    // Queued after line, so TearDown destroys the function description before the type its
    // parameters use.
    RFC_FUNCTION_DESC_HANDLE function = makeFunctionDesc(u"Z_PARAMETERS");
    int marker = 0;
    std::vector<RFC_PARAMETER_DESC> parameters = {
        parameterDesc(u"IV_TEXT", RFCTYPE_CHAR, RFC_IMPORT, 10, 20),
        parameterDesc(u"EV_AMOUNT", RFCTYPE_BCD, RFC_EXPORT, 8, 8),
        parameterDesc(u"CS_LINE", RFCTYPE_STRUCTURE, RFC_CHANGING, 4, 4, line),
        parameterDesc(u"TT_LINES", RFCTYPE_TABLE, RFC_TABLES, 8, 8, line),
    };
    parameters[0].optional = 1;
    // Parameters 0 and 1 set optional, default, text, decimals and the extended pointer, so every
    // member read back below differs from its zero default.
    setText(parameters[0].defaultValue, u"'DEFAULT'");
    setText(parameters[0].parameterText, u"A text parameter");
    parameters[1].decimals = 2;
    parameters[1].extendedDescription = &marker;

    RFC_ERROR_INFO info;
    for (RFC_PARAMETER_DESC& parameter : parameters) {
        ASSERT_TRUE(succeeded(rfc.RfcAddParameter(function, &parameter, &info), info)) << text(parameter.name);
    }
    // The caller's records are copied: changing them afterwards changes nothing.
    RFC_PARAMETER_DESC changed = parameters[0];
    // If the library kept the caller's record, the read-back below would show CHANGED.
    setText(parameters[0].name, u"CHANGED");
    setText(parameters[0].parameterText, u"changed");

    unsigned count = 0;
    ASSERT_TRUE(succeeded(rfc.RfcGetParameterCount(function, &count, &info), info));
    ASSERT_EQ(count, parameters.size());
    // Restored after the count check so the loop compares the read-back with what was originally
    // added.
    setText(parameters[0].name, u"IV_TEXT");
    setText(parameters[0].parameterText, u"A text parameter");
    for (unsigned i = 0; i < count; ++i) {
        RFC_PARAMETER_DESC read;
        // Same 0xFF fill as for fields, so unwritten members cannot pass by chance.
        std::memset(&read, 0xFF, sizeof read);
        ASSERT_TRUE(succeeded(rfc.RfcGetParameterDescByIndex(function, i, &read, &info), info));
        const RFC_PARAMETER_DESC& want = parameters[i];
        EXPECT_EQ(u16(read.name), u16(want.name));
        EXPECT_EQ(read.type, want.type);
        EXPECT_EQ(read.direction, want.direction);
        EXPECT_EQ(read.nucLength, want.nucLength);
        EXPECT_EQ(read.ucLength, want.ucLength);
        EXPECT_EQ(read.decimals, want.decimals);
        EXPECT_EQ(read.typeDescHandle, want.typeDescHandle);
        EXPECT_EQ(u16(read.defaultValue), u16(want.defaultValue));
        EXPECT_EQ(u16(read.parameterText), u16(want.parameterText));
        EXPECT_EQ(read.optional, want.optional);
        EXPECT_EQ(read.extendedDescription, want.extendedDescription);
    }
    (void)changed;
    // Index equal to count is rejected; parameters[0] serves only as an output buffer once the
    // comparisons are done.
    EXPECT_TRUE(failedWith(RFC_INVALID_PARAMETER,
                           rfc.RfcGetParameterDescByIndex(function, count, &parameters[0], &info), info));
}

TEST_F(StandinMetadata, ParameterRulesAreEnforced)
{
    RFC_TYPE_DESC_HANDLE line = makeType(u"ZLINE2", {fieldDesc(u"F", RFCTYPE_INT, 4, 0, 4, 0)}, 4, 4);
    // Has a field but no lengths, since makeType received no ucLength.
    RFC_TYPE_DESC_HANDLE unset = makeType(u"ZUNSET2", {fieldDesc(u"F", RFCTYPE_INT, 4, 0, 4, 0)});
    struct Case
    {
        const char* what;
        RFC_PARAMETER_DESC parameter;
        RFC_RC expected;
    };
    // Each parameter is otherwise well formed, so its one flaw decides the code; iv_value clashes
    // with the IV_VALUE added first in each run.
    const std::vector<Case> cases = {
        {"duplicate name in another case", parameterDesc(u"iv_value", RFCTYPE_INT, RFC_EXPORT, 4, 4), RFC_INVALID_PARAMETER},
        {"STRUCTURE without a type", parameterDesc(u"IS_S", RFCTYPE_STRUCTURE, RFC_IMPORT, 4, 4), RFC_INVALID_PARAMETER},
        {"TABLE without a type", parameterDesc(u"IT_T", RFCTYPE_TABLE, RFC_TABLES, 8, 8), RFC_INVALID_PARAMETER},
        {"type without its lengths", parameterDesc(u"IS_U", RFCTYPE_STRUCTURE, RFC_IMPORT, 4, 4, unset), RFC_ILLEGAL_STATE},
        {"direction 5", parameterDesc(u"IV_DIR", RFCTYPE_INT, RFC_DIRECTION(5), 4, 4), RFC_INVALID_PARAMETER},
        {"empty name", parameterDesc(u"", RFCTYPE_INT, RFC_IMPORT, 4, 4), RFC_INVALID_PARAMETER},
        {"INT of 2 bytes", parameterDesc(u"IV_SHORT", RFCTYPE_INT, RFC_IMPORT, 2, 2), RFC_INVALID_PARAMETER},
    };
    RFC_ERROR_INFO info;
    for (const Case& c : cases) {
        // A fresh description per case, so a parameter accepted by mistake cannot affect the next
        // case.
        RFC_FUNCTION_DESC_HANDLE function = makeFunctionDesc(u"Z_RULES");
        const RFC_PARAMETER_DESC first = parameterDesc(u"IV_VALUE", RFCTYPE_INT, RFC_IMPORT, 4, 4);
        ASSERT_TRUE(succeeded(rfc.RfcAddParameter(function, &first, &info), info));
        EXPECT_TRUE(failedWith(c.expected, rfc.RfcAddParameter(function, &c.parameter, &info), info)) << c.what;
        // A null record is rejected on every description, whatever it already holds.
        EXPECT_TRUE(failedWith(RFC_INVALID_PARAMETER, rfc.RfcAddParameter(function, nullptr, &info), info));
    }

    // No parameter can be added once a function exists.
    RFC_FUNCTION_DESC_HANDLE function = makeFunctionDesc(u"Z_FROZEN");
    // Creating a function freezes its description; this one has no parameters.
    RFC_FUNCTION_HANDLE container = rfc.RfcCreateFunction(function, &info);
    ASSERT_NE(container, nullptr);
    // line has its lengths, so this parameter would be accepted but for the freeze.
    const RFC_PARAMETER_DESC late = parameterDesc(u"IS_LINE", RFCTYPE_STRUCTURE, RFC_IMPORT, 4, 4, line);
    EXPECT_TRUE(failedWith(RFC_ILLEGAL_STATE, rfc.RfcAddParameter(function, &late, &info), info));
    // Not in cleanups_, so it must be destroyed here or TearDown's destroy of the description is
    // refused.
    rfc.RfcDestroyFunction(container, nullptr);
}

TEST_F(StandinMetadata, ContainersDescribeThemselves)
{
    RFC_TYPE_DESC_HANDLE line = makeType(u"ZLINE3", {fieldDesc(u"F", RFCTYPE_INT, 4, 0, 4, 0)}, 4, 4);
    RFC_FUNCTION_DESC_HANDLE functionDesc = makeFunctionDesc(u"Z_DESCRIBE");
    RFC_ERROR_INFO info;
    for (const RFC_PARAMETER_DESC& parameter :
         {parameterDesc(u"IS_LINE", RFCTYPE_STRUCTURE, RFC_IMPORT, 4, 4, line),
          parameterDesc(u"TT_LINES", RFCTYPE_TABLE, RFC_TABLES, 8, 8, line)})
        ASSERT_TRUE(succeeded(rfc.RfcAddParameter(functionDesc, &parameter, &info), info));
    RFC_FUNCTION_HANDLE function = rfc.RfcCreateFunction(functionDesc, &info);
    ASSERT_NE(function, nullptr);
    // Queued after functionDesc, so TearDown destroys the function first and releases its hold.
    cleanups_.push_back([this, function] { rfc.RfcDestroyFunction(function, nullptr); });

    // The function reports the exact description handle it was created from.
    EXPECT_EQ(rfc.RfcDescribeFunction(function, &info), functionDesc);
    RFC_STRUCTURE_HANDLE structure = nullptr;
    RFC_TABLE_HANDLE table = nullptr;
    // The returned structure and table are obtained from the function by parameter name.
    ASSERT_TRUE(succeeded(rfc.RfcGetStructure(function, u"IS_LINE", &structure, &info), info));
    ASSERT_TRUE(succeeded(rfc.RfcGetTable(function, u"TT_LINES", &table, &info), info));
    EXPECT_EQ(rfc.RfcDescribeType(structure, &info), line);
    EXPECT_EQ(rfc.RfcDescribeType(table, &info), line);
    // The row appended to the table is a structure of the table's line type.
    EXPECT_EQ(rfc.RfcDescribeType(rfc.RfcAppendNewRow(table, nullptr), &info), line);
    // A function is not a structure or table, so describing its type returns null with
    // RFC_INVALID_HANDLE, and the reverse below fails the same way.
    EXPECT_EQ(rfc.RfcDescribeType(function, &info), nullptr);
    EXPECT_TRUE(failedWith(RFC_INVALID_HANDLE, info.code, info));
    EXPECT_EQ(rfc.RfcDescribeFunction(structure, &info), nullptr);
    EXPECT_TRUE(failedWith(RFC_INVALID_HANDLE, info.code, info));
}
