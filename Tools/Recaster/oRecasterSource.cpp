// The source passes: areas of a unit, uses clauses collected, rebuilt and laid out, and what each
// source rule kind does to a source line or a joined uses clause.

#include "oRecaster.h"
#include "oRecasterText_p.h"

#include "zqError.h"
#include "zqIntrinsicHelper.h"

#include <algorithm>
#include <limits>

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

// Wraps optional unit names in a switch clause as "§name§". InsertSwitch strips the leading sign
// of a name already in the line. ResolveMarkers later turns "name§" into "name" and deletes any
// "§name§" still whole.
const QString kSectionSign = QStringLiteral("\u00A7");

// Uses-clause areas run in all four uses passes. Interface lines, the form's component lines
// included, run only in the interface pass, and implementation lines only in the implementation
// pass. Unknown areas run in none.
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

// Clause end test on a right-trimmed line.
bool EndsClause(const QString& line)
{
    // The last ";" ends the clause only if no "//" starts before it and no "{" before it is still
    // open. For example, "Forms; { note }" ends the clause, while "Classes, { a; }" does not
    // because its ";" stands inside the brace.
    const qsizetype p = line.lastIndexOf(u';');
    if (p < 0)
        return false;
    const qsizetype s = line.lastIndexOf(QStringLiteral("//"));
    const qsizetype b = line.lastIndexOf(u'{');
    const qsizetype c = line.lastIndexOf(u'}');
    if (s >= 0 && s < p)
        return false;
    if (b >= 0 && b < p && (c < 0 || c > p))
        return false;
    return true;
}

// The collected lines joined into one line: ";" outside comments becomes a blank, "(* *)" comments
// are marked as braces, line breaks become " <join mark> ".
QString JoinClause(const QStringList& lines)
{
    // The comment state carries from one line to the next, so a brace or "(* *)" comment can span
    // lines. The "//" flag lasts only for the rest of its own line.
    enum class State { Code, Brace, ParenStar };
    State state = State::Code;
    QString joined;
    for (const QString& raw : lines) {
        const QString line = TrimRight(raw);
        bool lineComment = false;
        for (qsizetype i = 0; i < line.size(); ++i) {
            const QChar ch = line[i];
            const QChar next = i + 1 < line.size() ? line[i + 1] : QChar();
            if (lineComment) {
                joined += ch;
                continue;
            }
            switch (state) {
            case State::Code:
                // The terminator is blanked here. RebuildUsesClause writes a new ";" behind the
                // last unit afterwards.
                if (ch == u';') {
                    joined += u' ';
                } else if (ch == u'{') {
                    state = State::Brace;
                    joined += ch;
                } else if (ch == u'(' && next == u'*') {
                    state = State::ParenStar;
                    joined += u'{';
                    joined += kParenOpen;
                    ++i;
                } else if (ch == u'/' && next == u'/') {
                    lineComment = true;
                    joined += ch;
                } else {
                    joined += ch;
                }
                break;
            case State::Brace:
                if (ch == u'}')
                    state = State::Code;
                joined += ch;
                break;
            case State::ParenStar:
                if (ch == u'*' && next == u')') {
                    state = State::Code;
                    joined += kParenClose;
                    joined += u'}';
                    ++i;
                } else if (ch == u'}') {
                    joined += kBraceClose;
                } else if (ch == u'{') {
                    joined += kBraceOpen;
                } else {
                    joined += ch;
                }
                break;
            }
        }
        joined += QStringLiteral("\r\n");
    }
    // The trailing line break is trimmed away first, so only breaks between lines become join
    // marks.
    joined = Trim(joined);
    joined.replace(QStringLiteral("\r\n"), QStringLiteral(" ") + QChar(JoinMark) + u' ');
    return joined;
}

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
    // Lines holding a "{$" directive or "{::" are not indented.
    if (t.contains(QStringLiteral("{$")) || t.contains(QStringLiteral("{::")))
        return t;
    return QStringLiteral("  ") + t;
}

