// The rule file reader, the rule list and the token operations shared by the rule kinds.

#include "oRecaster.h"
#include "oRecasterText_p.h"

#include "textfile/zqTextFile.h"
#include "zqError.h"
#include "zqIntrinsicHelper.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

using namespace zqIntrinsicHelper;
using namespace oRecaster;

namespace oRecaster {

// Delimiter set for token splitting. It has no dot, so a dotted name stays one token. Unlike
// ShortDelims it also splits at braces, caret and at-sign.
const QString& FullDelims()
{
    static const QString s = QStringLiteral(" -+\"*\u0437%&/()=?![]{},;:-\\'<>^@\n\r\t");
    return s;
}

// The FullDelims set plus the dot, for tokenizing where each part of a dotted name is a token of
// its own.
const QString& FullDelimsDot()
{
    static const QString s = FullDelims() + u'.';
    return s;
}

// Built once on first use, like the other sets. TRule::IsSingleToken tokenizes with it, and
// IndexOfNameToken builds its tables from it.
const QString& ShortDelims()
{
    static const QString s = QStringLiteral(" -+\"*\u0437%&/()=?![],;:-\\'<>\n\r\t");
    return s;
}

namespace {
// Whether the start-up locale maps "i" to a capital other than "I" (Turkish, Azerbaijani).
bool TurkicCasing()
{
    // Evaluated once, on the first call, so a later change of locale does not change which casing
    // path UpperText and SameText take.
    static const bool turkic = ToUpper(QStringLiteral("i")) != u"I";
    return turkic;
}

char16_t UpperAscii(char16_t c)
{
    // Shifts only a to z down by 32, so 'q' (0x71) becomes 'Q' (0x51). Every other code unit,
    // including non-ASCII letters, comes back unchanged.
    return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
}
} // namespace

// Returns the input unchanged when it is all ASCII with no lowercase letter. For example "uses"
// becomes "USES" through the loop, while any code unit at or above 128 sends the whole text to
// ToUpper.
QString UpperText(const QString& text)
{
    // ASCII text outside the Turkic locales maps a-z alone; everything else goes through the
    // locale's case mapping.
    if (!TurkicCasing()) {
        bool lower = false;
        for (QChar c : text) {
            if (c.unicode() >= 128)
                return ToUpper(text);
            lower = lower || (c.unicode() >= u'a' && c.unicode() <= u'z');
        }
        if (!lower)
            return text;
        // Uninitialized is enough because the loop below writes every one of the text.size()
        // units.
        QString upper(text.size(), Qt::Uninitialized);
        const char16_t* from = reinterpret_cast<const char16_t*>(text.constData());
        char16_t* to = reinterpret_cast<char16_t*>(upper.data());
        for (qsizetype i = 0; i < text.size(); ++i)
            to[i] = UpperAscii(from[i]);
        return upper;
    }
    return ToUpper(text);
}

// Compares unit by unit while both units are ASCII. At the first differing pair where either unit
// is non-ASCII, or at any difference under Turkic casing, it compares the upper-cased whole
// strings instead. Sizes must match first, so texts of different length never compare equal.
bool SameText(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const char16_t ca = a[i].unicode();
        const char16_t cb = b[i].unicode();
        if (ca == cb)
            continue;
        if (ca >= 128 || cb >= 128 || TurkicCasing())
            return UpperText(a.toString()) == UpperText(b.toString());
        if (UpperAscii(ca) != UpperAscii(cb))
            return false;
    }
    return true;
}

// Keeps the last text and its upper-case form per thread, so repeated lookups on the same line
// (one per rule) upper-case it once. The returned reference stays valid only until the next call
// on the same thread with a different text.
const QString& UpperCached(const QString& text)
{
    thread_local QString lastText;
    thread_local QString lastUpper;
    // The same shared text is the same text: a change would have detached it from the copy kept.
    if (text.constData() == lastText.constData() && text.size() == lastText.size())
        return lastUpper;
    // Same content in a different buffer keeps the cached upper form without storing the new text.
    // The next pointer check then misses again, but it costs only a compare.
    if (text.size() != lastText.size() || text != lastText) {
        lastText = text;
        lastUpper = UpperText(text);
    }
    return lastUpper;
}

// Doubles each single quote and wraps the text in single quotes, so it's becomes 'it''s'.
QString QuotedStr(const QString& text)
{
    QString out = text;
    out.replace(u'\'', QStringLiteral("''"));
    return u'\'' + out + u'\'';
}

// Writes each code unit below 32, and DEL (127), as '#' followed by its decimal code, so a tab
// becomes #9. Text without such units is returned as is.
QString EscapeControls(const QString& text)
{
    const auto control = [](QChar c) { return c.unicode() < 32 || c.unicode() == 127; };
    if (std::none_of(text.cbegin(), text.cend(), control))
        return text;
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (control(c))
            out += u'#' + QString::number(c.unicode());
        else
            out += c;
    }
    return out;
}

