// Rule file reader, rule kinds and the shared token operations of the converter.

#include "oRecaster.h"
#include "zqError.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// One call of the log callback that LoadRules is given: the text and its event type, stored in
// call order so a test can check what was logged and in which sequence.
struct LogLine
{
    QString text;
    TConverterJobLogEventType type;
};

// Fixture for reading rule files: each test writes bytes to rules.txt in its own temporary
// directory, loads them into one TRules and collects every log call in log. The encoding test
// loads four files in turn and expects Count() of 1 after each, so a load is expected to replace
// the rules already held rather than add to them; log, by contrast, is never cleared between
// loads.
class RuleFile : public ::testing::Test
{
protected:
    // Writes the bytes as they are, with no text conversion, so byte order marks and encodings
    // reach LoadRules unchanged; the QFile closes when it goes out of scope at the return, so the
    // data is on disk before the caller reads the file. Every call reuses the same name and
    // overwrites the earlier content.
    QString Write(const QByteArray& bytes)
    {
        const QString name = dir.filePath(QStringLiteral("rules.txt"));
        QFile file(name);
        // EXPECT rather than ASSERT, because ASSERT macros return void and cannot stand in a
        // function that returns a QString; a failed open is reported and the test goes on.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return name;
    }
    void Load(const QByteArray& bytes)
    {
        // The lambda captures this and appends each message with its type to log.
        rules.LoadRules(Write(bytes), [this](const QString& text, TConverterJobLogEventType type) {
            log.push_back({text, type});
        });
    }
    // Returns the message of an EOrmvaleError thrown while loading, or the fixed text "<no error>"
    // when loading succeeds; ParameterValidity compares against that text to tell valid lines from
    // refused ones. Exceptions of any other type pass through to the test.
    QString LoadError(const QByteArray& bytes)
    {
        try {
            Load(bytes);
        } catch (const EOrmvaleError& e) {
            return e.message();
        }
        return QStringLiteral("<no error>");
    }

    // Removed with its contents when the fixture is destroyed, so each test starts with an empty
    // directory.
    QTemporaryDir dir;
    TRules rules;
    std::vector<LogLine> log;
};

TEST_F(RuleFile, SkipsCommentsBlocksAndLinesWithoutArrow)
{
    Load("; comment\r\n"
         "// comment\r\n"
         "\r\n"
         "{ block DELU>InBlock\r\n"
         "DELU>StillInBlock\r\n"
         "}\r\n"
         "(* DELU>X\r\n"
         "*) closes\r\n"
         "/* a\r\n"
         "  b */\r\n"
         "no arrow here\r\n"
         "  delu>Unit1  \r\n"
         "RENU>A:B\n");
    // ASSERT so that Rule(1) is never called on a list that holds fewer rules.
    ASSERT_EQ(rules.Count(), 2);
    EXPECT_EQ(rules.Rule(0)->ClassName(), QStringLiteral("TRuleDelU"));
    EXPECT_EQ(rules.Rule(1)->ClassName(), QStringLiteral("TRuleRenU"));
}

// A block comment that closed on its own line lasted until a line beginning with its closing mark,
// silently dropping the rules behind it.
TEST_F(RuleFile, OneLineBlockCommentDisablesTheRestOfTheFile)
{
    Load("{ renames of the old units }\r\n"
         "RENU>A:B\r\n"
         "(* deletes *)\r\n"
         "DELU>C\r\n"
         "/* done */ \r\n"
         "DELU>D\r\n");
    EXPECT_EQ(rules.Count(), 3);
    // A block still open at the end of the file names the line where it opened.
    EXPECT_EQ(LoadError("DELU>A\r\n{ old rules\r\nDELU>B\r\n"),
              QStringLiteral("Read Rules / Line 2 / comment block not closed (} missing)"));
}

