// The source passes: areas of a unit, uses clauses collected, rebuilt and laid out, and what each
// source rule kind does to a source line or a joined uses clause.

#include "oRecaster.h"
#include "oRecasterText_p.h"

#include "zqError.h"
#include "zqIntrinsicHelper.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <numeric>

using namespace zqIntrinsicHelper;
using namespace oRecaster;

namespace {

// Stand-ins inside a joined clause, so that the layout sees "(* *)" comments as braces without
// changing their text: "(*" is "{" + kParenOpen, "*)" is kParenClose + "}", and braces inside such a
// comment are kBraceClose / kBraceOpen. All are private-use characters.
constexpr char16_t kParenOpen = u'\uE001';
constexpr char16_t kParenClose = u'\uE002';
constexpr char16_t kBraceClose = u'\uE003';
constexpr char16_t kBraceOpen = u'\uE004';
// Ends every unit list while a clause is laid out; the last one becomes ";", the others ",".
constexpr char16_t kListEnd = u'\uE005';

const QString kSectionSign = QStringLiteral("\u00A7");

bool PassGate(TPasSourceFileArea area, TPasSourceConversionPass pass)
{
    switch (area) {
    case pas_interface:
    case pas_interface_dfmcomponents:
        return pass == cvpass_pas_source_interface;
    case pas_implementation:
        return pass == cvpass_pas_source_implementation;
    case pas_interface_uses_clause:
    case pas_implementation_uses_clause:
        return pass == cvpass_pas_uses_cleanup_initial || pass == cvpass_pas_uses_check_initial
               || pass == cvpass_pas_uses_cleanup_after || pass == cvpass_pas_uses_cleanup_after_pass2;
    case pas_unknown:
        return false;
    }
    return false;
}

// The state of the scan at a line break: in code or inside a comment that goes on.
enum class LexState : quint8 { Code, Brace, ParenStar };

// What a character of a line is.
enum class LexKind : quint8 {
    Code,
    String,      // a quoted string, quotes included
    LineComment, // from "//" to the end of the line
    BraceOpen,
    Brace,       // inside "{ }", the closing brace included
    ParenOpen,   // the "(*", reported once at the "("
    ParenStar,   // inside "(* *)"
    ParenClose,  // the "*)", reported once at the "*"
};

// Walks the line from the scan state, calls fn(index, kind) for each character (each two-character
// comment mark once) and carries a comment that goes on into the state. Strings end with the line.
// Stops where fn answers false and gives that index, else -1.
template <typename Fn>
qsizetype ScanLine(QStringView line, LexState& state, qsizetype from, Fn&& fn)
{
    const qsizetype n = line.size();
    bool inString = false;
    for (qsizetype i = from; i < n; ++i) {
        const QChar ch = line[i];
        const QChar next = i + 1 < n ? line[i + 1] : QChar();
        LexKind kind = LexKind::Code;
        qsizetype width = 1;
        switch (state) {
        case LexState::Code:
            if (inString || ch == u'\'') {
                kind = LexKind::String;
                if (ch == u'\'')
                    inString = !inString;
            } else if (ch == u'{') {
                kind = LexKind::BraceOpen;
                state = LexState::Brace;
            } else if (ch == u'(' && next == u'*') {
                kind = LexKind::ParenOpen;
                state = LexState::ParenStar;
                width = 2;
            } else if (ch == u'/' && next == u'/') {
                for (; i < n; ++i)
                    if (!fn(i, LexKind::LineComment))
                        return i;
                return -1;
            }
            break;
        case LexState::Brace:
            kind = LexKind::Brace;
            if (ch == u'}')
                state = LexState::Code;
            break;
        case LexState::ParenStar:
            kind = LexKind::ParenStar;
            if (ch == u'*' && next == u')') {
                kind = LexKind::ParenClose;
                state = LexState::Code;
                width = 2;
            }
            break;
        }
        if (!fn(i, kind))
            return i;
        i += width - 1;
    }
    return -1;
}

// Carries the scan state over a whole line.
void SkipLine(QStringView line, LexState& state)
{
    if (!line.isEmpty())
        ScanLine(line, state, 0, [](qsizetype, LexKind) { return true; });
}

// Where the line's first ";" of code (outside comments and strings) stands, the state carried up to
// there; -1 when it holds none.
qsizetype ClauseEndIn(QStringView line, LexState& state)
{
    return ScanLine(line, state, 0, [&](qsizetype i, LexKind kind) { return kind != LexKind::Code || line[i] != u';'; });
}

// Whether the line holds a ";" of code, which ends a clause; the state is carried over the whole line.
bool EndsClause(QStringView line, LexState& state)
{
    const qsizetype end = ClauseEndIn(line, state);
    if (end < 0)
        return false;
    ScanLine(line, state, end + 1, [](qsizetype, LexKind) { return true; });
    return true;
}

// The collected lines joined into one line: the clause's ";" becomes a blank, "(* *)" comments are
// marked as braces, line breaks become " <join mark> ".
QString JoinClause(const QStringList& lines)
{
    LexState state = LexState::Code;
    QString joined;
    bool ended = false;
    for (const QString& raw : lines) {
        const QString line = TrimRight(raw);
        ScanLine(line, state, 0, [&](qsizetype i, LexKind kind) {
            const QChar ch = line[i];
            switch (kind) {
            case LexKind::Code:
                if (ch == u';' && !ended) {
                    joined += u' ';
                    ended = true;
                } else {
                    joined += ch;
                }
                break;
            case LexKind::ParenOpen:
                joined += u'{';
                joined += kParenOpen;
                break;
            case LexKind::ParenClose:
                joined += kParenClose;
                joined += u'}';
                break;
            case LexKind::ParenStar:
                joined += ch == u'}' ? QChar(kBraceClose) : ch == u'{' ? QChar(kBraceOpen) : ch;
                break;
            case LexKind::String:
            case LexKind::LineComment:
            case LexKind::BraceOpen:
            case LexKind::Brace:
                joined += ch;
                break;
            }
            return true;
        });
        joined += QStringLiteral("\r\n");
    }
    joined = Trim(joined);
    joined.replace(QStringLiteral("\r\n"), QStringLiteral(" ") + QChar(JoinMark) + u' ');
    return joined;
}

// Scans the joined clause as the lines it was joined from ("(* *)" stand in as braces, "//"
// comments end at the join mark); fn(index, kind) as for ScanLine, stopping where it answers false.
template <typename Fn>
void ScanClause(const QString& clause, Fn&& fn)
{
    LexState state = LexState::Code;
    for (qsizetype from = 0; from <= clause.size();) {
        qsizetype to = clause.indexOf(QChar(JoinMark), from);
        if (to < 0)
            to = clause.size();
        const auto at = [&](qsizetype i, LexKind kind) { return fn(from + i, kind); };
        if (ScanLine(QStringView(clause).mid(from, to - from), state, 0, at) >= 0)
            return;
        from = to + 1;
    }
}

// Calls fn(start, end, code) for each run of the joined clause that is all code or all else
// (comments, directives, strings), in order; together the runs cover the clause.
template <typename Fn>
void ForEachClauseRun(const QString& clause, Fn&& fn)
{
    qsizetype runStart = 0;
    bool inCode = true;
    ScanClause(clause, [&](qsizetype i, LexKind kind) {
        if ((kind == LexKind::Code) != inCode) {
            if (i > runStart)
                fn(runStart, i, inCode);
            runStart = i;
            inCode = !inCode;
        }
        return true;
    });
    if (clause.size() > runStart)
        fn(runStart, clause.size(), inCode);
}

// Whether the text begins with the directive of that name ("{$ELSE" is no "{$ELSEIF").
bool IsDirective(QStringView text, QStringView name)
{
    if (!text.startsWith(u"{$") || !text.mid(2).startsWith(name, Qt::CaseInsensitive))
        return false;
    const QChar after = text.size() > name.size() + 2 ? text[name.size() + 2] : QChar();
    return !after.isLetterOrNumber() && after != u'_';
}

enum class Conditional : quint8 { None, Open, Else, ElseIf, Close };

// The conditional directive the text begins with; "{$ENDIF}" may carry a label.
Conditional ConditionalOf(QStringView text)
{
    if (!text.startsWith(u"{$"))
        return Conditional::None;
    if (IsDirective(text, u"ENDIF") || IsDirective(text, u"IFEND"))
        return Conditional::Close;
    if (IsDirective(text, u"ELSE"))
        return Conditional::Else;
    if (IsDirective(text, u"ELSEIF"))
        return Conditional::ElseIf;
    for (const QStringView open : {u"IF", u"IFDEF", u"IFNDEF", u"IFOPT"})
        if (IsDirective(text, open))
            return Conditional::Open;
    return Conditional::None;
}

// Follows a scan of text, fed each place and kind the scan reports, and calls fn(kind, start, end)
// for each conditional directive in the text's code (end behind its "}").
template <typename Fn>
struct DirectiveTracker
{
    QStringView text;
    Fn fn;
    qsizetype open = -1;

    void operator()(qsizetype i, LexKind kind)
    {
        if (kind == LexKind::BraceOpen) {
            open = i;
        } else if (kind == LexKind::Brace && text[i] == u'}' && open >= 0) {
            const Conditional conditional = ConditionalOf(text.mid(open, i + 1 - open));
            if (conditional != Conditional::None)
                fn(conditional, open, i + 1);
            open = -1;
        }
    }
};

struct ClauseDirective
{
    qsizetype start;
    qsizetype end; // behind its "}"
    Conditional kind;
};

// The conditional directives of a joined clause, outside comments and strings, in order.
std::vector<ClauseDirective> ClauseConditionals(const QString& clause)
{
    std::vector<ClauseDirective> found;
    DirectiveTracker track{QStringView(clause), [&found](Conditional kind, qsizetype start, qsizetype end) {
                               found.push_back({start, end, kind});
                           }};
    ScanClause(clause, [&track](qsizetype i, LexKind kind) {
        track(i, kind);
        return true;
    });
    return found;
}

// Where the first block that the clause opens and leaves open at its end begins; the clause's
// size when there is none.
qsizetype FirstOpenBlock(const QString& clause)
{
    std::vector<qsizetype> open;
    for (const ClauseDirective& directive : ClauseConditionals(clause)) {
        if (directive.kind == Conditional::Open)
            open.push_back(directive.start);
        else if (directive.kind == Conditional::Close && !open.empty())
            open.pop_back();
    }
    return open.empty() ? clause.size() : open.front();
}

} // namespace

void oRecaster::AddUnitToClause(QString& AClause, const QString& AUnit)
{
    // Behind the last unit or directive, in front of the comments that follow them. A block left
    // open at the clause's end is not taken in every configuration (the code behind the clause goes
    // on there): the unit goes in front of it.
    const qsizetype limit = FirstOpenBlock(AClause);
    qsizetype end = 0;
    qsizetype open = -1;
    ScanClause(AClause, [&](qsizetype i, LexKind kind) {
        if (i >= limit)
            return false;
        if (kind == LexKind::BraceOpen)
            open = i;
        else if ((kind == LexKind::Code && !AClause[i].isSpace() && AClause[i] != QChar(JoinMark))
                 || kind == LexKind::String)
            end = i + 1;
        else if (kind == LexKind::Brace && AClause[i] == u'}' && open >= 0
                 && QStringView(AClause).mid(open).startsWith(u"{$"))
            end = i + 1;
        return true;
    });
    AClause.insert(end, u' ' + AUnit);
}

