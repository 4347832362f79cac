#pragma once
// The core of RFC_READ_TABLE in the simulated SAP system: a table model, the WHERE clause of the
// OPTIONS lines, and the FIELDS and DATA rows the module returns. No RFC containers here: the
// function module copies a Request out of its parameters and a Result into them.
//
// Choices where SAP's behaviour is not published (each is tested)
//   Order         Table, then FIELDS (FIELD_NOT_VALID), then the row width (DATA_BUFFER_EXCEEDED),
//                 then NO_DATA, then the WHERE clause (OPTION_NOT_VALID): SAP evaluates the clause
//                 only when it selects, so with NO_DATA a clause is not checked.
//   FIELDS        Requested names are trimmed and found without regard to case; FIELDS out names
//                 the column as the table spells it. Empty: every column in table order.
//                 FIELDTEXT is cut to its 60 characters.
//   DATA          Each value at its offset, cut to the field's length (keeping its start, as SAP
//                 does with RAW values), numbers (P F I b s 8) right-aligned like ABAP's WRITE,
//                 everything else left-aligned; values stay in their canonical text (a "-" in
//                 front, "." as separator, dates YYYYMMDD). A delimiter follows every field but
//                 the last and counts in the offsets. Rows are as wide as the fields; the WA
//                 (CHAR 512) pads them.
//   Paging        ROWSKIPS below 0 is 0; ROWCOUNT 0 or below is no limit.
//   OPTIONS       Each line loses its trailing blanks (CHAR padding); the lines are joined with
//                 one blank, so a line break is a blank, also inside a literal.
//   WHERE clause  Open SQL's syntax for: column op value with = <> < > <= >= and EQ NE LT GT LE
//                 GE; column [NOT] LIKE pattern; AND, OR, NOT, parentheses; precedence NOT, AND,
//                 OR. Values are literals ('O''NEIL') or integers (12, -3); the left side is a
//                 column, the right side never is. Keywords and names ignore case.
//                 Every token needs blanks around it (SAP requires them around operators; the
//                 stand-in also requires them around parentheses and literals, so "NAME='X'" and
//                 "('X')" fail).
//                 BETWEEN, IN, IS NULL, ESCAPE, subqueries and column-to-column comparisons are
//                 not supported: OPTION_NOT_VALID. Parentheses and NOT nest at most 100 deep.
//   Comparing     Columns of type N P I b s 8 compare as exact decimal numbers, F as double; the
//                 literal must be a number then. Other columns compare as text, code unit by code
//                 unit, trailing blanks ignored on both sides (CHAR semantics). A blank number is
//                 zero; a value that is not a number satisfies no comparison. LIKE takes
//                 character-like columns (C N D T g), is case-sensitive and ignores trailing
//                 blanks of value and pattern; % is any run of characters, _ one character.
//
// Thread rule: everything here is reentrant; a Condition does not change once parsed, so several
// threads may match rows against it. Tables must not change during a call.

#include <QChar>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <optional>
#include <vector>

namespace zq::standin::readtable {

// Width of a DATA row (TAB512-WA) and of FIELDS' FIELDTEXT.
inline constexpr int kRowWidth = 512;
inline constexpr int kFieldTextLength = 60;

// A column of a database table. `length` is the output length in characters (FIELDS-LENGTH);
// `decimals` belongs to the dictionary and plays no part in reading.
struct Column
{
    QString name;
    QChar type; // ABAP type letter: C N D T P X F I s b 8 g y
    int length = 0;
    int decimals = 0;
    QString text;
};

// A database table: rows hold one value per column, in column order, as canonical text (CHAR
// text, NUMC digits, DATE YYYYMMDD, TIME HHMMSS, packed and float numbers as decimal text with
// ".", integers in decimal, RAW as upper-case hex). A row shorter than the columns reads blank.
struct Table
{
    QString name;
    std::vector<Column> columns;
    std::vector<QStringList> rows;
};

// The import parameters and the input tables of RFC_READ_TABLE.
struct Request
{
    QString queryTable;
    QString delimiter; // its first character, unless blank, separates the fields
    QString noData;    // non-blank: FIELDS only
    int rowSkips = 0;
    int rowCount = 0;
    QStringList options; // OPTIONS-TEXT lines
    QStringList fields;  // FIELDS-FIELDNAME of the requested fields
};

// One row of the FIELDS table as the module returns it.
struct FieldRow
{
    QString fieldName;
    QString offset; // NUMC 6
    QString length; // NUMC 6
    QChar type;
    QString fieldText;
};

// The DATA rows, one after the other in one text (no allocation per row).
struct DataRows
{
    qsizetype width = 0; // characters per row: the last field's offset plus its length
    qsizetype count = 0;
    QString text;

    [[nodiscard]] QStringView row(qsizetype index) const
    {
        return QStringView(text).sliced(index * width, width);
    }
};

// An ABAP exception of the module. `exception` is the error's key; `text` says what is wrong.
// TABLE_NOT_AVAILABLE also carries SAP's message (class SV, type E, number 029, V1 the table);
// the other exceptions are raised without a message, so their message fields stay empty.
struct Failure
{
    QString exception;
    QString text;
    QString messageClass;
    QString messageType;
    QString messageNumber;
    QString messageV1;
};

struct Result
{
    std::optional<Failure> failure; // set: the module raises it, and fields and data are empty
    std::vector<FieldRow> fields;
    DataRows data;
};

// Finds a table by QUERY_TABLE; null when there is none. The table must outlive the call.
using TableLookup = std::function<const Table*(const QString& name)>;

[[nodiscard]] Result readTable(const Request& request, const TableLookup& lookup);

namespace detail {
struct Node;
}

// A parsed WHERE clause over a table's columns, matched against its rows without allocating.
class Condition final
{
public:
    // The clause of the OPTIONS lines; an empty clause selects every row. Nothing and `error`
    // naming the fault when the clause is not valid.
    [[nodiscard]] static std::optional<Condition> parse(const QStringList& optionLines,
                                                        const std::vector<Column>& columns,
                                                        QString& error);

    Condition(Condition&&) noexcept;
    Condition& operator=(Condition&&) noexcept;
    ~Condition();

    // The row holds the values in the columns' order.
    [[nodiscard]] bool matches(const QStringList& row) const;

private:
    Condition(std::vector<detail::Node> nodes, std::vector<int> children, int root);

    [[nodiscard]] bool evaluate(int node, const QStringList& row) const;

    std::vector<detail::Node> nodes_;
    std::vector<int> children_; // the children of AND, OR and NOT nodes, each node's in a run
    int root_ = -1;             // -1: empty clause
};

} // namespace zq::standin::readtable