QString UnitList(const QString& text)
{
    // Runs of delimiters are skipped, so empty entries from doubled or dangling separators vanish.
    // For the tokens "Classes" and "SysUtils", the result is "  Classes, SysUtils" followed by the
    // list end. No tokens gives an empty string, which carries no list end.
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

// FormatUsesClause and FormatRest call each other: the text left after a comment is laid out as a
// new line of its own.
void FormatUsesClause(QStringList& lines, int& k);

// The rest of a split line becomes the next line and is laid out in its turn.
void FormatRest(QStringList& lines, int& k, const QString& rest)
{
    if (rest.isEmpty())
        return;
    lines.insert(k, rest);
    FormatUsesClause(lines, k);
}

// Lays out line k and moves k behind every line it finishes. A removed line leaves k unchanged, so
// the next line moves into slot k. The first line must start with "uses" in any case; that keyword
// gets its own line.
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
                              + line);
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
    // A missing mark counts as the largest position, so std::min picks the earliest mark that is
    // actually present.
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
        // "{" comes first and a "}" follows on this line. The line splits into the units before
        // the comment, the comment itself, and the rest.
        const qsizetype close = line.indexOf(u'}', b);
        const QString left = Trim(line.left(b));
        const QString comment = Trim(line.mid(b, close - b + 1));
        const QString right = Trim(line.mid(close + 1));
        const QString list = UnitList(left);
        const int current = k;
        bool joinNext = false;
        lines[k] = list;
        // A directive comment gets its own indented line behind the units. If there are no units,
        // the empty list line is dropped later by RemoveBlankLines.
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
    const QString upper = UpperText(Trim(line));
    if (!upper.startsWith(QStringLiteral("{$")))
        return 0;
    if (upper.startsWith(QStringLiteral("{$ENDIF")) || upper.startsWith(QStringLiteral("{$IFEND")))
        return -1;
    if (upper.startsWith(QStringLiteral("{$IF")))
        return 1;
    return 0;
}

// A clause whose last units stand inside conditionals must end correctly in every configuration:
// the last unit outside them ends the list, each unit behind it is led by its ",", and the ";"
// goes behind the end of the last conditional. False, with nothing changed, when no unit stands
// inside a closing conditional (or the directives do not balance).
bool EndConditionalTail(QStringList& lines)
{
    // First scan: find the last line holding a unit list at depth 0, and the last line holding any
    // unit list.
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
    if (lastPlain < 0 || lastUnit == lastPlain || depth != 0)
        return false;
    // Second scan: find the first closing directive after the last unit that brings the depth back
    // to 0. This is the end of the outermost conditional holding that unit.
    qsizetype closing = -1;
    depth = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        depth += ConditionalStep(lines[i]);
        if (i > lastUnit && depth == 0 && ConditionalStep(lines[i]) < 0) {
            closing = i;
            break;
        }
    }
    if (closing < 0)
        return false;
    // Lists before the last plain unit end with ",", the last plain unit gets no separator, and
    // lists after it are led by ", ". For example, "A, B" then "{$IFDEF X}" C "{$ENDIF}" becomes "
    // A, B", "  , C", "{$ENDIF};".
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString& line = lines[i];
        if (i < lastPlain) {
            line.replace(kListEnd, u',');
        } else if (i == lastPlain) {
            line.remove(kListEnd);
        } else if (line.contains(kListEnd)) {
            line.remove(kListEnd);
            line = QStringLiteral("  , ") + Trim(line);
        }
    }
    lines[closing] += u';';
    return true;
}