// ASCII delimiters go into a flag table indexed by code; the rest go into a string searched by
// character.
DelimTable::DelimTable(const QString& delims)
{
    for (QChar c : delims)
        if (c.unicode() < 128)
            ascii[c.unicode()] = true;
        else
            others += c;
}

// Clears one delimiter. The callers use it to make the dot part of a token.
void DelimTable::remove(QChar c)
{
    if (c.unicode() < 128)
        ascii[c.unicode()] = false;
    else
        others.remove(c);
}

// upperValue must already be upper-cased. An empty value never matches.
bool ContainsUpper(const QString& line, const QString& upperValue)
{
    return !upperValue.isEmpty() && UpperCached(line).contains(upperValue);
}

// Case-insensitive substring test against the thread's cached upper-case line. An empty value
// gives false.
bool ContainsIgnoringCase(const QString& line, const QString& value)
{
    if (value.isEmpty())
        return false;
    // ASCII names outside the Turkic locales: compare against the cached upper line without making
    // an upper-cased copy of the name for every line.
    if (TurkicCasing() || std::any_of(value.cbegin(), value.cend(), [](QChar c) { return c.unicode() >= 128; }))
        return ContainsUpper(line, UpperText(value));
    // Plain scan: each position whose unit equals the upper-cased first character of value is
    // extended while the units agree. For example, line "uses SysUtils;" caches "USES SYSUTILS;",
    // and value "SysUtils" matches at index 5.
    const QString& upper = UpperCached(line);
    const char16_t* hay = reinterpret_cast<const char16_t*>(upper.constData());
    const char16_t* needle = reinterpret_cast<const char16_t*>(value.constData());
    const qsizetype n = upper.size();
    const qsizetype m = value.size();
    const char16_t first = UpperAscii(needle[0]);
    for (qsizetype i = 0; i + m <= n; ++i) {
        if (hay[i] != first)
            continue;
        qsizetype j = 1;
        while (j < m && hay[i + j] == UpperAscii(needle[j]))
            ++j;
        if (j == m)
            return true;
    }
    return false;
}

} // namespace oRecaster

// ---- TRule -----------------------------------------------------------------------------------------

void TRule::Prepare(const QString&) {}

void TRule::ApplyToLinePas(TPasSourceConversionPass, QString&, TPasSourceFileArea) {}

void TRule::ApplyToLineDFM(TDFMSourceConversionPass, QString&, TDFMSourceFileArea, const QStringList&) {}

// Looks for "$WARN=" in the params. When present, the whole trimmed rule line becomes the warning
// to log and the params are cut before the marker, so "RENU>A:B $WARN=x" leaves params "A:B".
void TRule::ExtractWarning(QString& AParams, const QString& ARuleLine)
{
    const int at = int(AParams.indexOf(QStringLiteral("$WARN=")));
    if (at < 0)
        return;
    FWarningToLog = Trim(ARuleLine);
    AParams = Trim(AParams.left(at));
}

// Does nothing when no handler is set.
void TRule::Log(const QString& AText, TConverterJobLogEventType AType)
{
    if (FOnLog)
        FOnLog(AText, AType);
}

// Writes the stored warning followed by an empty line. Does nothing for rules without a warning.
void TRule::LogWarning()
{
    if (FWarningToLog.isEmpty())
        return;
    Log(FWarningToLog, cvlogev_newline);
    Log(QString(), cvlogev_newline);
}

// Replaces every token of ALine that equals ASearch, ignoring case, with AReplace. Returns ALine
// itself when nothing changed. The cheap substring test comes first, so most lines skip
// tokenizing.
QString TRule::ReplaceToken(const QString& ALine, const QString& ASearch, const QString& AReplace, bool AFullSet)
{
    if (!ContainsIgnoringCase(ALine, ASearch))
        return ALine;
    // Tokens are the runs between delimiters; the tokenizer's extra empty token at a doubled
    // delimiter never equals a search name, so a plain scan gives the same result.
    DelimTable delims(AFullSet ? FullDelims() : FullDelimsDot());
    // A dotted search name must stay one token, so the dot stops being a delimiter.
    if (ASearch.contains(u'.'))
        delims.remove(u'.');
    // A new name that holds the old one as a token would grow each time the rule meets text it
    // already changed: where the text around a found token already reads as the new name (ignoring
    // case, as names do), the token stays as written.
    std::vector<qsizetype> inReplace;
    // Collects the offsets of the search name as a token inside the new name. Example with
    // AFullSet false: ASearch "Foo" and AReplace "Bar.Foo" give offset 4. In "x := Bar.Foo;" the
    // token at 9 has "Bar.Foo" starting at 5, so it stays, while "x := Foo;" becomes "x :=
    // Bar.Foo;".
    if (AReplace.size() > ASearch.size())
        ForEachToken(AReplace, delims, [&](qsizetype start, qsizetype length) {
            if (length == ASearch.size() && SameText(QStringView(AReplace).mid(start, length), ASearch))
                inReplace.push_back(start);
            return true;
        });
    // True when the new name, aligned so that one of its inner occurrences sits at start, fits in
    // the line and equals the text there.
    const auto alreadyNew = [&](qsizetype start) {
        return std::any_of(inReplace.cbegin(), inReplace.cend(), [&](qsizetype offset) {
            return start >= offset && start - offset + AReplace.size() <= ALine.size()
                   && SameText(QStringView(ALine).mid(start - offset, AReplace.size()), AReplace);
        });
    };
    QString result;
    result.reserve(ALine.size() + AReplace.size());
    qsizetype copied = 0;
    bool changed = false;
    // ForEachToken passes the start and length of each token; returning true keeps the scan going.
    // The text between replaced tokens is copied from copied up to start.
    ForEachToken(ALine, delims, [&](qsizetype start, qsizetype length) {
        if (length != ASearch.size() || !SameText(QStringView(ALine).mid(start, length), ASearch))
            return true;
        // The warning is logged for every matching token, including one left as written.
        LogWarning();
        if (alreadyNew(start))
            return true;
        result += QStringView(ALine).mid(copied, start - copied);
        result += AReplace;
        copied = start + length;
        changed = true;
        return true;
    });
    if (!changed)
        return ALine;
    result += QStringView(ALine).mid(copied);
    return result;
}

