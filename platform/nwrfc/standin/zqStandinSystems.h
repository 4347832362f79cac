#pragma once
// The simulated SAP systems: their definitions, read from JSON, and the landscape that holds them.
//
// Definition file (JSON, UTF-8). Names are matched without regard to case and kept upper case;
// texts ("text") are a string or an object of texts by SAP language key ({"E": "...", "D": "..."});
// a text missing in a language falls back to the first one given.
//
//   { "systems": [ <system>, ... ] }
//
//   system
//     id               system id, 1 to 8 characters (required)
//     codepage         "4103" two-byte Unicode (default) or "1100" one-byte (Latin-1: see
//                      "Code pages" in zqStandin.h for text beyond it)
//     release          "756"; kernelRelease "785"
//     byteOrder        "LIT" (default) or "BIG"; floatFormat "IE3" (default), as RFC_SYSTEM_INFO says
//     database         { "name": id, "host": first server's host, "system": "HDB" }
//     operatingSystem  "Linux"; machine "390"; timeZone seconds east of UTC (0); daylightSaving false
//     resources        work processes RFC_SYSTEM_INFO reports as MAXIMAL_RESOURCES (10)
//     applicationServers [ { "host", "systemNumber" (two digits), "ip", "ipv6", "fullName" } ] (required)
//     messageServer    { "host", "service" ("sapms<id>"), "port" (3600 + first system number),
//                        "groups": [ { "name", "servers": [host, ...] } ] } (optional; a group
//                        "PUBLIC" of every server is added when none is named so)
//     gateway          { "host" (first server's), "service" ("sapgw<first system number>") } (optional)
//     languages        [ { "sap": "E", "iso": "EN" } ] (default English only); defaultLanguage first
//     clients          [ { "client": "100", "text", "users": [ { "name", "password", "locked" } ] } ]
//     dictionary       { "structures": [ { "name", "text", "fields": [ <field>, ... ] } ],
//                        "tableTypes": [ { "name", "text", "lineType": structure name } ] }
//     functionGroups   [ { "name", "text", "application", "functions": [ <function>, ... ] } ]
//                      application: the one-letter application area RFC_FUNCTION_SEARCH reports
//                      for the group's modules (APPL; none when absent)
//     tables           [ { "name", "text", "fields": [ <field>, ... ], "rows": [ [text, ...], ... ] } ]
//                      database tables for RFC_READ_TABLE; also structures of the dictionary. A
//                      table whose first field is MANDT shows each client its own rows.
//
//   field     { "name", "type", "length", "decimals", "text" }
//     type    an ABAP type letter: C (length characters), N (length digits), D, T, P (length bytes,
//             decimals), X (length bytes), F (always 16 decimals), I, s (INT2), b (INT1), 8 (INT8), g (STRING),
//             y (XSTRING); or the name of a structure or table type of the dictionary
//
//   function  { "name", "text", "parameters": [ <parameter>, ... ], "exceptions": [ { "name", "text" } ],
//               "outcomes": { "selector": parameter, "cases": [ <outcome>, ... ] }, "waitFrom": parameter }
//   parameter <field> plus "direction" (import, export, changing, tables), "optional",
//             "default" (an ABAP literal: 'text' with '' for a quote, a number, SPACE, SY-DATUM,
//             SY-UZEIT, SY-UNAME, SY-LANGU, SY-SYSID, SY-MANDT), "reference" ("TABNAME-FIELDNAME"
//             as RFC_GET_FUNCTION_INTERFACE reports it), and what the module does with it:
//               "from": parameter      takes that parameter's value
//               "value": ABAP literal  takes the value
//               "sum": [parameter, ...] takes the sum of the numbers
//               "appendFrom": parameter (tables) gets that structure appended as a row
//               "rows": [ [text, ...], ... ] (tables) gets these rows appended
//   outcome   { "when": value of the selector, and one of
//               "exception": name (with "message" for MESSAGE ... RAISING),
//               "message": { "class", "type", "number", "v1".."v4", "text" } (an ABAP message),
//               "dump": runtime error id with "text" (a short dump) }
//   The module runs: optional imports still initial take their defaults, it waits "waitFrom"
//   milliseconds, the outcome whose "when" equals the selector's value (blanks ignored) ends it,
//   else each parameter takes its "from", "value", "sum", "appendFrom" and "rows".
//
// Every system also has the standard function modules (zqStandinModules.h), with their dictionary
// types; a definition may not redefine them. Lengths of structures are laid out for one-, two- and
// four-byte characters with ABAP's alignment (zqStandinDictionary.h).
//
// Thread rule: a loaded Landscape and its systems' definitions never change; each System's run-time
// state (description caches, transaction and unit records, resource counter) has its own lock.

