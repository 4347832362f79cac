/*
 * Tests the zqIntrinsicHelper string helpers with Google Test: option- and locale-aware
 * comparison, prefix and suffix checks, forward and backward searches, substrings, trimming,
 * replacing, case mapping, splitting and small edits. Most tests are row tables fed to one helper
 * in a loop. Each row's label or inputs are streamed into the failure message so the failing row
 * can be found. The PrintTo overloads make failures print QString and QStringList values as quoted
 * text.
 */
#include "zqError.h"
#include "zqIntrinsicHelper.h"

#include "host/zqHostExceptions.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>

using namespace zqIntrinsicHelper;

// Google Test uses a PrintTo overload for the value's type, so a failed EXPECT_EQ on QString shows
// the text in quotes rather than raw bytes.
static void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

// Prints a list as {"A", "", "B"}: the separator goes only before the second and later items, so
// an empty item still shows as a pair of quotes.
static void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << '{';
    for (qsizetype i = 0; i < list.size(); ++i)
        *os << (i ? ", " : "") << '"' << list[i].toStdString() << '"';
    *os << '}';
}

namespace {

// Locale names handed to Compare, ToUpper and ToLower; the Turkish one is used by the rows that
// turn on dotted and dotless i.
const QString kEnglish = QStringLiteral("en_US");
const QString kTurkish = QStringLiteral("tr_TR");

// Compares both strings from index 0 over their full lengths, so only options and locale vary
// between rows; without a locale it runs in en_US.
int CompareWhole(const QString& a, const QString& b, TCompareOptions options, const QString& locale = kEnglish)
{
    return Compare(a, 0, b, 0, int(a.size()), int(b.size()), options, locale);
}

// With an empty side the result here follows from emptiness alone: the starts and lengths are out
// of range or negative and still give 0, -1 and 1.
TEST(IntrinsicCompare, EmptyStringsDecideWithoutLookingAtRanges)
{
    EXPECT_EQ(Compare(QString(), 5, QString(), -3, 99, -1, false), 0);
    EXPECT_EQ(Compare(QString(), 0, QStringLiteral("a"), 7, 0, 9, false), -1);
    EXPECT_EQ(Compare(QStringLiteral("a"), 7, QString(), 0, 9, 0, false), 1);
}

// Rows come in pairs that flip one option or locale, e.g. "resume" against "résumé" is -1 with no
// options and 0 with coIgnoreNonSpace.
TEST(IntrinsicCompare, Options)
{
    struct Row
    {
        const char* what;
        QString a;
        QString b;
        TCompareOptions options;
        // Rows state exact -1, 0 or 1, so Compare must return a normalized sign rather than a
        // difference of character codes.
        int expected;
        QString locale = kEnglish;
    } const rows[] = {
        {"case counts by default", "a", "A", {}, -1},
        {"ordinary order", "apple", "Banana", {}, -1},
        {"ignore case", "Straße", "STRAßE", coIgnoreCase, 0},
        {"ignore case keeps accents", "é", "E", coIgnoreCase, 1},
        {"linguistic ignore case", "ÄRGER", "ärger", coLingIgnoreCase, 0},
        {"non-spacing marks count by default", "resume", "résumé", {}, -1},
        {"ignore non-space", "resume", "résumé", coIgnoreNonSpace, 0},
        {"ignore diacritic", "Ångström", "Angstrom", coLingIgnoreDiacritic, 0},
        {"ignore diacritic keeps case", "Å", "a", coLingIgnoreDiacritic, 1},
        {"symbols count by default", "co-op", "coop", {}, -1},
        {"ignore symbols", "co-op!", "co op", coIgnoreSymbols, 0},
        {"digits as characters", "file10", "file9", {}, -1},
        {"digits as numbers", "file10", "file9", coDigitAsNumbers, 1},
        {"width counts by default", "ＡＢ", "AB", {}, 1},
        {"ignore width", "ＡＢ", "AB", coIgnoreWidth, 0},
        {"ignore width, half-width katakana", "ｱｲ", "アイ", coIgnoreWidth, 0},
        {"kana type counts by default", "あい", "アイ", {}, -1},
        {"ignore kana type", "あい", "アイ", coIgnoreKanaType, 0},
        {"ignore width and kana type", "ｱｲ", "あい", coIgnoreWidth | coIgnoreKanaType, 0},
        {"German order", "Äpfel", "Apfel", {}, 1, "de_DE"},
        {"Turkish dotless i sorts before i", "ı", "i", {}, -1, kTurkish},
        {"Turkish linguistic casing: I is ı", "I", "ı", coIgnoreCase | coLingCasing, 0, kTurkish},
        {"Turkish linguistic casing: I is not i", "I", "i", coLingIgnoreCase, -1, kTurkish},
        {"invariant casing: I is i", "I", "i", coIgnoreCase, 0, kTurkish},
    };
    for (const Row& row : rows)
        EXPECT_EQ(CompareWhole(row.a, row.b, row.options, row.locale), row.expected) << row.what;
}

TEST(IntrinsicCompare, RangesAndTheirBounds)
{
    // "xabc" from 1 and "abcx" from 0, each 3 long, both give "abc"; the final bool set to true in
    // the next line makes "ABC" match as well.
    EXPECT_EQ(Compare(QStringLiteral("xabc"), 1, QStringLiteral("abcx"), 0, 3, 3, false), 0);
    EXPECT_EQ(Compare(QStringLiteral("xabc"), 1, QStringLiteral("ABCx"), 0, 3, 3, true), 0);
    // Only two characters of each side are compared, so the differing third characters do not
    // count.
    EXPECT_EQ(Compare(QStringLiteral("abc"), 0, QStringLiteral("abd"), 0, 2, 2, false), 0);
    // A range past the end is cut at the end instead of reading behind the string.
    EXPECT_EQ(Compare(QStringLiteral("abc"), 1, QStringLiteral("bc"), 0, 100, 2, false), 0);
    // A start of -4 behaves like start 0 with the length 3 kept; had the length been shortened by
    // the overshoot, the range would be empty and not equal "abc".
    EXPECT_EQ(Compare(QStringLiteral("abc"), -4, QStringLiteral("abc"), 0, 3, 3, false), 0);
}

// StartsWith and EndsWith differ in the rows below: an empty value counts as a start of "abc" but
// not as its end, and with ignoreCase StartsWith folds only a to z while EndsWith folds in the
// locale, so "Äpfel" does not start with "äp" but "DATEI.ÄÖÜ" ends with ".äöü".
TEST(IntrinsicCompare, StartsAndEndsWith)
{
    struct Row
    {
        const char* what;
        QString self;
        QString value;
        bool ignoreCase;
        bool starts;
        bool ends;
    } const rows[] = {
        {"empty value", "abc", "", false, true, false},
        {"equal", "abc", "abc", false, true, true},
        {"longer value", "ab", "abc", false, false, false},
        {"part", "abcabd", "ab", false, true, false},
        {"case counts", "Unit.PAS", "unit", false, false, false},
        {"ASCII case ignored", "Unit.PAS", "unit.pas", true, true, true},
        {"only a to z fold when starting", "Äpfel", "äp", true, false, false},
        {"tail ignoring case in the locale", "DATEI.ÄÖÜ", ".äöü", true, false, true},
        {"tail behind a whole surrogate pair", "x😀a", "a", false, false, true},
        {"tail in the middle of a surrogate pair", "x😀", QString(QChar(0xDE00)), false, false, false},
        {"both zero-terminated early", QString::fromUtf16(u"ab\0x", 4), QString::fromUtf16(u"ab\0y", 4), false, true,
         false},
    };
    // In the last row both strings have a zero at index 2: StartsWith reports true although the
    // fourth characters differ, while EndsWith compares them and reports false. A lone low
    // surrogate matching only the second half of a pair is not accepted as a tail.
    for (const Row& row : rows) {
        EXPECT_EQ(StartsWith(row.self, row.value, row.ignoreCase), row.starts) << row.what;
        EXPECT_EQ(EndsWith(row.self, row.value, row.ignoreCase), row.ends) << row.what;
    }
    EXPECT_TRUE(EndsWithIgnoreCase(QStringLiteral("Unit.PAS"), QStringLiteral(".pas")));
    EXPECT_FALSE(EndsWithIgnoreCase(QStringLiteral("Unit.PAS"), QString()));
}

TEST(IntrinsicSearch, IndexOf)
{
    const QString text = QStringLiteral("abcABCabc");
    // Case counts: 'C' is found at 5, not at the 'c' at 2.
    EXPECT_EQ(IndexOf(text, QChar(u'C')), 5);
    EXPECT_EQ(IndexOf(text, QStringLiteral("bc"), 0), 1);
    // Start 2 skips the "bc" at 1, and the "BC" at 4 differs in case, so the next hit is at 7.
    EXPECT_EQ(IndexOf(text, QStringLiteral("bc"), 2), 7);
    EXPECT_EQ(IndexOf(text, QStringLiteral("bc"), 8), -1);
    // A start at or past the length, or a negative one, returns -1 instead of being clamped.
    EXPECT_EQ(IndexOf(text, QStringLiteral("bc"), 9), -1) << "start at the length";
    EXPECT_EQ(IndexOf(text, QStringLiteral("bc"), 10), -1) << "start outside";
    EXPECT_EQ(IndexOf(text, QStringLiteral("bc"), -1), -1) << "start outside";
    // An empty needle gives -1, not 0; Contains follows the same rule below.
    EXPECT_EQ(IndexOf(text, QString(), 0), -1);
    // A bool third argument chooses case handling instead of a start: false keeps case and finds
    // "BCa" at 4, true ignores it and finds "cab" as "cAB" at 2, where a case-sensitive search
    // finds nothing.
    EXPECT_EQ(IndexOf(text, QStringLiteral("BCa"), false), 4);
    EXPECT_EQ(IndexOf(text, QStringLiteral("cab"), true), 2);
    EXPECT_EQ(IndexOf(text, QStringLiteral("xyz"), true), -1);
    EXPECT_TRUE(Contains(text, QStringLiteral("cA")));
    EXPECT_FALSE(Contains(text, QString()));
}

// Rows are start, count and the index of the first ';' or '='. The count is cut at the end, so {2,
// 7} finds ';' at 3 and {4, 100} finds '=' at 5, while {2, 1} looks only at 'b'. A start at the
// length, a negative start or a negative count gives -1.
TEST(IntrinsicSearch, IndexOfAny)
{
    const QString text = QStringLiteral("a=b;c=d");
    struct Row
    {
        int start;
        int count;
        int expected;
    } const rows[] = {{0, 7, 1}, {2, 7, 3}, {2, 1, -1}, {4, 100, 5}, {6, 1, -1}, {7, 3, -1}, {-1, 3, -1}, {0, -1, -1}};
    for (const Row& row : rows)
        EXPECT_EQ(IndexOfAny(text, u";=", row.start, row.count), row.expected) << row.start << "," << row.count;
    EXPECT_EQ(IndexOfAny(text, u";"), 3);
    EXPECT_EQ(IndexOfAny(text, u"=", 2), 5);
    EXPECT_EQ(IndexOfAny(text, u"=", 6), -1);
    // A start past the end gives -1, and an empty character set matches nothing.
    EXPECT_EQ(IndexOfAny(text, u"=", 99), -1);
    EXPECT_EQ(IndexOfAny(text, u""), -1);
}

TEST(IntrinsicSearch, LastIndexOf)
{
    const QString text = QStringLiteral("abcabcab"); // indexes 0..7
    // LastIndexOf walks backward from start over at most count characters. A start past the end
    // moves to index 7 and the count shrinks by the same 92: with 95 the characters 7, 6 and 5
    // remain and 'c' is found at 5, with 5 none remain. A count beyond index 0, as in {'a', 5, 8},
    // is just cut.
    struct CharRow
    {
        QChar value;
        int start;
        int count;
        int expected;
    } const charRows[] = {
        {u'a', 7, 8, 6}, {u'a', 5, 8, 3}, {u'a', 5, 2, -1}, {u'c', 99, 5, -1}, {u'c', 99, 95, 5}, {u'x', 7, 8, -1},
        {u'a', -1, 5, -1},
    };
    for (const CharRow& row : charRows)
        EXPECT_EQ(LastIndexOf(text, row.value, row.start, row.count), row.expected)
            << QString(row.value).toStdString() << " " << row.start << "," << row.count;
    EXPECT_EQ(LastIndexOf(text, QChar(u'b')), 7);

    // A string match must lie wholly inside the window: "ab" from start 6 skips the match at 6..7
    // and finds 3; "abc" from 4 with count 5 covers 0..4 and finds 0, but count 4 covers 1..4
    // ("bcab") and finds nothing.
    struct StringRow
    {
        QString value;
        int start;
        int count;
        int expected;
    } const stringRows[] = {
        {"ab", 7, 8, 6},  {"ab", 6, 8, 3}, {"abc", 7, 8, 3}, {"abc", 4, 5, 0}, {"abc", 4, 4, -1},
        {"ab", 99, 8, -1}, {"ab", 99, 100, 6}, {"", 7, 8, -1},  {"abcabcabc", 7, 8, -1},
    };
    for (const StringRow& row : stringRows)
        EXPECT_EQ(LastIndexOf(text, row.value, row.start, row.count), row.expected)
            << row.value.toStdString() << " " << row.start << "," << row.count;
    EXPECT_EQ(LastIndexOf(text, QStringLiteral("ca")), 5);
    EXPECT_EQ(LastIndexOf(text, QStringLiteral("CA"), true), 5);
    EXPECT_EQ(LastIndexOf(text, QStringLiteral("CA"), false), -1);
}

TEST(IntrinsicSearch, IndexOfToken)
{
    const QString text = QStringLiteral("a, b c");
    // The result counts tokens, not characters: "a, b c" splits at spaces and commas into a, b and
    // c, so "c" is token 2 and the empty piece between ',' and ' ' is not counted.
    EXPECT_EQ(IndexOfToken(text, QStringLiteral("c"), QStringLiteral(" ,"), false), 2);
    EXPECT_EQ(IndexOfToken(text, QStringLiteral("B"), QStringLiteral(" ,"), false), -1);
    EXPECT_EQ(IndexOfToken(text, QStringLiteral("B"), QStringLiteral(" ,"), true), 1);
    EXPECT_EQ(IndexOfToken(text, QStringLiteral("d"), QStringLiteral(" ,"), true), -1);
    // An empty delimiter set throws EOrmvaleError instead of returning an index.
    EXPECT_THROW((void)IndexOfToken(text, QStringLiteral("a"), QString(), true), EOrmvaleError);
}

TEST(IntrinsicParts, Substrings)
{
    const QString text = QStringLiteral("abcdef");
    // A negative start without a count returns the whole text; a start at or past the length
    // returns an empty string.
    EXPECT_EQ(Substring(text, -1), text);
    EXPECT_EQ(Substring(text, 4), u"ef");
    EXPECT_EQ(Substring(text, 6), u"");
    EXPECT_EQ(Substring(text, 60), u"");
    EXPECT_EQ(Substring(text, -1, 2), u"ab") << "negative start: the length is not shortened";
    // A count running past the end is cut; a zero or negative count, or a start past the end,
    // gives an empty string.
    EXPECT_EQ(Substring(text, 4, 10), u"ef");
    EXPECT_EQ(Substring(text, 1, 0), u"");
    EXPECT_EQ(Substring(text, 1, -1), u"");
    EXPECT_EQ(Substring(text, 7, 2), u"");

    EXPECT_EQ(SubstringBefore(QStringLiteral("key=value=x"), QStringLiteral("=")), u"key");
    EXPECT_EQ(SubstringAfter(QStringLiteral("key=value=x"), QStringLiteral("=")), u"value=x");
    // Without the separator both sides are empty rather than the whole text.
    EXPECT_EQ(SubstringBefore(QStringLiteral("key"), QStringLiteral("=")), u"");
    EXPECT_EQ(SubstringAfter(QStringLiteral("key"), QStringLiteral("=")), u"");
    EXPECT_EQ(SubstringAfter(QStringLiteral("key"), QString()), u"");

    EXPECT_EQ(Chars(text, 5), QChar(u'f'));
    // Chars checks the index against 0..5 and throws zq::EListError on either side.
    EXPECT_THROW((void)Chars(text, 6), zq::EListError);
    EXPECT_THROW((void)Chars(text, -1), zq::EListError);
}

TEST(IntrinsicParts, Trim)
{
    // The \x01 control code is trimmed too: every code below 33 counts as blank, not only space,
    // tab and line breaks.
    const QString blanks = QStringLiteral(" \t\r\n\x01 ");
    EXPECT_EQ(Trim(blanks), u"");
    EXPECT_TRUE(IsEmptyOrBlank(blanks));
    EXPECT_FALSE(IsEmptyOrBlank(QStringLiteral(" x ")));
    const QString padded = QStringLiteral("\t a b \n");
    EXPECT_EQ(Trim(padded), u"a b");
    // Each one-sided trim leaves the blanks on the other side.
    EXPECT_EQ(TrimLeft(padded), u"a b \n");
    EXPECT_EQ(TrimRight(padded), u"\t a b");
    EXPECT_EQ(Trim(QStringLiteral("\u00A0x\u00A0")), u"\u00A0x\u00A0") << "only codes below 33 are blanks";
}

// In "aaaa" replacing "aa" by "a" gives "aa": each match is replaced once and the search resumes
// behind it in the original, so inserted text is not searched again. Empty flags replace only the
// first match, and an empty old value leaves the text unchanged.
TEST(IntrinsicParts, Replace)
{
    struct Row
    {
        const char* what;
        QString text;
        QString oldValue;
        QString newValue;
        TReplaceFlags flags;
        QString expected;
    } const rows[] = {
        {"no rescan of inserted text", "aaaa", "aa", "a", rfReplaceAll, "aa"},
        {"first only", "a.b.c", ".", "::", {}, "a::b.c"},
        {"all", "a.b.c", ".", "::", rfReplaceAll, "a::b::c"},
        {"case counts", "Ab ab AB", "ab", "x", rfReplaceAll, "Ab x AB"},
        {"ignore case keeps the rest as it was", "Ab ab AB", "aB", "x", rfReplaceAll | rfIgnoreCase, "x x x"},
        {"ignore case, first only", "xAbyab", "ab", "-", rfIgnoreCase, "x-yab"},
        {"empty old value", "abc", "", "x", rfReplaceAll, "abc"},
        {"to nothing", "a-b-c", "-", "", rfReplaceAll, "abc"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Replace(row.text, row.oldValue, row.newValue, row.flags), row.expected) << row.what;
    // The three-argument form replaces every match, unlike an explicit empty flag set; the QChar
    // overload replaces all too.
    EXPECT_EQ(Replace(QStringLiteral("a.b.c"), QStringLiteral("."), QStringLiteral("/")), u"a/b/c");
    EXPECT_EQ(Replace(QStringLiteral("a.b.c"), QChar(u'.'), QChar(u'\\')), u"a\\b\\c");
}

TEST(IntrinsicParts, CaseMappingKeepsTheLength)
{
    struct Row
    {
        const char* what;
        QString text;
        QString locale;
        QString upper;
        QString lower;
    } const rows[] = {
        {"ASCII", "Unit1.Pas", kEnglish, "UNIT1.PAS", "unit1.pas"},
        {"umlauts", "Straße Ärger", kEnglish, "STRAßE ÄRGER", "straße ärger"},
        {"Turkish i", "istanbul Irmak", kTurkish, "İSTANBUL IRMAK", "istanbul ırmak"},
        {"Turkish dotted and dotless capitals", "İı", kTurkish, "İI", "iı"},
        {"English dotted capital", "İ", kEnglish, "İ", "i"},
        {"Azerbaijani i", "i", QStringLiteral("az"), "İ", "i"},
        {"title-case digraph", "ǅ", kEnglish, "Ǆ", "ǆ"},
        {"supplementary plane", "𐐨𐐀", kEnglish, "𐐀𐐀", "𐐨𐐨"},
        {"lone surrogate stays", QString(QChar(0xD801)) + QChar(u'a'), kEnglish, QString(QChar(0xD801)) + QChar(u'A'),
         QString(QChar(0xD801)) + QChar(u'a')},
        {"empty", "", kEnglish, "", ""},
    };
    for (const Row& row : rows) {
        const QString upper = ToUpper(row.text, row.locale);
        const QString lower = ToLower(row.text, row.locale);
        EXPECT_EQ(upper, row.upper) << row.what;
        EXPECT_EQ(lower, row.lower) << row.what;
        EXPECT_EQ(upper.size(), row.text.size()) << row.what;
        EXPECT_EQ(lower.size(), row.text.size()) << row.what;
    }
}

// Rows split on '=' or ';' with a cap on the pieces. A trailing delimiter adds no empty piece but
// a leading one does, so "==" gives two empty pieces, not three. The cap drops the rest: "A=B=C"
// with 2 gives {"A", "B"}, not {"A", "B=C"}. ExcludeEmpty also drops leading empties.
TEST(IntrinsicParts, Split)
{
    struct Row
    {
        QString text;
        TStringSplitOptions options;
        int count;
        QStringList expected;
    } const rows[] = {
        {"A=", TStringSplitOptions::None, INT_MAX, {"A"}},
        {"=B", TStringSplitOptions::None, INT_MAX, {"", "B"}},
        {"A=B=C", TStringSplitOptions::None, INT_MAX, {"A", "B", "C"}},
        {"A==B", TStringSplitOptions::None, INT_MAX, {"A", "", "B"}},
        {"A==B", TStringSplitOptions::ExcludeEmpty, INT_MAX, {"A", "B"}},
        {"=A;B", TStringSplitOptions::ExcludeEmpty, INT_MAX, {"A", "B"}},
        {"A=B=C", TStringSplitOptions::None, 2, {"A", "B"}},
        {"A", TStringSplitOptions::None, 2, {"A"}},
        {"A=B", TStringSplitOptions::None, 0, {}},
        {"", TStringSplitOptions::None, INT_MAX, {}},
        {"==", TStringSplitOptions::None, INT_MAX, {"", ""}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Split(row.text, u"=;", row.options, row.count), row.expected)
            << row.text.toStdString() << " / " << row.count;
    // By default nothing is removed and there is no cap; two different adjacent delimiters leave
    // an empty piece between them.
    EXPECT_EQ(Split(QStringLiteral("A=;B"), u"=;"), (QStringList{"A", "", "B"}));
}

TEST(IntrinsicParts, SmallEdits)
{
    EXPECT_EQ(IfEmpty(QString(), QStringLiteral("x")), u"x");
    EXPECT_EQ(IfEmpty(QStringLiteral("a"), QStringLiteral("x")), u"a");
    EXPECT_EQ(AppendIfNotEmpty(QString(), QStringLiteral(";")), u"");
    EXPECT_EQ(AppendIfNotEmpty(QStringLiteral("a"), QStringLiteral(";")), u"a;");
    EXPECT_EQ(IncludeTrailingPathDelimiter(QStringLiteral("/opt")), u"/opt/");
    EXPECT_EQ(IncludeTrailingPathDelimiter(QStringLiteral("/opt/")), u"/opt/");
    // Only one trailing delimiter is removed, so "/opt//" keeps one.
    EXPECT_EQ(ExcludeTrailingPathDelimiter(QStringLiteral("/opt//")), u"/opt/");
    EXPECT_EQ(ExcludeTrailingPathDelimiter(QStringLiteral("/opt")), u"/opt");
}

} // namespace