int oRecaster::FindCodeToken(const QString& AClause, const QString& AName)
{
    if (!ContainsIgnoringCase(AClause, AName))
        return -1;
    int found = -1;
    ForEachClauseRun(AClause, [&](qsizetype start, qsizetype end, bool code) {
        if (found > 0 || !code)
            return;
        const qsizetype at = IndexOfNameToken(QStringView(AClause).mid(start, end - start), AName);
        if (at >= 0)
            found = int(start + at) + 1;
    });
    return found;
}

namespace {

QString RestoreComments(QString text)
{
    text.replace(QStringLiteral("{") + QChar(kParenOpen), QStringLiteral("(*"));
    text.replace(QString(QChar(kParenClose)) + u'}', QStringLiteral("*)"));
    text.replace(QChar(kBraceClose), u'}');
    text.replace(QChar(kBraceOpen), u'{');
    return text;
}

QString Indent(const QString& text)
{
    const QString t = TrimRight(text);
    if (t.contains(QStringLiteral("{$")) || t.contains(QStringLiteral("{::")))
        return t;
    return QStringLiteral("  ") + t;
}

QString UnitList(const QString& text)
{
    static const DelimTable delims(ShortDelims());
    QStringList tokens;
    ForEachToken(text, delims, [&](qsizetype start, qsizetype length) {
        tokens += text.mid(start, length);
        return true;
    });
    if (tokens.isEmpty())
        return QString();
    return QStringLiteral("  ") + tokens.join(QStringLiteral(", ")) + kListEnd;
}

void RemoveBlankLines(QStringList& lines)
{
    lines.removeIf([](const QString& line) { return IsEmptyOrBlank(line); });
}

void FormatUsesClause(QStringList& lines, int& k);

// The rest of a split line becomes the next line and is laid out in its turn.
void FormatRest(QStringList& lines, int& k, const QString& rest)
{
    if (rest.isEmpty())
        return;
    lines.insert(k, rest);
    FormatUsesClause(lines, k);
}

void FormatUsesClause(QStringList& lines, int& k)
{
    constexpr qsizetype absent = std::numeric_limits<qsizetype>::max();
    const QString line = Trim(lines[k]);
    lines[k] = line;
    if (line.isEmpty()) {
        lines.removeAt(k);
        return;
    }
    if (k == 0) {
        if (UpperText(line.left(4)) != u"USES")
            RaiseOrmvaleError(QStringLiteral("Error in UseClause parsing / does not start with \"uses\" statement: ")
                              + EscapeControls(line));
        const QString rest = Trim(line.mid(4));
        lines[0] = QStringLiteral("uses");
        ++k;
        FormatRest(lines, k, rest);
        return;
    }
    auto pos = [&](QStringView mark) {
        const qsizetype at = line.indexOf(mark);
        return at < 0 ? absent : at;
    };
    const qsizetype b = pos(u"{");
    const qsizetype c = pos(u"}");
    const qsizetype s = pos(u"//");
    const qsizetype m = std::min({b, c, s});

    if (m == absent) {
        lines[k] = UnitList(line);
        ++k;
    } else if (m == s) {
        lines[k] = UnitList(line.left(s)) + u' ' + Trim(line.mid(s));
        ++k;
    } else if (m == b && c == absent) {
        lines[k] = UnitList(line.left(b)) + u' ' + Trim(line.mid(b));
        ++k;
        while (k < lines.size() && !lines[k].contains(u'}')) {
            lines[k] = Indent(Trim(lines[k]));
            ++k;
        }
    } else if (m == c) {
        lines[k] = Indent(Trim(line.left(c + 1)));
        ++k;
        FormatRest(lines, k, Trim(line.mid(c + 1)));
    } else {
        const qsizetype close = line.indexOf(u'}', b);
        const QString left = Trim(line.left(b));
        const QString comment = Trim(line.mid(b, close - b + 1));
        const QString right = Trim(line.mid(close + 1));
        const QString list = UnitList(left);
        const int current = k;
        bool joinNext = false;
        lines[k] = list;
        if (comment.contains(QStringLiteral("{$"))) {
            ++k;
            lines.insert(k, Indent(comment));
        } else if (list.isEmpty()) {
            lines[k] = Indent(comment);
            joinNext = !right.isEmpty();
        } else {
            lines[k] = list + u' ' + comment;
        }
        ++k;
        FormatRest(lines, k, right);
        if (joinNext && current + 1 < lines.size()) {
            lines[current] = TrimRight(lines[current] + u' ' + Trim(lines[current + 1]));
            lines.removeAt(current + 1);
            --k;
        }
    }
}

// A directive line's effect on the conditional depth: +1 opens, -1 closes, 0 neither.
int ConditionalStep(const QString& line)
{
    const Conditional kind = ConditionalOf(QStringView(line).trimmed());
    return kind == Conditional::Open ? 1 : kind == Conditional::Close ? -1 : 0;
}

// Whether another unit stands before a line's units in every configuration that reaches the line,
// in none, or in some.
enum class UnitBefore : quint8 { Never, Always, Some };

// UnitBefore of each line that holds units, the lines taken from the last one up when reversed
// (then it tells whether a unit follows).
std::vector<UnitBefore> UnitsBefore(const QStringList& lines, bool reversed)
{
    // Per open conditional: the values at its start, whether every branch so far held a unit (or
    // had one before it), whether any did, and whether its branches cover every configuration.
    struct Frame
    {
        bool always;
        bool ever;
        bool allBranches = true;
        bool anyBranch = false;
        bool hasElse = false;
    };
    std::vector<Frame> frames;
    std::vector<UnitBefore> result(std::size_t(lines.size()), UnitBefore::Never);
    bool always = false;
    bool ever = false;
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const qsizetype i = reversed ? lines.size() - 1 - n : n;
        Conditional kind = ConditionalOf(QStringView(lines[i]).trimmed());
        if (reversed && (kind == Conditional::Open || kind == Conditional::Close))
            kind = kind == Conditional::Open ? Conditional::Close : Conditional::Open;
        if (kind == Conditional::Open) {
            frames.push_back({always, ever});
        } else if ((kind == Conditional::Else || kind == Conditional::ElseIf) && !frames.empty()) {
            Frame& frame = frames.back();
            frame.allBranches = frame.allBranches && always;
            frame.anyBranch = frame.anyBranch || ever;
            frame.hasElse = frame.hasElse || kind == Conditional::Else;
            always = frame.always;
            ever = frame.ever;
        } else if (kind == Conditional::Close && !frames.empty()) {
            const Frame frame = frames.back();
            frames.pop_back();
            always = frame.always || (frame.hasElse && frame.allBranches && always);
            ever = frame.anyBranch || ever;
        } else if (lines[i].contains(kListEnd)) {
            result[std::size_t(i)] = always ? UnitBefore::Always : ever ? UnitBefore::Some : UnitBefore::Never;
            always = ever = true;
        }
    }
    return result;
}

// ---- Configurations of a clause's conditionals ----

// A conjunction of conditions of a clause: the atoms that must hold and those that must not.
struct Guard
{
    quint32 set = 0;
    quint32 clear = 0;
    [[nodiscard]] bool Holds(quint32 config) const { return (config & set) == set && (config & clear) == 0; }
    [[nodiscard]] Guard With(int atom, bool holds) const
    {
        Guard g = *this;
        (holds ? g.set : g.clear) |= 1u << atom;
        return g;
    }
};

// The conditions of a clause's conditionals as atoms. "{$IFDEF X}", "{$IF DEFINED(X)}" and the
// negations "{$IFNDEF X}" and "{$IF NOT DEFINED(X)}" share the atom of X, "{$IFOPT R+}" and
// "{$IFOPT R-}" that of R; any other "{$IF}" or "{$ELSEIF}" expression is an atom of its own
// text, so that two blocks of one expression agree.
class ConditionAtoms
{
public:
    // At most this many atoms are enumerated (4096 configurations); real clauses use one to three.
    static constexpr int kMax = 12;

    // The atom of the directive's condition, and whether the condition is the atom (true) or its
    // negation. Past kMax atoms the table is full and the answer is no atom of its own.
    int Literal(QStringView directive, bool& holds)
    {
        QStringView body = directive.mid(2);
        if (body.endsWith(u'}'))
            body.chop(1);
        qsizetype k = 0;
        while (k < body.size() && body[k].isLetter())
            ++k;
        const QString keyword = body.left(k).toString().toUpper();
        QString condition; // without blanks
        for (const QChar ch : body.mid(k).trimmed())
            if (!ch.isSpace())
                condition += ch.toUpper();
            else if (keyword != u"IF" && keyword != u"ELSEIF")
                break; // the symbol is the first word; the rest is comment
        holds = true;
        QString key;
        // As written, for directives of the atom that the converter writes itself.
        const QString written = body.mid(k).trimmed().toString();
        QString name;
        if (keyword == u"IFDEF" || keyword == u"IFNDEF") {
            key = QStringLiteral("D ") + condition;
            holds = keyword == u"IFDEF";
            name = written.left(std::find_if(written.begin(), written.end(), [](QChar ch) { return ch.isSpace(); })
                                - written.begin());
        } else if (keyword == u"IFOPT") {
            holds = !condition.endsWith(u'-');
            key = QStringLiteral("O ") + (condition.endsWith(u'-') || condition.endsWith(u'+') ? condition.chopped(1) : condition);
            name = key.mid(2);
        } else {
            const bool negated = condition.startsWith(u"NOTDEFINED(");
            const QString defined = negated ? condition.mid(3) : condition;
            if (defined.startsWith(u"DEFINED(") && defined.indexOf(u')') == defined.size() - 1) {
                key = QStringLiteral("D ") + defined.mid(8, defined.size() - 9);
                holds = !negated;
                const qsizetype open = written.indexOf(u'(');
                name = written.mid(open + 1, written.lastIndexOf(u')') - open - 1).trimmed();
            } else {
                key = QStringLiteral("E ") + condition;
                name = written;
            }
        }
        const qsizetype at = FAtoms.indexOf(key);
        if (at >= 0)
            return int(at);
        if (FAtoms.size() == kMax) {
            FFull = true;
            return 0;
        }
        FAtoms += key;
        FNames += name;
        return int(FAtoms.size()) - 1;
    }
    [[nodiscard]] int Count() const { return int(FAtoms.size()); }
    [[nodiscard]] bool Full() const { return FFull; }
    // The directive that opens a block taken where the atom is as given; empty when no directive
    // says that of an expression's falsehood (its block is taken in an "{$ELSE}").
    [[nodiscard]] QString Opener(int atom, bool holds) const
    {
        const QString& name = FNames[atom];
        switch (FAtoms[atom][0].unicode()) {
        case u'D': return (holds ? QStringLiteral("{$IFDEF %1}") : QStringLiteral("{$IFNDEF %1}")).arg(name);
        case u'O': return QStringLiteral("{$IFOPT %1%2}").arg(name, holds ? u"+" : u"-");
        default: return holds ? QStringLiteral("{$IF %1}").arg(name) : QString();
        }
    }
    [[nodiscard]] QString Closer(int atom) const
    {
        return FAtoms[atom].startsWith(u'E') ? QStringLiteral("{$IFEND}") : QStringLiteral("{$ENDIF}");
    }

private:
    QStringList FAtoms;
    QStringList FNames; // the symbol, switch or expression of each atom as first written
    bool FFull = false;
};

