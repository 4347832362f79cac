/*
 * Turns sections of a settings store into C++ header units of wrapper classes for remote function
 * modules and structures, then writes those units to disk. Generate validates the unit names, then
 * every section's class and base names, before it asks the connection anything. It then builds
 * each object's class text with FunctionMembers or StructureMembers and joins the texts per unit
 * file with UnitText. All member names pass through Identifier and TNameScope, so accessors avoid
 * C++ keywords, reserved words and base-class members. WriteUnits writes every text aside first
 * and replaces files only afterwards, moving the old files back when any step fails.
 */
#include "zqDruvFunctionCodeGenerator.h"

#include "zqDruvFunctionCodeGeneratorNames_p.h"

#include "zqDruvClientFunctions.h"
#include "zqDruvCore.h"
#include "zqDruvCoreBaseClasses.h"
#include "fileio/zqFileReplace.h"
#include "inifile/zqIniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryFile>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <utility>

namespace {

using zq::platform::IniFile;

// ---- Names ---------------------------------------------------------------------------------------

constexpr std::array<std::u16string_view, 97> kCppKeywords{
    u"alignas", u"alignof", u"and", u"and_eq", u"asm", u"auto", u"bitand", u"bitor", u"bool", u"break", u"case",
    u"catch", u"char", u"char16_t", u"char32_t", u"char8_t", u"class", u"co_await", u"co_return", u"co_yield",
    u"compl", u"concept", u"const", u"const_cast", u"consteval", u"constexpr", u"constinit", u"continue",
    u"decltype", u"default", u"delete", u"do", u"double", u"dynamic_cast", u"else", u"enum", u"explicit",
    u"export", u"extern", u"false", u"float", u"for", u"friend", u"goto", u"if", u"inline", u"int", u"long",
    u"mutable", u"namespace", u"new", u"noexcept", u"not", u"not_eq", u"nullptr", u"operator", u"or", u"or_eq",
    u"private", u"protected", u"public", u"register", u"reinterpret_cast", u"requires", u"return", u"short",
    u"signed", u"sizeof", u"static", u"static_assert", u"static_cast", u"struct", u"switch", u"template",
    u"this", u"thread_local", u"throw", u"true", u"try", u"typedef", u"typeid", u"typename", u"union",
    u"unsigned", u"using", u"virtual", u"void", u"volatile", u"wchar_t", u"while", u"xor", u"xor_eq",
    // Macros that a generated header sees through the library's and Qt's headers.
    u"NULL", u"EOF", u"TRUE", u"FALSE", u"emit",
};

// The generator's reserved words, compared case-insensitively.
constexpr std::array<std::u16string_view, 7> kReservedWords{
    u"property", u"function", u"procedure", u"type", u"unit", u"name", u"structure",
};

// An id is taken when it equals a C++ keyword or listed macro exactly, a reserved word in any
// letter case, or a base member name. The base list is searched with binary_search, so it must
// stay sorted by UTF-16 code units.
bool IsTaken(const QString& id)
{
    // The view borrows id's buffer and is used only while id lives.
    const std::u16string_view view(reinterpret_cast<const char16_t*>(id.utf16()), std::size_t(id.size()));
    if (std::find(kCppKeywords.begin(), kCppKeywords.end(), view) != kCppKeywords.end())
        return true;
    for (std::u16string_view word : kReservedWords) {
        // fromRawData wraps the constant word without copying, for the case-insensitive compare.
        if (id.compare(QString::fromRawData(reinterpret_cast<const QChar*>(word.data()), qsizetype(word.size())),
                       Qt::CaseInsensitive) == 0)
            return true;
    }
    const auto& members = zq::explorer::generator::BaseMemberNames;
    return std::binary_search(members.begin(), members.end(), view,
                              [](std::u16string_view a, std::u16string_view b) { return a < b; });
}

/// A C++ string literal of an SAP text: QStringLiteral with quotes and backslashes escaped and
/// control characters as three-digit octal escapes (a hexadecimal one would take in the next digit).
QString Literal(const QString& text)
{
    // Example: the text a"b followed by a tab becomes QStringLiteral("a\"b\011").
    QString escaped;
    for (QChar c : text) {
        if (c == u'\\' || c == u'"')
            escaped += u'\\' + QString(c);
        else if (c.unicode() < 0x20)
            escaped += QStringLiteral("\\%1").arg(c.unicode(), 3, 8, QChar(u'0'));
        else
            escaped += c;
    }
    return QStringLiteral("QStringLiteral(\"") + escaped + QStringLiteral("\")");
}

// Only trailing spaces are cut, so "  MATNR  " becomes "  MATNR"; leading blanks and other
// whitespace stay.
QString Trimmed(TDruvFieldZQ* field)
{
    QString text = field->AsString();
    qsizetype end = text.size();
    while (end > 0 && text[end - 1] == u' ')
        --end;
    text.truncate(end);
    return text;
}

/// The names used in one class: an accessor N takes N and SetN.
class TNameScope
{
public:
    // The class name is reserved first, so no accessor can take it.
    explicit TNameScope(const QString& className) { FUsed.insert(className); }

