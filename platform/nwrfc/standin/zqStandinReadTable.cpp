/*
 * Answers RFC_READ_TABLE from an in-memory table: it looks up the table, resolves FIELDS to
 * columns, lays out each DATA row as fixed-width or delimited text, parses the OPTIONS lines as a
 * WHERE clause and writes the matching rows into one buffer. The clause goes through tokenize,
 * then Parser, then Condition, which keeps the nodes in a flat vector and each And, Or or Not
 * operand list as a run in a separate index vector. Comparisons follow the column's domain:
 * decimals digit by digit, floats as doubles, text without trailing blanks. Every problem with the
 * request comes back as a Failure naming an ABAP exception; parse errors become OPTION_NOT_VALID.
 */
#include "zqStandinReadTable.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace zq::standin::readtable {

namespace detail {

// Compare and Like are leaves that read one column; And, Or and Not point to their operands
// through firstChild and childCount.
enum class NodeKind : std::uint8_t { And, Or, Not, Compare, Like };
enum class Operator : std::uint8_t { Eq, Ne, Lt, Gt, Le, Ge };
// Chosen from the column type by domainOf; it decides how a Compare node orders the row value
// against its literal.
enum class Domain : std::uint8_t { Text, Decimal, Float };

// A decimal number inside a text: sign, integer digits without leading zeros, fraction digits
// without trailing zeros (positions in the text). No digits at all is zero.
struct DecimalParts
{
    bool negative = false;
    // Positions index the text that was parsed, so compareDecimal must get that same text. For
    // "-007.50": negative, integerBegin 3 and integerLength 1 ("7"), fractionBegin 5 and
    // fractionLength 1 ("5").
    qsizetype integerBegin = 0;
    qsizetype integerLength = 0;
    qsizetype fractionBegin = 0;
    qsizetype fractionLength = 0;
};

// Leaves use column, op, domain, literal and, by domain, decimal or real; parents use only the
// child run.
struct Node
{
    NodeKind kind = NodeKind::Compare;
    Operator op = Operator::Eq;
    Domain domain = Domain::Text;
    // Index into the table's columns, set for Compare and Like nodes.
    int column = -1;
    int firstChild = 0; // And, Or, Not: their run in Condition::children_
    int childCount = 0;
    QString literal;    // Compare, Like: the value or pattern without trailing blanks
    // Parsed from literal at parse time, so its positions refer to literal; used only in the
    // Decimal domain.
    DecimalParts decimal;
    double real = 0;
};

} // namespace detail

