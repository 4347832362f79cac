/*
 * Reads JSON definitions of simulated SAP systems into a Landscape and answers lookups over its
 * systems, clients, languages, servers, types, functions and readable tables. Parsing walks the
 * JSON through Node, which carries each value's path and throws DefinitionError from any failed
 * check; Landscape::read catches it and prefixes the source. Each system starts from a copy of the
 * standard catalogue, which is parsed once from embedded definitions, and adds its own dictionary,
 * function groups and tables; layOutDictionary and prepareReadTables then run on the complete
 * system. The current landscape lives in one process-wide state guarded by a mutex. It is read on
 * first use from PELK_STANDIN_SYSTEMS or from the built-in demo definitions, and load replaces it.
 */
#include "zqStandinSystems.h"

#include "zqStandinDescriptions.h"
#include "zqStandinDictionary.h"
#include "zqStandinLifetime.h"
#include "zqStandinLuw.h"
#include "zqStandinSystemsPrivate.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <initializer_list>

namespace zq::standin {

// ---- LocalText, System --------------------------------------------------------------------------

QString LocalText::in(QChar language) const
{
    // An exact language key wins. Otherwise the first text is used, so with texts E "Name" and D
    // "Bezeichnung", in('F') gives "Name". With no texts the result is an empty string.
    for (const auto& [key, text] : texts) {
        if (key == language)
            return text;
    }
    return texts.empty() ? QString() : texts.front().second;
}

// Each System owns its own LuwStore, created with it and destroyed with it.
System::System()
    : luws_(std::make_unique<LuwStore>())
{
}

// Defaulted in this file, which includes the LuwStore definition that the unique_ptr member needs
// in order to delete it.
System::~System() = default;

// Linear search comparing the three-digit client numbers exactly, as digitsOnly stored them.
const Client* System::findClient(const QString& number) const
{
    for (const Client& client : clients) {
        if (client.number == number)
            return &client;
    }
    return nullptr;
}

// A one-character code is matched against the SAP key, case-sensitively. Any code is also compared
// with the two-letter ISO code, ignoring case. So "E" and "en" both find the language E/EN. The
// first matching language in list order wins.
const Language* System::findLanguage(const QString& code) const
{
    for (const Language& language : languages) {
        if ((code.size() == 1 && code[0] == language.sap) || code.compare(language.iso, Qt::CaseInsensitive) == 0)
            return &language;
    }
    return nullptr;
}

// Host name and full name are compared ignoring case, the IP address exactly. The emptiness checks
// keep an empty host from matching a server that has no IP address or no full name.
const ApplicationServer* System::findServer(const QString& host) const
{
    for (const ApplicationServer& server : servers) {
        if (host.compare(server.host, Qt::CaseInsensitive) == 0 || (!server.ip.isEmpty() && host == server.ip)
            || (!server.fullName.isEmpty() && host.compare(server.fullName, Qt::CaseInsensitive) == 0))
            return &server;
    }
    return nullptr;
}

// Dictionary names are stored upper case (Node::name upper-cases them), so upper-casing the key
// makes the lookup case-insensitive.
const DictionaryType* System::findType(const QString& name) const
{
    const auto it = types.constFind(name.toUpper());
    return it == types.cend() ? nullptr : &*it;
}

// Function names are stored upper case as well, so "rfc_read_table" finds RFC_READ_TABLE.
const FunctionDefinition* System::findFunction(const QString& name) const
{
    const auto it = functions.constFind(name.toUpper());
    return it == functions.cend() ? nullptr : &*it;
}

// Null only when no database table has this name. A client-independent table is keyed by its name.
// A client-dependent one is keyed "NAME/client", for example "ZT/100", and falls back to "ZT/-",
// which has the columns and no rows.
const readtable::Table* System::readTable(const QString& name, const QString& client) const
{
    const QString key = name.toUpper();
    const auto table = tables.constFind(key);
    if (table == tables.cend())
        return nullptr;
    const auto it = readTables_.constFind(table->clientDependent ? key + u'/' + client : key);
    if (it != readTables_.cend())
        return &*it;
    // A client without rows of its own sees an empty table.
    static const readtable::Table empty;
    // The static empty table has no columns. It is returned only when neither key exists, which
    // prepareReadTables does not allow for a table it has prepared.
    auto found = readTables_.constFind(key + QStringLiteral("/-"));
    return found == readTables_.cend() ? &empty : &*found;
}

// Builds the RFC_READ_TABLE models once per system, after the dictionary is complete. Columns come
// from the dictionary type that shares the table's name. Rows of client-dependent tables are split
// by their first value, which is MANDT. Run again, it would insert over the existing keys.
void System::prepareReadTables()
{
    for (const DatabaseTable& table : std::as_const(tables)) {
        // readCatalogue inserts a dictionary type of the same name next to every database table,
        // so this lookup finds a real type.
        const DictionaryType& type = types[table.name];
        readtable::Table model;
        model.name = table.name;
        for (const FieldDefinition& field : type.fields) {
            readtable::Column column;
            column.name = field.name;
            column.type = field.type.abapType;
            column.decimals = int(field.type.decimals);
            // Field texts are taken in the system's first language. readSystem keeps at least one
            // language and moves the default language to the front.
            column.text = field.text.in(languages.front().sap);
            // Output lengths in characters, as the dictionary gives them: the digits of a packed
            // number, the bytes of a raw field (RFC_READ_TABLE cuts its hex text to them).
            switch (field.type.abapType.unicode()) {
            case u'D': column.length = 8; break;
            case u'T': column.length = 6; break;
            // A packed field of n bytes holds 2n-1 digits, so 8 bytes give an output length of 15.
            case u'P': column.length = int(2 * field.type.length - 1); break;
            case u'I': column.length = 10; break;
            case u's': column.length = 5; break;
            case u'b': column.length = 3; break;
            case u'F': column.length = 16; break;
            case u'8': column.length = 19; break;
            default: column.length = int(field.type.length); break;
            }
            model.columns.push_back(column);
        }
        // An empty table of the same columns for clients without rows.
        readtable::Table empty = model;
        QHash<QString, readtable::Table> byClient;
        for (const QStringList& row : table.rows) {
            if (!table.clientDependent) {
                model.rows.push_back(row);
                continue;
            }
            // Field validation keeps at least one field per table, and readRows requires one value
            // per field, so every row has a first value. Each new client starts as a copy of the
            // model, which has columns and no rows yet.
            auto it = byClient.find(row.front());
            if (it == byClient.end())
                it = byClient.insert(row.front(), model);
            it->rows.push_back(row);
        }
        if (table.clientDependent) {
            // One model per client value found in the rows, keyed for example "ZT/100". Moving the
            // values is allowed because byClient is discarded afterwards.
            for (auto it = byClient.begin(); it != byClient.end(); ++it)
                readTables_.insert(table.name + u'/' + it.key(), std::move(it.value()));
            // The "/-" entry is what readTable falls back to for clients that have no rows of
            // their own.
            readTables_.insert(table.name + QStringLiteral("/-"), std::move(empty));
        } else {
            readTables_.insert(table.name, std::move(model));
        }
    }
}

// Results are cached per upper-case name under cacheMutex_. The lock is held while a description
// is built, so each name is built at most once. Table types (a non-empty lineType) and unknown
// names give null, and null results are not cached.
std::shared_ptr<TypeDescription> System::typeDescription(const QString& name)
{
    const QString key = name.toUpper();
    const std::lock_guard lock(cacheMutex_);
    if (auto it = typeCache_.constFind(key); it != typeCache_.cend())
        return *it;
    const DictionaryType* type = findType(key);
    if (!type || !type->lineType.isEmpty())
        return nullptr;
    auto description = buildTypeDescription(*this, *type);
    typeCache_.insert(key, description);
    return description;
}

// Same caching scheme as typeDescription: built at most once per upper-case name, null for unknown
// names and not cached.
std::shared_ptr<FunctionDescription> System::functionDescription(const QString& name)
{
    const QString key = name.toUpper();
    const std::lock_guard lock(cacheMutex_);
    if (auto it = functionCache_.constFind(key); it != functionCache_.cend())
        return *it;
    const FunctionDefinition* function = findFunction(key);
    if (!function)
        return nullptr;
    auto description = buildFunctionDescription(*this, *function);
    functionCache_.insert(key, description);
    return description;
}

// ---- Small helpers ------------------------------------------------------------------------------

int gatewayPortOf(const QString& service)
{
    bool ok = false;
    const int port = service.toInt(&ok);
    if (ok)
        return port;
    if (service.startsWith(u"sapgw", Qt::CaseInsensitive) && service.size() == 7) {
        const int number = service.mid(5).toInt(&ok);
        if (ok)
            return 3300 + number;
    }
    return 0;
}

// A literal enclosed in ' or ` loses its quotes, and doubled quotes inside become single ones:
// 'O''NEIL' gives O'NEIL. Text that is not enclosed in matching quotes, or is a lone quote, is
// returned unchanged.
QString unquoteLiteral(const QString& literal)
{
    if (literal.size() >= 2 && (literal.startsWith(u'\'') || literal.startsWith(u'`'))
        && literal.endsWith(literal[0])) {
        const QChar quote = literal[0];
        return literal.mid(1, literal.size() - 2).replace(QString(2, quote), QString(quote));
    }
    return literal;
}

// ---- Reading definitions ------------------------------------------------------------------------

namespace {

// Type letters a definition may use. The comparison is case-sensitive, so "b" and "B" are
// different.
const QString kAbapLetters = QStringLiteral("CNDTPXFIsb8gy");
// The same letters without g and y. Only these are accepted for database table fields (flatOnly).
const QString kFlatLetters = QStringLiteral("CNDTPXFIsb8");

// One JSON value and where it is.
struct Node
{
    QJsonValue value;
    // Dotted member names and [index] suffixes, for example "systems[0].clients[1].client". The
    // path is empty at the root.
    QString path;