// The conditionals open at a place of the file, by their directives so far (the opening one and
// the "{$ELSEIF}"/"{$ELSE}" behind it); their atoms are taken only when a guard is asked for, so that
// conditionals around no clause of interest do not fill the atom table.
class OpenConditionals
{
public:
    void Apply(Conditional kind, QStringView directive)
    {
        if (kind == Conditional::Open)
            FFrames.push_back({directive.toString()});
        else if ((kind == Conditional::Else || kind == Conditional::ElseIf) && !FFrames.empty())
            FFrames.back().push_back(directive.toString());
        else if (kind == Conditional::Close && !FFrames.empty())
            FFrames.pop_back();
    }
    // The guard under which the place is read.
    [[nodiscard]] Guard Current(ConditionAtoms& atoms) const
    {
        Guard guard;
        for (const QStringList& frame : FFrames) {
            Guard rest = guard;
            for (const QString& directive : frame) {
                bool holds = true;
                if (ConditionalOf(directive) == Conditional::Else) {
                    guard = rest;
                    continue;
                }
                const int atom = atoms.Literal(directive, holds);
                guard = rest.With(atom, holds);
                rest = rest.With(atom, !holds);
            }
        }
        return guard;
    }

private:
    std::vector<QStringList> FFrames;
};

// Directives that take the leaf text in exactly the configurations of care in which want holds
// (the text plain when that is all of them, nothing when none): split on the first atom that
// matters, one after the other.
void ConditionText(const ConditionAtoms& atoms, const std::vector<char>& want, Guard care, const QString& leaf,
                   QStringList& out)
{
    const quint32 configs = 1u << atoms.Count();
    bool any = false;
    bool all = true;
    for (quint32 config = 0; config < configs; ++config)
        if (care.Holds(config)) {
            const bool wanted = want[config];
            any = any || wanted;
            all = all && wanted;
        }
    if (!any)
        return;
    if (all) {
        out += leaf;
        return;
    }
    int split = 0;
    for (; split < atoms.Count(); ++split) {
        const quint32 bit = 1u << split;
        if ((care.set | care.clear) & bit)
            continue;
        bool matters = false;
        for (quint32 config = 0; config < configs && !matters; ++config)
            matters = !(config & bit) && care.Holds(config) && want[config] != want[config | bit];
        if (matters)
            break;
    }
    if (split == atoms.Count()) { // not reached: a guard that holds in no configuration
        out += leaf;
        return;
    }
    QStringList taken;
    QStringList other;
    ConditionText(atoms, want, care.With(split, true), leaf, taken);
    ConditionText(atoms, want, care.With(split, false), leaf, other);
    const QString negated = atoms.Opener(split, false);
    if (taken.isEmpty() && !negated.isEmpty()) {
        out += negated;
        out += other;
    } else {
        out += atoms.Opener(split, true);
        out += taken;
        if (!other.isEmpty()) {
            out += QStringLiteral("{$ELSE}");
            out += other;
        }
    }
    out += atoms.Closer(split);
}

// The guards under which the joined clause, standing where the conditionals are open, reads the
// unit: one per run of code that names it, inside the clause's own conditionals too.
std::vector<Guard> GuardsReading(const QString& clause, const QString& unit, OpenConditionals conditionals,
                                 ConditionAtoms& atoms)
{
    std::vector<Guard> readIn;
    if (FindCodeToken(clause, unit) <= 0)
        return readIn;
    const std::vector<ClauseDirective> directives = ClauseConditionals(clause);
    auto next = directives.cbegin();
    ForEachClauseRun(clause, [&](qsizetype start, qsizetype end, bool code) {
        if (!code) {
            for (; next != directives.cend() && next->start < end; ++next)
                conditionals.Apply(next->kind, QStringView(clause).mid(next->start, next->end - next->start));
        } else if (IndexOfNameToken(QStringView(clause).mid(start, end - start), unit) >= 0) {
            readIn.push_back(conditionals.Current(atoms));
        }
    });
    return readIn;
}

// What the compiler reads of a clause, and when: names, commas, other code, and the unit list ends
// of a clause being laid out, each with the line it stands on and the guard under which it is read.
struct ClausePiece
{
    enum Kind : quint8 { Name, Comma, Other, ListEnd } kind;
    Guard guard;
    int line;
};

bool IsNameChar(QChar ch)
{
    return ch.isLetterOrNumber() || ch == u'_' || ch == u'.' || ch == u'&' || ch.unicode() >= 128;
}

// The pieces of the lines; end, when given, becomes the guard under which the text behind them is
// read (not every configuration when a block the lines open is still open).
std::vector<ClausePiece> ReadPieces(const QStringList& lines, ConditionAtoms& atoms, Guard* end = nullptr)
{
    struct Frame
    {
        Guard outer;
        Guard rest; // the outer guard with no branch taken so far
    };
    std::vector<Frame> frames;
    std::vector<ClausePiece> pieces;
    Guard guard;
    const auto apply = [&](const QString& directive) {
        bool holds = true;
        switch (ConditionalOf(directive)) {
        case Conditional::Open: {
            const int atom = atoms.Literal(directive, holds);
            frames.push_back({guard, guard.With(atom, !holds)});
            guard = guard.With(atom, holds);
            break;
        }
        case Conditional::ElseIf:
            if (!frames.empty()) {
                const int atom = atoms.Literal(directive, holds);
                guard = frames.back().rest.With(atom, holds);
                frames.back().rest = frames.back().rest.With(atom, !holds);
            }
            break;
        case Conditional::Else:
            if (!frames.empty())
                guard = frames.back().rest;
            break;
        case Conditional::Close:
            if (!frames.empty()) {
                guard = frames.back().outer;
                frames.pop_back();
            }
            break;
        case Conditional::None:
            break;
        }
    };
    LexState state = LexState::Code;
    QString directive; // the directive being read, empty outside one
    for (int n = 0; n < lines.size(); ++n) {
        const QString& line = lines[n];
        bool inName = false;
        ScanLine(line, state, 0, [&](qsizetype i, LexKind kind) {
            const QChar ch = line[i];
            const bool name = kind == LexKind::Code && ch != kListEnd && IsNameChar(ch);
            if (kind == LexKind::BraceOpen && i + 1 < line.size() && line[i + 1] == u'$') {
                directive = ch;
            } else if (kind == LexKind::Brace && !directive.isEmpty()) {
                directive += ch;
                if (ch == u'}') {
                    apply(directive);
                    directive.clear();
                }
            } else if (kind == LexKind::String) {
                pieces.push_back({ClausePiece::Other, guard, n});
            } else if (kind == LexKind::Code && !ch.isSpace() && !(name && inName)) {
                const auto pieceKind = name               ? ClausePiece::Name
                                       : ch == u','       ? ClausePiece::Comma
                                       : ch == kListEnd   ? ClausePiece::ListEnd
                                                          : ClausePiece::Other;
                pieces.push_back({pieceKind, guard, n});
            }
            inName = name;
            return true;
        });
        if (!directive.isEmpty())
            directive += u' ';
    }
    if (end)
        *end = guard;
    return pieces;
}

// How the pieces read in the configuration as "uses" name {"," name} [","] (a joined clause has lost
// its ";"): -1 when they do not, 0 when they end behind a name, 1 behind "uses" or a comma.
int ListEnding(const std::vector<ClausePiece>& pieces, quint32 config)
{
    int read = 0; // names and commas read so far, "uses" included
    for (const ClausePiece& piece : pieces) {
        if (!piece.guard.Holds(config))
            continue;
        const bool nameDue = read < 2 || read % 2 == 1;
        if (piece.kind != (nameDue ? ClausePiece::Name : ClausePiece::Comma))
            return -1;
        ++read;
    }
    return read >= 2 && read % 2 == 0 ? 0 : 1;
}

// Values 0 and 1 of variables tied by "a xor b = d": union-find whose links carry the xor of a
// variable and its parent.
class ParityUnion
{
public:
    explicit ParityUnion(int size) : FParent(std::size_t(size)), FParity(std::size_t(size), 0)
    {
        std::iota(FParent.begin(), FParent.end(), 0);
    }
    // The root of x; parity becomes x's value xor the root's.
    int Find(int x, int& parity)
    {
        int root = x;
        parity = 0;
        while (FParent[std::size_t(root)] != root) {
            parity ^= FParity[std::size_t(root)];
            root = FParent[std::size_t(root)];
        }
        for (int y = x, toRoot = parity; y != root;) {
            const int next = FParent[std::size_t(y)];
            const int step = FParity[std::size_t(y)];
            FParent[std::size_t(y)] = root;
            FParity[std::size_t(y)] = toRoot;
            toRoot ^= step;
            y = next;
        }
        return root;
    }
    // Records a xor b = d; false when that contradicts what is recorded.
    bool Unite(int a, int b, int d)
    {
        int pa = 0;
        int pb = 0;
        const int ra = Find(a, pa);
        const int rb = Find(b, pb);
        if (ra == rb)
            return (pa ^ pb) == d;
        FParent[std::size_t(ra)] = rb;
        FParity[std::size_t(ra)] = pa ^ pb ^ d;
        return true;
    }

private:
    std::vector<int> FParent;
    std::vector<int> FParity;
};

enum class CommaLayout : quint8 { Found, None, TooManyConditions };