// The same DELU rule in four encodings must give the same parameter; applying it to a uses line
// that holds the expected name shows whether the name was decoded right, since a wrongly decoded
// name would not match and the line would stay as it was.
TEST_F(RuleFile, ReadsEncodingsByByteOrderMark)
{
    // "ä" in each encoding: the rule's parameter must come out the same.
    const QString expected = QStringLiteral("Unit\u00E4");
    // The two UTF-16 arrays contain zero bytes, so they are built with an explicit length: 2 bytes
    // of mark plus 10 characters of two bytes each gives 22. Built from the char pointer alone,
    // QByteArray would stop at the first zero byte.
    const std::vector<QByteArray> files = {
        QByteArray("DELU>Unit\xE4"),                // ANSI
        QByteArray("\xEF\xBB\xBF" "DELU>Unit\xC3\xA4"), // UTF-8
        QByteArray("\xFF\xFE" "D\0E\0L\0U\0>\0U\0n\0i\0t\0\xE4\0", 22),
        QByteArray("\xFE\xFF" "\0D\0E\0L\0U\0>\0U\0n\0i\0t\0\xE4", 22),
    };
    for (const QByteArray& bytes : files) {
        Load(bytes);
        // ASSERT so that Rule(0) is not read when the file produced no rule; it also checks that
        // this load replaced the rule of the previous file.
        ASSERT_EQ(rules.Count(), 1);
        QString line = QStringLiteral("uses ") + expected + QStringLiteral(", Other;");
        // Calls the rule directly in the initial uses-cleanup pass and the interface-clause area;
        // at this level DELU only blanks the name and leaves its comma, while the source passes in
        // UsesClauseRuleTable show the clause rebuilt.
        rules.Rule(0)->ApplyToLinePas(cvpass_pas_uses_cleanup_initial, line, pas_interface_uses_clause);
        // On failure the hex dump of the file being read is printed, so the failing encoding can
        // be told apart.
        EXPECT_EQ(line, QStringLiteral("uses , Other;")) << bytes.toHex().constData();
    }
}