// Returns the 0-based start of the first token that equals name ignoring case, or -1. Tokens
// follow ShortDelims, and the dot splits them unless name itself holds a dot, so "Sys.Utils" can
// match whole.
qsizetype oRecaster::IndexOfNameToken(QStringView text, const QString& name)
{
    static const DelimTable withDot(ShortDelims() + u'.');
    static const DelimTable withoutDot(ShortDelims());
    qsizetype found = -1;
    ForEachToken(text, name.contains(u'.') ? withoutDot : withDot, [&](qsizetype start, qsizetype length) {
        if (length == name.size() && SameText(text.mid(start, length), name)) {
            found = start;
            return false;
        }
        return true;
    });
    return found;
}

// Returns the 1-based position of the name as a token, or -1. The substring test spares the
// tokenizer on lines that cannot hold the name.
int TRule::FindToken(const QString& ALine, const QString& AName)
{
    if (!ContainsIgnoringCase(ALine, AName))
        return -1;
    const qsizetype at = IndexOfNameToken(ALine, AName);
    return at < 0 ? -1 : int(at) + 1;
}

// True only for non-empty text that the ShortDelims tokenizer, skipping empty tokens, reads as one
// token equal to the whole text. "Foo.Bar" passes because the dot is no delimiter here; "Foo Bar"
// and " Foo" do not.
bool TRule::IsSingleToken(const QString& AText)
{
    if (AText.isEmpty())
        return false;
    TStringTokenizerZQ tokenizer(AText, ShortDelims(), false);
    tokenizer.SetSkipEmptyTokens(true);
    tokenizer.InitNew(AText);
    return tokenizer.TokenCounts() == 1 && tokenizer.NextToken() == AText;
}

// APos is 1-based, as FindToken returns it. Walks back over letters, digits and dots from just
// before it, then drops a final dot. For "x := Sys.Utils.Foo" and APos 16 the run starts at index
// 5 and the result is "Sys.Utils"; the result is empty when the preceding character is anything
// else.
QString TRule::QualifierBefore(const QString& ALine, int APos)
{
    const qsizetype tokenStart = std::clamp<qsizetype>(APos - 1, 0, ALine.size());
    qsizetype i = tokenStart;
    while (i > 0 && (ALine[i - 1].isLetterOrNumber() || ALine[i - 1] == u'.'))
        --i;
    QString run = ALine.mid(i, tokenStart - i);
    if (run.endsWith(u'.'))
        run.chop(1);
    return run;
}

// ---- TRules ----------------------------------------------------------------------------------------

TRule* TRules::GetRule(int AIndex) const
{
    return static_cast<TRule*>(Get(AIndex));
}

// Matches the type, ignoring case, against the known kind names. Returns a new rule the caller
// owns, or nullptr for an unknown type.
TRule* TRules::CreateRuleByType(const QString& AType)
{
    const QString type = UpperText(AType);
    if (type == u"DELU")
        return new TRuleDelU;
    if (type == u"RENU")
        return new TRuleRenU;
    if (type == u"ADDUSWITCH")
        return new TRuleAddUSwitch;
    if (type == u"DELUSWITCH")
        return new TRuleDelUSwitch;
    if (type == u"RENC")
        return new TRuleRenC;
    if (type == u"RENCDFM")
        return new TRuleRenCDFM;
    if (type == u"RENCDFMI")
        return new TRuleRenCDFMI;
    if (type == u"RENP")
        return new TRuleRenP;
    if (type == u"DELP")
        return new TRuleDelP;
    if (type == u"DELPSV")
        return new TRuleDelPSV;
    if (type == u"CHGPV")
        return new TRuleChgPV;
    if (type == u"CHGPSV")
        return new TRuleChgPSV;
    if (type == u"RENT")
        return new TRuleRenT;
    if (type == u"RENIMPLT")
        return new TRuleRenImplT;
    if (type == u"RENTDFM")
        return new TRuleRenTDFM;
    if (type == u"REPLSTR")
        return new TRuleReplStr;
    if (type == u"ADDTU")
        return new TRuleAddTU;
    if (type == u"ADDIMPLTU")
        return new TRuleAddImplTU;
    if (type == u"MATCHCS")
        return new TRuleMatchCS;
    if (type == u"REPLREGEX")
        return new TRuleReplRegEx;
    if (type == u"REPLIMPLREGEX")
        return new TRuleReplImplRegEx;
    if (type == u"REPLMETHOD")
        return new TRuleReplMethod;
    if (type == u"REPLARRAY")
        return new TRuleReplArray;
    if (type == u"FORCEUNITORDER")
        return new TRuleForceUnitOrder;
    return nullptr;
}