namespace {

using detail::Domain;
using detail::NodeKind;
using detail::Operator;
using detail::DecimalParts;

// Caps the recursion depth of parentheses and NOT that parseNot accepts; AND and OR chains do not
// add to it.
constexpr int kMaxNesting = 100;

QStringView valueOf(const QStringList& row, int column)
{
    // A row shorter than the column gives an empty value, which counts as blank: zero for numbers,
    // empty text otherwise.
    return column < row.size() ? QStringView(row.at(column)) : QStringView();
}

QStringView withoutTrailingBlanks(QStringView text)
{
    // Strips only U+0020 at the end; leading blanks and other white space stay.
    qsizetype end = text.size();
    while (end > 0 && text[end - 1] == u' ')
        --end;
    return text.first(end);
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Accepts blanks, one optional sign, digits, an optional point with digits, blanks; at least one
// digit on either side of the point, so "1." and ".5" pass while "+", "1e3" and "1,5" fail.
bool parseDecimal(QStringView text, DecimalParts& parts)
{
    parts = {};
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == u' ')
        ++i;
    if (i == n)
        return true; // blank: the initial value 0
    if (text[i] == u'-' || text[i] == u'+')
        parts.negative = text[i++] == u'-';
    const qsizetype integerStart = i;
    while (i < n && isDigit(text[i]))
        ++i;
    const qsizetype integerEnd = i;
    qsizetype fractionStart = i;
    qsizetype fractionEnd = i;
    if (i < n && text[i] == u'.') {
        fractionStart = ++i;
        while (i < n && isDigit(text[i]))
            ++i;
        fractionEnd = i;
    }
    if (integerEnd == integerStart && fractionEnd == fractionStart)
        return false;
    while (i < n && text[i] == u' ')
        ++i;
    if (i != n)
        return false;
    // Dropping leading integer zeros and trailing fraction zeros lets lengths stand for magnitude:
    // "007" and "7", "1.50" and "1.5" end up with the same parts.
    qsizetype first = integerStart;
    while (first < integerEnd && text[first] == u'0')
        ++first;
    qsizetype last = fractionEnd;
    while (last > fractionStart && text[last - 1] == u'0')
        --last;
    parts.integerBegin = first;
    parts.integerLength = integerEnd - first;
    parts.fractionBegin = fractionStart;
    parts.fractionLength = last - fractionStart;
    return true;
}

// Orders by sign first, then by the number of integer digits, then by the integer digits as text
// (same length, so text order is numeric order), then fraction digit by digit padded with '0'.
// 12.5 against 9.75 is 1 on integer length; 3.14 against 3.2 is -1 on the first fraction digit.
int compareDecimal(QStringView a, const DecimalParts& pa, QStringView b, const DecimalParts& pb)
{
    const auto signOf = [](const DecimalParts& p) {
        if (p.integerLength == 0 && p.fractionLength == 0)
            return 0; // "-0" is zero
        return p.negative ? -1 : 1;
    };
    const int sa = signOf(pa);
    const int sb = signOf(pb);
    if (sa != sb)
        return sa < sb ? -1 : 1;
    if (sa == 0)
        return 0;
    int magnitude = 0;
    if (pa.integerLength != pb.integerLength) {
        magnitude = pa.integerLength < pb.integerLength ? -1 : 1;
    } else {
        magnitude = a.sliced(pa.integerBegin, pa.integerLength)
                        .compare(b.sliced(pb.integerBegin, pb.integerLength));
        const qsizetype fractionLength = std::max(pa.fractionLength, pb.fractionLength);
        for (qsizetype i = 0; magnitude == 0 && i < fractionLength; ++i) {
            const QChar da = i < pa.fractionLength ? a[pa.fractionBegin + i] : QChar(u'0');
            const QChar db = i < pb.fractionLength ? b[pb.fractionBegin + i] : QChar(u'0');
            if (da != db)
                magnitude = da < db ? -1 : 1;
        }
    }
    // For two negatives the larger magnitude is the smaller number: -5 against -3 has magnitude 1
    // and gives -1.
    return sa > 0 ? magnitude : -magnitude;
}

// A float as ABAP writes one: [sign] digits [. digits] [E [sign] digits], blanks around. Words
// such as "nan" or "inf", which toDouble also takes, are no numbers here: NaN compares equal to
// nothing and would make every comparison "equal".
bool parseReal(QStringView text, double& value)
{
    // QStringView::trimmed removes any white space, not only blanks; an empty result counts as 0.
    const QStringView trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        value = 0;
        return true;
    }
    const qsizetype n = trimmed.size();
    qsizetype i = 0;
    const auto digits = [&] {
        const qsizetype start = i;
        while (i < n && isDigit(trimmed[i]))
            ++i;
        return i - start;
    };
    if (trimmed[i] == u'-' || trimmed[i] == u'+')
        ++i;
    qsizetype mantissa = digits();
    if (i < n && trimmed[i] == u'.') {
        ++i;
        mantissa += digits();
    }
    // The mantissa needs a digit before or after the point, so "." and "-" alone are rejected.
    if (mantissa == 0)
        return false;
    if (i < n && (trimmed[i] == u'E' || trimmed[i] == u'e')) {
        ++i;
        if (i < n && (trimmed[i] == u'-' || trimmed[i] == u'+'))
            ++i;
        // An exponent marker must be followed by digits: "1E" and "1E+" fail.
        if (digits() == 0)
            return false;
    }
    if (i != n)
        return false;
    bool ok = false;
    value = trimmed.toDouble(&ok); // C locale: "." whatever the user's locale
    // Only a successful conversion to a finite value counts as a number.
    return ok && std::isfinite(value);
}