// Leading and trailing commas for the unit lines of a clause being laid out, right in every
// configuration of its conditions in which the source clause read right (in every configuration
// when there is no source): in each, the first unit has no leading comma, the last no trailing one,
// and exactly one comma stands between two units that follow one another. Where the clause leaves
// a block it opened before its ";" and the configuration does not take the block, the code behind
// the clause goes on with the list: the last unit read there is followed by a comma exactly when
// the source's list ended with one there. Each such demand ties two commas (or one to "none"); no
// layout exists when the demands contradict each other. Commas left free trail their unit, as
// sources write them.
CommaLayout CommasByConfiguration(const QStringList& lines, const QString& source, std::vector<char>& lead,
                                  std::vector<char>& trail)
{
    ConditionAtoms atoms;
    std::vector<int> units; // the line of each unit list, in order
    std::vector<Guard> guards;
    Guard linesEnd;
    for (const ClausePiece& piece : ReadPieces(lines, atoms, &linesEnd))
        if (piece.kind == ClausePiece::ListEnd) {
            units.push_back(piece.line);
            guards.push_back(piece.guard);
        }
    Guard sourceEnd;
    const std::vector<ClausePiece> read =
        source.isEmpty() ? std::vector<ClausePiece>()
                         : ReadPieces(source.split(QChar(JoinMark)), atoms, &sourceEnd);
    if (atoms.Full())
        return CommaLayout::TooManyConditions;
    // Variable 2u is the leading comma of unit u, 2u + 1 its trailing one; the last stands for "none".
    const int none = int(2 * units.size());
    ParityUnion commas(none + 1);
    std::vector<int> active;
    for (quint32 config = 0; config < (1u << atoms.Count()); ++config) {
        const bool ends = linesEnd.Holds(config); // the clause's ";" is read
        int trailLast = 0;
        if (!source.isEmpty()) {
            const int ending = ListEnding(read, config);
            if (ending < 0 || sourceEnd.Holds(config) != ends || (ends && ending != 0))
                continue;
            trailLast = ending;
        } else if (!ends) {
            continue;
        }
        active.clear();
        for (std::size_t u = 0; u < units.size(); ++u)
            if (guards[u].Holds(config))
                active.push_back(int(u));
        if (active.empty()) {
            if (!ends && trailLast == 0)
                return CommaLayout::None;
            continue;
        }
        bool possible = commas.Unite(2 * active.front(), none, 0)
                        && commas.Unite(2 * active.back() + 1, none, trailLast);
        for (std::size_t k = 0; possible && k + 1 < active.size(); ++k)
            possible = commas.Unite(2 * active[k] + 1, 2 * active[k + 1], 1);
        if (!possible)
            return CommaLayout::None;
    }
    std::vector<int> rootValue(std::size_t(none) + 1, -1);
    const auto value = [&](int variable, int wanted) {
        int parity = 0;
        const int root = commas.Find(variable, parity);
        int& fixed = rootValue[std::size_t(root)];
        if (fixed < 0)
            fixed = wanted ^ parity;
        return char(fixed ^ parity);
    };
    value(none, 0);
    lead.assign(std::size_t(lines.size()), 0);
    trail.assign(std::size_t(lines.size()), 0);
    for (std::size_t u = 0; u < units.size(); ++u)
        trail[std::size_t(units[u])] = value(int(2 * u + 1), 1);
    for (std::size_t u = 0; u < units.size(); ++u)
        lead[std::size_t(units[u])] = value(int(2 * u), 0);
    return CommaLayout::Found;
}

// A clause whose last units stand inside conditionals must end correctly in every configuration:
// a unit is led by its "," when a unit stands before it in every configuration that reaches it, or,
// where that does not hold for every unit, followed by its "," when a unit follows it in every
// configuration; failing both, the commas are placed by the configurations the conditions allow
// and the source compiled in (CommasByConfiguration). The ";" goes behind the end of the last
// conditional. Plain, with nothing changed, when the last unit stands outside conditionals (or the
// directives do not balance). NoLayout when no unit stands outside them and no layout is right: the
// clause is ended with the leading commas, which a later pass that adds a plain unit lays out again.
// A clause that leaves a block open at its ";" is laid out by EndOpenTail.
enum class Tail : quint8 { Plain, Ended, NoLayout, OpenNoLayout, TooManyConditions };

[[nodiscard]] bool IsRefusal(Tail tail)
{
    return tail == Tail::NoLayout || tail == Tail::OpenNoLayout || tail == Tail::TooManyConditions;
}

// A clause that opens a block and leaves it open at its ";": the block belongs to the code around
// the clause, which goes on with the list in the configurations that do not take it, so only the
// directives that open and close inside the clause stand around its units. The commas are placed by
// configuration (CommasByConfiguration); the ";" stays behind the clause's last unit or directive,
// inside the open block as the source had it. A clause left without units cannot be dropped (the
// code behind it goes on from its "uses") nor kept ("uses ;"): only a unit that a later pass adds
// in front of the block can settle it.
Tail EndOpenTail(QStringList& lines, const QString& source)
{
    qsizetype last = -1;
    bool units = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const bool unit = lines[i].contains(kListEnd);
        units = units || unit;
        if (unit || ConditionalOf(QStringView(lines[i]).trimmed()) != Conditional::None)
            last = i;
    }
    if (!units) {
        lines[last] += u';';
        return Tail::OpenNoLayout;
    }
    std::vector<char> lead;
    std::vector<char> trail;
    const CommaLayout layout = CommasByConfiguration(lines, source, lead, trail);
    if (layout != CommaLayout::Found) {
        lead.assign(std::size_t(lines.size()), 0);
        trail.assign(std::size_t(lines.size()), 1);
    }
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString& line = lines[i];
        if (!line.contains(kListEnd))
            continue;
        if (i == last)
            line.replace(kListEnd, u';');
        else if (trail[std::size_t(i)])
            line.replace(kListEnd, u',');
        else
            line.remove(kListEnd);
        if (lead[std::size_t(i)])
            line = QStringLiteral("  , ") + Trim(line);
    }
    if (!lines[last].contains(u';'))
        lines[last] += u';';
    return layout == CommaLayout::Found        ? Tail::Ended
           : layout == CommaLayout::None      ? Tail::OpenNoLayout
                                               : Tail::TooManyConditions;
}

Tail EndConditionalTail(QStringList& lines, const QString& source)
{
    {
        std::vector<qsizetype> open;
        bool unopenedClose = false;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const int step = ConditionalStep(lines[i]);
            if (step > 0)
                open.push_back(i);
            else if (step < 0 && open.empty())
                unopenedClose = true;
            else if (step < 0)
                open.pop_back();
        }
        if (!open.empty() && !unopenedClose)
            return EndOpenTail(lines, source);
    }
    qsizetype lastPlain = -1;
    qsizetype lastUnit = -1;
    int depth = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        depth += ConditionalStep(lines[i]);
        if (!lines[i].contains(kListEnd))
            continue;
        lastUnit = i;
        if (depth == 0)
            lastPlain = i;
    }
    if (lastUnit < 0 || lastUnit == lastPlain || depth != 0)
        return Tail::Plain;
    qsizetype closing = -1;
    depth = 0;
    for (qsizetype i = 0; i < lines.size() && closing < 0; ++i) {
        const int step = ConditionalStep(lines[i]);
        depth += step;
        if (i > lastUnit && depth == 0 && step < 0)
            closing = i;
    }
    if (closing < 0)
        return Tail::Plain;
    const auto settled = [](const std::vector<UnitBefore>& v) {
        return std::find(v.begin(), v.end(), UnitBefore::Some) == v.end();
    };
    // Units before the last plain one are followed by a unit in every configuration.
    const std::vector<UnitBefore> before = UnitsBefore(lines, false);
    std::vector<char> lead(std::size_t(lines.size()), 0);
    std::vector<char> trail(std::size_t(lines.size()), 0);
    Tail result = Tail::Ended;
    bool leading = lastPlain >= 0 || settled(before);
    if (!leading) {
        const std::vector<UnitBefore> after = UnitsBefore(lines, true);
        if (settled(after)) {
            for (std::size_t i = 0; i < after.size(); ++i)
                trail[i] = after[i] == UnitBefore::Always;
        } else if (const CommaLayout layout = CommasByConfiguration(lines, source, lead, trail);
                   layout != CommaLayout::Found) {
            result = layout == CommaLayout::None ? Tail::NoLayout : Tail::TooManyConditions;
            leading = true;
        }
    }
    if (leading)
        for (qsizetype i = 0; i < lines.size(); ++i) {
            trail[std::size_t(i)] = i < lastPlain;
            lead[std::size_t(i)] = i > lastPlain && before[std::size_t(i)] == UnitBefore::Always;
        }
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString& line = lines[i];
        if (!line.contains(kListEnd))
            continue;
        if (trail[std::size_t(i)])
            line.replace(kListEnd, u',');
        else
            line.remove(kListEnd);
        if (lead[std::size_t(i)])
            line = QStringLiteral("  , ") + Trim(line);
    }
    lines[closing] += u';';
    return result;
}

// The clause's first line as written, with the next one when the first holds only "uses".
QString ClauseHead(const QStringList& source)
{
    QString head = Trim(source.value(0));
    if (source.size() > 1 && UpperText(head) == u"USES")
        head += u' ' + Trim(source[1]);
    return head;
}

// The ";" goes behind the last unit of the clause, also when only comments follow it. A clause
// without units becomes "uses ;" with its comments and directives on the lines behind it: a rule of
// a later pass may still add a unit to it, and the cleanup passes drop it when none does. source is
// the clause as the file wrote it, joined (empty when there is none); tail tells whether the
// commas are right in every configuration in which the source read right (IsRefusal when not).
QStringList RebuildUsesClause(const QString& joined, const QString& source, Tail& tail)
{
    // The comment stand-ins stay through the layout and are restored behind it.
    QStringList lines = joined.split(QChar(JoinMark));
    RemoveBlankLines(lines);
    for (int k = 0; k < lines.size();)
        FormatUsesClause(lines, k);
    RemoveBlankLines(lines);
    tail = EndConditionalTail(lines, source);
    if (tail != Tail::Plain) {
        for (QString& line : lines)
            line = RestoreComments(line);
        return lines;
    }
    bool lastSeen = false;
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        const qsizetype at = line->lastIndexOf(kListEnd);
        if (at < 0)
            continue;
        if (!lastSeen)
            (*line)[at] = u';';
        lastSeen = true;
        line->replace(kListEnd, u',');
    }
    if (!lastSeen && !lines.isEmpty())
        lines[0] = QStringLiteral("uses ;");
    for (QString& line : lines)
        line = RestoreComments(line);
    return lines;
}

// ---- Clauses inside conditionals of their section ----

// Carries the scan state over the line and calls fn(kind, start, end) for each conditional directive
// in its code (end behind its "}").
template <typename Fn>
void ScanDirectives(QStringView line, LexState& state, Fn&& fn)
{
    if (!line.contains(u"{$")) {
        SkipLine(line, state);
        return;
    }
    DirectiveTracker<Fn&> track{line, fn};
    ScanLine(line, state, 0, [&track](qsizetype i, LexKind kind) {
        track(i, kind);
        return true;
    });
}

bool OpensClause(const QString& upper)
{
    return upper == u"USES" || upper.startsWith(u"USES ");
}

// The length of the conditional directives in front of a uses clause written on their line
// ("{$IFDEF X} uses A; {$ENDIF}", "{$ELSE} uses B; {$ENDIF}"); 0 when the line holds no such clause.
qsizetype InlineClauseStart(QStringView line)
{
    qsizetype i = 0;
    const auto blanks = [&] {
        while (i < line.size() && line[i].isSpace())
            ++i;
    };
    blanks();
    qsizetype start = 0;
    while (line.mid(i).startsWith(u"{$")) {
        const qsizetype close = line.indexOf(u'}', i);
        const Conditional kind = close < 0 ? Conditional::None : ConditionalOf(line.mid(i, close + 1 - i));
        if (kind == Conditional::None || kind == Conditional::Close)
            return 0;
        i = close + 1;
        blanks();
        start = i;
    }
    const QStringView rest = line.mid(start);
    if (start == 0 || !rest.startsWith(u"uses", Qt::CaseInsensitive) || (rest.size() > 4 && rest[4] != u' '))
        return 0;
    return start;
}