// Replaces the current rules, freeing the old ones, with those read from the file. Each rule line
// reads TYPE>params. Blank lines, lines starting with ';' or '//' and comment blocks are skipped,
// and a line without '>' is ignored.
void TRules::LoadRules(const QString& AFileName, const TConverterJobLogEvent& AOnLog)
{
    Clear(true);
    const QStringList lines = zq::platform::TextFile::splitLines(ReadTextWithBom(AFileName));

    // A block comment ends behind its closing mark, on its first line or a later one.
    QString blockEnd; // closing mark of the open comment block, empty outside one
    // 1-based number of the line that opened the block, for the error raised when the file ends
    // inside it.
    int blockLine = 0;
    for (int index = 0; index < lines.size(); ++index) {
        const QString line = Trim(lines[index]);
        if (!blockEnd.isEmpty()) {
            // The whole closing line is skipped, including any text after the closing mark.
            if (line.contains(blockEnd))
                blockEnd.clear();
            continue;
        }
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u"//"))
            continue;
        bool opens = false;
        using Marks = std::pair<QStringView, QStringView>;
        for (const auto& [open, close] : {Marks(u"(*", u"*)"), Marks(u"/*", u"*/"), Marks(u"{", u"}")}) {
            if (!line.startsWith(open))
                continue;
            opens = true;
            // A block that also closes on its opening line takes no further lines.
            if (!QStringView(line).mid(open.size()).contains(close)) {
                blockEnd = close.toString();
                blockLine = index + 1;
            }
            break;
        }
        if (opens)
            continue;
        // The type is everything before the first '>'; the params are everything after it.
        const int arrow = int(line.indexOf(u'>'));
        if (arrow < 0)
            continue;

        const QString type = line.left(arrow);
        QString params = line.mid(arrow + 1);
        std::unique_ptr<TRule> rule(CreateRuleByType(type));
        if (!rule)
            RaiseOrmvaleError(QStringLiteral("Read Rules / Line %1 / unknown RuleType: %2")
                                  .arg(index + 1)
                                  .arg(QuotedStr(type)));
        rule->SetOnLog(AOnLog);
        rule->ExtractWarning(params, line);
        // Reports a refused line with its 1-based number, its type and its text with control
        // characters escaped, followed by the reason.
        const auto refuse = [&](const QString& reason) {
            RaiseOrmvaleError(QStringLiteral("Error while reading Rules / Line %1 / RuleType: %2\nLine content: %3")
                                  .arg(index + 1)
                                  .arg(type, QuotedStr(EscapeControls(line)))
                              + reason);
        };
        bool parsed = false;
        // An exception thrown while parsing is reported as a refused line with the exception's
        // message.
        try {
            parsed = rule->ParseParams(params);
        } catch (const zq::Exception& error) {
            refuse(u'\n' + error.message());
        }
        if (!parsed)
            refuse(QString());
        // The list receives the pointer while the unique_ptr still owns it, so a throw from Add
        // still frees the rule. IndexRule then files it by pass.
        Add(rule.get());
        IndexRule(rule.release());
    }
    // A comment block still open at the end of the file is reported with the line that opened it.
    if (!blockEnd.isEmpty())
        RaiseOrmvaleError(QStringLiteral("Read Rules / Line %1 / comment block not closed (%2 missing)")
                              .arg(blockLine)
                              .arg(blockEnd));
}

// ---- Line keys -------------------------------------------------------------------------------------

int TLineKeyFilter::AddKey(const QString& AText)
{
    // Keys are stored upper-cased and once each. The index of an existing equal key is returned,
    // so rules with the same key share it. A new key marks the automaton for rebuilding on the
    // next Match.
    const QString upper = UpperText(AText);
    const auto at = std::find(FKeys.begin(), FKeys.end(), upper);
    if (at != FKeys.end())
        return int(at - FKeys.begin());
    FKeys.push_back(upper);
    FBuilt = false;
    return int(FKeys.size()) - 1;
}