    // Never returns. The path, when there is one, prefixes the problem, for example
    // "systems[0].id: missing".
    [[noreturn]] void fail(const QString& problem) const
    {
        throw DefinitionError(path.isEmpty() ? problem : path + QStringLiteral(": ") + problem);
    }

    // A member that is absent, or asked of a non-object, comes back undefined. The typed readers
    // then return their fallback, so optional members need no separate check.
    [[nodiscard]] Node member(const QString& key) const
    {
        return {value.toObject().value(key), path.isEmpty() ? key : path + u'.' + key};
    }
    // Always false when the value is not an object.
    [[nodiscard]] bool has(const QString& key) const
    {
        return value.toObject().contains(key);
    }

    // Fails unless the value is an object whose members are all among `allowed`.
    void checkObject(std::initializer_list<const char*> allowed) const
    {
        // Strict members: a misspelt key fails at its own path rather than being ignored.
        if (!value.isObject())
            fail(QStringLiteral("an object is expected"));
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            bool known = false;
            for (const char* key : allowed)
                known = known || it.key() == QLatin1String(key);
            if (!known)
                member(it.key()).fail(QStringLiteral("unknown member"));
        }
    }

    // The elements of an array member; none when the member is absent.
    [[nodiscard]] std::vector<Node> elements() const
    {
        // An absent or null member gives no elements. Callers that need elements check for an
        // empty result themselves.
        std::vector<Node> result;
        if (value.isUndefined() || value.isNull())
            return result;
        if (!value.isArray())
            fail(QStringLiteral("an array is expected"));
        const QJsonArray array = value.toArray();
        result.reserve(std::size_t(array.size()));
        for (qsizetype i = 0; i < array.size(); ++i)
            result.push_back({array.at(i), path + QStringLiteral("[%1]").arg(i)});
        return result;
    }

