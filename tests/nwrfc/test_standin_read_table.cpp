// The core of RFC_READ_TABLE in the stand-in: WHERE clauses over a small table (each operator,
// LIKE, precedence, numbers against texts, OPTIONS lines joined), the faults of a clause, FIELDS
// offsets and DATA rows with and without a delimiter, paging, and the module's exceptions.

#include "standin/zqStandinReadTable.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace zq::standin::readtable;

// gtest picks up this PrintTo overload, so QStringView values appear in failure messages as quoted
// UTF-8 text rather than as raw objects.
static void PrintTo(QStringView text, std::ostream* os)
{
    *os << '"' << text.toUtf8().constData() << '"';
}

// Forwards to the QStringView overload, so QString and QStringView values print the same way.
static void PrintTo(const QString& text, std::ostream* os)
{
    PrintTo(QStringView(text), os);
}

namespace zq::standin::readtable {

// Lives in the readtable namespace next to FieldRow, so EXPECT_EQ on two std::vector<FieldRow>
// finds it by argument-dependent lookup. Rows are equal only when all five members match, so a
// wrong offset, length, type or text each fails the comparison.
static bool operator==(const FieldRow& a, const FieldRow& b)
{
    return a.fieldName == b.fieldName && a.offset == b.offset && a.length == b.length
        && a.type == b.type && a.fieldText == b.fieldText;
}

// Prints the five members of a row inside braces, so a failing FIELDS comparison shows which row
// differs and in which member.
static void PrintTo(const FieldRow& row, std::ostream* os)
{
    *os << qPrintable(QStringLiteral("{%1 %2 %3 %4 %5}")
                          .arg(row.fieldName, row.offset, row.length, row.type, row.fieldText));
}

} // namespace zq::standin::readtable

namespace {

// Values chosen so that a text comparison, a double comparison or a wrong precedence gives
// another set of rows than the right one.
Table demoTable()
{
    Table table;
    table.name = QStringLiteral("ZDEMO");
    // Each column gives a name, a type letter, a length, a further number that is non-zero only
    // for AMOUNT, and a text. The lengths add up to 4+20+10+12+12+11+8+4 = 81, which is the end of
    // HEX in the FIELDS test (offset 77, length 4).
    table.columns = {
        {QStringLiteral("ID"), u'N', 4, 0, QStringLiteral("Number")},
        {QStringLiteral("NAME"), u'C', 20, 0, QStringLiteral("Name")},
        {QStringLiteral("CITY"), u'C', 10, 0, QStringLiteral("City")},
        {QStringLiteral("AMOUNT"), u'P', 12, 2, QStringLiteral("Amount")},
        {QStringLiteral("RATE"), u'F', 12, 0, QStringLiteral("Rate")},
        {QStringLiteral("COUNT"), u'I', 11, 0, QStringLiteral("Count")},
        {QStringLiteral("DAY"), u'D', 8, 0, QStringLiteral("Day")},
        {QStringLiteral("HEX"), u'X', 4, 0, QStringLiteral("Raw value")},
    };
    // Appends one row whose texts follow the column order. A row may hold fewer texts than there
    // are columns, as ShortRowReadsBlank relies on.
    const auto row = [&](std::initializer_list<const char16_t*> values) {
        QStringList texts;
        for (const char16_t* value : values)
            texts.push_back(QString::fromUtf16(value));
        table.rows.push_back(std::move(texts));
    };
    // Each row carries an edge case. Row 2 has a quote in NAME and negative numbers. Row 3 has
    // NAME with trailing blanks. Row 4 has a lower-case name with a non-ASCII letter, a city with
    // a blank inside, and RATE "1E2" (100). Row 5 is blank except for ID and DAY. Row 6 has NAME
    // holding the LIKE wildcards and RATE "2.5E+01" (25). A text comparison would therefore order
    // RATE differently from a numeric one.
    row({u"0001", u"MILLER", u"BERLIN", u"12.50", u"1.5", u"7", u"20240115", u"0A1B2C3D"});
    row({u"0002", u"O'NEIL", u"PARIS", u"-3.00", u"-0.25", u"-12", u"20231231", u"FF00"});
    row({u"0003", u"MAYER   ", u"BERLIN", u"100.00", u"25", u"100", u"20240301", u"00"});
    row({u"0004", u"m\u00FCller", u"NEW YORK", u"9.99", u"1E2", u"9", u"20240115", u"AB"});
    row({u"0005", u"", u"", u"", u"", u"", u"00000000", u""});
    row({u"0006", u"M_X%", u"OSLO", u"0.50", u"2.5E+01", u"20", u"20221010", u"12"});
    return table;
}

// Supplies readTable with a lookup by table name. The lookup returns nullptr for a name it does
// not know, and readTable reports that as TABLE_NOT_AVAILABLE (see the last test). The returned
// pointer points into the map, so it stays valid only while the fixture lives and the map is
// unchanged.
struct Fixture
{
    std::map<QString, Table> tables;