// Returns the class of a code unit: its own class if it occurs in a key, otherwise FClasses, the
// shared class of all other characters. FOtherClass must be sorted for the binary search.
int TLineKeyFilter::ClassOf(char16_t c) const
{
    if (c < 128)
        return FAsciiClass[c] < 0 ? FClasses : FAsciiClass[c];
    const auto at = std::lower_bound(FOtherClass.begin(), FOtherClass.end(), std::pair<char16_t, int>(c, -1));
    return at != FOtherClass.end() && at->first == c ? at->second : FClasses;
}

// Builds an Aho-Corasick automaton over the keys. FNext is a table of node rows, width entries
// each, and FOutput lists the keys that end at or are reported by each node.
void TLineKeyFilter::Build()
{
    // Character classes: one per character that occurs in a key, one for all others.
    FAsciiClass.assign(128, -1);
    FOtherClass.clear();
    FClasses = 0;
    for (const QString& key : FKeys)
        for (const QChar ch : key) {
            const char16_t c = ch.unicode();
            if (c < 128) {
                if (FAsciiClass[c] < 0)
                    FAsciiClass[c] = FClasses++;
            } else if (std::none_of(FOtherClass.begin(), FOtherClass.end(), [c](const auto& e) { return e.first == c; })) {
                FOtherClass.emplace_back(c, FClasses++);
            }
        }
    std::sort(FOtherClass.begin(), FOtherClass.end());
    // One more column than there are classes, for characters outside every key.
    const int width = FClasses + 1;

    // The trie of the keys, -1 for a missing edge.
    FNext.assign(width, -1);
    FOutput.assign(1, {});
    for (int k = 0; k < int(FKeys.size()); ++k) {
        int node = 0;
        for (const QChar ch : FKeys[k]) {
            int& edge = FNext[std::size_t(node) * width + ClassOf(ch.unicode())];
            if (edge < 0) {
                edge = int(FOutput.size());
                FOutput.emplace_back();
                FNext.resize(FNext.size() + width, -1);
            }
            // Read again because the resize above may have moved FNext, leaving the edge reference
            // dangling.
            node = FNext[std::size_t(node) * width + ClassOf(ch.unicode())];
        }
        // The node where key k ends reports k.
        FOutput[node].push_back(k);
    }

    // Breadth first: each missing edge follows the longest proper suffix that is a trie node, and
    // each node reports the keys of that suffix too.
    std::vector<int> fail(FOutput.size(), 0);
    std::vector<int> queue;
    // Root edges: a missing one loops back to the root. An existing child gets the root as its
    // fail node (the zero already in fail) and starts the queue.
    for (int c = 0; c < width; ++c) {
        int& edge = FNext[c];
        if (edge < 0)
            edge = 0;
        else
            queue.push_back(edge);
    }
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const int node = queue[head];
        // The fail node lies at a smaller depth and was handled earlier in breadth-first order, so
        // its output already holds all of its suffix keys.
        const std::vector<int>& inherited = FOutput[fail[node]];
        FOutput[node].insert(FOutput[node].end(), inherited.begin(), inherited.end());
        for (int c = 0; c < width; ++c) {
            int& edge = FNext[std::size_t(node) * width + c];
            const int viaFail = FNext[std::size_t(fail[node]) * width + c];
            // Missing edges take the fail node's edge, so matching never backtracks, and existing
            // edges get that same target as their fail node. With keys "AB" and "B", the node of
            // "AB" fails to the node of "B" and reports both keys.
            if (edge < 0) {
                edge = viaFail;
            } else {
                fail[edge] = viaFail;
                queue.push_back(edge);
            }
        }
    }
    FBuilt = true;
}

// AUpperLine must be upper-cased, like the keys. Sets AFound[k] to 1 for each key k that occurs
// anywhere in the line, with one table step per character. For example, keys "AB" and "B" on "XAB"
// mark both.
void TLineKeyFilter::Match(const QString& AUpperLine, std::vector<char>& AFound)
{
    if (!FBuilt)
        Build();
    AFound.assign(FKeys.size(), 0);
    const std::size_t width = std::size_t(FClasses) + 1;
    int node = 0;
    for (const QChar ch : AUpperLine) {
        node = FNext[std::size_t(node) * width + ClassOf(ch.unicode())];
        for (const int key : FOutput[node])
            AFound[key] = 1;
    }
}

// Drops the pass lists and key filters along with the rules, so no index points at freed rules.
void TRules::Clear(bool freeObjects)
{
    for (auto& list : FPasByPass)
        list.clear();
    for (auto& list : FDFMByPass)
        list.clear();
    for (TSourcePassKeys& keys : FSourceKeys)
        keys = TSourcePassKeys();
    TObjectListZQ::Clear(freeObjects);
}