    // JSON numbers are accepted and written with 17 significant digits: 1 gives "1", 0.1 gives
    // "0.10000000000000001". Booleans, arrays and objects fail.
    [[nodiscard]] QString string(const QString& fallback) const
    {
        if (value.isUndefined() || value.isNull())
            return fallback;
        if (value.isDouble())
            return QString::number(value.toDouble(), 'g', 17);
        if (!value.isString())
            fail(QStringLiteral("a string is expected"));
        return value.toString();
    }
    // Undefined fails as "missing". Null and blank text fail as empty. The text is returned
    // untrimmed.
    [[nodiscard]] QString requiredString() const
    {
        if (value.isUndefined())
            fail(QStringLiteral("missing"));
        const QString text = string(QString());
        if (text.trimmed().isEmpty())
            fail(QStringLiteral("must not be empty"));
        return text;
    }
    // Only JSON numbers are accepted, so the string "12" fails. The round trip through qint64
    // rejects fractions such as 3.5. The fallback applies only to absent or null values, not to
    // out-of-range ones.
    [[nodiscard]] int integer(int fallback, int minimum, int maximum) const
    {
        if (value.isUndefined() || value.isNull())
            return fallback;
        const double number = value.toDouble(-1e300);
        if (!value.isDouble() || number != double(qint64(number)) || number < minimum || number > maximum)
            fail(QStringLiteral("an integer from %1 to %2 is expected").arg(minimum).arg(maximum));
        return int(number);
    }
    // Absent or null gives the fallback. Any non-boolean value, including 0 and 1, fails.
    [[nodiscard]] bool boolean(bool fallback) const
    {
        if (value.isUndefined() || value.isNull())
            return fallback;
        if (!value.isBool())
            fail(QStringLiteral("true or false is expected"));
        return value.toBool();
    }
    // An ABAP name: upper case, 1 to `maximum` characters.
    [[nodiscard]] QString name(int maximum = 30) const
    {
        const QString text = requiredString().trimmed().toUpper();
        if (text.size() > maximum)
            fail(QStringLiteral("a name of at most %1 characters is expected").arg(maximum));
        return text;
    }
    // A plain string is stored under language E. An object maps one-letter keys to texts.
    // QJsonObject iterates its keys in sorted order, so LocalText::in falls back to the text of
    // the alphabetically first key.
    [[nodiscard]] LocalText text() const
    {
        LocalText result;
        if (value.isUndefined() || value.isNull())
            return result;
        if (value.isString()) {
            result.texts.emplace_back(QChar(u'E'), value.toString());
            return result;
        }
        if (!value.isObject())
            fail(QStringLiteral("a text or an object of texts by language is expected"));
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (it.key().size() != 1 || !it.value().isString())
                member(it.key()).fail(QStringLiteral("a text under a one-letter language key is expected"));
            result.texts.emplace_back(it.key()[0], it.value().toString());
        }
        return result;
    }
};

// Names of the dictionary's types, known before any field refers to one.
struct TypeNames
{
    // Holds every declared name. The value is true for table types and false for structures and
    // database tables.
    QHash<QString, bool> isTable; // upper-case name: table type
};

// A single letter from kAbapLetters is an ABAP type. Any other text must name a declared
// dictionary type and is stored as 'h' for a table type or 'u' otherwise. In flatOnly mode, used
// for database tables, names and the letters g and y are refused. Length and decimals are then
// checked against the type.
TypeRef readType(const Node& node, const TypeNames& names, bool flatOnly)
{
    TypeRef type;
    const QString text = node.member(QStringLiteral("type")).requiredString().trimmed();
    if (text.size() == 1 && kAbapLetters.contains(text[0])) {
        type.abapType = text[0];
        if (flatOnly && !kFlatLetters.contains(type.abapType))
            node.member(QStringLiteral("type")).fail(QStringLiteral("a flat type (C N D T P X F I s b 8) is expected"));
    } else {
        const QString name = text.toUpper();
        if (flatOnly || !names.isTable.contains(name))
            node.member(QStringLiteral("type"))
                .fail(QStringLiteral("'%1' is neither an ABAP type letter (C N D T P X F I s b 8 g y) nor a %2")
                          .arg(text, flatOnly ? QStringLiteral("flat type") : QStringLiteral("type of the dictionary")));
        // The check above guarantees the name is declared here, so value() reads the declared
        // kind.
        type.abapType = names.isTable.value(name) ? u'h' : u'u';
        type.typeName = name;
    }
    const Node length = node.member(QStringLiteral("length"));
    const Node decimals = node.member(QStringLiteral("decimals"));
    switch (type.abapType.unicode()) {
    case u'C':
    case u'N':
        // Absent gives the fallback 0, which is then reported as a missing length. Present values
        // must be 1 to 262143 characters.
        type.length = unsigned(length.integer(0, 1, 262143));
        if (!type.length)
            length.fail(QStringLiteral("a length in characters is required for type %1").arg(type.abapType));
        break;
    case u'X':
        type.length = unsigned(length.integer(0, 1, 65535));
        if (!type.length)
            length.fail(QStringLiteral("a length in bytes is required for type X"));
        break;
    case u'P':
        // Packed length is in bytes, 1 to 16. Decimals may go up to 2n-1, so a length of 8 allows
        // 0 to 15 decimals.
        type.length = unsigned(length.integer(0, 1, 16));
        if (!type.length)
            length.fail(QStringLiteral("a length of 1 to 16 bytes is required for type P"));
        type.decimals = unsigned(decimals.integer(0, 0, int(2 * type.length - 1)));
        break;
    case u'F':
        // SAP describes every float with 16 decimals; a definition may only restate them.
        if (node.has(QStringLiteral("length")))
            length.fail(QStringLiteral("type %1 has a fixed length").arg(text));
        // The float decimals are set even when the definition gives none.
        type.decimals = kFloatDecimals;
        if (node.has(QStringLiteral("decimals")) && decimals.integer(0, 0, 99) != int(kFloatDecimals))
            decimals.fail(QStringLiteral("type F has %1 decimals").arg(kFloatDecimals));
        break;
    // The other letters and dictionary type names take no length.
    default:
        if (node.has(QStringLiteral("length")))
            length.fail(QStringLiteral("type %1 has a fixed length").arg(text));
        break;
    }
    // Runs after the switch, so decimals on C, N, X, dictionary types and the like are reported
    // here.
    if (type.abapType != u'P' && type.abapType != u'F' && node.has(QStringLiteral("decimals")))
        decimals.fail(QStringLiteral("only types P and F have decimals"));
    return type;
}

FieldDefinition readField(const Node& node, const TypeNames& names, bool flatOnly)
{
    node.checkObject({"name", "type", "length", "decimals", "text"});
    FieldDefinition field;
    field.name = node.member(QStringLiteral("name")).name();
    field.type = readType(node, names, flatOnly);
    field.text = node.member(QStringLiteral("text")).text();
    return field;
}