// SQL LIKE: % any run, _ one code unit. Back-tracks only to the last %, so it never takes more
// than value × pattern steps and usually one pass.
bool like(QStringView value, QStringView pattern)
{
    qsizetype v = 0;
    qsizetype p = 0;
    // star is the pattern position of the last %, resume the value position where that % run
    // currently ends.
    qsizetype star = -1;
    qsizetype resume = 0;
    while (v < value.size()) {
        if (p < pattern.size() && pattern[p] == u'%') {
            star = p++;
            resume = v;
        } else if (p < pattern.size() && (pattern[p] == u'_' || pattern[p] == value[v])) {
            ++v;
            ++p;
        } else if (star >= 0) {
            // On a mismatch after a %, the % takes one more value character and the rest of the
            // pattern restarts. "abcbd" LIKE "%bd": "b" matches at 1, "c" fails, then "c" fails at
            // 2, then "bd" matches at 3 and the pattern is used up.
            p = star + 1;
            v = ++resume;
        } else {
            return false;
        }
    }
    // Trailing % match the empty rest of the value.
    while (p < pattern.size() && pattern[p] == u'%')
        ++p;
    return p == pattern.size();
}

// Maps a three-way result (negative, zero, positive) to the truth of one operator.
bool holds(Operator op, int comparison)
{
    switch (op) {
    case Operator::Eq: return comparison == 0;
    case Operator::Ne: return comparison != 0;
    case Operator::Lt: return comparison < 0;
    case Operator::Gt: return comparison > 0;
    case Operator::Le: return comparison <= 0;
    case Operator::Ge: return comparison >= 0;
    }
    return false;
}

Domain domainOf(QChar type)
{
    // Types N, P, I, b, s and 8 compare as decimals, F as a double, all others as text.
    switch (type.unicode()) {
    case u'N': case u'P': case u'I': case u'b': case u's': case u'8':
        return Domain::Decimal;
    case u'F':
        return Domain::Float;
    default:
        return Domain::Text;
    }
}

bool isCharacterLike(QChar type)
{
    // The types LIKE accepts; N is also a decimal type, so it can be compared both ways.
    return type == u'C' || type == u'N' || type == u'D' || type == u'T' || type == u'g';
}

bool isRightAligned(QChar type)
{
    // These types are right-aligned in DATA fields; all others are left-aligned.
    return type == u'P' || type == u'F' || type == u'I' || type == u'b' || type == u's'
        || type == u'8';
}

// ---- WHERE clause: tokens ----------------------------------------------------------------------

enum class TokenKind { Name, Literal, Number, Comparison, Open, Close, And, Or, Not, Like };

struct Token
{
    TokenKind kind;
    // Set only for Comparison tokens, from the keyword table.
    Operator op = Operator::Eq;
    QString text;  // as written
    // Number tokens carry their text here too, so Compare reads value for both kinds.
    QString value; // Literal: without quotes, '' undone
};

// Thrown anywhere in tokenize or Parser and caught only in Condition::parse, whose error text
// takes the message.
struct ParseError
{
    QString message;
};

bool isNameStart(QChar c)
{
    // Names may start with a letter, '_' or '/', then letters, digits, '_' or '/'.
    return c.isLetter() || c == u'_' || c == u'/';
}

bool isNamePart(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'/';
}