// Files the rule under each pass whose bit is set in its masks: six for Pascal and two for DFM.
// For the two source passes, a key index is pushed under the same bit test as the pass-list entry,
// so KeyOfRule[i] belongs to FPasByPass[pass][i]. A value of -1 means the rule has no key and runs
// on every line.
void TRules::IndexRule(TRule* ARule)
{
    for (int pass = 0; pass < 6; ++pass)
        if (ARule->PasPasses() & (1u << pass))
            FPasByPass[pass].push_back(ARule);
    for (int pass = 0; pass < 2; ++pass)
        if (ARule->DFMPasses() & (1u << pass))
            FDFMByPass[pass].push_back(ARule);
    for (const TPasSourceConversionPass pass : {cvpass_pas_source_interface, cvpass_pas_source_implementation}) {
        if (!(ARule->PasPasses() & (1u << pass)))
            continue;
        TSourcePassKeys& keys = FSourceKeys[pass - cvpass_pas_source_interface];
        const QString key = ARule->SourceLineKey();
        keys.KeyOfRule.push_back(key.isEmpty() ? -1 : keys.Filter.AddKey(key));
    }
}

// Gives each rule the name of the unit about to be converted, in list order.
void TRules::PrepareRules(const QString& AUnitName)
{
    for (int i = 0; i < Count(); ++i)
        GetRule(i)->Prepare(AUnitName);
}

bool TRules::UnitPending(TPasSourceFileArea AClauseArea) const
{
    return !RulesPendingFor(AClauseArea).empty();
}

// Returns the clause-aware rules of the cleanup-after pass whose pending clause is AClauseArea, in
// list order. UnitPending is true when there is any such rule.
std::vector<TRulePasUnitClauseAware*> TRules::RulesPendingFor(TPasSourceFileArea AClauseArea) const
{
    std::vector<TRulePasUnitClauseAware*> pending;
    for (TRule* rule : FPasByPass[cvpass_pas_uses_cleanup_after])
        if (auto* aware = dynamic_cast<TRulePasUnitClauseAware*>(rule); aware && aware->PendingClause() == AClauseArea)
            pending.push_back(aware);
    return pending;
}

// Runs the pass's rules on the line in list order, each seeing the line as changed by those before
// it. On the two source passes, a rule with a key runs only when its key occurs in the upper-cased
// line.
void TRules::ApplyRulesToLinePas(TPasSourceConversionPass ACVPass, QString& ALine, TPasSourceFileArea AArea)
{
    const std::vector<TRule*>& rules = FPasByPass[ACVPass];
    if (ACVPass != cvpass_pas_source_interface && ACVPass != cvpass_pas_source_implementation) {
        for (TRule* rule : rules)
            rule->ApplyToLinePas(ACVPass, ALine, AArea);
        return;
    }
    TSourcePassKeys& keys = FSourceKeys[ACVPass - cvpass_pas_source_interface];
    // With no keys, the filter is skipped and every rule runs.
    if (keys.Filter.KeyCount() == 0) {
        for (TRule* rule : rules)
            rule->ApplyToLinePas(ACVPass, ALine, AArea);
        return;
    }
    keys.Filter.Match(UpperCached(ALine), keys.Found);
    // i indexes rules and KeyOfRule together; IndexRule keeps the two aligned.
    for (std::size_t i = 0; i < rules.size(); ++i) {
        const int key = keys.KeyOfRule[i];
        if (key >= 0 && !keys.Found[std::size_t(key)])
            continue;
        // The copy shares the text: a rule that changes the line detaches it.
        const QString before = ALine;
        rules[i]->ApplyToLinePas(ACVPass, ALine, AArea);
        // A changed line is matched again, so later rules are filtered against the new text.
        if (ALine.constData() != before.constData() || ALine.size() != before.size())
            keys.Filter.Match(UpperCached(ALine), keys.Found);
    }
}

void TRules::ApplyRulesToLineDFM(TDFMSourceConversionPass ACVPass, QString& ALine, const QStringList& AClassStack,
                                 TDFMSourceFileArea AArea)
{
    for (TRule* rule : FDFMByPass[ACVPass])
        rule->ApplyToLineDFM(ACVPass, ALine, AArea, AClassStack);
}

// ---- Unit clause -----------------------------------------------------------------------------------

namespace {
// The uses clause of the part of the unit that holds the area.
TPasSourceFileArea UsesClauseOf(TPasSourceFileArea AArea)
{
    // Areas ordered before pas_implementation map to the interface uses clause; all others map to
    // the implementation uses clause.
    return AArea < pas_implementation ? pas_interface_uses_clause : pas_implementation_uses_clause;
}
} // namespace

// Reads the unit to add and the unit that has to exist from AParams at AFirst and AFirst+1, where
// "*" or a missing value means none. Both are read before the results combine, so both fields are
// set even when the first is refused. Each must be empty or a single token.
bool TRulePasUnitClauseAware::ParseUnitClause(const QStringList& AParams, int AFirst)
{
    auto read = [&](int index, QString& target) {
        const QString value = AParams.value(index);
        target = value == u"*" ? QString() : value;
        return target.isEmpty() || IsSingleToken(target);
    };
    const bool addOk = read(AFirst, FUnitNameToAdd);
    const bool existOk = read(AFirst + 1, FUnitNameHasToExist);
    return addOk && existOk;
}