    Result read(Request request) const
    {
        return readTable(request, [this](const QString& name) -> const Table* {
            const auto found = tables.find(name);
            return found == tables.end() ? nullptr : &found->second;
        });
    }
};

// Each call builds a new fixture, so a test that edits ZDEMO (for example its field text or its
// rows) does not leak that change into other tests.
Fixture demo()
{
    Fixture fixture;
    fixture.tables.emplace(QStringLiteral("ZDEMO"), demoTable());
    return fixture;
}

// Joins the exception name and the text for assertion messages. It returns an empty string when
// the read succeeded.
QString failureText(const Result& result)
{
    if (!result.failure)
        return {};
    return result.failure->exception + QStringLiteral(": ") + result.failure->text;
}

// The IDs of the rows that a request over ZDEMO returns.
std::vector<int> selectedIds(Request request)
{
    // Forces the table and a single FIELDS entry, ID. Without a delimiter each DATA row is then
    // exactly the four-digit ID, and toInt turns "0003" into 3. The failure check uses EXPECT
    // rather than ASSERT because gtest's ASSERT macros can only be used in functions that return
    // void.
    request.queryTable = QStringLiteral("ZDEMO");
    request.fields = {QStringLiteral("ID")};
    const Result result = demo().read(request);
    EXPECT_FALSE(result.failure) << qPrintable(failureText(result));
    std::vector<int> ids;
    for (qsizetype i = 0; i < result.data.count; ++i)
        ids.push_back(result.data.row(i).toInt());
    return ids;
}

// Wraps a list of OPTIONS lines into a default request: no skips, no row count and no delimiter.
std::vector<int> selectedIds(const QStringList& options)
{
    Request request;
    request.options = options;
    return selectedIds(request);
}

// Turns a braced list into a vector so both sides of EXPECT_EQ have the same type. A braced list
// cannot be passed straight into the macro, because its commas split the macro arguments.
std::vector<FieldRow> expectedFields(std::initializer_list<FieldRow> rows)
{
    return rows;
}

} // namespace