// Keywords match case-insensitively before numbers and names, so a word spelled like a keyword is
// always that keyword. Unquoted numbers are a sign and digits only: 1.5 unquoted is neither number
// nor name and throws, so decimals must be quoted.
Token classify(QStringView word)
{
    struct Keyword
    {
        QStringView text;
        TokenKind kind;
        Operator op;
    };
    static const Keyword keywords[] = {
        {u"(", TokenKind::Open, Operator::Eq},        {u")", TokenKind::Close, Operator::Eq},
        {u"=", TokenKind::Comparison, Operator::Eq},  {u"EQ", TokenKind::Comparison, Operator::Eq},
        {u"<>", TokenKind::Comparison, Operator::Ne}, {u"NE", TokenKind::Comparison, Operator::Ne},
        {u"<", TokenKind::Comparison, Operator::Lt},  {u"LT", TokenKind::Comparison, Operator::Lt},
        {u">", TokenKind::Comparison, Operator::Gt},  {u"GT", TokenKind::Comparison, Operator::Gt},
        {u"<=", TokenKind::Comparison, Operator::Le}, {u"LE", TokenKind::Comparison, Operator::Le},
        {u">=", TokenKind::Comparison, Operator::Ge}, {u"GE", TokenKind::Comparison, Operator::Ge},
        {u"AND", TokenKind::And, Operator::Eq},       {u"OR", TokenKind::Or, Operator::Eq},
        {u"NOT", TokenKind::Not, Operator::Eq},       {u"LIKE", TokenKind::Like, Operator::Eq},
    };
    for (const Keyword& keyword : keywords) {
        if (word.compare(keyword.text, Qt::CaseInsensitive) == 0)
            return {keyword.kind, keyword.op, word.toString(), {}};
    }
    const qsizetype digitsFrom = word.startsWith(u'-') || word.startsWith(u'+') ? 1 : 0;
    if (word.size() > digitsFrom && std::all_of(word.begin() + digitsFrom, word.end(), isDigit))
        return {TokenKind::Number, Operator::Eq, word.toString(), word.toString()};
    if (isNameStart(word.front()) && std::all_of(word.begin() + 1, word.end(), isNamePart))
        return {TokenKind::Name, Operator::Eq, word.toString(), {}};
    throw ParseError{QStringLiteral("%1 is not a column, operator or literal; operators, "
                                    "parentheses and literals need blanks around them")
                         .arg(word)};
}

std::vector<Token> tokenize(QStringView clause)
{
    std::vector<Token> tokens;
    const qsizetype n = clause.size();
    qsizetype i = 0;
    while (true) {
        // Tokens are separated by any white space; a quote opens a literal only at the start of a
        // token.
        while (i < n && clause[i].isSpace())
            ++i;
        if (i == n)
            return tokens;
        const qsizetype start = i;
        if (clause[i] != u'\'') {
            while (i < n && !clause[i].isSpace())
                ++i;
            // A word without a leading quote runs to the next white space, so "A=1" is one word
            // and fails in classify.
            tokens.push_back(classify(clause.sliced(start, i - start)));
            continue;
        }
        QString value;
        for (++i;; ++i) {
            if (i == n)
                throw ParseError{QStringLiteral("The literal %1 is not terminated")
                                     .arg(clause.sliced(start))};
            if (clause[i] == u'\'') {
                // A doubled quote inside a literal is one quote: 'O''Brien' gives the value
                // O'Brien.
                if (i + 1 < n && clause[i + 1] == u'\'') {
                    value += u'\'';
                    ++i;
                    continue;
                }
                break;
            }
            value += clause[i];
        }
        ++i; // the closing quote
        const QString text = clause.sliced(start, i - start).toString();
        // After the closing quote only white space or the end may follow.
        if (i < n && !clause[i].isSpace())
            throw ParseError{QStringLiteral("A blank is needed after the literal %1").arg(text)};
        tokens.push_back({TokenKind::Literal, Operator::Eq, text, value});
    }
}

// ---- WHERE clause: grammar ---------------------------------------------------------------------
//   or      := and { OR and }
//   and     := not { AND not }
//   not     := NOT not | primary
//   primary := ( or ) | column comparison-operator value | column [NOT] LIKE literal
// AND and OR nodes hold all their operands, so evaluation nests only as deep as the clause.

class Parser
{
public:
    // Keeps a reference to columns, which must outlive the parser; nodes and children are public
    // so Condition::parse can move them out after parseClause.
    Parser(std::vector<Token> tokens, const std::vector<Column>& columns)
        : tokens_(std::move(tokens)), columns_(columns)
    {
    }