// Resets the per-unit state. The unit name loses its last dot and what follows, so "Vcl.Forms.pas"
// gives "Vcl.Forms". A rule whose kind skips its own unit adds nothing when that base name equals
// its unit to add.
void TRulePasUnitClauseAware::Prepare(const QString& AUnitName)
{
    FUnitNameToAddSourceFileArea = pas_unknown;
    FUnitNameHasToExistSourceFileArea = pas_unknown;
    FUnitByConfiguration = false;
    const qsizetype dot = AUnitName.lastIndexOf(u'.');
    const QString baseName = dot < 0 ? AUnitName : AUnitName.left(dot);
    FAddsNoUnit = SkipsOwnUnit() && !FUnitNameToAdd.isEmpty() && SameText(baseName, FUnitNameToAdd);
}

// Records the uses clause of the area where the unit to add is first needed; later calls keep that
// first one. Nothing is recorded without a unit to add, or when the rule adds none to this unit.
void TRulePasUnitClauseAware::MarkUnitPending(TPasSourceFileArea AArea)
{
    if (FUnitNameToAdd.isEmpty() || FAddsNoUnit || FUnitNameToAddSourceFileArea != pas_unknown)
        return;
    FUnitNameToAddSourceFileArea = UsesClauseOf(AArea);
}

void TRulePasUnitClauseAware::ApplyToLinePas(TPasSourceConversionPass ACVPass, QString& ALine,
                                             TPasSourceFileArea AArea)
{
    switch (ACVPass) {
    // The initial uses check notes which uses clause names the required unit. The source passes
    // then run only if one did, or if no unit is required.
    case cvpass_pas_uses_check_initial:
        if (!FUnitNameHasToExist.isEmpty() && FindCodeToken(ALine, FUnitNameHasToExist) > 0)
            FUnitNameHasToExistSourceFileArea = UsesClauseOf(AArea);
        break;
    case cvpass_pas_source_interface:
    case cvpass_pas_source_implementation:
        if (FUnitNameHasToExist.isEmpty() || FUnitNameHasToExistSourceFileArea != pas_unknown)
            ApplyToSourceLine(ALine, AArea);
        break;
    case cvpass_pas_uses_cleanup_after:
        // Every clause of the pending area gets the unit: where a section has one clause per
        // configuration, inside conditionals, each is the clause of its configurations. A clause of
        // the area that holds the unit already is left to the pass, which adds it for the
        // configurations of the clause's own conditionals that do not read it. Whether interface
        // clauses that hold a unit pending for the implementation take it off depends on the
        // configurations in which they read it; the pass settles that when the implementation begins.
        if (AArea == FUnitNameToAddSourceFileArea && !FUnitByConfiguration
            && FindCodeToken(ALine, FUnitNameToAdd) <= 0)
            AddPendingUnitAs(ALine, FUnitNameToAdd);
        break;
    case cvpass_pas_uses_cleanup_initial:
    case cvpass_pas_uses_cleanup_after_pass2:
        break;
    }
}

// Adds the unit to the clause, then logs the rule's warning, if any.
void TRulePasUnitClauseAware::AddPendingUnitAs(QString& AClause, const QString& AText)
{
    AddUnitToClause(AClause, AText);
    LogWarning();
}

// ---- Parameters of the kinds -----------------------------------------------------------------------

namespace {
// Parameters are separated by ':'. Empty parts remain, so each position keeps its meaning.
QStringList SplitParams(const QString& AParams)
{
    return AParams.split(u':');
}

// Reads the parameters, from the first on, into the fields (a missing one reads as empty); true when
// every field is given.
bool ReadParams(const QStringList& AParams, std::initializer_list<QString*> AFields)
{
    // Every field is assigned, even after an empty one, so no field keeps a value from before.
    bool given = true;
    int index = 0;
    for (QString* field : AFields) {
        *field = AParams.value(index++);
        given = given && !field->isEmpty();
    }
    return given;
}
} // namespace

bool TRuleDelU::ParseParams(const QString& AParams)
{
    return ReadParams(SplitParams(AParams), {&FUnitName});
}

// Both names must be single tokens, so an empty one is refused.
bool TRuleRenU::ParseParams(const QString& AParams)
{
    ReadParams(SplitParams(AParams), {&FUnitNameOld, &FUnitNameNew});
    return IsSingleToken(FUnitNameOld) && IsSingleToken(FUnitNameNew);
}

bool TRuleAddUSwitch::ParseParams(const QString& AParams)
{
    // The unit name must be a single token and the switch clause must not be empty.
    ReadParams(SplitParams(AParams), {&FUnitName, &FUnitSwitchClause});
    return !FUnitSwitchClause.isEmpty() && IsSingleToken(FUnitName);
}

bool TRuleDelUSwitch::ParseParams(const QString& AParams)
{
    // The second parameter must read exactly KEEPIF or KEEPELSE, case included.
    QString keep;
    ReadParams(SplitParams(AParams), {&FUnitSwitchClause, &keep});
    FKeepsIfArea = keep == u"KEEPIF";
    return !FUnitSwitchClause.isEmpty() && (keep == u"KEEPIF" || keep == u"KEEPELSE");
}