// Names are compared after upper-casing, so "a" and "A" collide. An absent or empty list fails.
std::vector<FieldDefinition> readFields(const Node& node, const TypeNames& names, bool flatOnly)
{
    std::vector<FieldDefinition> fields;
    QHash<QString, bool> seen;
    for (const Node& element : node.elements()) {
        FieldDefinition field = readField(element, names, flatOnly);
        if (seen.contains(field.name))
            element.member(QStringLiteral("name")).fail(QStringLiteral("the field %1 exists already").arg(field.name));
        seen.insert(field.name, true);
        fields.push_back(std::move(field));
    }
    if (fields.empty())
        node.fail(QStringLiteral("at least one field is required"));
    return fields;
}

// Accepted ignoring case. fail does not return, so no value follows it.
RFC_DIRECTION readDirection(const Node& node)
{
    const QString text = node.requiredString().trimmed().toLower();
    if (text == u"import")
        return RFC_IMPORT;
    if (text == u"export")
        return RFC_EXPORT;
    if (text == u"changing")
        return RFC_CHANGING;
    if (text == u"tables")
        return RFC_TABLES;
    node.fail(QStringLiteral("import, export, changing or tables is expected"));
}

// columns below 0 disables the count check; parameter rows use -1. Values pass through string(),
// so the row [1, "A"] is stored as "1", "A".
std::vector<QStringList> readRows(const Node& node, qsizetype columns)
{
    std::vector<QStringList> rows;
    for (const Node& row : node.elements()) {
        QStringList values;
        for (const Node& value : row.elements())
            values.append(value.string(QString()));
        if (columns >= 0 && values.size() != columns)
            row.fail(QStringLiteral("%1 values are expected, one per field, not %2").arg(columns).arg(values.size()));
        rows.push_back(std::move(values));
    }
    return rows;
}

// The class is required. The type defaults to E. The number is padded to three digits, so "29"
// becomes "029". Variables and text are optional.
AbapMessage readMessage(const Node& node)
{
    node.checkObject({"class", "type", "number", "v1", "v2", "v3", "v4", "text"});
    AbapMessage message;
    message.messageClass = node.member(QStringLiteral("class")).requiredString().toUpper();
    message.type = node.member(QStringLiteral("type")).string(QStringLiteral("E")).toUpper();
    // The size check rejects empty or multi-letter types that contains() alone would accept.
    if (!QStringLiteral("AEIWSX").contains(message.type) || message.type.size() != 1)
        node.member(QStringLiteral("type")).fail(QStringLiteral("a message type A, E, I, W, S or X is expected"));
    message.number = node.member(QStringLiteral("number")).requiredString().rightJustified(3, u'0');
    for (int i = 0; i < 4; ++i)
        message.variables[std::size_t(i)] = node.member(QStringLiteral("v%1").arg(i + 1)).string(QString());
    message.text = node.member(QStringLiteral("text")).string(QString());
    return message;
}

// The four collections that readCatalogue fills. readSystem starts each system from a copy of the
// standard one.
struct Catalogue
{
    QHash<QString, DictionaryType> types;
    QHash<QString, FunctionDefinition> functions;
    std::vector<FunctionGroup> groups;
    QHash<QString, DatabaseTable> tables;
};

// The names of a parameter list that "from", "sum", "appendFrom", selectors and outcomes refer to.
const ParameterDefinition* findParameter(const FunctionDefinition& function, const QString& name)
{
    for (const ParameterDefinition& parameter : function.parameters) {
        if (parameter.name == name)
            return &parameter;
    }
    return nullptr;
}