    // Returns the root node index; every token must be consumed, so "A = 1 B" fails at B.
    int parseClause()
    {
        const int root = parseOr(0);
        if (position_ < tokens_.size())
            throw ParseError{QStringLiteral("Unexpected %1 after the end of the condition")
                                 .arg(tokens_[position_].text)};
        return root;
    }

    // Operands are added before their parent, so every child index is lower than its parent's.
    std::vector<detail::Node> nodes;
    // Flat list of child node indices; each parent's operands form one contiguous run starting at
    // firstChild.
    std::vector<int> children;

private:
    [[nodiscard]] const Token* peek() const
    {
        return position_ < tokens_.size() ? &tokens_[position_] : nullptr;
    }
    [[nodiscard]] bool at(TokenKind kind) const
    {
        return position_ < tokens_.size() && tokens_[position_].kind == kind;
    }
    [[nodiscard]] QString describeNext() const
    {
        return peek() ? peek()->text : QStringLiteral("the end of the condition");
    }

    int addNode(detail::Node node)
    {
        nodes.push_back(std::move(node));
        return int(nodes.size() - 1);
    }

    // Operands are parsed before the parent's run is appended, so runs never interleave even when
    // operands add runs of their own.
    int addParent(NodeKind kind, const std::vector<int>& operands)
    {
        detail::Node node;
        node.kind = kind;
        node.firstChild = int(children.size());
        node.childCount = int(operands.size());
        children.insert(children.end(), operands.begin(), operands.end());
        return addNode(std::move(node));
    }

    int parseList(TokenKind separator, NodeKind kind, int depth, int (Parser::*operand)(int))
    {
        std::vector<int> operands{(this->*operand)(depth)};
        while (at(separator)) {
            ++position_;
            operands.push_back((this->*operand)(depth));
        }
        // A single operand is returned without a wrapper: "A = 1" is one Compare node, and "a AND
        // b AND c" one And node with three children.
        return operands.size() == 1 ? operands.front() : addParent(kind, operands);
    }

    int parseOr(int depth)
    {
        return parseList(TokenKind::Or, NodeKind::Or, depth, &Parser::parseAnd);
    }
    int parseAnd(int depth)
    {
        return parseList(TokenKind::And, NodeKind::And, depth, &Parser::parseNot);
    }

    int parseNot(int depth)
    {
        // Depth grows only through NOT and parentheses; beyond kMaxNesting the clause is rejected
        // rather than recursing further.
        if (depth > kMaxNesting)
            throw ParseError{QStringLiteral("Parentheses and NOT are nested more than %1 deep")
                                 .arg(kMaxNesting)};
        if (at(TokenKind::Not)) {
            ++position_;
            return addParent(NodeKind::Not, {parseNot(depth + 1)});
        }
        if (at(TokenKind::Open)) {
            ++position_;
            const int inner = parseOr(depth + 1);
            if (!at(TokenKind::Close))
                throw ParseError{QStringLiteral(") expected, found %1").arg(describeNext())};
            ++position_;
            // Parentheses add no node; the group's own node is returned.
            return inner;
        }
        return parseComparison();
    }