TEST(ReadTableWhere, SelectsTheRowsTheClauseDescribes)
{
    // Worked cases. "NAME < 'MB'" keeps MAYER and the blank name, but not MILLER ('I' > 'B') or
    // M_X% ('_' sorts after 'B'). "COUNT > 9" keeps 100 and 20; as text, "100" would sort before
    // "9". "RATE = 25" matches both "25" and "2.5E+01". In "AND before OR", PARIS (row 2) OR
    // (BERLIN AND COUNT > 50, row 3) gives {2, 3}.
    const struct
    {
        const char* what;
        QString clause;
        std::vector<int> ids;
    } cases[] = {
        {"no clause", {}, {1, 2, 3, 4, 5, 6}},
        {"=", "CITY = 'BERLIN'", {1, 3}},
        {"EQ", "CITY EQ 'BERLIN'", {1, 3}},
        {"<>", "CITY <> 'BERLIN'", {2, 4, 5, 6}},
        {"NE", "CITY NE 'BERLIN'", {2, 4, 5, 6}},
        {"< on text, code unit order", "NAME < 'MB'", {3, 5}},
        {"LT", "NAME LT 'MB'", {3, 5}},
        {"> on an integer column is numeric", "COUNT > 9", {3, 6}},
        {"GT", "COUNT GT 9", {3, 6}},
        {">=", "COUNT >= 9", {3, 4, 6}},
        {"GE", "COUNT GE 9", {3, 4, 6}},
        {"<= with a blank number as zero", "COUNT <= 0", {2, 5}},
        {"LE", "COUNT LE 0", {2, 5}},
        {"signed integer literals", "COUNT = -12 OR COUNT > +50", {2, 3}},
        {"packed compared as numbers", "AMOUNT >= '12.5'", {1, 3}},
        {"packed negative", "AMOUNT < '-2.999'", {2}},
        {"packed blank is zero", "AMOUNT = 0", {5}},
        {"NUMC compared as a number", "ID = 3", {3}},
        {"NUMC against its digits", "ID = '0003'", {3}},
        {"float with exponents", "RATE = 25", {3, 6}},
        {"float greater", "RATE > '1.5'", {3, 4, 6}},
        {"date as text", "DAY >= '20240101'", {1, 3, 4}},
        {"CHAR trailing blanks ignored in the value", "NAME = 'MAYER'", {3}},
        {"CHAR trailing blanks ignored in the literal", "NAME = 'MAYER   '", {3}},
        {"values are case-sensitive", "NAME = 'mayer'", {}},
        {"quoted quote", "NAME = 'O''NEIL'", {2}},
        {"empty literal", "CITY = ''", {5}},
        {"blank inside a literal", "CITY = 'NEW YORK'", {4}},
        {"LIKE prefix", "NAME LIKE 'M%'", {1, 3, 6}},
        {"LIKE _ and trailing blanks of the value", "NAME LIKE 'M_YER'", {3}},
        {"LIKE infix", "NAME LIKE '%LL%'", {1}},
        {"LIKE that must back-track", "NAME LIKE '%L_E%'", {1}},
        {"LIKE ending in a letter", "NAME LIKE 'M%R'", {1, 3}},
        {"LIKE % matches blank values", "NAME LIKE '%'", {1, 2, 3, 4, 5, 6}},
        {"LIKE is case-sensitive", "NAME LIKE 'm%'", {4}},
        {"LIKE ignores the pattern's trailing blanks", "NAME LIKE 'M%   '", {1, 3, 6}},
        {"LIKE with a quoted quote", "NAME LIKE 'O''%'", {2}},
        {"LIKE on NUMC", "ID LIKE '%3'", {3}},
        {"NOT LIKE", "NAME NOT LIKE 'M%'", {2, 4, 5}},
        {"AND before OR", "CITY = 'PARIS' OR CITY = 'BERLIN' AND COUNT > 50", {2, 3}},
        {"parentheses", "( CITY = 'PARIS' OR CITY = 'BERLIN' ) AND COUNT > 50", {3}},
        {"NOT before AND", "NOT CITY = 'BERLIN' AND COUNT > 0", {4, 6}},
        {"NOT of parentheses", "NOT ( CITY = 'BERLIN' AND COUNT > 0 )", {2, 4, 5, 6}},
        {"NOT NOT", "NOT NOT CITY = 'NEW YORK'", {4}},
        {"nested parentheses",
         "( ( ID = 1 OR ID = 2 ) AND ( NAME LIKE 'M%' OR CITY = 'PARIS' ) ) OR ID = 6", {1, 2, 6}},
        {"keywords and names in any case", "city = 'BERLIN' and not Count gt 50", {1}},
        {"like and or in lower case", "Name like 'M%' or id eq 2", {1, 2, 3, 6}},
        {"blanks around", "   CITY   =   'OSLO'   ", {6}},
    };
    // Each case runs against a new demo table and reports its label and clause when the selected
    // IDs differ.
    for (const auto& c : cases)
        EXPECT_EQ(selectedIds(QStringList{c.clause}), c.ids)
            << c.what << ": " << qPrintable(c.clause);
}