// The ";" goes behind the last unit of the clause, also when only comments follow it. A clause
// without units becomes "uses ;" with its comments and directives on the lines behind it: a rule of
// a later pass may still add a unit to it, and the cleanup passes drop it when none does.
QStringList RebuildUsesClause(const QString& joined)
{
    // The comment stand-ins stay through the layout and are restored behind it.
    QStringList lines = joined.split(QChar(JoinMark));
    RemoveBlankLines(lines);
    // FormatUsesClause moves k itself, or removes line k, so the loop has no increment.
    for (int k = 0; k < lines.size();)
        FormatUsesClause(lines, k);
    RemoveBlankLines(lines);
    if (EndConditionalTail(lines)) {
        for (QString& line : lines)
            line = RestoreComments(line);
        return lines;
    }
    // Walking from the end, the last list end becomes ";" and every other list end becomes ",".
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
    // A clause with no units keeps only its first line, the lone "uses" written by the layout, as
    // "uses ;". Its comments and directives stay on the lines behind it.
    if (!lastSeen && !lines.isEmpty())
        lines[0] = QStringLiteral("uses ;");
    for (QString& line : lines)
        line = RestoreComments(line);
    return lines;
}

} // namespace

// ---- Passes ----------------------------------------------------------------------------------------

void TConvertJob::ConvertPasLines(const QStringList& AInput, QStringList& AOutput)
{
    // The length test only skips lines too short to hold "{$R *.DFM}". The comparison itself is
    // trimmed and case-insensitive.
    bool hasForm = false;
    for (const QString& line : AInput)
        if (line.size() >= 10 && UpperText(Trim(line)) == u"{$R *.DFM}") {
            hasForm = true;
            break;
        }

    bool implUsesSeen = false;
    QStringList work = AInput;
    AOutput.clear();
    // The passes run in enum order from the initial cleanup to the second after-cleanup. Each pass
    // reads the previous pass's output. implUsesSeen is kept across passes, while area and
    // formClassSeen start fresh in each pass.
    for (int passValue = cvpass_pas_uses_cleanup_initial; passValue <= cvpass_pas_uses_cleanup_after_pass2;
         ++passValue) {
        const auto pass = TPasSourceConversionPass(passValue);
        if (pass != cvpass_pas_uses_cleanup_initial)
            work = AOutput;
        AOutput.clear();
        AOutput.reserve(work.size());
        TPasSourceFileArea area = pas_unknown;
        bool formClassSeen = false;
        for (int i = 0; i < work.size(); ++i) {
            QString line = work[i];
            const QString upper = UpperText(Trim(line));
            if (upper == u"INTERFACE") {
                area = pas_interface;
            } else if (upper == u"IMPLEMENTATION") {
                area = pas_implementation;
                // An empty clause to which a rule can add a unit; dropped again when none is added.
                if (pass == cvpass_pas_uses_cleanup_after && !implUsesSeen)
                    work.insert(i + 1, QStringLiteral("uses ;"));
            }
            if (upper != u"USES" && !upper.startsWith(u"USES ")) {
                // In a unit with a form, the first line holding "CLASS(T" opens the component
                // area. The first visibility keyword or "END;" after it closes the area for the
                // rest of the pass.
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
                continue;
            }
            if (area == pas_interface) {
                area = pas_interface_uses_clause;
            } else if (area == pas_implementation) {
                area = pas_implementation_uses_clause;
                implUsesSeen = true;
            } else {
                // A uses clause in any area other than interface or implementation is copied
                // unchanged.
                AOutput += line;
                continue;
            }

            QStringList raw;
            int j = i;
            // Lines are collected from "uses" through the first line that ends the clause, or up
            // to the end of the file.
            while (j < work.size()) {
                raw += work[j];
                ++j;
                if (EndsClause(TrimRight(raw.last())))
                    break;
            }
            const QString joined = JoinClause(raw);
            QString clause = joined;
            if (PassGate(area, pass)) {
                FRules->ApplyRulesToLinePas(pass, clause, area);
                // An interface clause goes through the rules twice, so each rule sees once more
                // what the others changed. An implementation clause goes through once.
                if (area == pas_interface_uses_clause)
                    FRules->ApplyRulesToLinePas(pass, clause, area);
            }
            // Only a clause the rules changed is rebuilt. An unchanged clause keeps its original
            // lines and layout.
            QStringList out = clause != joined ? RebuildUsesClause(clause) : raw;
            // From the cleanup pass on no rule adds a unit, so an empty clause ("uses ;") is dropped;
            // the comments that an emptied clause keeps on the lines behind it stay.
            if (pass >= cvpass_pas_uses_cleanup_after && !out.isEmpty() && out.first().startsWith(u"uses ;"))
                out.removeFirst();
            AOutput += out;
            area = area == pas_interface_uses_clause ? pas_interface : pas_implementation;
            // The loop's increment then lands on the first line after the clause.
            i = j - 1;
        }
    }
}