// Makes a unit that a rule adds to the clauses of a section read in every configuration of the
// conditionals that stand around them in that section. A conditional that is the only one with a
// clause where it stands: each branch without a clause gets an empty clause at its start, and one
// without "{$ELSE}" gets an "{$ELSE}" branch with an empty clause in front of its end. Conditionals
// that stand side by side, each with clauses in some branches only: behind the last, a copy of their
// directives, one in the other, takes an empty clause wherever none of them has one. A clause written
// on the line of its conditional gets lines of its own first. A rule that adds a unit fills the empty
// clauses like any other (origin 0; the inserted directives -1); those left empty go again with the
// directives around them. Left as they are: conditionals opened before the section or open at its
// end, those beside a clause of their own level, those whose clauses stand deeper in conditionals
// beside others, and those with a directive that shares its line with other text. Only the sections
// named are touched; answers whether the implementation holds a clause.
bool InsertClausesForConfigurations(QStringList& lines, std::vector<int>& origin, bool intf, bool impl)
{
    struct Branch
    {
        int line;   // of its directive
        bool alone; // the directive is all its line holds
        bool clause = false; // a clause stands in it
        bool direct = false; // outside conditionals nested in it
    };
    // Where a clause or conditional stands: the id of the conditional around it (-1 none) and the
    // branch, and the section.
    struct Place
    {
        int parent;
        int branch;
        int section;
        auto operator<=>(const Place&) const = default;
    };
    struct Frame
    {
        Place place;
        int parentSection = 0; // the section of the conditional around it, 0 when none or no longer
        std::vector<Branch> branches;
        int section = 0;       // 1 interface, 2 implementation, 0 neither or no longer
        int close = -1;        // the line of its end
        bool closeAlone = false;
        bool hasElse = false;
        bool clause = false;   // a branch holds a clause
        bool ready = false;    // closed in its section, not inside a clause
    };
    struct Insert
    {
        int line; // in front of this line
        QStringList text;
    };
    std::vector<Frame> all;   // by id
    std::vector<int> open;    // ids
    std::map<Place, int> holders; // clauses and conditionals with clauses standing in each place
    std::map<Place, int> direct;  // clauses standing in each place
    int section = 0;
    bool implClause = false;
    const auto here = [&] {
        return open.empty() ? Place{-1, 0, section}
                            : Place{open.back(), int(all[std::size_t(open.back())].branches.size()) - 1, section};
    };
    const auto touched = [&](int s) { return (s == 1 && intf) || (s == 2 && impl); };
    const auto split = [&](int i, qsizetype at) {
        const QString line = lines[i];
        lines[i] = TrimRight(line.left(at));
        lines.insert(i + 1, Trim(line.mid(at)));
        origin.insert(origin.begin() + i + 1, origin[std::size_t(i)]);
    };
    const auto directive = [&](int i, Conditional kind, qsizetype start, qsizetype end, bool inClause) {
        const QStringView trimmed = QStringView(lines[i]).trimmed();
        const bool alone = trimmed.size() == end - start;
        switch (kind) {
        case Conditional::Open:
            all.push_back({here(), open.empty() ? 0 : all[std::size_t(open.back())].section, {{i, alone}},
                           inClause ? 0 : section});
            open.push_back(int(all.size()) - 1);
            break;
        case Conditional::Else:
        case Conditional::ElseIf:
            if (!open.empty()) {
                Frame& frame = all[std::size_t(open.back())];
                frame.branches.push_back({i, alone});
                frame.hasElse = frame.hasElse || kind == Conditional::Else;
            }
            break;
        case Conditional::Close:
            if (!open.empty()) {
                Frame& frame = all[std::size_t(open.back())];
                open.pop_back();
                frame.close = i;
                frame.closeAlone = trimmed.startsWith(QStringView(lines[i]).mid(start, end - start));
                frame.ready = touched(frame.section) && !inClause;
                if (frame.clause)
                    ++holders[frame.place];
            }
            break;
        case Conditional::None:
            break;
        }
    };
    LexState lex = LexState::Code;
    bool splitOff = false; // the next line is a clause split off the line of its conditional
    for (int i = 0; i < lines.size(); ++i) {
        const bool inCode = lex == LexState::Code;
        const QString upper = inCode ? UpperText(Trim(lines[i])) : QString();
        if (upper == u"INTERFACE" || upper == u"IMPLEMENTATION") {
            section = upper == u"INTERFACE" ? 1 : 2;
            for (const int id : open)
                all[std::size_t(id)].section = 0;
        }
        const bool inlineClause = inCode && touched(section) && lines[i].contains(u"{$");
        if (const qsizetype at = inlineClause ? InlineClauseStart(lines[i]) : 0; at > 0) {
            split(i, at);
            splitOff = true;
        } else if (section != 0 && OpensClause(upper)) {
            const bool ownLine = splitOff; // what follows its ";" goes on a line of its own too
            splitOff = false;
            implClause = implClause || section == 2;
            ++holders[here()];
            ++direct[here()];
            for (const int id : open) {
                all[std::size_t(id)].clause = true;
                all[std::size_t(id)].branches.back().clause = true;
            }
            if (!open.empty())
                all[std::size_t(open.back())].branches.back().direct = true;
            // The clause's own directives: a block it leaves open goes on behind it.
            LexState clauseLex = LexState::Code;
            for (; i < lines.size(); ++i) {
                LexState atEnd = lex;
                const qsizetype semicolon = ClauseEndIn(lines[i], atEnd);
                if (semicolon >= 0 && ownLine && !IsEmptyOrBlank(lines[i].mid(semicolon + 1)))
                    split(i, semicolon + 1);
                ScanDirectives(lines[i], clauseLex, [&](Conditional kind, qsizetype start, qsizetype end) {
                    directive(i, kind, start, end, true);
                });
                SkipLine(lines[i], lex);
                if (semicolon >= 0)
                    break;
            }
            continue;
        }
        ScanDirectives(lines[i], lex, [&](Conditional kind, qsizetype start, qsizetype end) {
            directive(i, kind, start, end, false);
        });
    }

    const auto directiveLine = [&](int line) { return Trim(lines[line]); };
    // Whether the conditional's place and each place around it in the section hold nothing else.
    const auto aloneUp = [&](const Frame& frame) {
        for (const Frame* f = &frame;; f = &all[std::size_t(f->place.parent)]) {
            if (holders[f->place] != 1)
                return false;
            if (f->place.parent < 0 || f->parentSection == 0)
                return true;
        }
    };
    const auto usable = [&](const Frame& frame) {
        return frame.ready && frame.clause && frame.closeAlone
               && std::all_of(frame.branches.begin(), frame.branches.end(), [](const Branch& b) { return b.alone; });
    };
    std::vector<Insert> inserts;
    std::map<Place, std::vector<int>> beside; // conditionals with clauses by place, when several
    for (std::size_t id = 0; id < all.size(); ++id) {
        const Frame& frame = all[id];
        if (!frame.ready || !frame.clause)
            continue;
        if (holders[frame.place] > 1) {
            beside[frame.place].push_back(int(id));
            continue;
        }
        if (!aloneUp(frame))
            continue;
        for (const Branch& branch : frame.branches)
            if (!branch.clause && branch.alone)
                inserts.push_back({branch.line + 1, {QStringLiteral("uses ;")}});
        if (!frame.hasElse && frame.closeAlone)
            inserts.push_back({frame.close, {QStringLiteral("{$ELSE}"), QStringLiteral("uses ;")}});
    }
    for (const auto& [place, ids] : beside) {
        // Side by side, each with its clauses directly in its branches, nothing else with a clause
        // in their place, and that place alone in the places around it.
        const Frame& first = all[std::size_t(ids.front())];
        bool fits = direct[place] == 0 && int(ids.size()) == holders[place]
                    && (first.place.parent < 0 || first.parentSection == 0
                        || aloneUp(all[std::size_t(first.place.parent)]));
        for (const int id : ids) {
            const Frame& frame = all[std::size_t(id)];
            fits = fits && usable(frame)
                   && std::all_of(frame.branches.begin(), frame.branches.end(),
                                  [](const Branch& b) { return b.clause == b.direct; });
        }
        if (!fits)
            continue;
        // The configurations in none of their clauses: each conditional again, the rest of the copy
        // in each of its branches without a clause and in an "{$ELSE}" where it has none.
        const std::function<QStringList(std::size_t)> none = [&](std::size_t k) -> QStringList {
            if (k == ids.size())
                return {QStringLiteral("uses ;")};
            const Frame& frame = all[std::size_t(ids[k])];
            QStringList text;
            for (const Branch& branch : frame.branches) {
                text += directiveLine(branch.line);
                if (!branch.clause)
                    text += none(k + 1);
            }
            if (!frame.hasElse) {
                text += QStringLiteral("{$ELSE}");
                text += none(k + 1);
            }
            text += directiveLine(frame.close);
            return text;
        };
        int last = 0;
        for (const int id : ids)
            last = std::max(last, all[std::size_t(id)].close);
        inserts.push_back({last + 1, none(0)});
    }
    std::stable_sort(inserts.begin(), inserts.end(), [](const Insert& a, const Insert& b) { return a.line < b.line; });
    for (auto insert = inserts.rbegin(); insert != inserts.rend(); ++insert) {
        for (qsizetype k = insert->text.size() - 1; k >= 0; --k) {
            lines.insert(insert->line, insert->text[k]);
            origin.insert(origin.begin() + insert->line, insert->text[k] == u"uses ;" ? 0 : -1);
        }
    }
    return implClause;
}

} // namespace

// ---- Passes ----------------------------------------------------------------------------------------