// Also: a value that is not a number satisfies no comparison, not even <>.
TEST(ReadTableWhere, PackedNumbersCompareExactlyBeyondDoublePrecision)
{
    Fixture fixture;
    Table& table = fixture.tables[QStringLiteral("ZPACKED")];
    table.name = QStringLiteral("ZPACKED");
    // The stored values have 29 integer digits plus decimals, far more than a double's roughly 16
    // significant digits. As doubles, ...89.01 and ...89.02 would be equal, so the counts of 1
    // below hold only if values are compared exactly.
    table.columns = {{QStringLiteral("V"), u'P', 33, 2, {}}};
    table.rows = {{QStringLiteral("12345678901234567890123456789.01")},
                  {QStringLiteral("12345678901234567890123456789.02")},
                  {QStringLiteral("n/a")}};
    const struct
    {
        QString clause;
        qsizetype count;
    } cases[] = {
        {"V > '12345678901234567890123456789.01'", 1},
        {"V = '0012345678901234567890123456789.010'", 1},
        {"V < '12345678901234567890123456789.0101'", 1},
        {"V > '-99999999999999999999999999999999'", 2},
        {"V <> 0", 2},
    };
    for (const auto& c : cases) {
        Request request;
        request.queryTable = QStringLiteral("ZPACKED");
        request.options = {c.clause};
        const Result result = fixture.read(request);
        ASSERT_FALSE(result.failure) << qPrintable(failureText(result));
        EXPECT_EQ(result.data.count, c.count) << qPrintable(c.clause);
    }
}

// toDouble reads "nan" and "inf"; a NaN literal compared "equal" to every row. Such words are no
// float literals, and a stored value spelt so is no number (it satisfies no comparison).
TEST(ReadTableWhere, NanAndInfinityAreNoFloatLiterals)
{
    // Every literal here must be refused with OPTION_NOT_VALID: the NaN and infinity spellings, an
    // exponent too large to represent (1e999), an exponent with no digits ('1e'), a lone point,
    // and a hexadecimal form.
    for (const QString clause : {"RATE = 'nan'", "RATE <> 'NaN'", "RATE = 'inf'", "RATE > '-Infinity'",
                                 "RATE < '1e999'", "RATE = '1e'", "RATE = '.'", "RATE = '0x10'"}) {
        Request request;
        request.queryTable = QStringLiteral("ZDEMO");
        request.options = {clause};
        const Result result = demo().read(request);
        ASSERT_TRUE(result.failure) << "accepted: " << qPrintable(clause);
        EXPECT_EQ(result.failure->exception, u"OPTION_NOT_VALID") << qPrintable(clause);
    }
    // Forms with a leading point are accepted: '.25E2' is 25 and matches rows 3 and 6. '-.1' keeps
    // only row 2 (-0.25). Blank row 5 reads as zero, which is not below -0.1.
    EXPECT_EQ(selectedIds(QStringList{"RATE = '.25E2'"}), (std::vector<int>{3, 6}));
    EXPECT_EQ(selectedIds(QStringList{"RATE < '-.1'"}), (std::vector<int>{2}));

    Fixture fixture;
    Table& table = fixture.tables[QStringLiteral("ZFLOAT")];
    table.name = QStringLiteral("ZFLOAT");
    table.columns = {{QStringLiteral("V"), u'F', 16, 0, {}}};
    // Of the rows 1.5, nan and inf, each clause below must count only 1.5. If "inf" were read as a
    // number, "V > 0" and "V <> 0" would count 2.
    table.rows = {{QStringLiteral("1.5")}, {QStringLiteral("nan")}, {QStringLiteral("inf")}};
    for (const QString clause : {"V <> 0", "V > 0", "V >= '1.5'"}) {
        Request request;
        request.queryTable = QStringLiteral("ZFLOAT");
        request.options = {clause};
        const Result result = fixture.read(request);
        ASSERT_FALSE(result.failure) << qPrintable(failureText(result));
        EXPECT_EQ(result.data.count, 1) << qPrintable(clause);
    }
}

