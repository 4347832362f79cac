/*
 * Lays out the types of a simulated system's dictionary and turns its definitions into RFC type
 * and function descriptions. layOutType walks each type depth-first and lays out every referenced
 * type before using its length or alignment. It computes offsets and lengths at once for one-,
 * two- and four-byte characters, keeps a path of the types being laid out to catch cycles, and
 * bounds the nesting depth. byteLength and byteAlignment map ABAP type letters to sizes, reading a
 * structure's laid-out lengths. The build functions copy those results into FieldDefs, so
 * layOutDictionary must have run before they are called; any refusal from a description becomes a
 * DefinitionError.
 */
#include "zqStandinDictionary.h"

#include "zqStandinDescriptions.h"
#include "zqStandinErrors.h"
#include "zqStandinSystemsPrivate.h"

#include <algorithm>

namespace zq::standin {

namespace {

// Bytes per character for width index 0, 1 and 2; every offset, length and alignment array below
// holds one value per index.
constexpr unsigned kCharBytes[3] = {1, 2, 4};
// Slot a deep value (STRING, XSTRING, table type) takes in a flat layout, whatever the character
// width.
constexpr unsigned kReferenceBytes = 8;
// Types nest at most this deep (a structure in a structure, a table type's line, ...): laying
// out, describing, copying and destroying nested values recurse once per level, and a definition
// file must not be able to exhaust the stack.
constexpr qsizetype kMaxNesting = 100;

unsigned roundUp(unsigned value, unsigned alignment)
{
    // Next multiple of alignment at or above value, e.g. roundUp(13, 4) = 16 / 4 * 4 = 16 and
    // roundUp(16, 4) = 16; alignment must not be zero.
    return (value + alignment - 1) / alignment * alignment;
}

void layOutType(System& system, DictionaryType& type, QStringList& path)
{
    // A type reached a second time, by another field or from layOutDictionary's loop, keeps its
    // first layout, so each type is laid out once.
    if (type.laidOut)
        return;
    // A name already on the path means the type reaches itself, e.g. A > B > A; the message shows
    // the chain.
    if (path.contains(type.name))
        throw DefinitionError(QStringLiteral("dictionary: the type %1 contains itself (%2)")
                                  .arg(type.name, (path + QStringList{type.name}).join(u" > ")));
    // The path is checked on the way down (the recursion stays bounded), the nesting on the way
    // up (a chain laid out in pieces, deepest part first, is caught too).
    const auto tooDeep = [&] {
        return DefinitionError(QStringLiteral("dictionary: the type %1 nests types more than %2 levels deep")
                                   .arg(path.isEmpty() ? type.name : path.front())
                                   .arg(kMaxNesting));
    };
    // Checked before appending, so the path never holds more than kMaxNesting names and the
    // recursion depth stays bounded.
    if (path.size() >= kMaxNesting)
        throw tooDeep();
    path.append(type.name);
    unsigned inner = 0;
    if (!type.lineType.isEmpty()) {
        // The line is looked up only once contains confirms it exists. It must be a structure (no
        // line type of its own), so a table of tables is refused.
        DictionaryType* line = system.types.contains(type.lineType) ? &system.types[type.lineType] : nullptr;
        if (!line || !line->lineType.isEmpty())
            throw DefinitionError(QStringLiteral("dictionary: the line type %1 of the table type %2 is not a structure")
                                      .arg(type.lineType, type.name));
        layOutType(system, *line, path);
        inner = line->nesting;
    } else {
        // Offsets start at 0 and alignment at 1 for each width, so a structure without fields gets
        // length 0 and alignment 1.
        WidthArray offset{};
        WidthArray alignment{1, 1, 1};
        for (FieldDefinition& field : type.fields) {
            if (!field.type.typeName.isEmpty()) {
                auto it = system.types.find(field.type.typeName);
                if (it == system.types.end())
                    throw DefinitionError(QStringLiteral("dictionary: the field %1 of %2 has the unknown type %3")
                                              .arg(field.name, type.name, field.type.typeName));
                // Laid out first so that byteLength and byteAlignment below can read its length
                // and alignment for the structure case.
                layOutType(system, *it, path);
                inner = std::max(inner, it->nesting);
                // A structure is deep when a nested structure is deep or a field is a table type.
                if (it->deep || it->lineType.size())
                    type.deep = true;
            }
            if (field.type.abapType == u'g' || field.type.abapType == u'y')
                type.deep = true;
            // Example for CHAR 3 then INT4: at width 1, CHAR sits at 0 with 6 bytes and INT4
            // aligns from 6 to 8, ending at 12; at width 0, CHAR takes 3 bytes and INT4 sits at 4,
            // ending at 8.
            for (int w = 0; w < 3; ++w) {
                const unsigned align = byteAlignment(system, field.type, w);
                offset[w] = roundUp(offset[w], align);
                field.offset[w] = offset[w];
                field.length[w] = byteLength(system, field.type, w);
                offset[w] += field.length[w];
                alignment[w] = std::max(alignment[w], align);
            }
        }
        // Rounding to the widest member's alignment keeps rows of an array aligned: an end offset
        // of 13 with alignment 4 gives length 16.
        for (int w = 0; w < 3; ++w)
            type.length[w] = roundUp(offset[w], alignment[w]);
        type.alignment = alignment;
    }
    type.nesting = inner + 1;
    // Checked after the children return, so a chain whose deeper part was laid out earlier, and
    // therefore returned at once with its nesting, still counts its full depth.
    if (type.nesting > unsigned(kMaxNesting))
        throw tooDeep();
    type.laidOut = true;
    path.removeLast();
}

// RFC_FIELD_DESC and RFC_PARAMETER_DESC lengths: a table parameter reports its row's length.
void fillLengths(System& system, const TypeRef& type, bool rowLength, FieldDef& def)
{
    // A table parameter reports its line structure's row lengths; any other type, including a
    // table field, gets byteLength, which is 8 for a table.
    if (rowLength && type.isTableType()) {
        const DictionaryType& table = system.types[type.typeName];
        const DictionaryType& line = system.types[table.lineType];
        def.nucLength = line.length[0];
        def.ucLength = line.length[1];
        return;
    }
    def.nucLength = byteLength(system, type, 0);
    def.ucLength = byteLength(system, type, 1);
}

// A structure gets its own description and a table type that of its line structure; every other
// type has none.
std::shared_ptr<TypeDescription> nestedDescription(System& system, const TypeRef& type)
{
    if (type.isStructure())
        return system.typeDescription(type.typeName);
    if (type.isTableType())
        return system.typeDescription(system.types[type.typeName].lineType);
    return nullptr;
}

// Turns a description's refusal into an exception, so the build functions return only complete
// descriptions.
[[noreturn]] void failBuild(const RFC_ERROR_INFO& info)
{
    // Definitions are checked when they are read: a failure here is a fault of the library.
    throw DefinitionError(QString::fromUtf16(info.message));
}

} // namespace

RFCTYPE rfcTypeOf(const TypeRef& type)
{
    // An unknown letter falls back to CHAR.
    switch (type.abapType.unicode()) {
    case u'C': return RFCTYPE_CHAR;
    case u'N': return RFCTYPE_NUM;
    case u'D': return RFCTYPE_DATE;
    case u'T': return RFCTYPE_TIME;
    case u'P': return RFCTYPE_BCD;
    case u'X': return RFCTYPE_BYTE;
    case u'F': return RFCTYPE_FLOAT;
    case u'I': return RFCTYPE_INT;
    case u's': return RFCTYPE_INT2;
    case u'b': return RFCTYPE_INT1;
    case u'8': return RFCTYPE_INT8;
    case u'g': return RFCTYPE_STRING;
    case u'y': return RFCTYPE_XSTRING;
    case u'u': return RFCTYPE_STRUCTURE;
    case u'h': return RFCTYPE_TABLE;
    default: return RFCTYPE_CHAR;
    }
}

unsigned byteLength(const System& system, const TypeRef& type, int width)
{
    switch (type.abapType.unicode()) {
    case u'C':
    // CHAR and NUM lengths count characters, so a CHAR 10 takes 10, 20 or 40 bytes for widths 0, 1
    // and 2; DATE holds 8 and TIME 6 characters.
    case u'N': return type.length * kCharBytes[width];
    case u'D': return 8 * kCharBytes[width];
    case u'T': return 6 * kCharBytes[width];
    case u'P':
    case u'X': return type.length;
    case u'F':
    case u'8': return 8;
    case u'I': return 4;
    case u's': return 2;
    case u'b': return 1;
    // A structure's length comes from its laid-out type, so the type must have been laid out
    // first.
    case u'u': return system.types.value(type.typeName).length[width];
    default: return kReferenceBytes; // g, y, h
    }
}

unsigned byteAlignment(const System& system, const TypeRef& type, int width)
{
    switch (type.abapType.unicode()) {
    case u'C':
    case u'N':
    case u'D':
    case u'T': return kCharBytes[width];
    case u'P':
    case u'X':
    case u'b': return 1;
    case u's': return 2;
    case u'I': return 4;
    // A structure aligns as its widest member did when laid out.
    case u'u': return system.types.value(type.typeName).alignment[width];
    default: return 8; // F, 8, g, y, h
    }
}

QChar exidOf(const System& system, const TypeRef& type)
{
    // A structure reports 'v' when deep and 'u' when flat; every other type reports its own
    // letter.
    if (type.isStructure())
        return system.types.value(type.typeName).deep ? u'v' : u'u';
    return type.abapType;
}

void layOutDictionary(System& system)
{
    // One path serves all types: each top-level call leaves it empty again once it returns without
    // throwing.
    QStringList path;
    for (auto it = system.types.begin(); it != system.types.end(); ++it)
        layOutType(system, it.value(), path);
}

std::shared_ptr<TypeDescription> buildTypeDescription(System& system, const DictionaryType& type)
{
    // Read only when a call fails, by failBuild.
    RFC_ERROR_INFO info;
    auto description = TypeDescription::create(type.name.toStdU16String());
    for (const FieldDefinition& field : type.fields) {
        FieldDef def;
        def.name = field.name.toStdU16String();
        def.type = rfcTypeOf(field.type);
        def.decimals = field.type.decimals;
        fillLengths(system, field.type, false, def);
        // Only the one- and two-byte offsets are copied: a description keeps just nuc and uc
        // values.
        def.nucOffset = field.offset[0];
        def.ucOffset = field.offset[1];
        def.typeDescription = nestedDescription(system, field.type);
        if (description->addField(std::move(def), &info) != RFC_OK)
            failBuild(info);
    }
    // setLength must come before markUsed, which is refused while the lengths are unset. Neither
    // function calls keepForHandle, so the result has no handle reference and RfcDestroy*Desc
    // refuses it.
    if (description->setLength(type.length[0], type.length[1], &info) != RFC_OK
        || description->markUsed(&info) != RFC_OK)
        failBuild(info);
    return description;
}

std::shared_ptr<FunctionDescription> buildFunctionDescription(System& system, const FunctionDefinition& function)
{
    RFC_ERROR_INFO info;
    auto description = FunctionDescription::create(function.name.toStdU16String());
    // Parameter texts use the system's first language, or E when it has none.
    const QChar language = system.languages.empty() ? QChar(u'E') : system.languages.front().sap;
    for (const ParameterDefinition& parameter : function.parameters) {
        FieldDef def;
        def.name = parameter.name.toStdU16String();
        def.direction = parameter.direction;
        def.type = parameter.direction == RFC_TABLES ? RFCTYPE_TABLE : rfcTypeOf(parameter.type);
        def.decimals = parameter.type.decimals;
        TypeRef lengthType = parameter.type;
        // A tables parameter is a TABLE whatever its letter; its lengths are byteLength of the
        // named type.
        if (parameter.direction == RFC_TABLES) {
            // A tables parameter names its line structure; its description is a table of it.
            def.typeDescription = system.typeDescription(parameter.type.typeName);
            def.nucLength = byteLength(system, lengthType, 0);
            def.ucLength = byteLength(system, lengthType, 1);
        } else {
            fillLengths(system, parameter.type, true, def);
            def.typeDescription = nestedDescription(system, parameter.type);
        }
        // The default value keeps at most 30 characters and the text at most 79.
        def.defaultValue = parameter.defaultValue.left(30).toStdU16String();
        def.parameterText = parameter.text.in(language).left(79).toStdU16String();
        def.optional = parameter.optional;
        if (description->addParameter(std::move(def), &info) != RFC_OK)
            failBuild(info);
    }
    // Marked used only after every parameter is added; addParameter refuses changes once the
    // description is in use.
    description->markUsed();
    return description;
}

} // namespace zq::standin