void TConvertJob::ConvertPasLines(const QStringList& AInput, QStringList& AOutput)
{
    bool hasForm = false;
    for (const QString& line : AInput)
        if (line.size() >= 10 && UpperText(Trim(line)) == u"{$R *.DFM}") {
            hasForm = true;
            break;
        }

    bool implUsesSeen = false;
    // Per clause area: the first lines of a clause whose commas no pass could lay out yet (empty when
    // they are laid out) and the line of the file where it starts. A later pass may add a plain unit;
    // one still unsettled after the last is refused.
    struct Unsettled
    {
        QString head;
        int line = 0;
    };
    Unsettled intfUnsettled;
    Unsettled implUnsettled;
    // The line of the file each work line comes from (a clause's lines from the clause's first line,
    // an inserted empty clause from none, 0, and the directives inserted around one -1), and each
    // clause of the file as read, joined, by its first line: the configurations in which it read
    // right are those a laid-out clause must be right in.
    std::vector<int> origin(std::size_t(AInput.size()));
    std::iota(origin.begin(), origin.end(), 1);
    std::vector<int> outOrigin;
    std::vector<std::pair<int, QString>> written;
    QStringList work = AInput;
    AOutput.clear();
    // Whether a clause stands inside a conditional opened in its section (the first pass tells).
    bool conditionalClause = false;
    int sectionDepth = 0;
    for (int passValue = cvpass_pas_uses_cleanup_initial; passValue <= cvpass_pas_uses_cleanup_after_pass2;
         ++passValue) {
        const auto pass = TPasSourceConversionPass(passValue);
        if (pass != cvpass_pas_uses_cleanup_initial) {
            work = AOutput;
            origin.swap(outOrigin);
        }
        // Clauses for the configurations of the conditionals around a section's clauses, when a unit
        // is to be added there; the implementation's are known once the interface clauses were seen
        // (where they read the unit in every configuration, it is not added).
        if (pass == cvpass_pas_uses_cleanup_after && conditionalClause
            && FRules->UnitPending(pas_interface_uses_clause))
            InsertClausesForConfigurations(work, origin, true, false);
        // Units pending for the implementation, each with the guards under which the interface's
        // clauses read it, and the conditionals open at the line in work (kept in this pass only).
        struct ImplUnit
        {
            TRulePasUnitClauseAware* rule;
            std::vector<Guard> readIn;
        };
        std::vector<ImplUnit> implUnits;
        std::vector<const ImplUnit*> byConfiguration;
        if (pass == cvpass_pas_uses_cleanup_after)
            for (TRulePasUnitClauseAware* rule : FRules->RulesPendingFor(pas_implementation_uses_clause))
                implUnits.push_back({rule, {}});
        const bool tracking = !implUnits.empty();
        ConditionAtoms atoms;
        OpenConditionals conditionals;
        // Whether one of the guards holds in the configuration.
        const auto anyHolds = [](const std::vector<Guard>& guards, quint32 config) {
            return std::any_of(guards.begin(), guards.end(), [config](const Guard& g) { return g.Holds(config); });
        };
        // Per configuration of the atoms: whether a unit of the list is to be added there.
        const auto lacking = [&](const std::vector<const ImplUnit*>& units) {
            std::vector<char> want(std::size_t(1) << atoms.Count(), 0);
            for (quint32 config = 0; config < want.size(); ++config)
                for (const ImplUnit* unit : units)
                    want[config] = want[config] || !anyHolds(unit->readIn, config);
            return want;
        };
        // The configurations of want in which no guard of the clause's reads holds.
        const auto unreadBy = [&anyHolds](const std::vector<Guard>& guards, std::vector<char> want) {
            for (quint32 config = 0; config < want.size(); ++config)
                want[config] = want[config] && !anyHolds(guards, config);
            return want;
        };
        int implLine = 0;
        // A unit read under more conditions than an atom table weighs, told as the subject says.
        const auto refuseTooMany = [&](int line, const QString& subject) {
            RaiseOrmvaleError(QStringLiteral("Error in UseClause parsing / File %1 / Line %2 / %3 under more than %4 "
                                             "conditions, too many to add it by configuration")
                                  .arg(QuotedStr(FCurrentSourceFile), QString::number(line), subject)
                                  .arg(ConditionAtoms::kMax));
        };
        const auto refuseConditions = [&](int line, const QString& unit) {
            if (atoms.Full())
                refuseTooMany(line, QStringLiteral("the unit %1 that the implementation needs is read by the interface")
                                        .arg(unit));
        };
        // Carries the scan state over a line of work, and the open conditionals when tracked.
        const auto skip = [&](const QString& text, LexState& state) {
            if (!tracking)
                SkipLine(text, state);
            else
                ScanDirectives(text, state, [&](Conditional kind, qsizetype start, qsizetype end) {
                    conditionals.Apply(kind, QStringView(text).mid(start, end - start));
                });
        };
        // The open conditionals carried over a clause's output lines; in the interface, the guards
        // under which it reads each unit pending for the implementation are noted. A clause written
        // on the line of its conditional is read line by line, its state kept in between.
        LexState clauseState = LexState::Code;
        bool clauseEnded = true;
        const auto readClause = [&](const QStringList& lines, bool intf) {
            LexState& state = clauseState;
            bool& ended = clauseEnded;
            for (const QString& text : lines) {
                DirectiveTracker track{QStringView(text), [&](Conditional kind, qsizetype start, qsizetype end) {
                                           conditionals.Apply(kind, QStringView(text).mid(start, end - start));
                                       }};
                qsizetype runStart = -1;
                const auto endRun = [&](qsizetype end) {
                    if (runStart < 0)
                        return;
                    const QStringView run = QStringView(text).mid(runStart, end - runStart);
                    runStart = -1;
                    Guard guard;
                    bool known = false;
                    for (ImplUnit& unit : implUnits)
                        if (IndexOfNameToken(run, unit.rule->UnitToAdd()) >= 0) {
                            if (!known)
                                guard = conditionals.Current(atoms);
                            known = true;
                            unit.readIn.push_back(guard);
                        }
                };
                ScanLine(text, state, 0, [&](qsizetype i, LexKind kind) {
                    // Another clause behind the ";" on the line ("{$ELSE} uses B;").
                    if (kind == LexKind::Code && intf && ended && (i == 0 || !IsNameChar(text[i - 1]))
                        && QStringView(text).mid(i).startsWith(u"uses", Qt::CaseInsensitive)
                        && (i + 4 == text.size() || !IsNameChar(text[i + 4])))
                        ended = false;
                    if (kind == LexKind::Code && intf && !ended) {
                        if (text[i] == u';') {
                            endRun(i);
                            ended = true;
                        } else if (runStart < 0) {
                            runStart = i;
                        }
                        return true;
                    }
                    endRun(i);
                    track(i, kind);
                    return true;
                });
                endRun(text.size());
            }
        };
        AOutput.clear();
        AOutput.reserve(work.size());
        outOrigin.clear();
        outOrigin.reserve(std::size_t(work.size()));
        TPasSourceFileArea area = pas_unknown;
        bool formClassSeen = false;
        // Only a line that begins in code (not inside a comment) can change the area or open a clause.
        LexState lex = LexState::Code;
        bool dropInserted = false; // directives inserted behind a dropped empty clause go too
        for (int i = 0; i < work.size(); ++i) {
            // An empty clause inserted into the implementation, where the units pending for it are
            // added by configuration only: it stands in the directives of the configurations in which
            // one is added, so that none reads "uses" without a unit.
            if (!byConfiguration.empty() && area == pas_implementation && origin[std::size_t(i)] == 0
                && work[i] == u"uses ;"
                && std::all_of(implUnits.begin(), implUnits.end(), [](const ImplUnit& unit) {
                       return unit.rule->PendingClause() != pas_implementation_uses_clause
                              || unit.rule->UnitByConfiguration();
                   })) {
                QStringList text;
                const Guard here = conditionals.Current(atoms);
                refuseConditions(implLine, byConfiguration.front()->rule->UnitToAdd());
                ConditionText(atoms, lacking(byConfiguration), here, work[i], text);
                if (text.size() > 1) {
                    work.removeAt(i);
                    origin.erase(origin.begin() + i);
                    for (qsizetype k = text.size() - 1; k >= 0; --k) {
                        work.insert(i, text[k]);
                        origin.insert(origin.begin() + i, text[k] == u"uses ;" ? 0 : -1);
                    }
                }
            }
            QString line = work[i];
            const bool inCode = lex == LexState::Code;
            const QString upper = inCode ? UpperText(Trim(line)) : QString();
            if (upper == u"INTERFACE") {
                area = pas_interface;
                sectionDepth = 0;
            } else if (upper == u"IMPLEMENTATION") {
                area = pas_implementation;
                sectionDepth = 0;
                // A unit pending for the implementation that the interface reads in every
                // configuration is not added; one it reads in some is added for the others only.
                implLine = origin[std::size_t(i)];
                for (const ImplUnit& unit : implUnits) {
                    if (unit.readIn.empty())
                        continue;
                    refuseConditions(implLine, unit.rule->UnitToAdd());
                    bool always = true;
                    for (quint32 config = 0; always && config < (1u << atoms.Count()); ++config)
                        always = anyHolds(unit.readIn, config);
                    if (always) {
                        unit.rule->CancelPendingUnit();
                    } else {
                        unit.rule->PendUnitByConfiguration();
                        byConfiguration.push_back(&unit);
                    }
                }
                if (pass == cvpass_pas_uses_cleanup_after && conditionalClause
                    && FRules->UnitPending(pas_implementation_uses_clause)
                    && InsertClausesForConfigurations(work, origin, false, true))
                    implUsesSeen = true;
                // An empty clause to which a rule can add a unit; dropped again when none is added.
                if (pass == cvpass_pas_uses_cleanup_after && !implUsesSeen) {
                    work.insert(i + 1, QStringLiteral("uses ;"));
                    origin.insert(origin.begin() + i + 1, 0);
                }
            }
            if (dropInserted && origin[std::size_t(i)] < 0) {
                skip(work[i], lex);
                continue;
            }
            dropInserted = false;
            if (tracking && area == pas_interface
                && (!clauseEnded || (inCode && line.contains(u"{$") && InlineClauseStart(line) > 0))) {
                // An interface clause on the line of its conditional, which the passes leave as written.
                if (clauseEnded)
                    clauseState = LexState::Code;
                clauseEnded = false;
                readClause({line}, true);
                SkipLine(line, lex);
                AOutput += line;
                outOrigin.push_back(origin[std::size_t(i)]);
                continue;
            }
            if (!OpensClause(upper)) {
                if (pass == cvpass_pas_uses_cleanup_initial) {
                    ScanDirectives(work[i], lex, [&](Conditional kind, qsizetype, qsizetype) {
                        sectionDepth = std::max(0, sectionDepth + (kind == Conditional::Open    ? 1
                                                                   : kind == Conditional::Close ? -1
                                                                                                : 0));
                    });
                    // A clause on the line of its conditional ("{$IFDEF X} uses A; {$ENDIF}").
                    conditionalClause = conditionalClause
                                        || ((area == pas_interface || area == pas_implementation) && inCode
                                            && line.contains(u"{$") && InlineClauseStart(line) > 0);
                } else
                    skip(work[i], lex);
                if (hasForm && !formClassSeen && upper.contains(u"CLASS(T"))
                    area = pas_interface_dfmcomponents;
                if (area == pas_interface_dfmcomponents
                    && (upper == u"PRIVATE" || upper == u"PROTECTED" || upper == u"PUBLIC" || upper == u"END;")) {
                    area = pas_interface;
                    formClassSeen = true;
                }
                if (PassGate(area, pass))
                    FRules->ApplyRulesToLinePas(pass, line, area);
                AOutput += line;
                outOrigin.push_back(origin[std::size_t(i)]);
                continue;
            }
            if (area == pas_interface) {
                area = pas_interface_uses_clause;
                conditionalClause = conditionalClause || sectionDepth > 0;
            } else if (area == pas_implementation) {
                area = pas_implementation_uses_clause;
                implUsesSeen = true;
                conditionalClause = conditionalClause || sectionDepth > 0;
            } else {
                skip(work[i], lex);
                AOutput += line;
                outOrigin.push_back(origin[std::size_t(i)]);
                continue;
            }

            QStringList raw;
            int j = i;
            while (j < work.size()) {
                raw += work[j];
                ++j;
                if (EndsClause(raw.last(), lex))
                    break;
            }
            const QString joined = JoinClause(raw);
            const int first = origin[std::size_t(i)];
            if (pass == cvpass_pas_uses_cleanup_initial)
                written.emplace_back(first, joined);
            QString clause = joined;
            if (PassGate(area, pass)) {
                // A clause that names a pending unit inside conditionals of its own gets it for the
                // configurations of those in which it does not read it; the rules then find it there.
                if (pass == cvpass_pas_uses_cleanup_after)
                    for (TRulePasUnitClauseAware* rule : FRules->RulesPendingFor(area)) {
                        if (rule->UnitByConfiguration())
                            continue;
                        ConditionAtoms own;
                        const std::vector<Guard> readIn = GuardsReading(clause, rule->UnitToAdd(), {}, own);
                        if (readIn.empty())
                            continue;
                        if (own.Full())
                            refuseTooMany(first > 0 ? first : implLine,
                                          QStringLiteral("the uses clause reads the unit %1 that a rule adds")
                                              .arg(rule->UnitToAdd()));
                        QStringList text;
                        ConditionText(own, unreadBy(readIn, std::vector<char>(std::size_t(1) << own.Count(), 1)),
                                      Guard(), rule->UnitToAdd(), text);
                        if (!text.isEmpty())
                            rule->AddPendingUnitAs(clause, text.join(u' '));
                    }
                FRules->ApplyRulesToLinePas(pass, clause, area);
                if (area == pas_interface_uses_clause)
                    FRules->ApplyRulesToLinePas(pass, clause, area);
                if (area == pas_implementation_uses_clause && !byConfiguration.empty()) {
                    const Guard here = conditionals.Current(atoms);
                    for (const ImplUnit* unit : byConfiguration) {
                        // The configurations of its place that lack the unit, but for those in which
                        // the clause reads it inside conditionals of its own.
                        const std::vector<Guard> readIn =
                            GuardsReading(clause, unit->rule->UnitToAdd(), conditionals, atoms);
                        refuseConditions(first > 0 ? first : implLine, unit->rule->UnitToAdd());
                        QStringList text;
                        ConditionText(atoms, unreadBy(readIn, lacking({unit})), here, unit->rule->UnitToAdd(), text);
                        if (!text.isEmpty())
                            unit->rule->AddPendingUnitAs(clause, text.join(u' '));
                    }
                }
            }
            Unsettled& unsettled = area == pas_interface_uses_clause ? intfUnsettled : implUnsettled;
            const bool lastPass = pass == cvpass_pas_uses_cleanup_after_pass2;
            QStringList out = raw;
            if (clause != joined || (lastPass && !unsettled.head.isEmpty())) {
                const auto source = std::find_if(written.cbegin(), written.cend(),
                                                 [first](const auto& entry) { return first > 0 && entry.first == first; });
                Tail tail = Tail::Plain;
                out = RebuildUsesClause(clause, source == written.cend() ? QString() : source->second, tail);
                if (!IsRefusal(tail))
                    unsettled.head.clear();
                else if (unsettled.head.isEmpty())
                    unsettled = {ClauseHead(raw), first};
                if (lastPass && IsRefusal(tail)) {
                    const QString why =
                        tail == Tail::TooManyConditions
                            ? QStringLiteral("has more than %1 conditions, too many to place its commas by "
                                             "configuration")
                                  .arg(ConditionAtoms::kMax)
                        : tail == Tail::OpenNoLayout
                            ? QStringLiteral("leaves a conditional open at its end and its commas cannot be placed "
                                             "right in every configuration in which it compiles")
                            : QStringLiteral("has no unit outside its conditionals and its commas cannot be placed "
                                             "right in every configuration in which it compiles");
                    RaiseOrmvaleError(QStringLiteral("Error in UseClause parsing / File %1 / Line %2 / the uses clause "
                                                     "%3: %4")
                                          .arg(QuotedStr(FCurrentSourceFile), QString::number(unsettled.line), why,
                                               EscapeControls(unsettled.head)));
                }
            }
            // From the cleanup pass on no rule adds a unit, so an empty clause ("uses ;") is dropped;
            // the comments that an emptied clause keeps on the lines behind it stay.
            if (pass >= cvpass_pas_uses_cleanup_after && !out.isEmpty() && out.first().startsWith(u"uses ;")) {
                out.removeFirst();
                // An empty clause inserted with directives around it takes them with it.
                if (first == 0 && out.isEmpty()) {
                    while (!outOrigin.empty() && outOrigin.back() < 0) {
                        AOutput.removeLast();
                        outOrigin.pop_back();
                    }
                    dropInserted = true;
                }
            }
            if (tracking) {
                clauseState = LexState::Code;
                clauseEnded = false;
                readClause(out, area == pas_interface_uses_clause);
                clauseEnded = true;
            }
            AOutput += out;
            outOrigin.insert(outOrigin.end(), std::size_t(out.size()), first);
            area = area == pas_interface_uses_clause ? pas_interface : pas_implementation;
            i = j - 1;
        }
    }
}