// Parameters are read in order, and each name is checked against the ones read before it.
// Exceptions are read before outcomes, so an outcome can only name an exception that has already
// been declared. References between parameters are checked only after all parameters exist, so
// "from", "appendFrom", "sum" and "waitFrom" may name later parameters.
FunctionDefinition readFunction(const Node& node, const TypeNames& names, const QString& group)
{
    node.checkObject({"name", "text", "parameters", "exceptions", "outcomes", "waitFrom"});
    FunctionDefinition function;
    function.name = node.member(QStringLiteral("name")).name();
    function.group = group;
    function.text = node.member(QStringLiteral("text")).text();
    const Node parameters = node.member(QStringLiteral("parameters"));
    for (const Node& element : parameters.elements()) {
        element.checkObject({"name", "type", "length", "decimals", "text", "direction", "optional", "default",
                        "reference", "from", "value", "sum", "appendFrom", "rows"});
        ParameterDefinition parameter;
        parameter.name = element.member(QStringLiteral("name")).name();
        if (findParameter(function, parameter.name))
            element.member(QStringLiteral("name")).fail(QStringLiteral("the parameter %1 exists already").arg(parameter.name));
        parameter.direction = readDirection(element.member(QStringLiteral("direction")));
        parameter.type = readType(element, names, false);
        // Tables parameters must have a structure as their line type. A letter type or a table
        // type is refused.
        if (parameter.direction == RFC_TABLES && !parameter.type.isStructure())
            element.member(QStringLiteral("type")).fail(QStringLiteral("a tables parameter needs a structure as its line type"));
        parameter.text = element.member(QStringLiteral("text")).text();
        parameter.optional = element.member(QStringLiteral("optional")).boolean(false);
        parameter.defaultValue = element.member(QStringLiteral("default")).string(QString());
        // The 30-character limit counts the text after conversion, so a numeric default is checked
        // in its 17-digit form.
        if (parameter.defaultValue.size() > 30)
            element.member(QStringLiteral("default")).fail(QStringLiteral("a default has at most 30 characters"));
        parameter.reference = element.member(QStringLiteral("reference")).string(QString()).toUpper();
        parameter.from = element.member(QStringLiteral("from")).string(QString()).toUpper();
        // Assigned only when present, so an absent value keeps the field's default rather than
        // becoming an empty string.
        if (element.has(QStringLiteral("value")))
            parameter.value = element.member(QStringLiteral("value")).string(QString());
        for (const Node& term : element.member(QStringLiteral("sum")).elements())
            parameter.sum.append(term.name());
        parameter.appendFrom = element.member(QStringLiteral("appendFrom")).string(QString()).toUpper();
        if (element.has(QStringLiteral("rows"))) {
            // Rows are allowed for tables parameters and table-type parameters. Their count per
            // row is not checked (-1).
            if (parameter.direction != RFC_TABLES && !parameter.type.isTableType())
                element.member(QStringLiteral("rows")).fail(QStringLiteral("only tables have rows"));
            parameter.rows = readRows(element.member(QStringLiteral("rows")), -1);
        }
        function.parameters.push_back(std::move(parameter));
    }
    for (const Node& element : node.member(QStringLiteral("exceptions")).elements()) {
        element.checkObject({"name", "text"});
        function.exceptions.push_back({element.member(QStringLiteral("name")).name(),
                                       element.member(QStringLiteral("text")).text()});
    }
    if (node.has(QStringLiteral("outcomes"))) {
        const Node outcomes = node.member(QStringLiteral("outcomes"));
        outcomes.checkObject({"selector", "cases"});
        // The selector must name a parameter already read. It is checked at once, not with the
        // later references.
        function.selector = outcomes.member(QStringLiteral("selector")).name();
        if (!findParameter(function, function.selector))
            outcomes.member(QStringLiteral("selector")).fail(QStringLiteral("no parameter %1").arg(function.selector));
        for (const Node& element : outcomes.member(QStringLiteral("cases")).elements()) {
            element.checkObject({"when", "exception", "message", "dump", "text"});
            Outcome outcome;
            outcome.when = element.member(QStringLiteral("when")).string(QString()).trimmed();
            // When a case has more than one key, exception wins over message and message over
            // dump. Only an exception case keeps an attached message.
            if (element.has(QStringLiteral("exception"))) {
                outcome.kind = Outcome::Kind::Exception;
                outcome.exception = element.member(QStringLiteral("exception")).name();
                bool declared = false;
                for (const ExceptionDefinition& exception : function.exceptions)
                    declared = declared || exception.name == outcome.exception;
                if (!declared)
                    element.member(QStringLiteral("exception")).fail(QStringLiteral("the function declares no exception %1").arg(outcome.exception));
                if (element.has(QStringLiteral("message")))
                    outcome.message = readMessage(element.member(QStringLiteral("message")));
            } else if (element.has(QStringLiteral("message"))) {
                outcome.kind = Outcome::Kind::Message;
                outcome.message = readMessage(element.member(QStringLiteral("message")));
            } else if (element.has(QStringLiteral("dump"))) {
                outcome.kind = Outcome::Kind::Dump;
                outcome.dumpId = element.member(QStringLiteral("dump")).name();
                outcome.dumpText = element.member(QStringLiteral("text")).string(QString());
            } else {
                element.fail(QStringLiteral("an exception, a message or a dump is expected"));
            }
            function.outcomes.push_back(std::move(outcome));
        }
    }
    function.waitFrom = node.member(QStringLiteral("waitFrom")).string(QString()).toUpper();

    // References between parameters.
    auto requireParameter = [&](const QString& name, const Node& where) {
        if (!name.isEmpty() && !findParameter(function, name))
            where.fail(QStringLiteral("no parameter %1").arg(name));
    };
    requireParameter(function.waitFrom, node.member(QStringLiteral("waitFrom")));
    // Index-aligned with function.parameters, because each element either adds exactly one
    // parameter or throws.
    const std::vector<Node> parameterNodes = parameters.elements();
    for (std::size_t i = 0; i < function.parameters.size(); ++i) {
        const ParameterDefinition& parameter = function.parameters[i];
        requireParameter(parameter.from, parameterNodes[i].member(QStringLiteral("from")));
        requireParameter(parameter.appendFrom, parameterNodes[i].member(QStringLiteral("appendFrom")));
        for (const QString& term : parameter.sum)
            requireParameter(term, parameterNodes[i].member(QStringLiteral("sum")));
    }
    return function;
}

// The dictionary, function groups and tables of a system or of the standard catalogue. Types
// already in `catalogue` (the standard ones) may be referred to but not redefined.
void readCatalogue(const Node& node, Catalogue& catalogue, bool standard)
{
    TypeNames names;
    // Seeds the names with the catalogue's types, the standard ones when reading a system, so they
    // can be referred to and cannot be declared again.
    for (auto it = catalogue.types.cbegin(); it != catalogue.types.cend(); ++it)
        names.isTable.insert(it.key(), !it->lineType.isEmpty());

    const Node dictionary = node.member(QStringLiteral("dictionary"));
    if (node.has(QStringLiteral("dictionary")))
        dictionary.checkObject({"structures", "tableTypes"});
    const std::vector<Node> structures = dictionary.member(QStringLiteral("structures")).elements();
    const std::vector<Node> tableTypes = dictionary.member(QStringLiteral("tableTypes")).elements();
    const std::vector<Node> tables = node.member(QStringLiteral("tables")).elements();
    auto declare = [&](const Node& element, bool isTable) {
        const Node nameNode = element.member(QStringLiteral("name"));
        const QString name = nameNode.name();
        // The standard flag is only set on types after the standard catalogue has been read, so
        // the "standard type" wording applies within systems.
        if (names.isTable.contains(name))
            nameNode.fail(catalogue.types.contains(name) && catalogue.types[name].standard
                              ? QStringLiteral("the type %1 is a standard type").arg(name)
                              : QStringLiteral("the type %1 exists already").arg(name));
        names.isTable.insert(name, isTable);
        return name;
    };
    QStringList structureNames, tableTypeNames, tableNames;
    for (const Node& element : structures)
        structureNames.append(declare(element, false));
    for (const Node& element : tableTypes)
        tableTypeNames.append(declare(element, true));
    for (const Node& element : tables)
        tableNames.append(declare(element, false));

    for (std::size_t i = 0; i < structures.size(); ++i) {
        const Node& element = structures[i];
        element.checkObject({"name", "text", "fields"});
        DictionaryType type;
        type.name = structureNames[qsizetype(i)];
        type.text = element.member(QStringLiteral("text")).text();
        type.fields = readFields(element.member(QStringLiteral("fields")), names, false);
        catalogue.types.insert(type.name, std::move(type));
    }
    for (std::size_t i = 0; i < tableTypes.size(); ++i) {
        const Node& element = tableTypes[i];
        element.checkObject({"name", "text", "lineType"});
        DictionaryType type;
        type.name = tableTypeNames[qsizetype(i)];
        type.text = element.member(QStringLiteral("text")).text();
        const Node line = element.member(QStringLiteral("lineType"));
        type.lineType = line.name();
        // The line type must be declared and not a table type. Database tables are declared as
        // non-tables, so they may serve as line types too.
        if (!names.isTable.contains(type.lineType) || names.isTable.value(type.lineType))
            line.fail(QStringLiteral("the line type %1 is not a structure of the dictionary").arg(type.lineType));
        catalogue.types.insert(type.name, std::move(type));
    }
    for (std::size_t i = 0; i < tables.size(); ++i) {
        const Node& element = tables[i];
        element.checkObject({"name", "text", "fields", "rows"});
        DictionaryType type;
        type.name = tableNames[qsizetype(i)];
        type.text = element.member(QStringLiteral("text")).text();
        // Database table fields are flat only: one letter from kFlatLetters, no dictionary types.
        type.fields = readFields(element.member(QStringLiteral("fields")), names, true);
        DatabaseTable table;
        table.name = type.name;
        // A table counts as client-dependent exactly when its first field is MANDT.
        // prepareReadTables then splits its rows by that value.
        table.clientDependent = type.fields.front().name == u"MANDT";
        // Every row must have one value per field, which prepareReadTables relies on when it reads
        // row.front().
        table.rows = readRows(element.member(QStringLiteral("rows")), qsizetype(type.fields.size()));
        catalogue.types.insert(type.name, std::move(type));
        catalogue.tables.insert(table.name, std::move(table));
    }

    for (const Node& element : node.member(QStringLiteral("functionGroups")).elements()) {
        element.checkObject({"name", "text", "application", "functions"});
        FunctionGroup group;
        group.name = element.member(QStringLiteral("name")).name(26);
        group.text = element.member(QStringLiteral("text")).text();
        const Node application = element.member(QStringLiteral("application"));
        group.application = application.string(QString()).trimmed();
        // The application is at most one letter; an empty one is accepted.
        if (group.application.size() > 1)
            application.fail(QStringLiteral("one letter is expected"));
        for (const Node& functionNode : element.member(QStringLiteral("functions")).elements()) {
            FunctionDefinition function = readFunction(functionNode, names, group.name);
            // A system's module that reuses a standard module's name fails, because the system's
            // catalogue is a copy of the standard one.
            if (catalogue.functions.contains(function.name))
                functionNode.member(QStringLiteral("name"))
                    .fail(catalogue.functions[function.name].standard
                              ? QStringLiteral("the function module %1 is a standard module").arg(function.name)
                              : QStringLiteral("the function module %1 exists already").arg(function.name));
            function.standard = standard;
            group.functions.append(function.name);
            catalogue.functions.insert(function.name, std::move(function));
        }
        catalogue.groups.push_back(std::move(group));
    }
}