// ---- Source rule kinds -----------------------------------------------------------------------------

void TRuleDelU::ApplyToLinePas(TPasSourceConversionPass, QString& ALine, TPasSourceFileArea)
{
    ALine = ReplaceToken(ALine, FUnitName, QString(), false);
}

void TRuleRenU::ApplyToLinePas(TPasSourceConversionPass, QString& ALine, TPasSourceFileArea)
{
    ALine = ReplaceToken(ALine, FUnitNameOld, FUnitNameNew, false);
}

void TRuleDelUSwitch::ApplyToLinePas(TPasSourceConversionPass, QString& ALine, TPasSourceFileArea)
{
    const QString upper = UpperText(ALine);
    // The clause is searched case-insensitively through upper-cased copies. The next "{$ENDIF}"
    // after it bounds the block.
    const qsizetype at = upper.indexOf(UpperText(FUnitSwitchClause));
    if (at < 0)
        return;
    const qsizetype endIf = upper.indexOf(QStringLiteral("{$ENDIF}"), at);
    if (endIf < 0)
        return;
    qsizetype elseAt = upper.indexOf(QStringLiteral("{$ELSE}"), at);
    // An "{$ELSE}" beyond that "{$ENDIF}" belongs to another block.
    if (elseAt >= endIf)
        elseAt = -1;
    QString kept;
    if (FKeepsIfArea) {
        const qsizetype stop = elseAt >= 0 ? elseAt : endIf;
        qsizetype from = at + FUnitSwitchClause.size();
        // The clause text itself reaches past the else or endif. For example, "{$IFDEF
        // X}A{$ELSE}B{$ENDIF}" at 0 gives from 27 and stop 11. The head ends at 9, so from becomes
        // 10 and "A" is kept.
        if (from > stop) {
            // The clause holds its own {$ELSE} or {$ENDIF}: the IF part starts behind its head.
            const qsizetype head = FUnitSwitchClause.indexOf(u'}');
            from = std::min(at + head + 1, stop);
        }
        kept = ALine.mid(from, stop - from);
    } else if (elseAt >= 0) {
        kept = ALine.mid(elseAt + 7, endIf - (elseAt + 7));
    }
    // The span from the clause through the 8 characters of "{$ENDIF}" is replaced by the kept
    // part. The kept part is the IF part, the ELSE part after its 7 characters, or nothing.
    ALine = ALine.left(at) + kept + ALine.mid(endIf + 8);
    LogWarning();
}

QString TRuleAddUSwitch::Head() const
{
    // The directive that opens the clause, used to tell whether the switch is already in a line.
    // It is the whole clause when the clause holds no "}".
    const qsizetype close = FUnitSwitchClause.indexOf(u'}');
    return close < 0 ? FUnitSwitchClause : FUnitSwitchClause.left(close + 1);
}

void TRuleAddUSwitch::ApplyToLinePas(TPasSourceConversionPass ACVPass, QString& ALine, TPasSourceFileArea)
{
    // Two steps in pass order: the clause goes in during the initial cleanup, and its markers are
    // resolved in the later after-cleanup pass.
    if (ACVPass == cvpass_pas_uses_cleanup_initial)
        InsertSwitch(ALine);
    else if (ACVPass == cvpass_pas_uses_cleanup_after)
        ResolveMarkers(ALine);
}