    int parseComparison()
    {
        if (!at(TokenKind::Name))
            throw ParseError{QStringLiteral("Column expected, found %1").arg(describeNext())};
        const Token& name = tokens_[position_++];
        // Column names match case-insensitively; the first matching column wins.
        const auto column = std::find_if(columns_.begin(), columns_.end(), [&](const Column& c) {
            return c.name.compare(name.text, Qt::CaseInsensitive) == 0;
        });
        if (column == columns_.end())
            throw ParseError{QStringLiteral("Unknown column %1").arg(name.text)};

        detail::Node node;
        node.column = int(column - columns_.begin());
        bool negated = false;
        if (at(TokenKind::Not)) {
            ++position_;
            negated = true;
            // NOT after a column is allowed only before LIKE, so "A NOT = 1" fails.
            if (!at(TokenKind::Like))
                throw ParseError{QStringLiteral("LIKE expected after %1 NOT, found %2")
                                     .arg(name.text, describeNext())};
        }
        if (at(TokenKind::Like)) {
            ++position_;
            if (!isCharacterLike(column->type))
                throw ParseError{
                    QStringLiteral("LIKE needs a character-like column; %1 has type %2")
                        .arg(column->name, column->type)};
            if (!at(TokenKind::Literal))
                throw ParseError{QStringLiteral("Pattern literal expected after LIKE, found %1")
                                     .arg(describeNext())};
            node.kind = NodeKind::Like;
            // The pattern loses its trailing blanks and evaluation strips the row value's, so a
            // value "AB " matches the pattern 'AB'.
            node.literal = withoutTrailingBlanks(tokens_[position_++].value).toString();
            const int like = addNode(std::move(node));
            // NOT LIKE becomes a Not node over the Like leaf.
            return negated ? addParent(NodeKind::Not, {like}) : like;
        }
        if (!at(TokenKind::Comparison))
            throw ParseError{
                QStringLiteral("Comparison operator or LIKE expected after %1, found %2")
                    .arg(name.text, describeNext())};
        const Token& op = tokens_[position_++];
        if (!at(TokenKind::Literal) && !at(TokenKind::Number))
            throw ParseError{QStringLiteral("Literal expected after %1 %2, found %3")
                                 .arg(name.text, op.text, describeNext())};
        const Token& value = tokens_[position_++];
        node.kind = NodeKind::Compare;
        node.op = op.op;
        node.domain = domainOf(column->type);
        node.literal = withoutTrailingBlanks(value.value).toString();
        // The literal is checked against the column's domain at parse time: a P column compared
        // with 'abc' fails here, while text columns accept any literal.
        const bool isNumber =
            node.domain == Domain::Decimal ? parseDecimal(node.literal, node.decimal)
            : node.domain == Domain::Float ? parseReal(node.literal, node.real)
                                           : true;
        if (!isNumber)
            throw ParseError{QStringLiteral("%1 is not a number, as column %2 of type %3 needs")
                                 .arg(value.text, column->name, column->type)};
        return addNode(std::move(node));
    }

    std::vector<Token> tokens_;
    const std::vector<Column>& columns_;
    // Index of the next unread token in tokens_.
    std::size_t position_ = 0;
};

// OPTIONS lines are joined with one blank after their trailing blanks are removed: "NAME = 'AB"
// and "C'" give the literal "AB C", and a word split over two lines becomes two tokens.
QString joinedClause(const QStringList& lines)
{
    QString clause;
    for (const QString& line : lines) {
        if (!clause.isEmpty())
            clause += u' ';
        clause += withoutTrailingBlanks(line);
    }
    return clause;
}

// ---- FIELDS and DATA ---------------------------------------------------------------------------

struct Placement
{
    int column;
    // Character offset of the field inside one DATA row, with the delimiter gaps already counted.
    qsizetype offset;
    qsizetype length;
    bool rightAligned;
};

// Zero-pads to six characters: 12 gives "000012".
QString sixDigits(qsizetype value)
{
    return QString::number(value).rightJustified(6, u'0');
}

Failure failure(const char* exception, QString text)
{
    Failure f;
    f.exception = QString::fromLatin1(exception);
    f.text = std::move(text);
    return f;
}

// A Result carrying only the failure, with no fields or data.
Result failed(Failure f)
{
    Result result;
    result.failure = std::move(f);
    return result;
}