// ---- Source rule kinds -----------------------------------------------------------------------------

namespace {
// The joined clause with the change applied to each run of code; comments and strings stay as
// written.
template <typename Fn>
QString ChangeClauseCode(const QString& clause, Fn&& change)
{
    QString out;
    ForEachClauseRun(clause, [&](qsizetype start, qsizetype end, bool code) {
        const QString run = clause.mid(start, end - start);
        out += code ? change(run) : run;
    });
    return out;
}
} // namespace

void TRuleDelU::ApplyToLinePas(TPasSourceConversionPass, QString& ALine, TPasSourceFileArea)
{
    if (ContainsIgnoringCase(ALine, FUnitName))
        ALine = ChangeClauseCode(ALine, [this](const QString& code) { return ReplaceToken(code, FUnitName, QString(), false); });
}

void TRuleRenU::ApplyToLinePas(TPasSourceConversionPass, QString& ALine, TPasSourceFileArea)
{
    if (ContainsIgnoringCase(ALine, FUnitNameOld))
        ALine = ChangeClauseCode(ALine, [this](const QString& code) {
            return ReplaceToken(code, FUnitNameOld, FUnitNameNew, false);
        });
}


void TRuleDelUSwitch::ApplyToLinePas(TPasSourceConversionPass, QString& ALine, TPasSourceFileArea)
{
    // Each occurrence of the switch that opens a conditional, up to the directive that closes it
    // (nesting counted); the part kept is the IF part or the ELSE part. A switch with "{$ELSEIF}"
    // or without its end in the clause stays.
    const QString switchUpper = UpperText(FUnitSwitchClause);
    const qsizetype headSize = FUnitSwitchClause.indexOf(u'}') + 1;
    for (qsizetype from = 0;;) {
        const qsizetype at = UpperText(ALine).indexOf(switchUpper, from);
        if (at < 0)
            return;
        from = at + 1;
        const std::vector<ClauseDirective> directives = ClauseConditionals(ALine);
        auto directive = std::find_if(directives.begin(), directives.end(),
                                      [at](const ClauseDirective& d) { return d.start == at; });
        if (directive == directives.end() || directive->kind != Conditional::Open || directive->end != at + headSize)
            continue;
        const ClauseDirective* elseAt = nullptr;
        const ClauseDirective* endAt = nullptr;
        bool elseIf = false;
        int depth = 1;
        for (++directive; directive != directives.end() && !endAt; ++directive) {
            if (directive->kind == Conditional::Open)
                ++depth;
            else if (directive->kind == Conditional::Close && --depth == 0)
                endAt = &*directive;
            else if (depth == 1 && directive->kind == Conditional::Else)
                elseAt = &*directive;
            else if (depth == 1 && directive->kind == Conditional::ElseIf)
                elseIf = true;
        }
        if (!endAt || elseIf)
            continue;
        QString kept;
        if (FKeepsIfArea) {
            const qsizetype stop = elseAt ? elseAt->start : endAt->start;
            qsizetype begin = at + FUnitSwitchClause.size();
            if (begin > stop) // the switch clause holds its own "{$ELSE}" or end: the IF part starts behind its head
                begin = at + headSize;
            kept = ALine.mid(begin, stop - begin);
        } else if (elseAt) {
            kept = ALine.mid(elseAt->end, endAt->start - elseAt->end);
        }
        ALine = ALine.left(at) + kept + ALine.mid(endAt->end);
        from = at;
        LogWarning();
    }
}

QString TRuleAddUSwitch::Head() const
{
    const qsizetype close = FUnitSwitchClause.indexOf(u'}');
    return close < 0 ? FUnitSwitchClause : FUnitSwitchClause.left(close + 1);
}

namespace {
// Whether the clause holds the switch head: as a directive when it is one, else in its code.
bool HoldsHead(const QString& clause, const QString& head)
{
    bool found = false;
    if (head.startsWith(u'{')) {
        ScanClause(clause, [&](qsizetype i, LexKind kind) {
            found = kind == LexKind::BraceOpen && QStringView(clause).mid(i).startsWith(head, Qt::CaseInsensitive);
            return !found;
        });
    } else {
        ForEachClauseRun(clause, [&](qsizetype start, qsizetype end, bool code) {
            found = found || (code && QStringView(clause).mid(start, end - start).contains(head, Qt::CaseInsensitive));
        });
    }
    return found;
}
} // namespace

void TRuleAddUSwitch::ApplyToLinePas(TPasSourceConversionPass ACVPass, QString& ALine, TPasSourceFileArea)
{
    if (ACVPass == cvpass_pas_uses_cleanup_initial)
        InsertSwitch(ALine);
    else if (ACVPass == cvpass_pas_uses_cleanup_after)
        ResolveMarkers(ALine);
}

void TRuleAddUSwitch::InsertSwitch(QString& ALine)
{
    if (!ContainsIgnoringCase(ALine, FUnitName) || HoldsHead(ALine, Head()))
        return;
    // The clause's code tokens; a comment, directive or string between two of them counts as a
    // token that is no unit, as does the keyword "uses".
    static const DelimTable delims(ShortDelims());
    constexpr qsizetype noUnit = -1;
    QString work = FUnitSwitchClause;
    qsizetype unitAt = -1;
    qsizetype previous = noUnit; // start of the token before, when it is a unit
    qsizetype beforeUnit = noUnit;
    qsizetype beforeUnitSize = 0;
    qsizetype previousSize = 0;
    bool unitLast = false;
    bool keyword = true;
    ForEachClauseRun(ALine, [&](qsizetype runStart, qsizetype runEnd, bool code) {
        if (!code) {
            previous = noUnit;
            unitLast = false;
            return;
        }
        const QStringView run = QStringView(ALine).mid(runStart, runEnd - runStart);
        ForEachToken(run, delims, [&](qsizetype start, qsizetype length) {
            const QStringView token = run.mid(start, length);
            if (keyword) {
                keyword = false;
                previous = noUnit;
                unitLast = false;
            } else if (SameText(token, FUnitName)) {
                if (unitAt < 0)
                    unitAt = runStart + start;
                unitLast = true;
                beforeUnit = previous;
                beforeUnitSize = previousSize;
            } else if (const int marked = IndexOf(work, kSectionSign + token.toString() + kSectionSign, true); marked >= 0) {
                // The optional unit is in the clause: keep its name, drop the marker in front of it.
                // The whole clause is kept, however long.
                work.remove(marked, 1);
            } else {
                previous = runStart + start;
                previousSize = length;
                unitLast = false;
            }
            return true;
        });
    });
    if (unitAt < 0)
        return;
    if (!unitLast || beforeUnit == noUnit) {
        // Where the unit stands: the layout gives the switch the commas it needs.
        ALine = ALine.left(unitAt) + work + ALine.mid(unitAt + FUnitName.size());
    } else {
        // The last unit's switch goes in front of the unit before it.
        const QString before = ALine.mid(beforeUnit, beforeUnitSize);
        ALine = ALine.left(beforeUnit) + work + u',' + before;
    }
    LogWarning();
}