// Exactly `count` characters, all digits: with a count of 2, "00" passes and "0" or "0A" fail.
// QChar::isDigit also accepts decimal digits of other scripts.
QString digitsOnly(const Node& node, int count)
{
    const QString text = node.requiredString().trimmed();
    bool digits = text.size() == count;
    for (const QChar c : text)
        digits = digits && c.isDigit();
    if (!digits)
        node.fail(QStringLiteral("%1 digits are expected").arg(count));
    return text;
}

// Checks the system's own settings, servers, languages and clients first, then reads its catalogue
// over a copy of the standard one. It finishes with layOutDictionary and prepareReadTables, so
// table models see the complete dictionary and the final language order. Most members have
// defaults; id, at least one application server and at least one client are required.
std::shared_ptr<System> readSystem(const Node& node, const Catalogue& standard)
{
    node.checkObject({"id", "codepage", "release", "kernelRelease", "byteOrder", "floatFormat", "database",
                 "operatingSystem", "machine", "timeZone", "daylightSaving", "resources",
                 "applicationServers", "messageServer", "gateway", "languages", "defaultLanguage",
                 "clients", "dictionary", "functionGroups", "tables"});
    auto system = std::make_shared<System>();
    system->id = node.member(QStringLiteral("id")).name(8);
    system->codepage = node.member(QStringLiteral("codepage")).string(QStringLiteral("4103"));
    if (system->codepage != u"4103" && system->codepage != u"1100")
        node.member(QStringLiteral("codepage")).fail(QStringLiteral("\"4103\" or \"1100\" is expected"));
    // Codepage 1100 gives one byte per character; 4103, the default, gives two.
    system->bytesPerChar = system->codepage == u"1100" ? 1 : 2;
    system->release = node.member(QStringLiteral("release")).string(QStringLiteral("756"));
    system->kernelRelease = node.member(QStringLiteral("kernelRelease")).string(QStringLiteral("785"));
    system->byteOrder = node.member(QStringLiteral("byteOrder")).string(QStringLiteral("LIT"));
    system->floatFormat = node.member(QStringLiteral("floatFormat")).string(QStringLiteral("IE3"));
    system->operatingSystem = node.member(QStringLiteral("operatingSystem")).string(QStringLiteral("Linux"));
    system->machine = node.member(QStringLiteral("machine")).string(QStringLiteral("390"));
    system->timeZone = node.member(QStringLiteral("timeZone")).integer(0, -50400, 50400);
    system->daylightSaving = node.member(QStringLiteral("daylightSaving")).boolean(false);
    system->resources = node.member(QStringLiteral("resources")).integer(10, 1, 1000);

    const std::vector<Node> servers = node.member(QStringLiteral("applicationServers")).elements();
    if (servers.empty())
        node.member(QStringLiteral("applicationServers")).fail(QStringLiteral("at least one application server is required"));
    for (const Node& element : servers) {
        element.checkObject({"host", "systemNumber", "ip", "ipv6", "fullName"});
        ApplicationServer server;
        server.host = element.member(QStringLiteral("host")).requiredString().trimmed();
        server.systemNumber = digitsOnly(element.member(QStringLiteral("systemNumber")), 2);
        server.ip = element.member(QStringLiteral("ip")).string(QString());
        // IPv6 defaults to the IPv4 text, and the full name to the host, so findServer also
        // matches a server by its host through fullName.
        server.ipv6 = element.member(QStringLiteral("ipv6")).string(server.ip);
        server.fullName = element.member(QStringLiteral("fullName")).string(server.host);
        system->servers.push_back(server);
    }
    // The first server supplies the defaults for the database host, the gateway host and service,
    // and the message server port.
    const ApplicationServer& first = system->servers.front();

    const Node database = node.member(QStringLiteral("database"));
    if (node.has(QStringLiteral("database")))
        database.checkObject({"name", "host", "system"});
    system->databaseName = database.member(QStringLiteral("name")).string(system->id);
    system->databaseHost = database.member(QStringLiteral("host")).string(first.host);
    system->databaseSystem = database.member(QStringLiteral("system")).string(QStringLiteral("HDB"));

    if (node.has(QStringLiteral("messageServer"))) {
        const Node ms = node.member(QStringLiteral("messageServer"));
        ms.checkObject({"host", "service", "port", "groups"});
        system->messageServerHost = ms.member(QStringLiteral("host")).requiredString().trimmed();
        system->messageServerService = ms.member(QStringLiteral("service")).string(QStringLiteral("sapms") + system->id);
        // The default port is 3600 plus the first server's system number, so "01" gives 3601.
        system->messageServerPort = ms.member(QStringLiteral("port")).integer(3600 + first.systemNumber.toInt(), 1, 65535);
        for (const Node& element : ms.member(QStringLiteral("groups")).elements()) {
            element.checkObject({"name", "servers"});
            const QString name = element.member(QStringLiteral("name")).name(20);
            QStringList hosts;
            for (const Node& host : element.member(QStringLiteral("servers")).elements()) {
                const QString text = host.requiredString().trimmed();
                // Group members may be given by host, IP or full name. Each is stored under the
                // server's host name.
                if (!system->findServer(text))
                    host.fail(QStringLiteral("%1 is not an application server of the system").arg(text));
                hosts.append(system->findServer(text)->host);
            }
            if (hosts.isEmpty())
                element.member(QStringLiteral("servers")).fail(QStringLiteral("at least one server is required"));
            system->logonGroups.insert(name, hosts);
        }
        // A PUBLIC group with every server is added only when a message server is defined and no
        // PUBLIC group was given.
        if (!system->logonGroups.contains(QStringLiteral("PUBLIC"))) {
            QStringList hosts;
            for (const ApplicationServer& server : system->servers)
                hosts.append(server.host);
            system->logonGroups.insert(QStringLiteral("PUBLIC"), hosts);
        }
    }

    const Node gateway = node.member(QStringLiteral("gateway"));
    if (node.has(QStringLiteral("gateway")))
        gateway.checkObject({"host", "service"});
    system->gatewayHost = gateway.member(QStringLiteral("host")).string(first.host);
    // Defaults to "sapgw" plus the first system number, for example "sapgw00", which gatewayPortOf
    // turns into 3300.
    system->gatewayService = gateway.member(QStringLiteral("service")).string(QStringLiteral("sapgw") + first.systemNumber);
    system->gatewayPort = gatewayPortOf(system->gatewayService);
    if (!system->gatewayPort)
        gateway.member(QStringLiteral("service")).fail(QStringLiteral("\"sapgw<two digits>\" or a port number is expected"));

    for (const Node& element : node.member(QStringLiteral("languages")).elements()) {
        element.checkObject({"sap", "iso"});
        Language language;
        const QString sap = element.member(QStringLiteral("sap")).requiredString();
        if (sap.size() != 1)
            element.member(QStringLiteral("sap")).fail(QStringLiteral("a one-character SAP language key is expected"));
        language.sap = sap[0];
        language.iso = element.member(QStringLiteral("iso")).requiredString().toUpper();
        if (language.iso.size() != 2)
            element.member(QStringLiteral("iso")).fail(QStringLiteral("a two-letter ISO code is expected"));
        system->languages.push_back(language);
    }
    // A system without languages gets E/EN, so languages.front() is always valid afterwards.
    if (system->languages.empty())
        system->languages.push_back({QChar(u'E'), QStringLiteral("EN")});
    if (node.has(QStringLiteral("defaultLanguage"))) {
        const Node defaultNode = node.member(QStringLiteral("defaultLanguage"));
        // Accepts a SAP key or an ISO code, through findLanguage.
        const Language* language = system->findLanguage(defaultNode.requiredString());
        if (!language)
            defaultNode.fail(QStringLiteral("not one of the system's languages"));
        const Language chosen = *language;
        // The chosen language is removed and reinserted at the front, making it the language
        // prepareReadTables and LocalText lookups start from.
        std::erase_if(system->languages, [&](const Language& l) { return l.sap == chosen.sap; });
        system->languages.insert(system->languages.begin(), chosen);
    }

    for (const Node& element : node.member(QStringLiteral("clients")).elements()) {
        element.checkObject({"client", "text", "users"});
        Client client;
        client.number = digitsOnly(element.member(QStringLiteral("client")), 3);
        // Client numbers must be unique within the system.
        if (system->findClient(client.number))
            element.member(QStringLiteral("client")).fail(QStringLiteral("the client %1 exists already").arg(client.number));
        client.text = element.member(QStringLiteral("text")).text();
        for (const Node& userNode : element.member(QStringLiteral("users")).elements()) {
            userNode.checkObject({"name", "password", "locked"});
            User user;
            user.name = userNode.member(QStringLiteral("name")).name(12);
            user.password = userNode.member(QStringLiteral("password")).requiredString();
            user.locked = userNode.member(QStringLiteral("locked")).boolean(false);
            client.users.push_back(user);
        }
        system->clients.push_back(std::move(client));
    }
    if (system->clients.empty())
        node.member(QStringLiteral("clients")).fail(QStringLiteral("at least one client is required"));

    // Each system gets its own copy, so its types and functions do not leak into other systems or
    // into the standard catalogue.
    Catalogue catalogue = standard;
    readCatalogue(node, catalogue, false);
    system->types = std::move(catalogue.types);
    system->functions = std::move(catalogue.functions);
    system->groups = std::move(catalogue.groups);
    system->tables = std::move(catalogue.tables);
    layOutDictionary(*system);
    system->prepareReadTables();
    return system;
}