void TRuleAddUSwitch::InsertSwitch(QString& ALine)
{
    if (IndexOf(ALine, Head(), true) >= 0)
        return;
    const int unitAt = IndexOf(ALine, FUnitName, true);
    if (unitAt < 0)
        return;
    QString work = FUnitSwitchClause;
    QString previous;
    QString beforeUnit;
    bool unitLast = false;
    TStringTokenizerZQ tokenizer(ALine, ShortDelims(), false);
    tokenizer.SetSkipEmptyTokens(true);
    tokenizer.InitNew(ALine);
    // beforeUnit is the last unmarked token before the unit. unitLast stays true only if no
    // unmarked token follows the unit. Marked tokens, optional units already in the line, count as
    // neither.
    while (tokenizer.HasMoreTokens()) {
        const QString token = tokenizer.NextToken();
        if (SameText(token, FUnitName)) {
            unitLast = true;
            beforeUnit = previous;
            continue;
        }
        const int marked = token.isEmpty() ? -1 : IndexOf(work, kSectionSign + token + kSectionSign, true);
        if (marked >= 0) {
            // The optional unit is in the clause: keep its name, drop the marker in front of it.
            // The whole clause is kept, however long.
            work.remove(marked, 1);
        } else {
            previous = token;
            unitLast = false;
        }
    }
    if (!unitLast) {
        // If the unit is not last, its name in the line is replaced by the whole clause.
        ALine = ALine.left(unitAt) + work + ALine.mid(unitAt + FUnitName.size());
    } else if (!beforeUnit.isEmpty() && !beforeUnit.contains(u'}')) {
        // If the unit is last, the line is cut just behind the separator in front of the preceding
        // token, and the clause, "," and that token follow.
        int cut = LastIndexOf(ALine, u',' + beforeUnit, true);
        if (cut < 0)
            cut = LastIndexOf(ALine, u' ' + beforeUnit, true);
        ALine = (cut >= 0 ? ALine.left(cut + 1) : QString()) + work + u',' + beforeUnit;
    }
    LogWarning();
}

void TRuleAddUSwitch::ResolveMarkers(QString& ALine)
{
    if (IndexOf(ALine, Head(), true) < 0)
        return;
    static const DelimTable delims(ShortDelims());
    QStringList marked;
    // Distinct tokens ending in "§" are collected. "name§" becomes "name", and a "§name§" token is
    // deleted.
    ForEachToken(ALine, delims, [&](qsizetype start, qsizetype length) {
        const QString token = ALine.mid(start, length);
        if (token.endsWith(kSectionSign) && !marked.contains(token))
            marked += token;
        return true;
    });
    for (const QString& token : marked)
        ALine.replace(token, token.size() > 1 && token.startsWith(kSectionSign) ? QString() : token.chopped(1));
}

void TRuleForceUnitOrder::Prepare(const QString&)
{
    // Resets the per-file findings that CheckOrder sets and MoveUnit reads.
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
    // Only a result above 0 counts as found.
    const int a = FindToken(ALine, FUnitName1);
    const int b = FindToken(ALine, FUnitName2);
    auto mark = [this] {
        FMustMove = true;
        LogWarning();
    };
    // A mark is set when the second unit comes before the first in the same clause. It is also set
    // when an implementation clause holds one of the units while the other was seen in the
    // interface clause, which comes earlier in the same pass.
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
    const int a = FindToken(ALine, FUnitName1);
    if (a > 0) {
        // The first unit is removed together with its dotted qualifier. Wherever the second unit
        // is found, the first is then written in front of it as "Unit1, Unit2".
        const QString qualifier = QualifierBefore(ALine, a);
        ALine = ReplaceToken(ALine, qualifier.isEmpty() ? FUnitName1 : qualifier + u'.' + FUnitName1, QString(),
                             false);
    }
    if (FindToken(ALine, FUnitName2) > 0)
        ALine = ReplaceToken(ALine, FUnitName2, FUnitName1 + QStringLiteral(", ") + FUnitName2, false);
}