#include "zqStandinReadTable.h"

#include "zqNwRfcApi.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace zq::standin {

class FunctionDescription;
class TypeDescription;
class LuwStore;

// A text in several languages, by SAP language key.
struct LocalText
{
    std::vector<std::pair<QChar, QString>> texts;

    // The text in that language, else the first one, else empty.
    [[nodiscard]] QString in(QChar language) const;
};

// The three layouts of a structure: index 0 for one-byte, 1 for two-byte, 2 for four-byte characters.
using WidthArray = std::array<unsigned, 3>;
[[nodiscard]] inline int widthIndex(unsigned bytesPerChar)
{
    return bytesPerChar == 1 ? 0 : bytesPerChar == 2 ? 1 : 2;
}

// The decimals SAP reports for every float field and parameter.
inline constexpr unsigned kFloatDecimals = 16;

// The type of a field or a parameter.
struct TypeRef
{
    QChar abapType;   // C N D T P X F I s b 8 g y, or 'u' structure, 'h' table type
    unsigned length = 0;   // C and N: characters; P and X: bytes
    unsigned decimals = 0; // P; F always kFloatDecimals
    QString typeName;      // 'u' and 'h': the dictionary type

    [[nodiscard]] bool isStructure() const { return abapType == u'u'; }
    [[nodiscard]] bool isTableType() const { return abapType == u'h'; }
};

struct FieldDefinition
{
    QString name;
    TypeRef type;
    LocalText text;
    // Filled by the dictionary: offset and length per character width, and the ABAP type letter
    // RFC_GET_UNICODE_STRUCTURE reports ('v' for a structure with deep fields).
    WidthArray offset{};
    WidthArray length{};
};

// A structure, a table type (lineType set) or the row of a database table.
struct DictionaryType
{
    QString name;
    LocalText text;
    QString lineType; // table types only
    std::vector<FieldDefinition> fields;
    // Filled by the dictionary.
    WidthArray length{};
    WidthArray alignment{};
    unsigned nesting = 0; // 1 for a structure of elementary fields, one more per level of types in it
    bool deep = false;
    bool laidOut = false;
    bool standard = false; // of the standard catalogue every system has
};

struct AbapMessage
{
    QString messageClass;
    QString type;
    QString number;
    std::array<QString, 4> variables;
    QString text;
};

struct Outcome
{
    enum class Kind { Exception, Message, Dump };
    QString when;
    Kind kind = Kind::Exception;
    QString exception; // Exception
    std::optional<AbapMessage> message; // Exception (optional) and Message
    QString dumpId;    // Dump
    QString dumpText;
};

struct ParameterDefinition
{
    QString name;
    RFC_DIRECTION direction = RFC_IMPORT;
    TypeRef type;
    LocalText text;
    bool optional = false;
    QString defaultValue;
    QString reference;
    // What the module does with it.
    QString from;
    std::optional<QString> value;
    QStringList sum;
    QString appendFrom;
    std::vector<QStringList> rows;
};

struct ExceptionDefinition
{
    QString name;
    LocalText text;
};

struct FunctionDefinition
{
    QString name;
    QString group;
    LocalText text;
    bool standard = false; // one of the standard modules, run by the library's own code
    std::vector<ParameterDefinition> parameters;
    std::vector<ExceptionDefinition> exceptions;
    QString selector;
    std::vector<Outcome> outcomes;
    QString waitFrom;
};

struct FunctionGroup
{
    QString name;
    LocalText text;
    QString application; // empty or one letter
    QStringList functions;
};

struct DatabaseTable
{
    QString name;
    std::vector<QStringList> rows;
    bool clientDependent = false; // first field MANDT
};

struct ApplicationServer
{
    QString host;
    QString systemNumber;
    QString ip;
    QString ipv6;
    QString fullName;
};

struct User
{
    QString name;
    QString password;
    bool locked = false;
};