// The error offset is a byte offset. Line and column are counted from it, with continuation bytes
// (10xxxxxx) skipped, so a two-byte UTF-8 character advances the column by one.
QJsonDocument parse(const QByteArray& json)
{
    QJsonParseError error{};
    QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        int line = 1;
        int column = 1;
        for (int i = 0; i < error.offset && i < json.size(); ++i) {
            if (json[i] == '\n') {
                ++line;
                column = 1;
            } else if ((json[i] & 0xC0) != 0x80) {
                ++column;
            }
        }
        throw DefinitionError(QStringLiteral("line %1, column %2: %3").arg(line).arg(column).arg(error.errorString()));
    }
    return document;
}

// The standard modules and their types, read once.
const Catalogue& standardCatalogue()
{
    // Initialised on first use; C++ makes this initialisation thread-safe. If the embedded
    // definitions throw, the exception propagates to the caller, and a later call tries again.
    static const Catalogue catalogue = [] {
        Catalogue result;
        const QJsonDocument document = parse(QByteArray(kStandinStandardDefinitions));
        readCatalogue(Node{document.object(), QString()}, result, true);
        for (auto it = result.types.begin(); it != result.types.end(); ++it)
            it->standard = true;
        return result;
    }();
    return catalogue;
}

std::mutex& landscapeMutex()
{
    static std::mutex mutex;
    return mutex;
}