TEST_F(RuleFile, ErrorsNameTheLine)
{
    struct Case
    {
        QByteArray file;
        QString error;
    };
    // The RENU line is refused with a space in its second name, the REPLMETHOD line with $2 left
    // out of its replacement, and the delp line keeps its lower-case keyword in the message.
    const Case cases[] = {
        {"DELU>A\r\nDELU >B", QStringLiteral("Read Rules / Line 2 / unknown RuleType: 'DELU '")},
        {"FOO'S>B", QStringLiteral("Read Rules / Line 1 / unknown RuleType: 'FOO''S'")},
        {"; c\r\nRENU>A:B C",
         QStringLiteral("Error while reading Rules / Line 2 / RuleType: RENU\nLine content: 'RENU>A:B C'")},
        {"REPLMETHOD>Foo($1,$2):Bar($1)",
         QStringLiteral("Error while reading Rules / Line 1 / RuleType: REPLMETHOD\nLine content: "
                        "'REPLMETHOD>Foo($1,$2):Bar($1)'")},
        {"delp>TButton:Caption", QStringLiteral("Error while reading Rules / Line 1 / RuleType: delp\nLine content: "
                                                "'delp>TButton:Caption'")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LoadError(c.file), c.error) << c.file.constData();
}

TEST_F(RuleFile, RulesBeforeABadLineStayAndMissingFileFails)
{
    EXPECT_NE(LoadError("DELU>A\r\nXYZ>B\r\nDELU>C"), QStringLiteral("<no error>"));
    EXPECT_EQ(rules.Count(), 1);
    // The rule read before the bad line still takes part in its pass; the one behind it does not.
    QString line = QStringLiteral("uses A, C;");
    // "uses A, C;" becomes "uses , C;": A is blanked by the rule that stayed, and C is untouched
    // because its rule was never read.
    rules.ApplyRulesToLinePas(cvpass_pas_uses_cleanup_initial, line, pas_interface_uses_clause);
    EXPECT_EQ(line, QStringLiteral("uses , C;"));
    // Called directly, outside LoadError, because the expected exception type here is
    // zq::Exception rather than EOrmvaleError; a null callback is passed.
    EXPECT_THROW(rules.LoadRules(dir.filePath(QStringLiteral("missing.txt")), nullptr), zq::Exception);
}

// After Clear(true) neither a source pass nor a form pass changes a line, so neither of the two
// rules loaded still acts.
TEST_F(RuleFile, ClearedListAppliesNoFreedRule)
{
    Load("DELU>A\r\nMATCHCS>Foo");
    rules.Clear(true);
    QString line = QStringLiteral("uses A, C;");
    rules.ApplyRulesToLinePas(cvpass_pas_uses_cleanup_initial, line, pas_interface_uses_clause);
    EXPECT_EQ(line, QStringLiteral("uses A, C;"));
    QString formLine = QStringLiteral("  foo = 1");
    // The form pass takes the line, a class list holding TForm1 and the object-properties area;
    // the unchanged line shows that MATCHCS>Foo no longer takes part.
    rules.ApplyRulesToLineDFM(cvpass_dfm_props, formLine, {QStringLiteral("TForm1")}, dfm_object_props);
    EXPECT_EQ(formLine, QStringLiteral("  foo = 1"));
}

// The source passes run a rule only on lines that hold its name; a line that an earlier rule
// changed is looked at anew, so a later rule sees what the earlier one wrote.
TEST_F(RuleFile, SourceLinesReachEveryRuleWhoseNameTheyHold)
{
    // Rule order matters: RENT TOld to TMid, then REPLSTR, then RENT TMid to TNew. Trace of the
    // second case: "told" matches TOld ignoring case and becomes TMid; 'MID' matches 'mid'
    // ignoring case and becomes 'end'; the line now holds TMid, so the third rule turns it into
    // TNew. "TOldX" stays because names match only as whole tokens.
    Load("RENT>TOld:TMid\r\nREPLSTR>'mid':'end'\r\nRENT>TMid:TNew\r\nMATCHCS>ShowMessage\r\n"
         "REPLREGEX>X(\\d):Y$1\r\nREPLMETHOD>Max($1,$2):Math.Max($1, $2)");
    const struct
    {
        const char* line;
        const char* expected;
    } cases[] = {
        {"  A: TOld;", "  A: TNew;"},
        {"  A: told; s := 'MID';", "  A: TNew; s := 'end';"},
        {"  A: TOldX;", "  A: TOldX;"},
        {"  showmessage(X1); i := max(a, b);", "  ShowMessage(Y1); i := Math.Max(a, b);"},
        {"  nothing here", "  nothing here"},
    };
    for (const auto& c : cases) {
        QString line = QString::fromUtf8(c.line);
        // Fourth case: MATCHCS rewrites showmessage in the rule's spelling, REPLREGEX turns X1
        // into Y1 through $1, and REPLMETHOD matches max(a, b) ignoring case.
        rules.ApplyRulesToLinePas(cvpass_pas_source_implementation, line, pas_implementation);
        EXPECT_EQ(line.toStdString(), c.expected);
    }
    // The interface pass has rules of its own (no method rewrites) and a filter of its own.
    QString line = QStringLiteral("  A: told; i := max(a, b);");
    // The same kind of line in the interface pass: the RENT chain still acts, but max(a, b) is
    // left as it is because the method rule does not take part in this pass.
    rules.ApplyRulesToLinePas(cvpass_pas_source_interface, line, pas_interface);
    EXPECT_EQ(line, QStringLiteral("  A: TNew; i := max(a, b);"));
}

// Each key gets an index when added; Match marks in found, by index, every key that occurs
// anywhere in the line as a substring, so "AABCABCDD" yields abcd, bc and c, and "ABCX" yields bc,
// c and cx. The lines are given already in upper case. found is reused from row to row, so stale
// marks of a previous row would show up unless Match rewrites the vector each time.
TEST(LineKeyFilter, FindsEveryKeyInOnePassIgnoringCase)
{
    TLineKeyFilter filter;
    const int abcd = filter.AddKey(QStringLiteral("abcd"));
    const int bc = filter.AddKey(QStringLiteral("BC"));
    const int c = filter.AddKey(QStringLiteral("c"));
    const int cx = filter.AddKey(QStringLiteral("CX"));
    const int umlaut = filter.AddKey(QStringLiteral("Größe"));
    // Adding "Bc" after "BC" returns the index "BC" already has, so no second key is made.
    EXPECT_EQ(filter.AddKey(QStringLiteral("Bc")), bc) << "one index for texts that differ only in case";
    // The key Größe is found in a line that holds ß but not in one that spells it with SS, and an
    // empty line marks nothing.
    const struct
    {
        const char* upperLine;
        std::vector<int> found;
    } cases[] = {
        {"ABCD", {abcd, bc, c}},
        {"ABCX", {bc, c, cx}},
        {"AABCABCDD", {abcd, bc, c}},
        {"XYZ", {}},
        {"", {}},
        {"DIE GRÖSSE", {}},
        {"DIE GRÖßE C", {umlaut, c}},
    };
    std::vector<char> found;
    for (const auto& row : cases) {
        filter.Match(QString::fromUtf8(row.upperLine), found);
        std::vector<int> indices;
        for (int k = 0; k < int(found.size()); ++k)
            if (found[std::size_t(k)])
                indices.push_back(k);
        // The expected lists are written in any order, so they are sorted to compare with the
        // indices, which are collected in ascending order.
        std::vector<int> expected = row.found;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(indices, expected) << row.upperLine;
    }
}

// Each line is loaded as a whole rule file on its own; valid means that loading throws no
// EOrmvaleError. Refused cases include a name that is not one token (A-B, "U V", "Unit X"), an
// empty name or replacement, a DELUSWITCH option other than KEEPIF or KEEPELSE in upper case, a
// REPLMETHOD without $ markers in its pattern or with a marker missing from its replacement, and a
// FORCEUNITORDER with a single name.
TEST_F(RuleFile, ParameterValidity)
{
    struct Case
    {
        const char* line;
        bool valid;
    };
    const Case cases[] = {
        {"DELU>", false},
        {"RENU>A:B", true},
        {"RENU>A:", false},
        {"RENU>A:B.C", true},
        {"RENU>A-B:C", false},
        {"ADDUSWITCH>U:{$IFDEF X}U{$ENDIF}", true},
        {"ADDUSWITCH>U V:{$IFDEF X}", false},
        {"DELUSWITCH>{$IFDEF X}:KEEPIF", true},
        {"DELUSWITCH>{$IFDEF X}:KEEPELSE", true},
        {"DELUSWITCH>{$IFDEF X}:keepif", false},
        {"DELUSWITCH>{$IFDEF X}", false},
        {"RENC>TA:TB", true},
        {"RENC>TA:TB:*:", true},
        {"RENC>TA:TB:Unit X", false},
        {"RENC>TA:TB::Unit X", false},
        {"RENCDFMI>TA:TB", true},
        {"RENP>*:Old:New", true},
        {"DELPSV>*:Anchors", false},
        {"CHGPV>TA:P:1:2", true},
        {"CHGPSV>TA:P:a", false},
        {"REPLSTR>a:", false},
        {"ADDTU>*:Unit1", true},
        {"MATCHCS>ShowMessage", true},
        {"REPLREGEX>a(b):x", true},
        {"REPLMETHOD>Foo($1,$2):Bar($2,$1)", true},
        {"REPLMETHOD>Foo:Bar", false},
        {"REPLMETHOD>Foo($1):Bar", false},
        {"REPLARRAY>Arr[$1]:Arr.Get($1)", true},
        {"REPLMETHOD>Foo($1,$2,$3,$4,$5,$6,$7,$8,$9,$10):Bar($10)", false},
        {"FORCEUNITORDER>A:B", true},
        {"FORCEUNITORDER>A", false},
    };
    // The "<no error>" text from LoadError decides validity; the rule line is printed on failure.
    for (const Case& c : cases)
        EXPECT_EQ(LoadError(c.line) == QStringLiteral("<no error>"), c.valid) << c.line;
}

// A bad regular expression is refused with its rule-file line when the file is read, before any
// file is converted.
TEST_F(RuleFile, BadRegularExpressionIsRefusedWithItsLine)
{
    EXPECT_EQ(LoadError("MATCHCS>ShowMessage\r\nREPLREGEX>Foo(:x").left(90),
              QStringLiteral("Error while reading Rules / Line 2 / RuleType: REPLREGEX\nLine content: 'REPLREGEX>Foo(:x'\n"
                             "RegEx-Problem: ").left(90));
    // Loading the bad rule alone shows the message also quotes the rule's search part.
    EXPECT_TRUE(LoadError("REPLREGEX>Foo(:x").contains(QStringLiteral("Search: Foo(")));
}

// Each keyword is passed in lower case, so CreateRuleByType takes keywords in any case; the rule
// it returns is owned by the caller, here through unique_ptr. The pass sets are compared exactly
// as the rule reports them for source and form passes, and a keyword with a trailing space gives
// nullptr.
TEST_F(RuleFile, KeywordsMakeTheirClassesAndPassSets)
{
    struct Case
    {
        const char* keyword;
        const char* className;
        TPassSet pas;
        TPassSet dfm;
    };
    const Case cases[] = {
        {"DELU", "TRuleDelU", 1, 0},          {"RENU", "TRuleRenU", 1, 0},
        {"ADDUSWITCH", "TRuleAddUSwitch", 17, 0}, {"DELUSWITCH", "TRuleDelUSwitch", 1, 0},
        {"RENC", "TRuleRenC", 30, 1},         {"RENCDFM", "TRuleRenCDFM", 22, 1},
        {"RENCDFMI", "TRuleRenCDFMI", 0, 1},  {"RENP", "TRuleRenP", 0, 2},
        {"DELP", "TRuleDelP", 0, 2},          {"DELPSV", "TRuleDelPSV", 0, 2},
        {"CHGPV", "TRuleChgPV", 0, 2},        {"CHGPSV", "TRuleChgPSV", 0, 2},
        {"RENT", "TRuleRenT", 30, 0},         {"RENIMPLT", "TRuleRenImplT", 26, 0},
        {"RENTDFM", "TRuleRenTDFM", 0, 3},    {"REPLSTR", "TRuleReplStr", 12, 0},
        {"ADDTU", "TRuleAddTU", 30, 0},       {"ADDIMPLTU", "TRuleAddImplTU", 26, 0},
        {"MATCHCS", "TRuleMatchCS", 12, 3},   {"REPLREGEX", "TRuleReplRegEx", 30, 0},
        {"REPLIMPLREGEX", "TRuleReplImplRegEx", 26, 0}, {"REPLMETHOD", "TRuleReplMethod", 26, 0},
        {"REPLARRAY", "TRuleReplArray", 26, 0}, {"FORCEUNITORDER", "TRuleForceUnitOrder", 48, 0},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TRule> rule(TRules::CreateRuleByType(QString::fromLatin1(c.keyword).toLower()));
        ASSERT_TRUE(rule) << c.keyword;
        EXPECT_EQ(rule->ClassName(), QString::fromLatin1(c.className));
        EXPECT_EQ(rule->PasPasses(), c.pas) << c.keyword;
        EXPECT_EQ(rule->DFMPasses(), c.dfm) << c.keyword;
    }
    EXPECT_EQ(TRules::CreateRuleByType(QStringLiteral("DELU ")), nullptr);
}

// The "$WARN=check this" tail stays part of the rule, and WarningToLog returns the whole line as
// written. The source line holds TOld twice and both are renamed; log then holds four entries, the
// rule line and a newline event each time the rule fires, so the warning is logged per application
// and not once per rule.
TEST_F(RuleFile, WarningLogsTheRuleLineEachTimeItFires)
{
    Load("RENT>TOld:TNew $WARN=check this\r\n");
    ASSERT_EQ(rules.Count(), 1);
    EXPECT_EQ(rules.Rule(0)->WarningToLog(), QStringLiteral("RENT>TOld:TNew $WARN=check this"));
    rules.PrepareRules(QStringLiteral("Unit1.pas"));
    QString line = QStringLiteral("  a: TOld; b: TOld;");
    rules.ApplyRulesToLinePas(cvpass_pas_source_interface, line, pas_interface);
    EXPECT_EQ(line, QStringLiteral("  a: TNew; b: TNew;"));
    // Only the first pair is checked; the count of 4 stands for the second firing.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].text, QStringLiteral("RENT>TOld:TNew $WARN=check this"));
    EXPECT_EQ(log[1].text, QString());
    EXPECT_EQ(log[1].type, cvlogev_newline);
}

// ---- Token operations ------------------------------------------------------------------------------

class Tokens : public ::testing::Test
{
protected:
    // ReplaceToken is called on a rule object, so the fixture needs one; a MATCHCS rule is made
    // from the upper-case keyword.
    Tokens() { rule.reset(TRules::CreateRuleByType(QStringLiteral("MATCHCS"))); }
    std::unique_ptr<TRule> rule;
};

// Search ignores case and matches whole tokens only, so TFooBar stays; "." and "-" end a token, so
// "Forms" matches inside "Vcl.Forms" and leaves "Vcl."; with fullSet true, "Caption" behind "a."
// is not replaced while "Caption.X" at the line start is; replacing a name with itself, or text
// that already reads as the new name ignoring case, changes nothing.
TEST_F(Tokens, ReplaceToken)
{
    struct Case
    {
        QString line, search, replace;
        bool fullSet;
        QString expected;
    };
    const Case cases[] = {
        {"  x := TFoo.Create(TFoo);", "tfoo", "TBar", false, "  x := TBar.Create(TBar);"},
        {"  x := TFooBar;", "TFoo", "TBar", false, "  x := TFooBar;"},
        {"uses Vcl.Forms, Forms;", "Forms", "", false, "uses Vcl., ;"},
        {"uses Vcl.Forms, Forms;", "Vcl.Forms", "", false, "uses , Forms;"},
        {"a.Caption := b;", "Caption", "Text", true, "a.Caption := b;"},
        {"Caption.X := b;", "Caption.X", "Text", true, "Text := b;"},
        {"x := y - Foo;", "Foo", "Bar", false, "x := y - Bar;"},
        {"  TFoo", "TFoo", "TFoo", false, "  TFoo"},
        // A new name that holds the old one does not grow on text it already changed.
        {"uses Vcl.Forms;", "Forms", "Vcl.Forms", false, "uses Vcl.Forms;"},
        {"uses Forms;", "Forms", "Vcl.Forms", false, "uses Vcl.Forms;"},
        {"x: TFoo", "TFOO", "TFoo", false, "x: TFoo"},
        // Names ignore case, so text that already reads as the new name stays as written.
        {"uses WinApi.Windows, windows;", "Windows", "Winapi.Windows", false, "uses WinApi.Windows, Winapi.Windows;"},
        {"uses Winapi.Windows;", "windows", "Winapi.Windows", false, "uses Winapi.Windows;"},
        {"uses VCL.FORMS;", "Forms", "Vcl.Forms", false, "uses VCL.FORMS;"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rule->ReplaceToken(c.line, c.search, c.replace, c.fullSet), c.expected) << c.line.toStdString();
}

// FindToken gives a position counted from 1, or -1: in "uses Windows, System.SysUtils;" System
// starts at 15 and SysUtils at 22, so "sysutils" matches ignoring case behind the dot.
// QualifierBefore takes such a position and returns the dotted name in front of it: 14 is Forms in
// "uses Vcl.Std.Forms;", giving "Vcl.Std"; a name with no qualifier gives an empty string; in
// "my_lib.Forms" the qualifier stops at "_", giving "lib".
TEST_F(Tokens, FindSingleAndQualifier)
{
    EXPECT_EQ(TRule::FindToken(QStringLiteral("uses Windows, System.SysUtils;"), QStringLiteral("sysutils")), 22);
    EXPECT_EQ(TRule::FindToken(QStringLiteral("uses Windows, System.SysUtils;"), QStringLiteral("System.SysUtils")),
              15);
    EXPECT_EQ(TRule::FindToken(QStringLiteral("uses SysUtilsX;"), QStringLiteral("SysUtils")), -1);
    EXPECT_EQ(TRule::FindToken(QStringLiteral("{SysUtils}"), QStringLiteral("SysUtils")), -1); // braces: no delimiter
    EXPECT_TRUE(TRule::IsSingleToken(QStringLiteral("Vcl.Forms")));
    EXPECT_TRUE(TRule::IsSingleToken(QStringLiteral("{$X}")));
    EXPECT_FALSE(TRule::IsSingleToken(QStringLiteral("A B")));
    EXPECT_FALSE(TRule::IsSingleToken(QStringLiteral("A-B")));
    EXPECT_FALSE(TRule::IsSingleToken(QString()));
    EXPECT_EQ(TRule::QualifierBefore(QStringLiteral("uses Vcl.Std.Forms;"), 14), QStringLiteral("Vcl.Std"));
    EXPECT_EQ(TRule::QualifierBefore(QStringLiteral("uses Forms;"), 6), QString());
    EXPECT_EQ(TRule::QualifierBefore(QStringLiteral("uses my_lib.Forms;"), 13), QStringLiteral("lib"));
}

} // namespace