    QString Take(const QString& sapName)
    {
        QString id = TDruvFunctionCodeGeneratorZQ::Identifier(sapName);
        // Example: Take("X") gives X and reserves X and SetX. Take("SetX") then finds SetX used
        // and appends one underscore, giving SetX_, whose setter SetSetX_ is free.
        while (FUsed.count(id) || FUsed.count(QStringLiteral("Set") + id) || IsTaken(QStringLiteral("Set") + id))
            id += u'_';
        // Both the getter and the setter name are reserved, so a later name cannot collide with
        // either.
        FUsed.insert(id);
        FUsed.insert(QStringLiteral("Set") + id);
        return id;
    }

private:
    std::set<QString> FUsed;
};

// ---- Settings ------------------------------------------------------------------------------------

/// One section of the settings store.
struct TObjectSettings
{
    // The section name without its four-character type suffix.
    QString Object;
    // Lower-cased from the Type key, so "FNC" selects the same generation as "fnc".
    QString Type;
    QString ClassName;
    QString BaseClass;
    QString Unit;
    // True only when the Gen key reads Y in any case; otherwise the class is emitted as a bare
    // subclass of its base.
    bool Generate = false;
};

/// The generated text of one object.
struct TObjectText
{
    TObjectSettings Settings;
    /// The file its unit becomes.
    QString FileName;
    // The class text, from its separator head to its closing brace.
    QStringList Lines;
};

/// The identifier of a section's class name (key "Class" or "BaseClass"); an empty name or one that
/// is no C++ identifier raises, naming the object and its type.
QString ClassNameOf(const IniFile& params, const QString& section, const QString& key, const QString& what,
                    const QString& type)
{
    const QString name = params.readString(section, key);
    const QString id = TDruvFunctionCodeGeneratorZQ::Identifier(name);
    // Valid means a non-blank name whose identifier holds only '_' and ASCII letters and digits.
    // Identifier itself can keep non-ASCII letters, so "Größe" fails here.
    const bool valid = !name.trimmed().isEmpty() && std::all_of(id.begin(), id.end(), [](QChar c) {
        return c == u'_' || (c.unicode() < 0x80 && c.isLetterOrNumber());
    });
    if (!valid)
        throw EDruvExceptionZQ(QStringLiteral("The %1 name '%2' of %3 (%4) is no valid C++ class name")
                                   .arg(what, name, section.left(section.size() - 4), type));
    return id;
}

/// The row that declares a class: the name as given, the object and the type as the section
/// writes it.
struct TClassRow
{
    QString Name;
    QString Object;
    QString Type;
};

/// Adds a section's class by its C++ name; raises, naming both rows, when an earlier section
/// declares the same class (names that differ before the identifier rule may make one).
void Declare(std::map<QString, TClassRow>& declared, const QString& id, TClassRow row)
{
    // try_emplace moves the row only when the id is new, so on a duplicate `row` is still intact
    // for the message.
    const auto [at, added] = declared.try_emplace(id, std::move(row));
    if (added)
        return;
    const TClassRow& other = at->second;
    throw EDruvExceptionZQ(QStringLiteral("The class names '%1' of %2 (%3) and '%4' of %5 (%6) both make the C++ class %7")
                               .arg(other.Name, other.Object, other.Type, row.Name, row.Object, row.Type, id));
}

QString ClassOf(const IniFile& params, const QString& section, const QString& fallback)
{
    // The fallback is used only when the Class key is empty; either name goes through Identifier.
    const QString name = params.readString(section, QStringLiteral("Class"));
    return TDruvFunctionCodeGeneratorZQ::Identifier(name.isEmpty() ? fallback : name);
}

// ---- Items ---------------------------------------------------------------------------------------

/// How a data type's size is declared.
enum class TSizeKind { None, Characters, Bytes, Packed };

// Character-like types declare a character count, BCD a byte size and decimals, byte and structure
// types a byte size, and the rest no size.
TSizeKind SizeKind(TDruvDataTypeZQ type)
{
    switch (type) {
    case dtCharZQ:
    case dtDateZQ:
    case dtTimeZQ:
    case dtNumZQ:
        return TSizeKind::Characters;
    case dtBCDZQ:
        return TSizeKind::Packed;
    case dtByteZQ:
    case dtStructureZQ:
        return TSizeKind::Bytes;
    case dtNullZQ:
    case dtFloatZQ:
    case dtIntZQ:
    case dtInt2ZQ:
    case dtInt1ZQ:
    case dtStringZQ:
    case dtXStringZQ:
    case dtLineTypeZQ:
        break;
    }
    // Also reached by a value outside the listed enumerators.
    return TSizeKind::None;
}

/// A parameter or field with a value of its own: its declaration and its accessor pair.
struct TValueItem
{
    QString SapName;
    QString ExId;
    int Characters = 0; // the size in characters for the character types
    int Bytes = 0;      // the size in bytes for the others
    // Decimals is pasted into the generated call as text, while Default goes through Literal.
    QString Decimals;
    QString Default;
};

/// The data type of a letter, its C++ type and item accessor.
struct TItemType
{
    TDruvDataTypeZQ DataType;
    QString CppType;
    QString Accessor;
};

/// An unsupported letter raises, naming where it was met.
TItemType ItemType(const QString& exId, TDruvCustomConnectionZQ* connection, const QString& where)
{
    // The library's message gains the location, for example "... (structure T, field F)".
    try {
        return {TDruvDataTypeHelperZQ::FromExID(exId, connection, true),
                TDruvDataTypeHelperZQ::ExIDtoCppTypeName(exId, connection),
                TDruvDataTypeHelperZQ::ExIDtoCppAccessorName(exId, connection)};
    } catch (const EDruvExceptionZQ& error) {
        throw EDruvExceptionZQ(error.message() + QStringLiteral(" (") + where + u')');
    }
}

/// The statements that define an item held in `variable`.
void DeclareItem(QStringList& lines, const QString& indent, const QString& variable, const TValueItem& item,
                 TDruvDataTypeZQ type)
{
    // The generated statements run in a fixed order: name, data type, size statements for the size
    // kind, then a default value when one is given.
    lines << indent + variable + QStringLiteral("->SetName(") + Literal(item.SapName) + QStringLiteral(");");
    lines << indent + variable + QStringLiteral("->SetDataType(") + TDruvDataTypeHelperZQ::ToString(type) + QStringLiteral(");");
    switch (SizeKind(type)) {
    case TSizeKind::Characters:
        lines << indent + variable + QStringLiteral("->SetCharacterSize(") + QString::number(item.Characters) + QStringLiteral(");");
        break;
    case TSizeKind::Packed:
        lines << indent + variable + QStringLiteral("->SetDataSize(") + QString::number(item.Bytes) + QStringLiteral(");");
        lines << indent + variable + QStringLiteral("->SetDecimals(") + item.Decimals + QStringLiteral(");");
        break;
    case TSizeKind::Bytes:
        lines << indent + variable + QStringLiteral("->SetDataSize(") + QString::number(item.Bytes) + QStringLiteral(");");
        break;
    case TSizeKind::None:
        break;
    }
    // An empty default emits nothing, so the item keeps the library's own default.
    if (!item.Default.isEmpty())
        lines << indent + variable + QStringLiteral("->SetDefaultValue(") + Literal(item.Default) + QStringLiteral(");");
}

/// The accessor pair of a value in `itemExpression`.
void Accessors(QStringList& lines, const QString& id, const QString& itemExpression, const QString& cppType,
               const QString& accessor)
{
    // Example: "QString" gives the argument "const QString& value", while "double" or any "std::"
    // type is passed by value.
    const bool byValue = cppType.startsWith(QStringLiteral("std::")) || cppType == u"double" || cppType == u"TDateTime";
    const QString argument = byValue ? cppType + QStringLiteral(" value") : QStringLiteral("const ") + cppType + QStringLiteral("& value");
    // Example: id Count with accessor Integer yields a getter Count() returning item->AsInteger()
    // and a setter SetCount calling item->SetAsInteger(value).
    lines << QStringLiteral("    [[nodiscard]] ") + cppType + u' ' + id + QStringLiteral("() { return ") + itemExpression
                 + QStringLiteral("->As") + accessor + QStringLiteral("(); }");
    lines << QStringLiteral("    void Set") + id + u'(' + argument + QStringLiteral(") { ") + itemExpression + QStringLiteral("->SetAs")
                 + accessor + QStringLiteral("(value); }");
}

void ClassHead(QStringList& lines, const QString& className, const QString& baseClass)
{
    // "// " plus 77 dashes makes an 80-character rule.
    const QString separator = QStringLiteral("// ") + QString(77, u'-');
    lines << separator << QStringLiteral("// ") + className << separator;
    lines << QStringLiteral("class ") + className + QStringLiteral(" : public ") + baseClass << QStringLiteral("{");
}

// ---- Functions -----------------------------------------------------------------------------------

/// The members of a function class: the constructor that declares the interface, then the
/// accessors.
void FunctionMembers(TDruvCustomConnectionZQ* connection, const IniFile& params, const TObjectSettings& object,
                     const TDruvFunctionCodeGeneratorZQ::TExIdHookZQ& exIdHook, QStringList& lines)
{
    // Each function class runs its own interface query, passing the module name as FUNCNAME and
    // reading the rows of PARAMS.
    const std::unique_ptr<TDruvClientFunctionZQ> reader =
        TDruvClientFunctionFactoryZQ::CreateGetFunctionInterface(connection, true);
    reader->InParameterByName(QStringLiteral("FUNCNAME"))->SetAsString(object.Object);
    reader->ExecFunction(true);
    TDruvTableZQ* rows = reader->TableByName(QStringLiteral("PARAMS"));
    TDruvFieldZQ* paramClass = rows->FieldByName(QStringLiteral("PARAMCLASS"));
    TDruvFieldZQ* parameter = rows->FieldByName(QStringLiteral("PARAMETER"));
    TDruvFieldZQ* exIdField = rows->FieldByName(QStringLiteral("EXID"));
    TDruvFieldZQ* tabName = rows->FieldByName(QStringLiteral("TABNAME"));
    TDruvFieldZQ* defaultField = rows->FieldByName(QStringLiteral("DEFAULT"));
    TDruvFieldZQ* intLength = rows->FieldByName(QStringLiteral("INTLENGTH"));
    TDruvFieldZQ* decimals = rows->FieldByName(QStringLiteral("DECIMALS"));

    const QString& className = object.ClassName;
    QStringList body{QStringLiteral("        SetName(") + Literal(object.Object) + QStringLiteral(");")};
    QStringList accessors;
    TNameScope scope(className);
    // One index per parameter class, advanced only for rows that add an item, so GetItems(n) names
    // the n-th Add of that collection.
    std::map<QChar, int> counts;
    for (rows->First(); !rows->GetEof(); rows->Next()) {
        const QString classText = paramClass->AsString();
        // An empty class text becomes ' ', which reaches the default branch and raises.
        const QChar letter = classText.isEmpty() ? QChar(u' ') : classText.front();
        QString collection;
        switch (letter.unicode()) {
        case u'I': collection = QStringLiteral("InParameters()"); break;
        case u'E': collection = QStringLiteral("OutParameters()"); break;
        case u'C': collection = QStringLiteral("VarParameters()"); break;
        case u'T': collection = QStringLiteral("Tables()"); break;
        // Rows of class X add nothing, and neither their index nor their name is taken.
        case u'X': continue;
        default:
            throw EDruvExceptionZQ(QStringLiteral("Unsupported parameter class '%1' in parameters description").arg(classText));
        }
        const QString sapName = Trimmed(parameter);
        QString exId = exIdField->AsString();
        // The hook may rewrite the type letter before any other use of it.
        if (exIdHook)
            exIdHook(object.Object, sapName, exId);
        const QString table = Trimmed(tabName);
        // Non-table rows typed "L" are skipped before an index or a name is taken.
        if (letter != u'T' && exId == u"L")
            continue;
        const QString item = collection + QStringLiteral("->GetItems(") + QString::number(counts[letter]++) + u')';
        const QString id = scope.Take(sapName);
        const QString where = QStringLiteral("function module %1, parameter %2").arg(object.Object, sapName);
        // Tables, and structure-typed parameters that name a table, become items of a generated
        // class. Its name comes from the Class key of section table+"_tab" or table+"_str".
        // Failing that, table T as a table falls back to TDruvTTabZQ.
        if (letter == u'T' || (DruvIsStructType(exId, connection) && !table.isEmpty())) {
            const bool isTable = letter == u'T';
            const QString type = ClassOf(params, table + (isTable ? QStringLiteral("_tab") : QStringLiteral("_str")),
                                         QStringLiteral("TDruv") + table + (isTable ? QStringLiteral("Tab") : QStringLiteral("Str")) + QStringLiteral("ZQ"));
            // Tables take no default; a structure parameter takes the trimmed DEFAULT column.
            const QString defaultValue = isTable ? QString() : Trimmed(defaultField);
            const QString add = collection + QStringLiteral("->Add(TDruvItemClassZQ::Of<") + type + QStringLiteral(">())");
            if (defaultValue.isEmpty()) {
                body << QStringLiteral("        ") + add + QStringLiteral("->SetName(") + Literal(sapName) + QStringLiteral(");");
            } else {
                body << QStringLiteral("        {") << QStringLiteral("            TDruvParameterZQ* parameter = ") + add + u';'
                     << QStringLiteral("            parameter->SetName(") + Literal(sapName) + QStringLiteral(");")
                     << QStringLiteral("            parameter->SetDefaultValue(") + Literal(defaultValue) + QStringLiteral(");")
                     << QStringLiteral("        }");
            }
            // These items get only a getter, which casts the collection's item to the generated
            // class.
            accessors << QStringLiteral("    [[nodiscard]] ") + type + u'*' + u' ' + id + QStringLiteral("() { return static_cast<") + type
                             + QStringLiteral("*>(") + item + QStringLiteral("); }");
            continue;
        }
        const auto [type, cppType, accessor] = ItemType(exId, connection, where);
        TValueItem value{sapName, exId, 0, 0, Trimmed(decimals), Trimmed(defaultField)};
        // The adjusted length is counted at two bytes a character: an adjusted 20 gives Characters
        // 10 and Bytes 20.
        const int length = TDruvDataFormatZQ::AdjustIntLength(intLength->AsInteger(), type);
        value.Characters = length / 2;
        value.Bytes = length;
        body << QStringLiteral("        {")
             << QStringLiteral("            TDruvParameterZQ* parameter = ") + collection + QStringLiteral("->Add();");
        DeclareItem(body, QStringLiteral("            "), QStringLiteral("parameter"), value, type);
        body << QStringLiteral("        }");
        Accessors(accessors, id, item, cppType, accessor);
    }
    // ObjectDefined is emitted after every parameter has been added.
    body << QStringLiteral("        ObjectDefined();");

    lines << QStringLiteral("public:") << QStringLiteral("    ") + className + QStringLiteral("()") << QStringLiteral("    {");
    lines << body << QStringLiteral("    }");
    // The blank separator line appears only when there are accessors.
    if (!accessors.isEmpty())
        lines << QString() << accessors;
}

// ---- Structures ----------------------------------------------------------------------------------

/// The members of a structure class: the constructor that the item collections call, which
/// declares the fields, then the accessors.
void StructureMembers(TDruvCustomConnectionZQ* connection, const TObjectSettings& object, bool asTable,
                      const TDruvFunctionCodeGeneratorZQ::TExIdHookZQ& exIdHook, QStringList& lines)
{
    const std::unique_ptr<TDruvGetUnicodeStructureZQ> reader = TDruvClientFunctionFactoryZQ::CreateGetStructure();
    reader->SetConnection(connection);
    reader->SetPrepared(true);
    reader->InParameterByName(QStringLiteral("TABNAME"))->SetAsString(object.Object);
    reader->ExecFunction(true);
    // Each row of FIELDS describes one field of the structure.
    TDruvTableZQ* rows = reader->TableByName(QStringLiteral("FIELDS"));

    // The lengths for the connection's character width: in bytes, so a character is that many.
    int divisor = 1;
    QString lengthColumn = QStringLiteral("LENGTH_B1");
    switch (connection->GetDataFormat()->ActualBytesPerChar()) {
    case bcTwo:
        divisor = 2;
        lengthColumn = QStringLiteral("LENGTH_B2");
        break;
    case bcFour:
        divisor = 4;
        lengthColumn = QStringLiteral("LENGTH_B4");
        break;
    case bcAutoDetect:
    case bcOne:
        break;
    }
    TDruvFieldZQ* fieldName = rows->FieldByName(QStringLiteral("FIELDNAME"));
    TDruvFieldZQ* exIdField = rows->FieldByName(QStringLiteral("EXID"));
    TDruvFieldZQ* length = rows->FieldByName(lengthColumn);
    TDruvFieldZQ* decimals = rows->FieldByName(QStringLiteral("DECIMALS"));

    const QString& className = object.ClassName;
    // Table classes add fields through GetFields(), parameter classes through SubFields().
    const QString collection = asTable ? QStringLiteral("GetFields()") : QStringLiteral("SubFields()");
    QStringList body{QStringLiteral("        SetStructName(") + Literal(object.Object) + QStringLiteral(");")};
    QStringList accessors;
    TNameScope scope(className);
    // Counts only the fields kept, so accessor indices match the order of Add calls.
    int index = 0;
    for (rows->First(); !rows->GetEof(); rows->Next()) {
        const QString sapName = Trimmed(fieldName);
        QString exId = exIdField->AsString();
        if (exIdHook)
            exIdHook(object.Object, sapName, exId);
        // Fields typed "L" add neither a field nor an accessor.
        if (exId == u"L")
            continue;
        const QString where = QStringLiteral("structure %1, field %2").arg(object.Object, sapName);
        const auto [type, cppType, accessor] = ItemType(exId, connection, where);
        TValueItem value{sapName, exId, length->AsInteger() / divisor, length->AsInteger(), Trimmed(decimals), QString()};
        // The `fields` local is declared at the first kept field only, so a structure without kept
        // fields emits no unused variable.
        if (index == 0)
            body << QStringLiteral("        TDruvFieldCollectionZQ* fields = ") + collection + u';';
        body << QStringLiteral("        {") << QStringLiteral("            TDruvFieldZQ* field = fields->Add();");
        DeclareItem(body, QStringLiteral("            "), QStringLiteral("field"), value, type);
        body << QStringLiteral("        }");
        Accessors(accessors, scope.Take(sapName),
                  collection + QStringLiteral("->GetItems(") + QString::number(index++) + u')', cppType, accessor);
    }

    lines << QStringLiteral("public:");
    // Table classes take the handle, format and error providers; parameter classes take the
    // parameter type, adapter factory and format provider. Both forward everything unchanged to
    // BaseClass.
    if (asTable) {
        lines << QStringLiteral("    ") + className + QStringLiteral("(const TDruvHandleProviderRefZQ& handleProvider,")
              << QStringLiteral("        const TDruvDataFormatProviderRefZQ& dataFormatProvider, const TDruvErrorHandlerRefZQ& errorHandler)")
              << QStringLiteral("        : ") + object.BaseClass + QStringLiteral("(handleProvider, dataFormatProvider, errorHandler)");
    } else {
        lines << QStringLiteral("    ") + className + QStringLiteral("(TDruvParameterTypeZQ parameterType, IDruvValueAdapterFactoryZQ* factory,")
              << QStringLiteral("        const TDruvDataFormatProviderRefZQ& provider)")
              << QStringLiteral("        : ") + object.BaseClass + QStringLiteral("(parameterType, factory, provider)");
    }
    lines << QStringLiteral("    {") << body << QStringLiteral("    }");
    if (!accessors.isEmpty())
        lines << QString() << accessors;
}

// ---- Units ---------------------------------------------------------------------------------------

QString EncodingText(TDruvBytesPerCharZQ value)
{
    switch (value) {
    case bcAutoDetect: return QStringLiteral("AutoDetect");
    case bcOne: return QStringLiteral("1");
    case bcTwo: return QStringLiteral("2");
    case bcFour: return QStringLiteral("4");
    }
    // A value outside the enumerators yields empty text.
    return QString();
}

QByteArray UnitText(const TDruvGeneratedUnitZQ& unit, const std::vector<TObjectText>& objects,
                    TDruvCustomConnectionZQ* connection, const QString& version, const QDateTime& now)
{
    // File names are compared case-insensitively, as in Generate's merging of units.
    auto belongs = [&](const TObjectText& object) {
        return object.FileName.compare(unit.FileName, Qt::CaseInsensitive) == 0;
    };
    const QString separator = QStringLiteral("// ") + QString(77, u'-');
    // Text is cut to 77 characters, so no comment line exceeds 80.
    auto line = [](const QString& text) { return QStringLiteral("// ") + text.left(77); };
    QStringList lines;
    lines << separator << line(QStringLiteral("Pelklink® SAP Netweaver R/3 type wrappers")) << separator
          << line(QStringLiteral("This code generated automatically by ") + version)
          << line(QStringLiteral("Do not change it manually !")) << separator;
    const TDruvConnectionAttributesZQ* attributes = connection->Attributes();
    lines << line(QStringLiteral("SAP system: [%1/%2/ %3/%4]")
                      .arg(attributes->User(), attributes->Client(), attributes->SystemNumber(), attributes->PartnerHost()))
          << line(QStringLiteral("Encoding: [BPC:") + EncodingText(connection->DetectedBytesPerChar()) + QStringLiteral("/Gen:UCS2]"))
          << line(QStringLiteral("Time: [") + now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + u']');
    // Each type gets a heading and its objects in this unit, or "*** none ***" when the unit has
    // none of it.
    for (const auto& [title, type] : {std::pair{u"SAP functions:", u"fnc"}, std::pair{u"SAP structures as tables:", u"tab"},
                                      std::pair{u"SAP structures as params:", u"str"}}) {
        lines << line(QString::fromUtf16(title));
        bool any = false;
        for (const TObjectText& object : objects) {
            if (belongs(object) && object.Settings.Type == type) {
                lines << line(QStringLiteral("  [") + object.Settings.Object + u']');
                any = true;
            }
        }
        if (!any)
            lines << line(QStringLiteral("  *** none ***"));
    }
    lines << separator << QString() << QStringLiteral("#pragma once") << QString() << QStringLiteral("#include <zqDruvClient.h>")
          << QString() << QStringLiteral("#include <cstdint>");
    // Structures first: the functions' accessors name them.
    for (const bool functions : {false, true}) {
        for (const TObjectText& object : objects) {
            const QString& type = object.Settings.Type;
            // Only fnc, tab and str objects are emitted; a section of any other type appears
            // neither in the listing nor in the body.
            if (belongs(object) && (type == u"fnc") == functions && (type == u"fnc" || type == u"tab" || type == u"str"))
                lines << QString() << object.Lines;
        }
    }
    // Lines are joined with LF, end with one newline, and are encoded as UTF-8.
    return (lines.join(u'\n') + u'\n').toUtf8();
}

// ---- Writing -------------------------------------------------------------------------------------

/// A unit file on its way into place.
struct TPendingFile
{
    std::unique_ptr<zq::platform::FileReplacement> File;
    // The path shown in messages and returned on success.
    QString Path;
    // Whether the path existed when the unit was queued; only such files are moved aside.
    bool Existed = false;
    QString Backup; // where the file it replaces was moved, until it is put back or removed
    // Set once commit succeeded, so an undo removes a new file only if it really reached its
    // place.
    bool InPlace = false;
};

/// Renames, replacing an existing file at the destination in one step.
bool Rename(const QString& from, const QString& to)
{
    // True only when the C library rename succeeds.
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

/// Moves the file to a new name beside it, reserved as a temporary file so that no other file is
/// hit; answers false (and keeps nothing) when that fails.
bool MoveAside(const QString& path, QString& backup)
{
    // The template's Xs are replaced by a unique suffix, so the reserved name sits beside the file
    // and matches no existing one.
    QTemporaryFile reserved(path + QStringLiteral(".XXXXXX"));
    if (!reserved.open())
        return false;
    reserved.close();
    if (!Rename(path, reserved.fileName()))
        return false;
    // Auto-removal is switched off only after the rename succeeded, so each failure path removes
    // the reserved file.
    reserved.setAutoRemove(false);
    backup = reserved.fileName();
    return true;
}

} // namespace

// ---- The generator -------------------------------------------------------------------------------

TDruvCodeGeneratorStampZQ TDruvCodeGeneratorStampZQ::Current()
{
    // The lambdas run when Generate calls them, not when Current is called.
    return {[] {
                QString description, versionText, versionNumber, copyright, comments;
                DruvGetVersionInfo(QCoreApplication::applicationFilePath(), description, versionText, versionNumber,
                                   copyright, comments);
                return versionNumber;
            },
            [] { return QDateTime::currentDateTime(); }};
}

// Example: "/ABC/DEF" becomes "ABC_DEF", "1X" becomes "N1X", an empty name "N", and "class"
// becomes "class_".
QString TDruvFunctionCodeGeneratorZQ::Identifier(const QString& name)
{
    QString id = name;
    id.replace(u'/', u'_').replace(u'.', u'_');
    qsizetype start = 0;
    while (start < id.size() && id[start] == u'_')
        ++start;
    id.remove(0, start);
    // The N prefix keeps an empty or digit-led name a valid identifier.
    if (id.isEmpty() || id.front().isDigit())
        id.prepend(u'N');
    // A single underscore is appended; the result is not checked again.
    if (IsTaken(id))
        id += u'_';
    return id;
}

// Gives the accessor names the generated code would use for these names in a class, under the same
// collision rules.
QStringList TDruvFunctionCodeGeneratorZQ::AccessorNames(const QString& className, const QStringList& sapNames)
{
    TNameScope scope(className);
    QStringList names;
    for (const QString& sapName : sapNames)
        names << scope.Take(sapName);
    return names;
}

QString TDruvFunctionCodeGeneratorZQ::FormatTemplate(const QString& nameTemplate, const QString& objectName)
{
    const qsizetype at = nameTemplate.indexOf(QStringLiteral("%s"));
    // Exactly one '%' is allowed, and it must begin "%s": "T%sZQ" with "MARA" gives "TMARAZQ",
    // while "%s%s" raises.
    if (at < 0 || nameTemplate.count(u'%') != 1)
        throw EDruvExceptionZQ(QStringLiteral("Format '%1' invalid or incompatible with argument").arg(nameTemplate));
    QString result = nameTemplate;
    return result.replace(at, 2, objectName);
}

QString TDruvFunctionCodeGeneratorZQ::UnitFileName(const QString& unit)
{
    // Backslashes, ".." and blank names are rejected. Identifier then turns '/' and '.' into '_',
    // so "a.b" becomes "a_b.h".
    if (unit.contains(u'\\') || unit.contains(QStringLiteral("..")) || unit.trimmed().isEmpty())
        throw EDruvExceptionZQ(QStringLiteral("The unit name '%1' is no valid file name").arg(unit));
    return Identifier(unit) + QStringLiteral(".h");
}

std::vector<TDruvGeneratedUnitZQ> TDruvFunctionCodeGeneratorZQ::Generate(TDruvCustomConnectionZQ* connection,
                                                                         const IniFile& params, const QStringList& units,
                                                                         const TDruvCodeGeneratorStampZQ& stamp,
                                                                         const TExIdHookZQ& exIdHook)
{
    // The units first: a name that is no file name fails before the system is asked. Names that
    // become one file are one unit.
    std::vector<TDruvGeneratedUnitZQ> result;
    // The first spelling of a file name is kept; later names that differ only in case, or that map
    // to the same identifier, are dropped.
    for (const QString& unit : units) {
        const QString fileName = UnitFileName(unit);
        const bool known = std::any_of(result.begin(), result.end(), [&](const TDruvGeneratedUnitZQ& other) {
            return other.FileName.compare(fileName, Qt::CaseInsensitive) == 0;
        });
        if (!known)
            result.push_back({unit, fileName, QByteArray()});
    }

    // Every section's names before the system is asked. Every section declares its class, so no
    // two may make the same one, and none may be its own base.
    std::vector<TObjectText> objects;
    std::map<QString, TClassRow> declared;
    // All sections are checked before FunctionMembers or StructureMembers query the connection, so
    // a bad name fails without any remote call.
    for (const QString& section : params.readSections()) {
        TObjectText object;
        object.Settings.Object = section.left(section.size() - 4);
        const QString type = params.readString(section, QStringLiteral("Type"));
        object.Settings.Type = type.toLower();
        object.Settings.ClassName = ClassNameOf(params, section, QStringLiteral("Class"), QStringLiteral("class"), type);
        Declare(declared, object.Settings.ClassName,
                {params.readString(section, QStringLiteral("Class")), object.Settings.Object, type});
        object.Settings.BaseClass = ClassNameOf(params, section, QStringLiteral("BaseClass"), QStringLiteral("base class"), type);
        // A class equal to its base raises, naming both keys as written.
        if (object.Settings.BaseClass == object.Settings.ClassName)
            throw EDruvExceptionZQ(
                QStringLiteral("The class name '%1' and the base class name '%2' of %3 (%4) both make the C++ class %5")
                    .arg(params.readString(section, QStringLiteral("Class")),
                         params.readString(section, QStringLiteral("BaseClass")), object.Settings.Object, type,
                         object.Settings.ClassName));
        object.Settings.Unit = params.readString(section, QStringLiteral("Unit"));
        // Built like UnitFileName's result, so UnitText can match objects to units by file name.
        object.FileName = Identifier(object.Settings.Unit) + QStringLiteral(".h");
        // Gen defaults to N, so a section without it is not generated.
        object.Settings.Generate = params.readString(section, QStringLiteral("Gen"), QStringLiteral("N")).toUpper() == u"Y";
        objects.push_back(std::move(object));
    }
    for (TObjectText& object : objects) {
        const TObjectSettings& settings = object.Settings;
        ClassHead(object.Lines, settings.ClassName, settings.BaseClass);
        // A class that is not generated has no members.
        if (!settings.Generate) {
            // Without members the class is made as its base is, so the item collections can
            // construct it.
            object.Lines << QStringLiteral("public:")
                         << QStringLiteral("    using ") + settings.BaseClass + QStringLiteral("::") + settings.BaseClass + u';';
        } else if (settings.Type == u"fnc") {
            FunctionMembers(connection, params, settings, exIdHook, object.Lines);
        } else if (settings.Type == u"tab" || settings.Type == u"str") {
            StructureMembers(connection, settings, settings.Type == u"tab", exIdHook, object.Lines);
        }
        object.Lines << QStringLiteral("};");
    }

    // A stamp without functions gives an empty version and a null date time in every header.
    const QString version = stamp.Version ? stamp.Version() : QString();
    const QDateTime now = stamp.Now ? stamp.Now() : QDateTime();
    for (TDruvGeneratedUnitZQ& unit : result)
        unit.Text = UnitText(unit, objects, connection, version, now);
    return result;
}

QStringList TDruvFunctionCodeGeneratorZQ::WriteUnits(const QString& folder, const std::vector<TDruvGeneratedUnitZQ>& units,
                                                     const TReplaceQueryZQ& replace)
{
    // An empty folder means the current directory.
    const QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
    // An uncommitted replacement removes its temporary file when it is destroyed.
    std::vector<TPendingFile> files;
    for (const TDruvGeneratedUnitZQ& unit : units) {
        const QString path = dir.filePath(unit.FileName);
        const QFileInfo info(path);
        // An existing path that is not a file raises before any text is written.
        if (info.exists() && !info.isFile())
            throw EDruvExceptionZQ(QStringLiteral("Cannot write '%1': it is no file").arg(path));
        // An existing file is kept unless the query exists and approves it; kept files are missing
        // from the returned list.
        if (info.exists() && !(replace && replace(path)))
            continue;
        auto file = std::make_unique<zq::platform::FileReplacement>(path);
        // A failed write raises while every target is untouched; replacements queued so far are
        // dropped by their destructors.
        if (!file->write(unit.Text))
            throw EDruvExceptionZQ(QStringLiteral("Cannot write '%1': %2").arg(path, file->errorString()));
        // Existed is recorded now and decides later whether the file is moved aside.
        files.push_back({std::move(file), path, info.exists()});
    }

    // Every text is written aside; only now is any file replaced. A unit file that is a link is
    // written through, so the file it names is the one moved aside and put back.
    QString failure;
    for (TPendingFile& file : files) {
        // The old file is moved aside before commit, so an undo can restore it by rename.
        if (file.Existed && !MoveAside(file.File->targetFileName(), file.Backup)) {
            failure = QStringLiteral("Cannot write '%1': it cannot be moved aside").arg(file.Path);
            break;
        }
        if (!file.File->commit()) {
            failure = QStringLiteral("Cannot write '%1': %2").arg(file.Path, file.File->errorString());
            break;
        }
        // Files after the first failure are never committed and stay out of place.
        file.InPlace = true;
    }
    if (failure.isEmpty()) {
        QStringList written;
        // On success every queued path is returned and every backup deleted.
        for (const TPendingFile& file : files) {
            written << file.Path;
            if (!file.Backup.isEmpty())
                QFile::remove(file.Backup);
        }
        return written;
    }
    // Undo: every file moved aside goes back (over its replacement), every new file goes.
    for (const TPendingFile& file : files) {
        // Each backup is renamed over its target, whether or not its commit succeeded; a failed
        // rename is added to the message.
        if (!file.Backup.isEmpty()) {
            if (!Rename(file.Backup, file.File->targetFileName()))
                failure += QStringLiteral("; '%1' keeps the former text of '%2'").arg(file.Backup, file.Path);
        } else if (file.InPlace) {
            // A file that did not exist before and was committed is removed.
            QFile::remove(file.File->targetFileName());
        }
    }
    // Raised after the undo, with any backups that could not be moved back named in the message.
    throw EDruvExceptionZQ(failure);
}