// initialised makes the startup read happen only once, even when it fails. error keeps its message
// for later calls to current().
struct LandscapeState
{
    bool initialised = false;
    std::shared_ptr<const Landscape> current;
    QString error;
};

LandscapeState& state()
{
    // Heap-allocated once and handed to adoptGlobal under Global::Landscape.
    static auto* value = adoptGlobal(Global::Landscape, new LandscapeState);
    return *value;
}

const QString kBuiltInSource = QStringLiteral("<built-in demo systems>");

// A path in PELK_STANDIN_SYSTEMS takes precedence; without one the built-in demo definitions are
// read. On failure, error holds the reason and result is null or unchanged.
bool readStartup(std::shared_ptr<const Landscape>& result, QString& error)
{
    const QString path = qEnvironmentVariable("PELK_STANDIN_SYSTEMS");
    if (!path.isEmpty()) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("%1: cannot be read: %2").arg(path, file.errorString());
            return false;
        }
        result = Landscape::read(file.readAll(), path, error);
    } else {
        result = Landscape::read(QByteArray(kStandinDemoDefinitions), kBuiltInSource, error);
    }
    return result != nullptr;
}

} // namespace

// ---- Landscape ----------------------------------------------------------------------------------

std::shared_ptr<Landscape> Landscape::read(const QByteArray& json, const QString& source, QString& error)
{
    // The standard catalogue is fetched inside the try, so errors in it are reported like those of
    // the file.
    try {
        const Catalogue& standard = standardCatalogue();
        const QJsonDocument document = parse(json);
        // A non-object document gives an empty object here, and the check below then reports it.
        const Node root{document.object(), QString()};
        if (!document.isObject())
            root.fail(QStringLiteral("the file must hold an object"));
        root.checkObject({"systems"});
        auto landscape = std::make_shared<Landscape>();
        landscape->source = source;
        QHash<QString, bool> ids;
        const std::vector<Node> systems = root.member(QStringLiteral("systems")).elements();
        if (systems.empty())
            root.member(QStringLiteral("systems")).fail(QStringLiteral("at least one system is required"));
        for (const Node& element : systems) {
            auto system = readSystem(element, standard);
            // System ids must be unique within the landscape.
            if (ids.contains(system->id))
                element.member(QStringLiteral("id")).fail(QStringLiteral("the system %1 exists already").arg(system->id));
            ids.insert(system->id, true);
            for (const auto& other : landscape->systems) {
                for (const ApplicationServer& server : system->servers) {
                    // A host that an earlier system already has with the same system number is
                    // refused. The same host with another number is accepted.
                    if (const ApplicationServer* taken = other->findServer(server.host);
                        taken && taken->systemNumber == server.systemNumber)
                        element.member(QStringLiteral("applicationServers"))
                            .fail(QStringLiteral("%1 with system number %2 belongs to %3 already")
                                      .arg(server.host, server.systemNumber, other->id));
                }
            }
            landscape->systems.push_back(std::move(system));
        }
        return landscape;
    } catch (const DefinitionError& e) {
        // The message reads "source: path: problem".
        error = source + QStringLiteral(": ") + e.message();
        return nullptr;
    }
}

// The first call reads the startup definitions under the landscape mutex. Later calls return the
// stored result and its error, which is empty after a successful read. The result may be null.
std::shared_ptr<const Landscape> Landscape::current(QString* error)
{
    const std::lock_guard lock(landscapeMutex());
    LandscapeState& s = state();
    if (!s.initialised) {
        s.initialised = true;
        if (!readStartup(s.current, s.error))
            s.current.reset();
    }
    if (error)
        *error = s.error;
    return s.current;
}

// An empty path re-reads the startup source and installs its result even when that fails, leaving
// no landscape. A named file that fails leaves the current landscape in place. Reading happens
// outside the lock; only the swap is locked.
bool Landscape::load(const QString& path, QString& error)
{
    std::shared_ptr<const Landscape> loaded;
    if (path.isEmpty()) {
        QString startupError;
        const bool ok = readStartup(loaded, startupError);
        const std::lock_guard lock(landscapeMutex());
        LandscapeState& s = state();
        s.initialised = true;
        s.current = ok ? loaded : nullptr;
        s.error = startupError;
        error = startupError;
        // Types cached from the replaced systems' dictionaries would stand for the new systems'.
        TypeRepository::instance().forgetDictionaryTypes();
        return ok;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("%1: cannot be read: %2").arg(path, file.errorString());
        return false;
    }
    loaded = read(file.readAll(), path, error);
    if (!loaded)
        return false;
    const std::lock_guard lock(landscapeMutex());
    LandscapeState& s = state();
    s.initialised = true;
    s.current = std::move(loaded);
    s.error.clear();
    TypeRepository::instance().forgetDictionaryTypes();
    return true;
}

// The first system in landscape order whose servers match by host, IP or full name.
std::shared_ptr<System> Landscape::findByApplicationServer(const QString& host) const
{
    for (const auto& system : systems) {
        if (system->findServer(host))
            return system;
    }
    return nullptr;
}

// Matches the message server host ignoring case. Systems without a message server are skipped.
std::shared_ptr<System> Landscape::findByMessageServer(const QString& host) const
{
    for (const auto& system : systems) {
        if (!system->messageServerHost.isEmpty() && host.compare(system->messageServerHost, Qt::CaseInsensitive) == 0)
            return system;
    }
    return nullptr;
}

// Both the port and the host, ignoring case, must match. The port is the one gatewayPortOf derived
// from the service.
std::shared_ptr<System> Landscape::findByGateway(const QString& host, int port) const
{
    for (const auto& system : systems) {
        if (system->gatewayPort == port && host.compare(system->gatewayHost, Qt::CaseInsensitive) == 0)
            return system;
    }
    return nullptr;
}

} // namespace zq::standin
