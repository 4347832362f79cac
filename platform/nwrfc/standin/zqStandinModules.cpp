/*
 * Runs a function module inside a simulated system on behalf of a connection. invokeInSystem
 * copies the caller's imports into a fresh container built from the system's own description. It
 * converts them to a one-byte code page when the system needs that, records and counts the call,
 * and applies any armed fault. It then runs either a built-in standard module found by name or the
 * system's declared definition (defaults, wait, selector outcomes, and copied, literal, summed and
 * appended values). On success the exports go back to the caller, and the error helpers shape
 * RFC_ERROR_INFO like ABAP exceptions, messages and short dumps.
 */
#include "zqStandinModules.h"

#include "zqStandinConversion.h"
#include "zqStandinDecimal.h"
#include "zqStandinDescriptions.h"
#include "zqStandinDictionary.h"
#include "zqStandinErrors.h"
#include "zqStandinHooks.h"
#include "zqStandinReadTable.h"
#include "zqStandinText.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace zq::standin {

namespace {

// What a running module sees.
struct Call
{
    // Held by reference: a Call lives only for one module run inside invokeInSystem.
    System& system;
    const Connection& connection;
    FieldContainer& function;
    QChar language; // the logon language

    [[nodiscard]] int indexOf(const QString& name) const { return function.indexOf(toView(name)); }
};

// ---- Field access by name -----------------------------------------------------------------------

const FieldDef* fieldOf(FieldContainer& container, const QString& name)
{
    // Null when the container has no field of that name; otherwise the definition at that position
    // of the layout.
    const int index = container.indexOf(toView(name));
    return index < 0 ? nullptr : &container.layout()[std::size_t(index)];
}

QString get(FieldContainer& container, const QString& name)
{
    // A missing field and a value that cannot be read as text both give an empty string,
    // indistinguishable from an empty value.
    const int index = container.indexOf(toView(name));
    if (index < 0)
        return QString();
    std::u16string text;
    if (readText(FieldRef(container, unsigned(index)), text, nullptr) != RFC_OK)
        return QString();
    return toQString(text);
}

void set(FieldContainer& container, const QString& name, const QString& value)
{
    const int index = container.indexOf(toView(name));
    // Goes through the text conversion of the field's type; a missing name or a failed conversion
    // leaves the field as it was.
    if (index >= 0)
        (void)writeText(FieldRef(container, unsigned(index)), toView(value), nullptr);
}

// A CHAR field written directly: cut to the field, padded with blanks. The fast path for the rows
// of RFC_READ_TABLE.
void putChars(FieldContainer& container, const FieldDef& field, QStringView value)
{
    auto* target = reinterpret_cast<char16_t*>(container.flat(field));
    // Longer text is cut at the field's character count: 'ABC' into a CHAR2 field stores 'AB',
    // into a CHAR5 field 'ABC  '.
    const std::size_t count = std::min<std::size_t>(std::size_t(value.size()), field.charCount());
    std::copy_n(value.utf16(), count, target); // an empty view's data may be null: no memcpy
    std::fill(target + count, target + field.charCount(), u' ');
}

TableContainer* tableOf(FieldContainer& container, const QString& name)
{
    const FieldDef* field = fieldOf(container, name);
    // Null when the name is missing or names a field of another storage kind, so callers can test
    // before use.
    return field && field->storage == Storage::Table ? &container.table(*field) : nullptr;
}

FieldContainer* structureOf(FieldContainer& container, const QString& name)
{
    const FieldDef* field = fieldOf(container, name);
    return field && field->storage == Storage::Structure ? &container.structure(*field) : nullptr;
}

bool isInitial(FieldContainer& container, const FieldDef& field)
{
    switch (field.storage) {
    case Storage::Flat:
        // A flat field is initial when its bytes equal the layout's initial image at the same
        // offset, which covers every flat type without knowing its encoding.
        return std::memcmp(container.flat(field), container.layout().initialImage() + field.offset, field.size) == 0;
    case Storage::String:
        return container.string(field).empty();
    case Storage::XString:
        return container.xstring(field).empty();
    case Storage::Structure:
    case Storage::Table:
        // Structures and tables are never reported initial, so no default is ever written into
        // them.
        break;
    }
    return false;
}

// ---- Literals and sums --------------------------------------------------------------------------

QString evaluateLiteral(const QString& literal, const Call& call)
{
    // Keywords are matched trimmed and in upper case; anything else goes to unquoteLiteral trimmed
    // but with its case kept.
    const QString word = literal.trimmed().toUpper();
    const QDateTime now = QDateTime::currentDateTime();
    if (word == u"SY-DATUM")
        return now.toString(QStringLiteral("yyyyMMdd"));
    if (word == u"SY-UZEIT")
        return now.toString(QStringLiteral("HHmmss"));
    if (word == u"SY-UNAME")
        return call.connection.logon.user;
    if (word == u"SY-LANGU")
        return QString(call.language);
    if (word == u"SY-SYSID")
        return call.system.id;
    if (word == u"SY-MANDT")
        return call.connection.logon.client;
    // Both give empty text, which a CHAR field stores as blanks.
    if (word == u"SPACE" || word == u"ABAP_FALSE")
        return QString();
    if (word == u"ABAP_TRUE")
        return QStringLiteral("X");
    return unquoteLiteral(literal.trimmed());
}

// The exact sum of decimal texts; empty when a term is not a number or the sum has more than 38
// digits.
QString decimalSum(const QStringList& terms)
{
    // Every term is parsed before any is added, so one term that is not a number makes the whole
    // result empty.
    std::vector<Decimal> values;
    // Starts at 0 and only goes down, so the sum is scaled to the finest exponent of the nonzero
    // terms, and terms with a positive exponent are multiplied out into whole digits.
    int exponent = 0;
    for (const QString& term : terms) {
        Decimal value;
        std::size_t bad = 0;
        if (!parseDecimal(toView(term), value, bad))
            return QString();
        exponent = std::min(exponent, value.isZero() ? 0 : value.exponent);
        values.push_back(std::move(value));
    }
    __int128 total = 0;
    for (const Decimal& value : values) {
        if (value.isZero())
            continue;
        const int shift = value.exponent - exponent;
        // Each scaled term is capped at 37 digits so that it fits the signed 128-bit total.
        if (value.digits.size() + std::size_t(shift) > 37)
            return QString();
        __int128 magnitude = 0;
        for (const char digit : value.digits)
            magnitude = magnitude * 10 + (digit - '0');
        // Taking a value as its digits times ten to its exponent: 1.5 (digits 15, exponent -1)
        // plus 2 (digits 2, exponent 0) sets the exponent to -1, shifts 2 to 20 and totals 35.
        for (int i = 0; i < shift; ++i)
            magnitude *= 10;
        total += value.negative ? -magnitude : magnitude;
    }
    const bool negative = total < 0;
    unsigned __int128 magnitude = negative ? (unsigned __int128)(-total) : (unsigned __int128)total;
    QString digits;
    // A do-while loop, so a total of zero still prints one digit, 0.
    do {
        digits.prepend(QChar(u'0' + int(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude);
    if (exponent < 0) {
        // Padding to one digit more than the decimals keeps a leading zero: a total of 5 at
        // exponent -2 becomes 005, then 0.05; the 35 above becomes 3.5.
        digits = digits.rightJustified(-exponent + 1, u'0');
        digits.insert(digits.size() + exponent, u'.');
    }
    return negative ? u'-' + digits : digits;
}

// ---- Errors -------------------------------------------------------------------------------------

// The message's text with &1..&4 (and plain & in order) replaced by its variables.
QString messageText(const AbapMessage& message)
{
    QString text = message.text;
    // Without a text the message reads as its class and number followed by the four placeholders,
    // so the variables carry the detail.
    if (text.isEmpty())
        text = message.messageClass + u' ' + message.number + QStringLiteral(" &1 &2 &3 &4");
    for (int i = 0; i < 4; ++i)
        text.replace(QStringLiteral("&%1").arg(i + 1), message.variables[std::size_t(i)]);
    // A bare & left over takes the variables in order, the first & getting the first variable, at
    // most four times.
    for (int i = 0; i < 4 && text.contains(u'&'); ++i)
        text.replace(text.indexOf(u'&'), 1, message.variables[std::size_t(i)]);
    // Collapses the runs of blanks that empty variables leave and trims the ends.
    return text.simplified();
}

RFC_RC failAbapMessage(const AbapMessage& message, RFC_ERROR_INFO* errorInfo)
{
    // A type X message becomes the short dump MESSAGE_TYPE_X with a fixed text; its own text is
    // not used.
    if (message.type == u"X") {
        fail(errorInfo, RFC_ABAP_MESSAGE, ABAP_RUNTIME_FAILURE, u"MESSAGE_TYPE_X",
             u"The current application has triggered a termination with a short dump.");
    } else {
        const QString text = messageText(message);
        fail(errorInfo, RFC_ABAP_MESSAGE, ABAP_RUNTIME_FAILURE, text, text);
    }
    // In both cases the record also gets the message's class, type, number and variables.
    fillAbapFields(errorInfo, message);
    return RFC_ABAP_MESSAGE;
}

RFC_RC failDump(const QString& id, const QString& text, RFC_ERROR_INFO* errorInfo)
{
    return fail(errorInfo, RFC_ABAP_RUNTIME_FAILURE, ABAP_RUNTIME_FAILURE, id, text);
}

// ---- Modules of a definition --------------------------------------------------------------------

void applyDefaults(const Call& call, const FunctionDefinition& definition)
{
    for (const ParameterDefinition& parameter : definition.parameters) {
        // Only parameters with the import bit and a default count; RFC_TABLES is excluded by name
        // because in the RFC SDK's direction values it holds the import bit too, while changing
        // parameters do get defaults.
        if (!(parameter.direction & RFC_IMPORT) || parameter.direction == RFC_TABLES || parameter.defaultValue.isEmpty())
            continue;
        const FieldDef* field = fieldOf(call.function, parameter.name);
        // A default fills only a scalar still at its initial value, so a value the caller set is
        // kept; a blank CHAR import with default SY-UNAME receives the logon user.
        if (field && field->storage != Storage::Structure && field->storage != Storage::Table
            && isInitial(call.function, *field))
            set(call.function, parameter.name, evaluateLiteral(parameter.defaultValue, call));
    }
}

void copyValue(FieldContainer& container, const QString& targetName, const QString& sourceName)
{
    const FieldDef* target = fieldOf(container, targetName);
    const FieldDef* source = fieldOf(container, sourceName);
    if (!target || !source)
        return;
    // Tried in turn: direct assignment for fields of the same shape, a table copy for tables whose
    // lines share a layout, and otherwise the source read as text and written into the target.
    if (Layout::sameShape(*target, *source)) {
        container.assignField(*target, container, *source);
        return;
    }
    if (target->storage == Storage::Table && source->storage == Storage::Table
        && target->typeDescription->layout().sameShape(source->typeDescription->layout())) {
        container.table(*target).assign(container.table(*source));
        return;
    }
    set(container, targetName, get(container, sourceName));
}

void appendRows(TableContainer& table, const std::vector<QStringList>& rows)
{
    for (const QStringList& values : rows) {
        FieldContainer& row = table.appendRow();
        // Values go to the row's fields by position; surplus values are dropped, missing ones
        // leave fields initial, and a value that does not convert is skipped.
        for (qsizetype i = 0; i < values.size() && std::size_t(i) < row.layout().size(); ++i)
            (void)writeText(FieldRef(row, unsigned(i)), toView(values[i]), nullptr);
    }
}

RFC_RC runDefined(const Call& call, const FunctionDefinition& definition, RFC_ERROR_INFO* errorInfo)
{
    // Defaults come first so that the wait, the selector, the sources and the sums below all see
    // them.
    applyDefaults(call, definition);
    if (!definition.waitFrom.isEmpty()) {
        // The wait parameter holds milliseconds, clamped to 0 through 600000; text that is not a
        // number gives 0.
        const int milliseconds = std::clamp(get(call.function, definition.waitFrom).trimmed().toInt(), 0, 600000);
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
    if (!definition.selector.isEmpty()) {
        const QString selected = get(call.function, definition.selector).trimmed();
        // The first outcome whose value equals the selector's trimmed text, without regard to
        // case, ends the call with its failure; with no match the parameters are filled as usual.
        for (const Outcome& outcome : definition.outcomes) {
            if (outcome.when.compare(selected, Qt::CaseInsensitive) != 0)
                continue;
            switch (outcome.kind) {
            case Outcome::Kind::Exception:
                return failAbapException(outcome.exception, outcome.message ? &*outcome.message : nullptr, errorInfo);
            case Outcome::Kind::Message:
                return failAbapMessage(*outcome.message, errorInfo);
            case Outcome::Kind::Dump:
                return failDump(outcome.dumpId, outcome.dumpText, errorInfo);
            }
        }
    }
    // Per parameter the steps run as from, value, sum, append, so a literal value overwrites a
    // copied one and a sum overwrites both.
    for (const ParameterDefinition& parameter : definition.parameters) {
        if (!parameter.from.isEmpty())
            copyValue(call.function, parameter.name, parameter.from);
        if (parameter.value)
            set(call.function, parameter.name, evaluateLiteral(*parameter.value, call));
        if (!parameter.sum.isEmpty()) {
            QStringList terms;
            for (const QString& term : parameter.sum)
                terms.append(get(call.function, term));
            const QString sum = decimalSum(terms);
            // A term that is not a number, or a sum too long for decimalSum, gives the short dump
            // CONVT_NO_NUMBER.
            if (sum.isEmpty())
                return failDump(QStringLiteral("CONVT_NO_NUMBER"),
                                QStringLiteral("Unable to interpret \"%1\" as a number.").arg(terms.join(u' ')), errorInfo);
            const FieldDef* field = fieldOf(call.function, parameter.name);
            // The write's own error goes to this local record; a sum the target field cannot hold
            // becomes the dump BCD_OVERFLOW instead.
            RFC_ERROR_INFO overflow;
            if (field && writeText(FieldRef(call.function, unsigned(call.indexOf(parameter.name))), toView(sum), &overflow) != RFC_OK)
                return failDump(QStringLiteral("BCD_OVERFLOW"),
                                QStringLiteral("Overflow during an arithmetic operation (type P or I) in \"%1\".").arg(parameter.name),
                                errorInfo);
        }
        if (!parameter.appendFrom.isEmpty() || !parameter.rows.empty()) {
            TableContainer* table = tableOf(call.function, parameter.name);
            // A parameter that is not a table takes nothing from appendFrom or rows.
            if (!table)
                continue;
            // The appendFrom structure adds one row only when its layout matches the table's line
            // type; the literal rows follow it.
            if (FieldContainer* row = parameter.appendFrom.isEmpty() ? nullptr : structureOf(call.function, parameter.appendFrom);
                row && row->layout().sameShape(table->lineType()->layout()))
                table->appendRow().assign(*row);
            appendRows(*table, parameter.rows);
        }
    }
    return succeed(errorInfo);
}

// ---- Standard modules ---------------------------------------------------------------------------

QString today()
{
    return QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
}

QString now()
{
    return QTime::currentTime().toString(QStringLiteral("HHmmss"));
}

RFC_RC systemInfo(const Call& call, RFC_ERROR_INFO* errorInfo)
{
    const System& s = call.system;
    const ApplicationServer& server = *call.connection.server;
    FieldContainer* rfcsi = structureOf(call.function, QStringLiteral("RFCSI_EXPORT"));
    // Each pair names a field of RFCSI_EXPORT and its value; RFCDEST joins host, system id and
    // system number with underscores, so app1, ABC and 00 give app1_ABC_00.
    const QString values[][2] = {
        {QStringLiteral("RFCPROTO"), QStringLiteral("011")},
        {QStringLiteral("RFCCHARTYP"), s.codepage},
        {QStringLiteral("RFCINTTYP"), s.byteOrder},
        {QStringLiteral("RFCFLOTYP"), s.floatFormat},
        {QStringLiteral("RFCDEST"), server.host + u'_' + s.id + u'_' + server.systemNumber},
        {QStringLiteral("RFCHOST"), server.host},
        {QStringLiteral("RFCSYSID"), s.id},
        {QStringLiteral("RFCDATABS"), s.databaseName},
        {QStringLiteral("RFCDBHOST"), s.databaseHost},
        {QStringLiteral("RFCDBSYS"), s.databaseSystem},
        {QStringLiteral("RFCSAPRL"), s.release},
        {QStringLiteral("RFCMACH"), s.machine.rightJustified(5)},
        {QStringLiteral("RFCOPSYS"), s.operatingSystem},
        {QStringLiteral("RFCTZONE"), QString::number(s.timeZone).rightJustified(6)},
        {QStringLiteral("RFCDAYST"), s.daylightSaving ? QStringLiteral("X") : QString()},
        {QStringLiteral("RFCIPADDR"), server.ip},
        {QStringLiteral("RFCKERNRL"), s.kernelRelease},
        {QStringLiteral("RFCHOST2"), server.host},
        {QStringLiteral("RFCSI_RESV"), QString()},
        {QStringLiteral("RFCIPV6ADDR"), server.ipv6},
    };
    // Fields the structure lacks are skipped by set. Below, CURRENT_RESOURCES is the resources
    // minus the calls in process, floored at 0, and the count includes this call: with 10
    // resources and no other call it reports 9.
    if (rfcsi) {
        for (const auto& [name, value] : values)
            set(*rfcsi, name, value);
    }
    set(call.function, QStringLiteral("MAXIMAL_RESOURCES"), QString::number(s.resources));
    set(call.function, QStringLiteral("CURRENT_RESOURCES"),
        QString::number(std::max(0, s.resources - call.system.callsInProcess.load())));
    set(call.function, QStringLiteral("RECOMMENDED_DELAY"), QStringLiteral("0"));
    set(call.function, QStringLiteral("FAST_SER_VERS"), QStringLiteral("1"));
    set(call.function, QStringLiteral("S4_HANA"), QString());
    set(call.function, QStringLiteral("FQHN"), server.fullName);
    return succeed(errorInfo);
}

RFC_RC stfcConnection(const Call& call, RFC_ERROR_INFO* errorInfo)
{
    set(call.function, QStringLiteral("ECHOTEXT"), get(call.function, QStringLiteral("REQUTEXT")));
    // RESPTEXT carries the release, system id, date, time and the logon client, user and language.
    const LogonData& logon = call.connection.logon;
    set(call.function, QStringLiteral("RESPTEXT"),
        QStringLiteral("SAP R/3 Rel. %1   Sysid: %2   Date: %3   Time: %4   Logon_Data: %5/%6/%7")
            .arg(call.system.release, call.system.id, today(), now(), logon.client, logon.user, QString(call.language)));
    return succeed(errorInfo);
}

RFC_RC stfcStructure(const Call& call, RFC_ERROR_INFO* errorInfo)
{
    FieldContainer* in = structureOf(call.function, QStringLiteral("IMPORTSTRUCT"));
    FieldContainer* echo = structureOf(call.function, QStringLiteral("ECHOSTRUCT"));
    TableContainer* table = tableOf(call.function, QStringLiteral("RFCTABLE"));
    // A description lacking any of the three parameters gives the short dump
    // CALL_FUNCTION_PARM_UNKNOWN.
    if (!in || !echo || !table)
        return failDump(QStringLiteral("CALL_FUNCTION_PARM_UNKNOWN"), QStringLiteral("Parameter missing"), errorInfo);
    // ECHOSTRUCT is an exact copy of the import; the one RFCTABLE row starts as a copy too before
    // some fields are changed.
    echo->assign(*in);
    FieldContainer& row = table->appendRow();
    row.assign(*in);
    // Each named field becomes its text plus one, so an RFCINT2 of 41 becomes 42.
    auto plusOne = [&](const char16_t* name) {
        set(row, QString::fromUtf16(name), decimalSum({get(*in, QString::fromUtf16(name)), QStringLiteral("1")}));
    };
    // Integers that would overflow keep their value: the write of the sum fails and changes nothing.
    plusOne(u"RFCFLOAT");
    plusOne(u"RFCINT1");
    plusOne(u"RFCINT2");
    plusOne(u"RFCINT4");
    set(row, QStringLiteral("RFCHEX3"), QStringLiteral("F1F2F3"));
    set(row, QStringLiteral("RFCCHAR1"), QStringLiteral("X"));
    set(row, QStringLiteral("RFCCHAR2"), QStringLiteral("YZ"));
    set(row, QStringLiteral("RFCCHAR4"), call.system.id);
    set(row, QStringLiteral("RFCDATE"), today());
    set(row, QStringLiteral("RFCTIME"), now());
    set(call.function, QStringLiteral("RESPTEXT"),
        QStringLiteral("SAP R/3 Rel. %1   Sysid: %2   Date: %3   Time: %4   Logon_Data: %5/%6/%7")
            .arg(call.system.release, call.system.id, today(), now(), call.connection.logon.client,
                 call.connection.logon.user, QString(call.language)));
    return succeed(errorInfo);
}

// The language a metadata module was asked for, else the logon language.
QChar requestedLanguage(const Call& call)
{
    const QString text = get(call.function, QStringLiteral("LANGUAGE")).trimmed();
    // Only the first character of LANGUAGE is used; blank falls back to the logon language.
    return text.isEmpty() ? call.language : text[0];
}

RFC_RC functionInterface(const Call& call, RFC_ERROR_INFO* errorInfo)
{
    const QString name = get(call.function, QStringLiteral("FUNCNAME")).trimmed();
    const FunctionDefinition* function = call.system.findFunction(name);
    if (!function)
        return failFunctionNotFound(name, errorInfo);
    // A two-byte system reports two-byte lengths unless asked for one-byte ones; a one-byte system
    // has only one-byte lengths.
    const bool oneByte = call.system.bytesPerChar == 1
                         || !get(call.function, QStringLiteral("NONE_UNICODE_LENGTH")).trimmed().isEmpty();
    // Passed to byteLength: 0 asks for one-byte lengths, 1 for two-byte ones.
    const int width = oneByte ? 0 : 1;
    const QChar language = requestedLanguage(call);
    TableContainer* params = tableOf(call.function, QStringLiteral("PARAMS"));
    const Layout& line = params->lineType()->layout();
    // Finds a field of the PARAMS line by name; the rows below are filled by raw writes into these
    // fields, without a text conversion per value.
    auto field = [&](const char16_t* fieldName) { return &line[std::size_t(line.indexOf(fieldName))]; };
    const FieldDef* paramClass = field(u"PARAMCLASS");
    const FieldDef* parameterName = field(u"PARAMETER");
    const FieldDef* tabName = field(u"TABNAME");
    const FieldDef* fieldName = field(u"FIELDNAME");
    const FieldDef* exid = field(u"EXID");
    const FieldDef* defaultValue = field(u"DEFAULT");
    const FieldDef* text = field(u"PARAMTEXT");
    const FieldDef* optional = field(u"OPTIONAL");
    // Copies a native four-byte int into the field's flat memory, so the field is taken to be a
    // four-byte integer.
    auto putInt = [](FieldContainer& row, const FieldDef* def, int value) { std::memcpy(row.flat(*def), &value, 4); };
    int position = 0;
    for (const ParameterDefinition& parameter : function->parameters) {
        FieldContainer& row = params->appendRow();
        // Any direction other than import, export or changing is written as T.
        const QChar kind = parameter.direction == RFC_IMPORT    ? u'I'
                           : parameter.direction == RFC_EXPORT  ? u'E'
                           : parameter.direction == RFC_CHANGING ? u'C'
                                                                 : u'T';
        putChars(row, *paramClass, QString(kind));
        putChars(row, *parameterName, parameter.name);
        QString table = parameter.type.typeName;
        QString fieldText;
        // Without a type name, a reference of the form TABLE-FIELD is split at its first dash:
        // BAPIRET2-TYPE gives TABNAME BAPIRET2 and FIELDNAME TYPE.
        if (table.isEmpty() && parameter.reference.contains(u'-')) {
            table = parameter.reference.section(u'-', 0, 0);
            fieldText = parameter.reference.section(u'-', 1);
        }
        putChars(row, *tabName, table);
        putChars(row, *fieldName, fieldText);
        // Tables parameters get EXID h; the others get their type's letter from exidOf.
        const QChar letter = parameter.direction == RFC_TABLES ? QChar(u'h') : exidOf(call.system, parameter.type);
        putChars(row, *exid, QString(letter));
        // POSITION counts parameters from 1 in the definition's order; OFFSET is always 0.
        putInt(row, field(u"POSITION"), ++position);
        putInt(row, field(u"OFFSET"), 0);
        const unsigned length = byteLength(call.system, parameter.type, width);
        putInt(row, field(u"INTLENGTH"), int(length));
        putInt(row, field(u"DECIMALS"), int(parameter.type.decimals));
        putChars(row, *defaultValue, parameter.defaultValue);
        putChars(row, *text, parameter.text.in(language));
        putChars(row, *optional, parameter.optional ? QStringLiteral("X") : QString());
    }
    // Exceptions follow the parameters as rows of class X carrying only the name and the text.
    for (const ExceptionDefinition& exception : function->exceptions) {
        FieldContainer& row = params->appendRow();
        putChars(row, *paramClass, QStringLiteral("X"));
        putChars(row, *parameterName, exception.name);
        putChars(row, *text, exception.text.in(language));
    }
    set(call.function, QStringLiteral("REMOTE_CALL"), QStringLiteral("X"));
    return succeed(errorInfo);
}

RFC_RC unicodeStructure(const Call& call, RFC_ERROR_INFO* errorInfo)
{
    const QString name = get(call.function, QStringLiteral("TABNAME")).trimmed().toUpper();
    const DictionaryType* type = call.system.findType(name);
    // Table types (those with a line type) and unknown names both answer NOT_FOUND.
    if (!type || !type->lineType.isEmpty())
        return failAbapException(QStringLiteral("NOT_FOUND"), nullptr, errorInfo);
    TableContainer* fields = tableOf(call.function, QStringLiteral("FIELDS"));
    int position = 0;
    for (const FieldDefinition& definition : type->fields) {
        FieldContainer& row = fields->appendRow();
        set(row, QStringLiteral("TABNAME"), type->name);
        set(row, QStringLiteral("FIELDNAME"), definition.name);
        set(row, QStringLiteral("POSITION"), QString::number(++position));
        set(row, QStringLiteral("EXID"), QString(exidOf(call.system, definition.type)));
        set(row, QStringLiteral("DECIMALS"), QString::number(definition.type.decimals));
        const char16_t* suffixes[] = {u"B1", u"B2", u"B4"};
        // B1, B2 and B4 take indexes 0, 1 and 2 of the definition's offsets and lengths.
        for (int w = 0; w < 3; ++w) {
            set(row, QStringLiteral("OFFSET_") + QString::fromUtf16(suffixes[w]), QString::number(definition.offset[std::size_t(w)]));
            set(row, QStringLiteral("LENGTH_") + QString::fromUtf16(suffixes[w]), QString::number(definition.length[std::size_t(w)]));
        }
    }
    set(call.function, QStringLiteral("B1_TABLENGTH"), QString::number(type->length[0]));
    set(call.function, QStringLiteral("B2_TABLENGTH"), QString::number(type->length[1]));
    set(call.function, QStringLiteral("B4_TABLENGTH"), QString::number(type->length[2]));
    set(call.function, QStringLiteral("CHAR_LENGTH"), QString::number(type->length[0]));
    // A stable identifier of the layout: the same structure gives the same UUID.
    set(call.function, QStringLiteral("UUID"),
        QString::fromLatin1(QCryptographicHash::hash(type->name.toUtf8(), QCryptographicHash::Md5).toHex().toUpper()));
    // CHAR_LENGTH above repeats the one-byte length, and the UUID is the MD5 of the name alone in
    // upper-case hex, so it does not change when the fields do.
    return succeed(errorInfo);
}

// ABAP's CP pattern: * any run, + one character, compared without regard to case.
QRegularExpression patternOf(const QString& pattern)
{
    QString expression;
    // 'BAPI*' becomes the anchored expression BAPI.* and 'Z+X' becomes Z.X; every other character
    // is escaped, so a dot matches only a dot. An empty pattern matches only empty text, which is
    // why callers pass * instead.
    for (const QChar c : pattern.trimmed()) {
        if (c == u'*')
            expression += QStringLiteral(".*");
        else if (c == u'+')
            expression += u'.';
        else
            expression += QRegularExpression::escape(QString(c));
    }
    return QRegularExpression(QRegularExpression::anchoredPattern(expression), QRegularExpression::CaseInsensitiveOption);
}

RFC_RC functionSearch(const Call& call, RFC_ERROR_INFO* errorInfo)
{
    const QString functionPattern = get(call.function, QStringLiteral("FUNCNAME")).trimmed();
    const QString groupPattern = get(call.function, QStringLiteral("GROUPNAME")).trimmed();
    // Both patterns blank is an error; a single blank one acts as *.
    if (functionPattern.isEmpty() && groupPattern.isEmpty())
        return failAbapException(QStringLiteral("NOTHING_SPECIFIED"), nullptr, errorInfo);
    const QRegularExpression functionMatch = patternOf(functionPattern.isEmpty() ? QStringLiteral("*") : functionPattern);
    const QRegularExpression groupMatch = patternOf(groupPattern.isEmpty() ? QStringLiteral("*") : groupPattern);
    const QChar language = requestedLanguage(call);
    // HOST: the application server the caller is logged on to, where the module runs.
    const QString host = call.connection.server ? call.connection.server->host : QString();
    TableContainer* functions = tableOf(call.function, QStringLiteral("FUNCTIONS"));
    // Rows follow the order of the system's groups and their functions, and STEXT is cut to 74
    // characters.
    for (const FunctionGroup& group : call.system.groups) {
        if (!groupMatch.match(group.name).hasMatch())
            continue;
        for (const QString& name : group.functions) {
            if (!functionMatch.match(name).hasMatch())
                continue;
            FieldContainer& row = functions->appendRow();
            set(row, QStringLiteral("FUNCNAME"), name);
            set(row, QStringLiteral("GROUPNAME"), group.name);
            set(row, QStringLiteral("APPL"), group.application);
            set(row, QStringLiteral("HOST"), host);
            set(row, QStringLiteral("STEXT"), call.system.findFunction(name)->text.in(language).left(74));
        }
    }
    // An empty result is the exception NO_FUNCTION_FOUND rather than an empty table.
    if (functions->rowCount() == 0)
        return failAbapException(QStringLiteral("NO_FUNCTION_FOUND"), nullptr, errorInfo);
    return succeed(errorInfo);
}

RFC_RC groupSearch(const Call& call, RFC_ERROR_INFO* errorInfo)
{
    const QString pattern = get(call.function, QStringLiteral("GROUPNAME")).trimmed();
    const QRegularExpression match = patternOf(pattern.isEmpty() ? QStringLiteral("*") : pattern);
    const QChar language = requestedLanguage(call);
    TableContainer* groups = tableOf(call.function, QStringLiteral("GROUPS"));
    for (const FunctionGroup& group : call.system.groups) {
        if (!match.match(group.name).hasMatch())
            continue;
        FieldContainer& row = groups->appendRow();
        set(row, QStringLiteral("GROUPNAME"), group.name);
        set(row, QStringLiteral("STEXT"), group.text.in(language).left(40));
    }
    // A group search with no match answers the same exception as a function search.
    if (groups->rowCount() == 0)
        return failAbapException(QStringLiteral("NO_FUNCTION_FOUND"), nullptr, errorInfo);
    return succeed(errorInfo);
}

RFC_RC readTableModule(const Call& call, RFC_ERROR_INFO* errorInfo)
{
    readtable::Request request;
    request.queryTable = get(call.function, QStringLiteral("QUERY_TABLE")).trimmed().toUpper();
    request.delimiter = get(call.function, QStringLiteral("DELIMITER"));
    request.noData = get(call.function, QStringLiteral("NO_DATA"));
    // Blank or non-numeric ROWSKIPS and ROWCOUNT read as 0.
    request.rowSkips = get(call.function, QStringLiteral("ROWSKIPS")).toInt();
    request.rowCount = get(call.function, QStringLiteral("ROWCOUNT")).toInt();
    TableContainer* options = tableOf(call.function, QStringLiteral("OPTIONS"));
    TableContainer* fields = tableOf(call.function, QStringLiteral("FIELDS"));
    TableContainer* data = tableOf(call.function, QStringLiteral("DATA"));
    for (std::size_t i = 0; i < options->rowCount(); ++i)
        request.options.append(get(options->row(i), QStringLiteral("TEXT")));
    for (std::size_t i = 0; i < fields->rowCount(); ++i)
        request.fields.append(get(fields->row(i), QStringLiteral("FIELDNAME")));

    const QString client = call.connection.logon.client;
    // readTable gets the system's table contents through this callback, for the connection's logon
    // client.
    const readtable::Result result = readtable::readTable(request, [&](const QString& name) {
        return call.system.readTable(name, client);
    });
    if (result.failure) {
        const readtable::Failure& failure = *result.failure;
        // A failure without a message class is a plain exception; otherwise its message carries
        // only the first variable.
        if (failure.messageClass.isEmpty())
            return failAbapException(failure.exception, nullptr, errorInfo);
        AbapMessage message{failure.messageClass, failure.messageType, failure.messageNumber,
                            {failure.messageV1, {}, {}, {}}, failure.text};
        return failAbapException(failure.exception, &message, errorInfo);
    }
    // The caller's FIELDS selection is replaced by the field list the read resolved, filled with
    // raw character writes.
    fields->clear();
    const Layout& fieldLine = fields->lineType()->layout();
    for (const readtable::FieldRow& field : result.fields) {
        FieldContainer& row = fields->appendRow();
        putChars(row, fieldLine[std::size_t(fieldLine.indexOf(u"FIELDNAME"))], field.fieldName);
        putChars(row, fieldLine[std::size_t(fieldLine.indexOf(u"OFFSET"))], field.offset);
        putChars(row, fieldLine[std::size_t(fieldLine.indexOf(u"LENGTH"))], field.length);
        putChars(row, fieldLine[std::size_t(fieldLine.indexOf(u"TYPE"))], QString(field.type));
        putChars(row, fieldLine[std::size_t(fieldLine.indexOf(u"FIELDTEXT"))], field.fieldText);
    }
    const Layout& dataLine = data->lineType()->layout();
    const FieldDef& wa = dataLine[std::size_t(dataLine.indexOf(u"WA"))];
    // DATA keeps any rows it had; the new rows are appended after them, with room reserved once.
    data->reserve(data->rowCount() + std::size_t(result.data.count));
    for (qsizetype i = 0; i < result.data.count; ++i)
        putChars(data->appendRow(), wa, result.data.row(i));
    return succeed(errorInfo);
}

using StandardModule = RFC_RC (*)(const Call&, RFC_ERROR_INFO*);

StandardModule standardModule(const QString& name)
{
    // Built once on first use; C++ makes that initialisation thread-safe. A name without an entry
    // answers null, which invokeInSystem treats as success with the parameters untouched.
    static const QHash<QString, StandardModule> modules = {
        {QStringLiteral("RFC_PING"), [](const Call&, RFC_ERROR_INFO* e) { return succeed(e); }},
        {QStringLiteral("RFC_SYSTEM_INFO"), systemInfo},
        {QStringLiteral("STFC_CONNECTION"), stfcConnection},
        {QStringLiteral("STFC_STRUCTURE"), stfcStructure},
        {QStringLiteral("RFC_GET_FUNCTION_INTERFACE"), functionInterface},
        {QStringLiteral("RFC_GET_FUNCTION_INTERFACE_US"), functionInterface},
        {QStringLiteral("RFC_GET_UNICODE_STRUCTURE"), unicodeStructure},
        {QStringLiteral("RFC_FUNCTION_SEARCH"), functionSearch},
        {QStringLiteral("RFC_GROUP_SEARCH"), groupSearch},
        {QStringLiteral("RFC_READ_TABLE"), readTableModule},
    };
    return modules.value(name);
}

// Counts the system's calls in process for RFC_SYSTEM_INFO's CURRENT_RESOURCES.
class InProcess final
{
public:
    explicit InProcess(System& system)
        : system_(system)
    {
        // The count includes the running call itself, which RFC_SYSTEM_INFO reads while it runs.
        system_.callsInProcess.fetch_add(1);
    }
    ~InProcess() { system_.callsInProcess.fetch_sub(1); }
    InProcess(const InProcess&) = delete;
    InProcess& operator=(const InProcess&) = delete;

private:
    System& system_;
};

// ---- Code page of one-byte systems --------------------------------------------------------------

// Text in place for a one-byte system, whose code page (1100) holds U+0000 to U+00FF. With
// `replace` each character beyond (a surrogate pair being one character) becomes '#', SAP's
// substitute, and `length` shrinks by the pairs; without it the first one answers false.
bool toOneByte(char16_t* text, std::size_t& length, bool replace)
{
    std::size_t out = 0;
    for (std::size_t in = 0; in < length; ++in) {
        // With replace, a, U+1F600 as a surrogate pair, then b has length 4 and becomes a#b with
        // length 3; characters up to U+00FF are kept.
        char16_t c = text[in];
        if (c > 0xFF) {
            // Nothing has changed when false comes back: until then out equals in, so each
            // character was written over itself.
            if (!replace)
                return false;
            // A lone surrogate also becomes one '#'.
            if (QChar::isHighSurrogate(c) && in + 1 < length && QChar::isLowSurrogate(text[in + 1]))
                ++in;
            c = u'#';
        }
        text[out++] = c;
    }
    length = out;
    return true;
}

// The same for every CHAR and STRING value of a container (of a function: its imports, changing
// and tables parameters), nested ones included.
bool toOneByte(FieldContainer& fields, bool replace, bool importsOnly)
{
    const Layout& layout = fields.layout();
    for (std::size_t i = 0; i < layout.size(); ++i) {
        const FieldDef& def = layout[i];
        // The import bit is also set for changing and tables parameters; exports are left as they
        // are.
        if (importsOnly && !(def.direction & RFC_IMPORT))
            continue;
        switch (def.storage) {
        case Storage::Flat: {
            // Among flat fields only CHAR holds text to convert; the other flat types are left
            // alone.
            if (def.type != RFCTYPE_CHAR)
                break;
            auto* chars = reinterpret_cast<char16_t*>(fields.flat(def));
            std::size_t length = def.charCount();
            if (!toOneByte(chars, length, replace))
                return false;
            // A flat field keeps its size, so the places freed by merged pairs are refilled with
            // blanks.
            std::fill(chars + length, chars + def.charCount(), u' ');
            break;
        }
        case Storage::String: {
            std::u16string& text = fields.string(def);
            std::size_t length = text.size();
            if (!toOneByte(text.data(), length, replace))
                return false;
            text.resize(length);
            break;
        }
        case Storage::Structure:
            // Nested values are all converted, whatever the direction of the parameter holding
            // them.
            if (!toOneByte(fields.structure(def), replace, false))
                return false;
            break;
        case Storage::Table: {
            TableContainer& table = fields.table(def);
            for (std::size_t row = 0; row < table.rowCount(); ++row) {
                if (!toOneByte(table.row(row), replace, false))
                    return false;
            }
            break;
        }
        case Storage::XString:
            break;
        }
    }
    return true;
}

// The call's imports as a one-byte system receives them. A character its code page lacks fails
// the call with SAP's conversion error (ON_CCE 0, the default), becomes '#' (ON_CCE 2), or passes
// as it is (ON_CCE 1: SAP copies it "round-trip compatible", so it comes back unchanged).
RFC_RC toSystemCodepage(const Connection& connection, FieldContainer& function, RFC_ERROR_INFO* errorInfo)
{
    const System& system = *connection.system;
    // Two-byte systems take every character, and ON_CCE 1 passes the text unchanged.
    if (system.bytesPerChar != 1 || connection.onCharacterConversionError == 1)
        return RFC_OK;
    // Only the system's copy of the imports is converted; the caller's container is not touched.
    if (toOneByte(function, connection.onCharacterConversionError == 2, true))
        return RFC_OK;
    // Any other setting, 0 included, fails with a conversion error naming the system's code page.
    return fail(errorInfo, RFC_CONVERSION_FAILURE,
                QStringLiteral("Could not convert from 4103 codepage to %1 codepage").arg(system.codepage));
}

// The imports of the module's interface that are not structures or tables, as the module
// received them: name and text without trailing blanks (the test control's record).
std::vector<std::pair<QString, QString>> scalarImports(const FunctionDefinition& definition, FieldContainer& function)
{
    std::vector<std::pair<QString, QString>> imports;
    for (const ParameterDefinition& parameter : definition.parameters) {
        // Only pure imports count: changing and tables parameters, and structured or table-typed
        // imports, are left out.
        if (parameter.direction != RFC_IMPORT || parameter.type.isStructure() || parameter.type.isTableType())
            continue;
        QString value = get(function, parameter.name);
        qsizetype end = value.size();
        // Only trailing blanks go: leading blanks stay and an all-blank value ends empty.
        while (end > 0 && value[end - 1] == u' ')
            --end;
        value.truncate(end);
        imports.emplace_back(parameter.name, std::move(value));
    }
    return imports;
}

} // namespace

// ---- Public -------------------------------------------------------------------------------------

void copyParameters(FieldContainer& target, FieldContainer& source, CopyDirection direction)
{
    // In copies the target's import fields from the source; Out copies its export fields. Fields
    // are matched by name and must have the same shape; others are skipped without error.
    const RFC_DIRECTION bit = direction == CopyDirection::In ? RFC_IMPORT : RFC_EXPORT;
    const Layout& layout = target.layout();
    for (std::size_t i = 0; i < layout.size(); ++i) {
        const FieldDef& field = layout[i];
        if (!(field.direction & bit))
            continue;
        const int index = source.indexOf(field.name);
        if (index < 0)
            continue;
        const FieldDef& sourceField = source.layout()[std::size_t(index)];
        if (!Layout::sameShape(field, sourceField))
            continue;
        // Tables going out are moved with takeRows rather than copied; in invokeInSystem the
        // source is the system's copy, which is freed when the call returns.
        if (direction == CopyDirection::Out && field.storage == Storage::Table)
            target.table(field).takeRows(source.table(sourceField));
        else
            target.assignField(field, source, sourceField);
    }
}

RFC_RC failFunctionNotFound(const QString& name, RFC_ERROR_INFO* errorInfo)
{
    // The message FL 046 with the module name as its first variable, reported under the exception
    // FU_NOT_FOUND.
    AbapMessage message{QStringLiteral("FL"), QStringLiteral("E"), QStringLiteral("046"), {name, {}, {}, {}}, {}};
    return failAbapException(QStringLiteral("FU_NOT_FOUND"), &message, errorInfo);
}

RFC_RC failAbapException(const QString& exception, const AbapMessage* message, RFC_ERROR_INFO* errorInfo)
{
    // Without a message the record carries the exception as key and ' Number:000' as text.
    if (!message)
        return fail(errorInfo, RFC_ABAP_EXCEPTION, ABAP_APPLICATION_FAILURE, exception, u" Number:000");
    // Class FL, type E, number 046 and variable Z_X give 'ID:FL Type:E Number:046 Z_X'; empty
    // variables are skipped.
    QString text = QStringLiteral("ID:%1 Type:%2 Number:%3").arg(message->messageClass, message->type, message->number);
    for (const QString& variable : message->variables) {
        if (!variable.isEmpty())
            text += u' ' + variable;
    }
    fail(errorInfo, RFC_ABAP_EXCEPTION, ABAP_APPLICATION_FAILURE, exception, text);
    fillAbapFields(errorInfo, *message);
    return RFC_ABAP_EXCEPTION;
}

RFC_RC invokeInSystem(Connection& connection, FieldContainer& caller, bool withResults, RFC_ERROR_INFO* errorInfo)
{
    System& system = *connection.system;
    // Modules are looked up in upper case, so a description named in lower case still finds its
    // module.
    const QString name = toQString(caller.functionDescription()->name()).toUpper();
    const FunctionDefinition* definition = system.findFunction(name);
    // The imports go into the system's code page on the client's side: a failure there leaves
    // the call unsent.
    std::unique_ptr<FieldContainer> function;
    if (definition) {
        // The system side gets its own container from the system's description, so the module sees
        // what that interface declares and the caller's container is untouched until results are
        // copied back.
        function = FieldContainer::createFunction(system.functionDescription(name), DataContainer::Ownership::Parent);
        copyParameters(*function, caller, CopyDirection::In);
        if (const RFC_RC rc = toSystemCodepage(connection, *function, errorInfo); rc != RFC_OK)
            return rc;
        // The record holds the imports after the code page conversion, as the system received
        // them.
        recordImports(name, scalarImports(*definition, *function));
    }
    // Counted and checked for faults whether or not the module exists, so a fault armed for an
    // unknown name still fires before the not-found dump.
    countFunction(name);
    if (std::optional<InjectedFault> fault = takeFunctionFault(name))
        return fail(errorInfo, fault->code, fault->group, fault->key, fault->message);
    if (!definition)
        return failDump(QStringLiteral("CALL_FUNCTION_NOT_FOUND"),
                        QStringLiteral("Function module \"%1\" not found.").arg(name), errorInfo);

    // Held until the function returns, so the module counts as in process for its whole run.
    const InProcess inProcess(system);
    const Call call{system, connection, *function, connection.logon.language};
    RFC_RC rc = RFC_OK;
    if (definition->standard) {
        const StandardModule module = standardModule(name);
        // A standard module with no built-in code succeeds with its parameters untouched.
        rc = module ? module(call, errorInfo) : succeed(errorInfo);
    } else {
        rc = runDefined(call, *definition, errorInfo);
    }
    // Results go back only on success and when asked for; a failed call leaves the caller's
    // exports as they were.
    if (rc == RFC_OK && withResults)
        copyParameters(caller, *function, CopyDirection::Out);
    return rc;
}

} // namespace zq::standin