struct Client
{
    QString number;
    LocalText text;
    std::vector<User> users;
};

struct Language
{
    QChar sap;
    QString iso;
};

// One simulated SAP system: its definition and its run-time state.
class System final
{
public:
    System();
    ~System();
    System(const System&) = delete;
    System& operator=(const System&) = delete;

    // ---- Definition ----
    QString id;
    QString codepage;
    unsigned bytesPerChar = 2;
    QString release;
    QString kernelRelease;
    QString byteOrder;
    QString floatFormat;
    QString databaseName;
    QString databaseHost;
    QString databaseSystem;
    QString operatingSystem;
    QString machine;
    int timeZone = 0;
    bool daylightSaving = false;
    int resources = 10;
    std::vector<ApplicationServer> servers;
    QString messageServerHost;
    QString messageServerService;
    int messageServerPort = 0;
    QHash<QString, QStringList> logonGroups; // upper-case name: hosts
    QString gatewayHost;
    QString gatewayService;
    int gatewayPort = 0;
    std::vector<Language> languages;
    std::vector<Client> clients;
    QHash<QString, DictionaryType> types;             // upper-case name
    QHash<QString, FunctionDefinition> functions;     // upper-case name
    std::vector<FunctionGroup> groups;
    QHash<QString, DatabaseTable> tables;            // upper-case name

    [[nodiscard]] const Client* findClient(const QString& number) const;
    // By SAP key (case-sensitive) or ISO code (any case).
    [[nodiscard]] const Language* findLanguage(const QString& code) const;
    [[nodiscard]] const ApplicationServer* findServer(const QString& host) const;
    [[nodiscard]] const DictionaryType* findType(const QString& name) const;
    [[nodiscard]] const FunctionDefinition* findFunction(const QString& name) const;
    // A database table as RFC_READ_TABLE reads it: a client-dependent one with the client's rows.
    [[nodiscard]] const readtable::Table* readTable(const QString& name, const QString& client) const;
    // Builds the tables readTable finds (when the definition is read).
    void prepareReadTables();

    // ---- Run-time state ----
    // Descriptions built from the definition, cached by name for the system's lifetime; null when
    // the system has no such type or function.
    [[nodiscard]] std::shared_ptr<TypeDescription> typeDescription(const QString& name);
    [[nodiscard]] std::shared_ptr<FunctionDescription> functionDescription(const QString& name);

    std::atomic<int> callsInProcess{0};
    [[nodiscard]] LuwStore& luws() { return *luws_; }

private:
    QHash<QString, readtable::Table> readTables_; // "NAME" or "NAME/client"
    std::recursive_mutex cacheMutex_; // building a description builds the types it uses
    QHash<QString, std::shared_ptr<TypeDescription>> typeCache_;
    QHash<QString, std::shared_ptr<FunctionDescription>> functionCache_;
    std::unique_ptr<LuwStore> luws_;
};

// The loaded systems.
class Landscape final
{
public:
    std::vector<std::shared_ptr<System>> systems;
    QString source; // the file, or "<built-in demo systems>"

    // The systems in use. On first use they come from the file named by PELK_STANDIN_SYSTEMS,
    // else from the built-in definitions. Null when that file is broken: then `error` says why.
    [[nodiscard]] static std::shared_ptr<const Landscape> current(QString* error = nullptr);
    // Loads a file (empty path: the start-up systems) in place of the current ones; false with
    // the message naming the file and the place when it is broken, leaving the current ones.
    static bool load(const QString& path, QString& error);

    // Reads definitions; throws nothing, returns null and sets `error` on failure.
    [[nodiscard]] static std::shared_ptr<Landscape> read(const QByteArray& json, const QString& source,
                                                         QString& error);

    [[nodiscard]] std::shared_ptr<System> findByApplicationServer(const QString& host) const;
    [[nodiscard]] std::shared_ptr<System> findByMessageServer(const QString& host) const;
    [[nodiscard]] std::shared_ptr<System> findByGateway(const QString& host, int port) const;
};

// "sapgw00" → 3300, "sapms<SID>" → the message server's port, "3300" → 3300; 0 when unknown.
[[nodiscard]] int gatewayPortOf(const QString& service);

// "It's" from "'It''s'"; a number or another word stays as it is.
[[nodiscard]] QString unquoteLiteral(const QString& literal);

} // namespace zq::standin