void TRuleReplStr::ApplyToLinePas(TPasSourceConversionPass, QString& ALine, TPasSourceFileArea)
{
    // The match is found in the upper-cased line, and the replacement is made in the original
    // text.
    if (!ContainsUpper(ALine, FStringOldUpper))
        return;
    int replacements = 0;
    // Every round searches from the start again, so new text that contains the old text would
    // match forever. After 100 replacements the rule raises.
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
    // Replaces each occurrence of the token with the rule's own spelling of it.
    ALine = ReplaceToken(ALine, FTokenSearch, FTokenSearch, false);
}

void TRuleAddTUBase::ApplyToSourceLine(QString& ALine, TPasSourceFileArea AArea)
{
    // "*" matches every line. Otherwise the unit is marked pending only if the token is found.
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
    // Renames only inside the form class's component area.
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
    // The unit is marked pending only if the replacement changed the text.
    const QString before = ALine;
    RegExReplace(ALine);
    if (ALine != before)
        MarkUnitPending(AArea);
}

void TRuleReplRegExBase::Compile()
{
    {
        // An invalid pattern raises, with the pattern, the replacement and Qt's error text.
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
    // Unmatched text is copied as is, and each match becomes the parts in order. A group number
    // that captured nothing adds an empty string, since captured returns a null string for it.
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
    // Parentheses are added when the caller asks and the argument holds an operator. They are also
    // added when it holds " mod " or " div " in any case. An argument "i+1" with a dot behind it
    // becomes "(i+1)" and then "i.Inc".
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
    // Array patterns end at "]", method patterns at ")".
    const QChar close = FMethodType == replMethType_Array ? u']' : u')';
    if (!ContainsUpper(ALine, FPatternSearch))
        return false;
    bool changed = false;
    for (int rounds = 0;; ++rounds) {
        const QString upper = UpperText(ALine);
        qsizetype match = -1;
        // The first hit that is not preceded by a letter, digit, "_" or "." is taken, and so is a
        // hit at position 0. Hits inside longer names are passed over.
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
        // Arguments start right behind the pattern. Quoted text, with doubled quotes, is skipped,
        // along with nested parentheses and brackets; brackets count only outside parentheses. At
        // the top level, an operator marks the argument for parentheses, and "," or the closing
        // character ends it.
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
        // An unclosed call or a wrong argument count ends the work on this line. Later hits are
        // not tried, and the result tells whether earlier rounds changed the line.
        if (!closed || FParams->Count() != FNoOfParams)
            return changed;
        // Each round rescans the whole line, so a replacement that contains the pattern again
        // would repeat; MaxRoundsPerLine caps this.
        if (rounds >= MaxRoundsPerLine)
            RaiseOrmvaleError(QStringLiteral("endless loop in replace method / Pattern: ") + QuotedStr(FPatternSearch));

        // Markers are read whole ("$1" never takes the start of "$10"); a "$" that is no marker
        // of this call stays as written.
        QString filled;
        // A "$" followed by digits is read as one number. A number from 1 to the argument count is
        // replaced by that argument, in parentheses when a "." follows. For example, "$1.Foo" with
        // "a+b" gives "(a+b).Foo". Other numbers are copied as written.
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
        // A blank is put in front of a letter, digit or "_" that directly follows the call, so the
        // text after it does not run into the replacement.
        if (!after.isEmpty() && (after[0].isLetterOrNumber() || after[0] == u'_'))
            after.prepend(u' ');
        ALine = ALine.left(match) + filled + after;
        changed = true;
    }
}