void TRuleAddUSwitch::ResolveMarkers(QString& ALine)
{
    if (!HoldsHead(ALine, Head()))
        return;
    ALine = ChangeClauseCode(ALine, [](const QString& code) {
        static const DelimTable delims(ShortDelims());
        QStringList marked;
        ForEachToken(code, delims, [&](qsizetype start, qsizetype length) {
            const QString token = code.mid(start, length);
            if (token.endsWith(kSectionSign) && !marked.contains(token))
                marked += token;
            return true;
        });
        QString resolved = code;
        for (const QString& token : marked)
            resolved.replace(token, token.size() > 1 && token.startsWith(kSectionSign) ? QString() : token.chopped(1));
        return resolved;
    });
}

void TRuleForceUnitOrder::Prepare(const QString&)
{
    FUnit1InIntf = FUnit2InIntf = FUnit1InImpl = FUnit2InImpl = FMustMove = false;
}

void TRuleForceUnitOrder::ApplyToLinePas(TPasSourceConversionPass ACVPass, QString& ALine, TPasSourceFileArea AArea)
{
    if (ACVPass == cvpass_pas_uses_cleanup_after)
        CheckOrder(ALine, AArea);
    else if (ACVPass == cvpass_pas_uses_cleanup_after_pass2 && FMustMove)
        MoveUnit(ALine);
}

void TRuleForceUnitOrder::CheckOrder(const QString& ALine, TPasSourceFileArea AArea)
{
    const int a = FindCodeToken(ALine, FUnitName1);
    const int b = FindCodeToken(ALine, FUnitName2);
    auto mark = [this] {
        FMustMove = true;
        LogWarning();
    };
    if (a > 0 && b > 0 && b < a)
        mark();
    if (AArea == pas_interface_uses_clause) {
        FUnit1InIntf = FUnit1InIntf || a > 0;
        FUnit2InIntf = FUnit2InIntf || b > 0;
    } else {
        FUnit1InImpl = FUnit1InImpl || a > 0;
        FUnit2InImpl = FUnit2InImpl || b > 0;
        if (a > 0 && FUnit2InIntf)
            mark();
        if (b > 0 && FUnit1InIntf)
            mark();
    }
}

void TRuleForceUnitOrder::MoveUnit(QString& ALine)
{
    const int a = FindCodeToken(ALine, FUnitName1);
    if (a > 0) {
        const QString qualifier = QualifierBefore(ALine, a);
        const QString written = qualifier.isEmpty() ? FUnitName1 : qualifier + u'.' + FUnitName1;
        ALine = ChangeClauseCode(ALine, [&](const QString& code) { return ReplaceToken(code, written, QString(), false); });
    }
    if (FindCodeToken(ALine, FUnitName2) > 0)
        ALine = ChangeClauseCode(ALine, [this](const QString& code) {
            return ReplaceToken(code, FUnitName2, FUnitName1 + QStringLiteral(", ") + FUnitName2, false);
        });
}

void TRuleReplStr::ApplyToLinePas(TPasSourceConversionPass, QString& ALine, TPasSourceFileArea)
{
    if (!ContainsUpper(ALine, FStringOldUpper))
        return;
    int replacements = 0;
    for (qsizetype at = UpperCached(ALine).indexOf(FStringOldUpper); at >= 0;
         at = UpperCached(ALine).indexOf(FStringOldUpper)) {
        if (++replacements > 100)
            RaiseOrmvaleError(QStringLiteral("endless loop in replace string / StringOld: ") + QuotedStr(FStringOld));
        ALine = ALine.left(at) + FStringNew + ALine.mid(at + FStringOld.size());
        LogWarning();
    }
}

void TRuleMatchCS::ApplyToLinePas(TPasSourceConversionPass, QString& ALine, TPasSourceFileArea)
{
    ALine = ReplaceToken(ALine, FTokenSearch, FTokenSearch, false);
}

void TRuleAddTUBase::ApplyToSourceLine(QString& ALine, TPasSourceFileArea AArea)
{
    if (FTokenSearch == u"*" || FindToken(ALine, FTokenSearch) > 0)
        MarkUnitPending(AArea);
}

void TRuleRenTBase::ApplyToSourceLine(QString& ALine, TPasSourceFileArea AArea)
{
    const QString changed = ReplaceToken(ALine, FNameOld, FNameNew, false);
    if (changed != ALine) {
        ALine = changed;
        MarkUnitPending(AArea);
    }
}

void TRuleRenCDFM::ApplyToSourceLine(QString& ALine, TPasSourceFileArea AArea)
{
    if (AArea == pas_interface_dfmcomponents)
        TRuleRenTBase::ApplyToSourceLine(ALine, AArea);
}

// ---- Regular expressions ---------------------------------------------------------------------------

void TRuleReplRegExBase::RaiseRegExProblem(const QString& AError) const
{
    throw zq::Exception(QStringLiteral("RegEx-Problem: \r\nSearch: %1\r\nRepl: %2\r\nError: %3")
                            .arg(FPatternSearch, FPatternRepl, AError));
}

void TRuleReplRegExBase::ApplyToSourceLine(QString& ALine, TPasSourceFileArea AArea)
{
    const QString before = ALine;
    RegExReplace(ALine);
    if (ALine != before)
        MarkUnitPending(AArea);
}

void TRuleReplRegExBase::Compile()
{
    {
        FRegEx.setPattern(FPatternSearch);
        if (!FRegEx.isValid())
            RaiseRegExProblem(FRegEx.errorString());
        FRegEx.optimize();
        // Group references of the replacement: "\n" or "$n" (also "${n}"); other text is literal.
        FReplParts.clear();
        QString literal;
        for (qsizetype i = 0; i < FPatternRepl.size(); ++i) {
            const QChar ch = FPatternRepl[i];
            qsizetype d = i + 1;
            const bool braced = ch == u'$' && d < FPatternRepl.size() && FPatternRepl[d] == u'{';
            if (braced)
                ++d;
            qsizetype e = d;
            while (e < FPatternRepl.size() && FPatternRepl[e].isDigit())
                ++e;
            const bool closed = !braced || (e < FPatternRepl.size() && FPatternRepl[e] == u'}');
            if ((ch == u'\\' || ch == u'$') && e > d && closed) {
                FReplParts.push_back({literal, -1});
                literal.clear();
                FReplParts.push_back({QString(), FPatternRepl.mid(d, e - d).toInt()});
                i = braced ? e : e - 1;
            } else {
                literal += ch;
            }
        }
        FReplParts.push_back({literal, -1});
    }
}

void TRuleReplRegExBase::RegExReplace(QString& ALine)
{
    QRegularExpressionMatchIterator it = FRegEx.globalMatch(ALine);
    if (!it.hasNext())
        return;
    QString result;
    qsizetype copied = 0;
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        result += QStringView(ALine).mid(copied, match.capturedStart() - copied);
        for (const ReplPart& part : FReplParts)
            result += part.group < 0 ? part.text : match.captured(part.group);
        copied = match.capturedEnd();
    }
    result += QStringView(ALine).mid(copied);
    ALine = result;
}

// ---- Method and array calls ------------------------------------------------------------------------

QString TRuleReplMethodParam::ParamOut(bool AQuoteIfNeeded) const
{
    const QString lower = FParamOrg.toLower();
    QString out = FParamOrg;
    if ((AQuoteIfNeeded && FNeedQuote) || lower.contains(u" mod ") || lower.contains(u" div "))
        out = u'(' + FParamOrg + u')';
    if (out == u"(i+1)")
        return QStringLiteral("i.Inc");
    if (out == u"(i-1)")
        return QStringLiteral("i.Dec");
    return out;
}

void TRuleReplMethodBase::ApplyToSourceLine(QString& ALine, TPasSourceFileArea AArea)
{
    if (ReplaceCalls(ALine))
        MarkUnitPending(AArea);
}

bool TRuleReplMethodBase::ReplaceCalls(QString& ALine)
{
    const QChar close = FMethodType == replMethType_Array ? u']' : u')';
    if (!ContainsUpper(ALine, FPatternSearch))
        return false;
    bool changed = false;
    for (int rounds = 0;; ++rounds) {
        const QString upper = UpperText(ALine);
        qsizetype match = -1;
        for (qsizetype from = 0;;) {
            match = upper.indexOf(FPatternSearch, from);
            if (match <= 0)
                break;
            const QChar before = ALine[match - 1];
            if (!before.isLetterOrNumber() && before != u'_' && before != u'.')
                break;
            from = match + 1;
        }
        if (match < 0)
            return changed;

        FParams->Clear(true);
        bool quoted = false;
        bool needQuote = false;
        bool closed = false;
        int parens = 0;
        int brackets = 0;
        qsizetype argStart = match + FPatternSearch.size();
        qsizetype end = -1;
        for (qsizetype i = argStart; i < ALine.size(); ++i) {
            const QChar ch = ALine[i];
            if (ch == u'\'') {
                if (quoted && i + 1 < ALine.size() && ALine[i + 1] == u'\'')
                    ++i;
                else
                    quoted = !quoted;
                continue;
            }
            if (quoted)
                continue;
            if (ch == u'(') {
                ++parens;
                continue;
            }
            if (ch == u')' && parens > 0) {
                --parens;
                continue;
            }
            if (ch == u'[' && parens == 0) {
                ++brackets;
                continue;
            }
            if (ch == u']' && parens == 0 && brackets > 0) {
                --brackets;
                continue;
            }
            if (parens != 0 || brackets != 0)
                continue;
            if (QStringView(u"+-*/=><").contains(ch)) {
                needQuote = true;
            } else if (ch == u',' || ch == close) {
                FParams->Add(new TRuleReplMethodParam(Trim(ALine.mid(argStart, i - argStart)), needQuote));
                needQuote = false;
                argStart = i + 1;
                if (ch == close) {
                    closed = true;
                    end = i;
                    break;
                }
            }
        }
        if (!closed || FParams->Count() != FNoOfParams)
            return changed;
        if (rounds >= MaxRoundsPerLine)
            RaiseOrmvaleError(QStringLiteral("endless loop in replace method / Pattern: ") + QuotedStr(FPatternSearch));

        // Markers are read whole ("$1" never takes the start of "$10"); a "$" that is no marker
        // of this call stays as written.
        QString filled;
        for (qsizetype i = 0; i < FPatternRepl.size(); ++i) {
            qsizetype e = i + 1;
            while (FPatternRepl[i] == u'$' && e < FPatternRepl.size() && FPatternRepl[e].isDigit())
                ++e;
            const int number = e > i + 1 ? FPatternRepl.mid(i + 1, e - i - 1).toInt() : 0;
            if (number >= 1 && number <= FNoOfParams) {
                const bool dotBehind = e < FPatternRepl.size() && FPatternRepl[e] == u'.';
                filled += static_cast<TRuleReplMethodParam*>(FParams->Get(number - 1))->ParamOut(dotBehind);
                i = e - 1;
            } else {
                filled += FPatternRepl[i];
            }
        }
        QString after = ALine.mid(end + 1);
        if (!after.isEmpty() && (after[0].isLetterOrNumber() || after[0] == u'_'))
            after.prepend(u' ');
        ALine = ALine.left(match) + filled + after;
        changed = true;
    }
}