bool TRuleRenTDFM::ParseParams(const QString& AParams)
{
    return ReadParams(SplitParams(AParams), {&FNameOld, &FNameNew});
}

bool TRuleRenP::ParseParams(const QString& AParams)
{
    return ReadParams(SplitParams(AParams), {&FClassName, &FPropertyName, &FPropertyNameNew});
}

bool TRuleDelP::ParseParams(const QString& AParams)
{
    return ReadParams(SplitParams(AParams), {&FClassName, &FPropertyName, &FPropertyValue});
}

bool TRuleDelPSV::ParseParams(const QString& AParams)
{
    return ReadParams(SplitParams(AParams), {&FClassName, &FPropertyName, &FPropertySetValue});
}

bool TRuleChgPV::ParseParams(const QString& AParams)
{
    return ReadParams(SplitParams(AParams), {&FClassName, &FPropertyName, &FPropertyValueOld, &FPropertyValueNew});
}

bool TRuleChgPSV::ParseParams(const QString& AParams)
{
    return ReadParams(SplitParams(AParams),
                      {&FClassName, &FPropertyName, &FPropertySetValueOld, &FPropertySetValueNew});
}

bool TRuleReplStr::ParseParams(const QString& AParams)
{
    // The upper-cased search text is kept for matching against upper-cased lines.
    const bool given = ReadParams(SplitParams(AParams), {&FStringOld, &FStringNew});
    FStringOldUpper = UpperText(FStringOld);
    return given;
}

bool TRuleMatchCS::ParseParams(const QString& AParams)
{
    return ReadParams(SplitParams(AParams), {&FTokenSearch});
}

bool TRuleForceUnitOrder::ParseParams(const QString& AParams)
{
    return ReadParams(SplitParams(AParams), {&FUnitName1, &FUnitName2});
}

// The search token comes first and the unit clause starts at position 1. The clause is parsed even
// when the token is missing, so its fields are set.
bool TRuleAddTUBase::ParseParams(const QString& AParams)
{
    const QStringList p = SplitParams(AParams);
    const bool given = ReadParams(p, {&FTokenSearch});
    return ParseUnitClause(p, 1) && given;
}

// Old and new names sit at positions 0 and 1, the unit clause from position 2.
bool TRuleRenTBase::ParseParams(const QString& AParams)
{
    const QStringList p = SplitParams(AParams);
    const bool given = ReadParams(p, {&FNameOld, &FNameNew});
    return ParseUnitClause(p, 2) && given;
}

// Compile runs only after every parameter has been read successfully.
bool TRuleReplRegExBase::ParseParams(const QString& AParams)
{
    const QStringList p = SplitParams(AParams);
    const bool given = ReadParams(p, {&FPatternSearch, &FPatternRepl});
    if (!ParseUnitClause(p, 2) || !given)
        return false;
    Compile();
    return true;
}

// The rule owns FParams and deletes it in the destructor.
TRuleReplMethodBase::TRuleReplMethodBase(TRuleReplMethodType AMethodType)
    : FParams(new TObjectListZQ), FMethodType(AMethodType)
{
}

TRuleReplMethodBase::~TRuleReplMethodBase()
{
    delete FParams;
}

// The pattern names its arguments as $n inside the bracket pair of its method type, such as
// "Foo($1,$2)". The list "$1,$2" splits at '$' into "", "1," and "2", and the highest number, 2,
// becomes FNoOfParams. Parts that are not numbers are passed over.
bool TRuleReplMethodBase::ParseParams(const QString& AParams)
{
    const QStringList p = SplitParams(AParams);
    QString pattern;
    const bool given = ReadParams(p, {&pattern, &FPatternRepl});
    const QChar open = FMethodType == replMethType_Array ? u'[' : u'(';
    const QChar close = FMethodType == replMethType_Array ? u']' : u')';

    FNoOfParams = 0;
    const qsizetype start = pattern.indexOf(QString(open) + u'$');
    if (start >= 0) {
        const qsizetype end = pattern.indexOf(close, start + 1);
        const QString list = pattern.mid(start + 1, end < 0 ? -1 : end - start - 1);
        for (const QString& part : list.split(u'$')) {
            bool ok = false;
            const int number = Trim(part).remove(u',').toInt(&ok);
            if (ok)
                FNoOfParams = std::max(FNoOfParams, number);
        }
    }
    // The search text is the pattern up to its first '$', upper-cased ("FOO(" here). A pattern
    // without '$' keeps its whole text, but then FNoOfParams is 0 and the rule is refused.
    FPatternSearch = UpperText(pattern.left(pattern.indexOf(u'$')));

    // The replacement must hold a marker for each argument from 1 to FNoOfParams.
    bool markersPresent = FNoOfParams > 0;
    for (int n = 1; markersPresent && n <= FNoOfParams; ++n)
        markersPresent = ContainsMarker(FPatternRepl, n);
    return ParseUnitClause(p, 2) && given && markersPresent;
}