// One DATA row into `out`, every character written once (the rows of a large result are written
// in one pass over fresh memory).
void writeRow(char16_t* out, const QStringList& row,
              const std::vector<Placement>& placements, char16_t delimiter, bool delimited)
{
    for (std::size_t i = 0; i < placements.size(); ++i) {
        const Placement& p = placements[i];
        const QStringView value = valueOf(row, p.column);
        // A value longer than the field keeps its left part even when right-aligned; a
        // right-aligned "12" in a 5-character field becomes "   12".
        const qsizetype count = std::min(value.size(), p.length);
        const qsizetype blanks = p.length - count;
        char16_t* field = out + p.offset;
        if (p.rightAligned) {
            std::fill_n(field, blanks, u' ');
            std::copy_n(value.utf16(), count, field + blanks);
        } else {
            std::copy_n(value.utf16(), count, field);
            std::fill_n(field + count, blanks, u' ');
        }
        if (delimited && i + 1 < placements.size())
            field[p.length] = delimiter;
    }
}

} // namespace

// ---- Condition ---------------------------------------------------------------------------------

Condition::Condition(std::vector<detail::Node> nodes, std::vector<int> children, int root)
    : nodes_(std::move(nodes)), children_(std::move(children)), root_(root)
{
}

Condition::Condition(Condition&&) noexcept = default;
Condition& Condition::operator=(Condition&&) noexcept = default;
Condition::~Condition() = default;

// No tokens yields root -1, a condition that matches every row; a ParseError yields nullopt and
// its message in error.
std::optional<Condition> Condition::parse(const QStringList& optionLines,
                                          const std::vector<Column>& columns, QString& error)
{
    try {
        std::vector<Token> tokens = tokenize(joinedClause(optionLines));
        if (tokens.empty())
            return Condition({}, {}, -1);
        Parser parser(std::move(tokens), columns);
        const int root = parser.parseClause();
        return Condition(std::move(parser.nodes), std::move(parser.children), root);
    } catch (const ParseError& e) {
        error = e.message;
        return std::nullopt;
    }
}

bool Condition::matches(const QStringList& row) const
{
    // Root -1 means no WHERE clause.
    return root_ < 0 || evaluate(root_, row);
}

// Recursion follows the clause's nesting only; And stops at the first false operand, Or at the
// first true one.
bool Condition::evaluate(int index, const QStringList& row) const
{
    const detail::Node& node = nodes_[std::size_t(index)];
    const auto child = [&](int i) { return children_[std::size_t(node.firstChild + i)]; };
    switch (node.kind) {
    case NodeKind::And:
        for (int i = 0; i < node.childCount; ++i) {
            if (!evaluate(child(i), row))
                return false;
        }
        return true;
    case NodeKind::Or:
        for (int i = 0; i < node.childCount; ++i) {
            if (evaluate(child(i), row))
                return true;
        }
        return false;
    case NodeKind::Not:
        return !evaluate(child(0), row);
    case NodeKind::Like:
        // Trailing blanks of the row value are ignored, as for the pattern.
        return like(withoutTrailingBlanks(valueOf(row, node.column)), node.literal);
    case NodeKind::Compare:
        break;
    }
    const QStringView value = valueOf(row, node.column);
    switch (node.domain) {
    case Domain::Decimal: {
        DecimalParts parts;
        // A row value that is not a decimal satisfies no comparison, not even NE.
        return parseDecimal(value, parts)
            && holds(node.op, compareDecimal(value, parts, node.literal, node.decimal));
    }
    case Domain::Float: {
        double real = 0;
        return parseReal(value, real)
            && holds(node.op, real < node.real ? -1 : real > node.real ? 1 : 0);
    }
    case Domain::Text:
        break;
    }
    // Text compares by UTF-16 code units, case-sensitively, with trailing blanks stripped from
    // both sides and leading blanks counted.
    return holds(node.op, withoutTrailingBlanks(value).compare(QStringView(node.literal)));
}

// ---- readTable ---------------------------------------------------------------------------------