TEST(ReadTableWhere, JoinsOptionLinesWithOneBlank)
{
    // Pads the first line with blanks to 72 characters, as a fixed-width CHAR line would arrive.
    // The join must drop that padding so the literal reads 'NEW YORK' with exactly one blank.
    const QString padded = QStringLiteral("CITY = 'NEW").leftJustified(72, u' ');
    const struct
    {
        const char* what;
        QStringList lines;
        std::vector<int> ids;
    } cases[] = {
        {"break after an operator", {"CITY = 'BERLIN' AND", "COUNT > 50"}, {3}},
        {"break right after a literal", {"CITY = 'BERLIN'", "AND COUNT > 50"}, {3}},
        {"break inside a literal is one blank", {"CITY = 'NEW", "YORK'"}, {4}},
        {"CHAR padding of a line is not part of the literal", {padded, "YORK'"}, {4}},
        {"blank lines", {"", "CITY = 'OSLO'", "   "}, {6}},
        {"only blank lines select everything", {"  ", ""}, {1, 2, 3, 4, 5, 6}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(selectedIds(c.lines), c.ids) << c.what;
}

TEST(ReadTableWhere, RefusesClausesItCannotParse)
{
    // Nests 101 pairs of parentheses around one condition; the parser must refuse this with a
    // message that mentions nesting.
    const QString deep = QStringLiteral("( ").repeated(101) + QStringLiteral("ID = 1")
                       + QStringLiteral(" )").repeated(101);
    // Tokens must be separated by blanks. An operator or parenthesis stuck to a neighbour makes
    // the whole token unparseable, so the message names, for example, "CITY='BERLIN'" or
    // "'BERLIN'" as written. The second member is a piece of text the failure message must
    // contain.
    const struct
    {
        QString clause;
        const char* named; // part of the message
    } cases[] = {
        {"CITY='BERLIN'", "CITY='BERLIN'"},
        {"CITY ='BERLIN'", "='BERLIN'"},
        {"( CITY = 'BERLIN')", "'BERLIN'"},
        {"CITY = 'BERLIN", "not terminated"},
        {"NAME = 'O''NEIL", "not terminated"},
        {"TOWN = 'BERLIN'", "TOWN"},
        {"CITY 'BERLIN'", "'BERLIN'"},
        {"CITY =", "end of the condition"},
        {"CITY = NAME", "NAME"},
        {"CITY == 'BERLIN'", "=="},
        {"CITY != 'BERLIN'", "!="},
        {"CITY BETWEEN 'A' AND 'B'", "BETWEEN"},
        {"CITY NOT = 'BERLIN'", "LIKE expected"},
        {"CITY LIKE 5", "Pattern"},
        {"COUNT LIKE '1%'", "character-like"},
        {"COUNT > 'ten'", "'ten'"},
        {"AMOUNT = '1,5'", "'1,5'"},
        {"RATE = 'x'", "'x'"},
        {"CITY = 'BERLIN' AND", "end of the condition"},
        {"AND CITY = 'BERLIN'", "AND"},
        {"CITY = 'BERLIN' CITY = 'PARIS'", "CITY"},
        {"( CITY = 'BERLIN'", ")"},
        {"CITY = 'BERLIN' )", ")"},
        {"( )", ")"},
        {"NOT", "end of the condition"},
        {deep, "nested"},
    };
    for (const auto& c : cases) {
        Request request;
        request.queryTable = QStringLiteral("ZDEMO");
        request.options = {c.clause};
        const Result result = demo().read(request);
        ASSERT_TRUE(result.failure) << "accepted: " << qPrintable(c.clause);
        EXPECT_EQ(result.failure->exception, u"OPTION_NOT_VALID") << qPrintable(c.clause);
        EXPECT_TRUE(result.failure->text.contains(QLatin1String(c.named)))
            << qPrintable(c.clause) << " -> " << qPrintable(result.failure->text);
        // OPTION_NOT_VALID carries no message class, unlike TABLE_NOT_AVAILABLE in the last test,
        // and a refused clause returns no FIELDS rows.
        EXPECT_TRUE(result.failure->messageClass.isEmpty());
        EXPECT_TRUE(result.fields.empty());
    }
}

TEST(ReadTableFields, OffsetsAndLengthsWithAndWithoutDelimiter)
{
    Request request;
    request.queryTable = QStringLiteral("ZDEMO");
    request.noData = QStringLiteral("X");

    Result result = demo().read(request);
    ASSERT_FALSE(result.failure) << qPrintable(failureText(result));
    // Without a delimiter each field starts where the previous one ended: NAME at 4 (after ID's
    // 4), CITY at 24 (4+20), HEX at 77. Offsets and lengths are six-digit, zero-padded texts.
    EXPECT_EQ(result.fields, expectedFields({
                                 {"ID", "000000", "000004", u'N', "Number"},
                                 {"NAME", "000004", "000020", u'C', "Name"},
                                 {"CITY", "000024", "000010", u'C', "City"},
                                 {"AMOUNT", "000034", "000012", u'P', "Amount"},
                                 {"RATE", "000046", "000012", u'F', "Rate"},
                                 {"COUNT", "000058", "000011", u'I', "Count"},
                                 {"DAY", "000069", "000008", u'D', "Day"},
                                 {"HEX", "000077", "000004", u'X', "Raw value"},
                             }));

    // The request still has noData set, so only FIELDS are checked. Names are matched after
    // trimming and regardless of case (" city " becomes CITY), and they keep the request's order.
    // Each later field moves one further for the delimiter: ID at 10+1 = 11, HEX at 11+4+1 = 16.
    request.delimiter = QStringLiteral("|");
    request.fields = {QStringLiteral(" city "), QStringLiteral("Id"), QStringLiteral("HEX")};
    result = demo().read(request);
    ASSERT_FALSE(result.failure) << qPrintable(failureText(result));
    EXPECT_EQ(result.fields, expectedFields({
                                 {"CITY", "000000", "000010", u'C', "City"},
                                 {"ID", "000011", "000004", u'N', "Number"},
                                 {"HEX", "000016", "000004", u'X', "Raw value"},
                             }));
}

TEST(ReadTableFields, FieldTextIsCutToItsSixtyCharacters)
{
    Fixture fixture = demo();
    Table& table = fixture.tables[QStringLiteral("ZDEMO")];
    // Gives ID a 70-character text. The returned field text must be cut to kFieldTextLength.
    table.columns[0].text = QString(70, u'T');
    Request request;
    request.queryTable = QStringLiteral("ZDEMO");
    request.fields = {QStringLiteral("ID")};
    const Result result = fixture.read(request);
    ASSERT_EQ(result.fields.size(), 1u) << qPrintable(failureText(result));
    EXPECT_EQ(result.fields[0].fieldText, QString(kFieldTextLength, u'T'));
}

TEST(ReadTableData, PlacesValuesAtTheirOffsets)
{
    Request request;
    request.queryTable = QStringLiteral("ZDEMO");
    request.fields = {QStringLiteral("ID"), QStringLiteral("NAME"), QStringLiteral("AMOUNT"),
                      QStringLiteral("COUNT"), QStringLiteral("HEX")};
    request.options = {QStringLiteral("ID = 1 OR ID = 2")};

    Result result = demo().read(request);
    ASSERT_FALSE(result.failure) << qPrintable(failureText(result));
    ASSERT_EQ(result.data.count, 2);
    // The width is the sum of the field lengths, 4+20+12+11+4 = 51. AMOUNT "12.50" sits
    // right-aligned in 12 positions (7 blanks), COUNT "7" in 11 (10 blanks), and HEX "0A1B2C3D" is
    // cut to its length, giving "0A1B".
    EXPECT_EQ(result.data.width, 51);
    // Numbers right-aligned, the RAW value cut to its length.
    EXPECT_EQ(result.data.row(0), u"0001MILLER                     12.50          70A1B");
    EXPECT_EQ(result.data.row(1), u"0002O'NEIL                     -3.00        -12FF00");

    request.delimiter = QStringLiteral("|");
    result = demo().read(request);
    ASSERT_FALSE(result.failure) << qPrintable(failureText(result));
    ASSERT_EQ(result.data.count, 2);
    // The delimiter adds one position between each pair of fields: 51 + 4 = 55.
    EXPECT_EQ(result.data.width, 55);
    EXPECT_EQ(result.data.row(0), u"0001|MILLER              |       12.50|          7|0A1B");
    EXPECT_EQ(result.data.row(1), u"0002|O'NEIL              |       -3.00|        -12|FF00");
}

TEST(ReadTableData, BlankDelimiterIsNone)
{
    // An empty delimiter and a single blank both mean no delimiter, so CITY starts at 4 rather
    // than 5 and the row holds no separator.
    for (const QString& delimiter : {QString(), QStringLiteral(" ")}) {
        Request request;
        request.queryTable = QStringLiteral("ZDEMO");
        request.delimiter = delimiter;
        request.fields = {QStringLiteral("ID"), QStringLiteral("CITY")};
        const Result result = demo().read(request);
        ASSERT_FALSE(result.failure) << qPrintable(failureText(result));
        EXPECT_EQ(result.fields[1].offset, u"000004");
        EXPECT_EQ(result.data.row(0), u"0001BERLIN    ");
    }
}

TEST(ReadTableData, ShortRowReadsBlank)
{
    Fixture fixture = demo();
    // Replaces only the rows, keeping the columns. The single row holds just ID, so every missing
    // column reads as blank: CITY = '' holds, COUNT = 0 holds because blank counts as zero, and
    // CITY prints as 10 blanks.
    fixture.tables[QStringLiteral("ZDEMO")].rows = {{QStringLiteral("0009")}};
    Request request;
    request.queryTable = QStringLiteral("ZDEMO");
    request.fields = {QStringLiteral("ID"), QStringLiteral("CITY")};
    request.options = {QStringLiteral("CITY = '' AND COUNT = 0")};
    const Result result = fixture.read(request);
    ASSERT_FALSE(result.failure) << qPrintable(failureText(result));
    ASSERT_EQ(result.data.count, 1);
    EXPECT_EQ(result.data.row(0), u"0009          ");
}

TEST(ReadTableData, NoDataReturnsFieldsOnlyAndLeavesTheClauseUnchecked)
{
    Request request;
    request.queryTable = QStringLiteral("ZDEMO");
    request.noData = QStringLiteral("X");
    // This clause is refused in RefusesClausesItCannotParse. Here it must pass because, with
    // noData set, it is not parsed. Since no FIELDS were requested, all 8 columns are returned.
    request.options = {QStringLiteral("CITY='BERLIN'")};
    const Result result = demo().read(request);
    ASSERT_FALSE(result.failure) << qPrintable(failureText(result));
    EXPECT_EQ(result.fields.size(), 8u);
    EXPECT_EQ(result.data.count, 0);
    EXPECT_TRUE(result.data.text.isEmpty());
}

TEST(ReadTableData, PagesWithRowSkipsAndRowCount)
{
    const struct
    {
        int skips;
        int count;
        QString clause;
        std::vector<int> ids;
    } cases[] = {
        {0, 0, {}, {1, 2, 3, 4, 5, 6}},
        {2, 0, {}, {3, 4, 5, 6}},
        {2, 3, {}, {3, 4, 5}},
        {0, 2, {}, {1, 2}},
        {5, 0, {}, {6}},
        {6, 0, {}, {}},
        {100, 5, {}, {}},
        {-3, 0, {}, {1, 2, 3, 4, 5, 6}},
        {0, -1, {}, {1, 2, 3, 4, 5, 6}},
        {1, 1, "CITY = 'BERLIN'", {3}}, // skips count selected rows only
        {1, 0, "CITY = 'OSLO' OR CITY = 'NEW YORK'", {6}},
    };
    for (const auto& c : cases) {
        Request request;
        request.rowSkips = c.skips;
        request.rowCount = c.count;
        request.options = {c.clause};
        EXPECT_EQ(selectedIds(request), c.ids)
            << "ROWSKIPS " << c.skips << " ROWCOUNT " << c.count << " " << qPrintable(c.clause);
    }
}

TEST(ReadTableFailures, UnknownFieldIsFieldNotValid)
{
    // An unknown name fails the whole request with FIELD_NOT_VALID even when a valid field comes
    // before it, and no FIELDS rows are returned.
    for (const QStringList& fields : {QStringList{"TOWN"}, QStringList{"ID", "TOWN"}}) {
        Request request;
        request.queryTable = QStringLiteral("ZDEMO");
        request.fields = fields;
        const Result result = demo().read(request);
        ASSERT_TRUE(result.failure);
        EXPECT_EQ(result.failure->exception, u"FIELD_NOT_VALID");
        EXPECT_TRUE(result.failure->text.contains(QStringLiteral("TOWN")))
            << qPrintable(result.failure->text);
        EXPECT_TRUE(result.fields.empty());
    }
}

TEST(ReadTableFailures, RowWiderThan512IsDataBufferExceeded)
{
    Fixture fixture;
    Table& table = fixture.tables[QStringLiteral("ZWIDE")];
    table.name = QStringLiteral("ZWIDE");
    // The two lengths are 300 + 212 = 512. Without a delimiter the row fits. With one it is 513
    // and is refused, with 513 in the message. A single field, B, has no separator, so 212 fits.
    table.columns = {{QStringLiteral("A"), u'C', 300, 0, {}},
                     {QStringLiteral("B"), u'C', 212, 0, {}}};
    table.rows = {{QStringLiteral("a"), QStringLiteral("b")}};
    const struct
    {
        const char* what;
        QString delimiter;
        QStringList fields;
        bool exceeded;
    } cases[] = {
        {"exactly 512", {}, {}, false},
        {"512 and a delimiter", "|", {}, true},
        {"one field with a delimiter", "|", {"B"}, false},
    };
    for (const auto& c : cases) {
        Request request;
        request.queryTable = QStringLiteral("ZWIDE");
        request.delimiter = c.delimiter;
        request.fields = c.fields;
        const Result result = fixture.read(request);
        if (!c.exceeded) {
            ASSERT_FALSE(result.failure) << c.what << ": " << qPrintable(failureText(result));
            EXPECT_EQ(result.data.count, 1) << c.what;
            continue;
        }
        ASSERT_TRUE(result.failure) << c.what;
        EXPECT_EQ(result.failure->exception, u"DATA_BUFFER_EXCEEDED") << c.what;
        EXPECT_TRUE(result.failure->text.contains(QStringLiteral("513")))
            << qPrintable(result.failure->text);
        EXPECT_TRUE(result.fields.empty());
    }
}

TEST(ReadTableFailures, UnknownTableIsTableNotAvailableWithMessageSV029)
{
    Request request;
    request.queryTable = QStringLiteral("T008X");
    // The unknown table is reported before the clause is looked at, so the unparseable "not
    // parsed" does not produce OPTION_NOT_VALID. The message is SV 029 of type E, with the table
    // name as its first variable.
    request.options = {QStringLiteral("not parsed")};
    const Result result = demo().read(request);
    ASSERT_TRUE(result.failure);
    EXPECT_EQ(result.failure->exception, u"TABLE_NOT_AVAILABLE");
    EXPECT_EQ(result.failure->messageClass, u"SV");
    EXPECT_EQ(result.failure->messageType, u"E");
    EXPECT_EQ(result.failure->messageNumber, u"029");
    EXPECT_EQ(result.failure->messageV1, u"T008X");
    EXPECT_TRUE(result.fields.empty());
}