Result readTable(const Request& request, const TableLookup& lookup)
{
    // An unknown table gives TABLE_NOT_AVAILABLE with message SV E 029 and the table name as first
    // variable.
    const Table* table = lookup(request.queryTable);
    if (!table) {
        Failure f = failure("TABLE_NOT_AVAILABLE",
                            QStringLiteral("Table %1 is not available").arg(request.queryTable));
        f.messageClass = QStringLiteral("SV");
        f.messageType = QStringLiteral("E");
        f.messageNumber = QStringLiteral("029");
        f.messageV1 = request.queryTable;
        return failed(std::move(f));
    }

    // Only the first character of DELIMITER counts; empty or blank means fields follow each other
    // with no separator.
    const QChar delimiter = request.delimiter.isEmpty() ? QChar(u' ') : request.delimiter.front();
    const bool delimited = delimiter != u' ';

    std::vector<int> selected;
    // Empty FIELDS selects all columns in table order.
    if (request.fields.isEmpty()) {
        for (std::size_t i = 0; i < table->columns.size(); ++i)
            selected.push_back(int(i));
    }
    // Names are trimmed and matched case-insensitively; a name listed twice is output twice, and
    // the first unknown name fails the whole call.
    for (const QString& wanted : request.fields) {
        const QString name = wanted.trimmed();
        const auto column = std::find_if(table->columns.begin(), table->columns.end(),
                                         [&](const Column& c) {
                                             return c.name.compare(name, Qt::CaseInsensitive) == 0;
                                         });
        if (column == table->columns.end())
            return failed(failure("FIELD_NOT_VALID", QStringLiteral("Table %1 has no field %2")
                                                         .arg(table->name, name)));
        selected.push_back(int(column - table->columns.begin()));
    }

    Result result;
    std::vector<Placement> placements;
    qsizetype width = 0;
    // Lengths 3 and 5 with delimiter '|' give offsets 0 and 4 and a row width of 9; without a
    // delimiter, offsets 0 and 3 and width 8.
    for (const int index : selected) {
        const Column& column = table->columns[std::size_t(index)];
        if (!placements.empty() && delimited)
            ++width;
        const qsizetype length = std::max(column.length, 0);
        placements.push_back({index, width, length, isRightAligned(column.type)});
        // Each FIELDS entry gets the column's name, six-digit offset and length, type and text cut
        // to kFieldTextLength.
        result.fields.push_back({column.name, sixDigits(width), sixDigits(length), column.type,
                                 column.text.left(kFieldTextLength)});
        width += length;
    }
    // The width is checked before NO_DATA, so an oversized selection fails even when no rows are
    // asked for.
    if (width > kRowWidth)
        return failed(failure("DATA_BUFFER_EXCEEDED",
                              QStringLiteral("The selected fields need %1 characters; a DATA row "
                                             "holds %2")
                                  .arg(width)
                                  .arg(kRowWidth)));
    result.data.width = width;
    // With a non-blank NO_DATA the field list is returned and OPTIONS are not parsed at all.
    if (!request.noData.trimmed().isEmpty())
        return result;

    QString error;
    const std::optional<Condition> condition =
        Condition::parse(request.options, table->columns, error);
    if (!condition)
        return failed(failure("OPTION_NOT_VALID", error));

    // Negative ROWSKIPS count as 0; ROWCOUNT 0 or less means no limit.
    const std::size_t skip = std::size_t(std::max(request.rowSkips, 0));
    const std::size_t limit = request.rowCount > 0 ? std::size_t(request.rowCount) : SIZE_MAX;
    std::vector<const QStringList*> rows;
    std::size_t matched = 0;
    for (const QStringList& row : table->rows) {
        if (rows.size() == limit)
            break;
        // The skip counts matching rows only and the limit counts returned rows: with skip 2 and
        // count 3, matches 3 to 5 are returned and the scan stops.
        if (condition->matches(row) && matched++ >= skip)
            rows.push_back(&row);
    }

    result.data.count = qsizetype(rows.size());
    // Left uninitialized because writeRow fills every character of each width-wide row.
    result.data.text = QString(result.data.count * width, Qt::Uninitialized);
    // QChar is one UTF-16 code unit, so the buffer can be written as char16_t.
    auto* out = reinterpret_cast<char16_t*>(result.data.text.data());
    for (const QStringList* row : rows) {
        writeRow(out, *row, placements, delimiter.unicode(), delimited);
        out += width;
    }
    return result;
}

} // namespace zq::standin::readtable
