// Form passes of the converter: parser, areas, class stack and the form rule kinds.

#include "oRecaster.h"
#include "zqError.h"

#include "forms/zqFormConvert.h"
#include "forms/zqFormText.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>


namespace {

// Each test gets its own temporary directory, converter job and log; Rules loads rule text into
// the job and Convert runs the line conversion on it.
class FormPasses : public ::testing::Test
{
protected:
    // Writes the rule text to rules.txt in the temporary directory, loads it into the job's rules,
    // appending load messages to log, and prepares the rules for Unit1.dfm.
    void Rules(const QByteArray& text)
    {
        const QString name = dir.filePath(QStringLiteral("rules.txt"));
        QFile file(name);
        // ASSERT_TRUE in a void helper returns only from the helper, so a failed open skips
        // loading rather than ending the test.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        job.Rules().LoadRules(name, [this](const QString& line, TConverterJobLogEventType) { log += line; });
        job.Rules().PrepareRules(QStringLiteral("Unit1.dfm"));
    }
    QStringList Convert(const QStringList& input)
    {
        QStringList output;
        job.ConvertDFMLines(input, output);
        return output;
    }
    // Returns the EOrmvaleError message, or "<no error>" when conversion succeeds, so either
    // outcome is checked with one EXPECT_EQ; other exception types pass through and fail the test.
    QString ConvertError(const QStringList& input)
    {
        try {
            Convert(input);
        } catch (const EOrmvaleError& e) {
            return e.message();
        }
        return QStringLiteral("<no error>");
    }

    QTemporaryDir dir;
    TConvertJob job;
    QStringList log;
};

// A form with a nested button, an inherited grid and a Columns collection whose item holds a
// nested Sub collection. Cases refer to its lines by index: 2 is the form's Caption, 4 the
// button's object line, 8 the grid, 9 Columns, 11 and 14 the item captions.
const QStringList kForm = {
    QStringLiteral("object Form1: TForm1"),
    QStringLiteral("  Left = -8"),
    QStringLiteral("  Caption = 'Hello'"),
    QStringLiteral("  Anchors = [akLeft, akTop, akTopLeft]"),
    QStringLiteral("  object Button1: TButton"),
    QStringLiteral("    Caption = 'OK'"),
    QStringLiteral("    Anchors = [akTop]"),
    QStringLiteral("  end"),
    QStringLiteral("  inherited Grid1: TOldGrid"),
    QStringLiteral("    Columns = <"),
    QStringLiteral("      item"),
    QStringLiteral("        Caption = 'c1'"),
    QStringLiteral("        Sub = <"),
    QStringLiteral("          item"),
    QStringLiteral("            Caption = 'c2'"),
    QStringLiteral("          end>"),
    QStringLiteral("      end>"),
    QStringLiteral("  end"),
    QStringLiteral("end"),
};

// Works on a copy; each index refers to the unchanged input.
QStringList Replaced(QStringList lines, std::initializer_list<std::pair<int, const char*>> changes)
{
    for (const auto& [index, text] : changes)
        lines[index] = QString::fromUtf8(text);
    return lines;
}

QStringList Removed(QStringList lines, std::initializer_list<int> indexes)
{
    std::vector<int> sorted(indexes);
    std::sort(sorted.rbegin(), sorted.rend());
    for (int index : sorted)
        lines.removeAt(index);
    return lines;
}

TEST_F(FormPasses, RuleKindsOverAreasAndClasses)
{
    struct Case
    {
        const char* rules;
        QStringList expected;
    };
    // From the expectations: RENC renames the class on object lines and RENCDFMI only on inherited
    // lines, so the latter leaves TButton; MATCHCS rewrites whole words only, leaving akTopLeft;
    // CHGPV and CHGPSV match values ignoring case, so 'hello' matches 'Hello'; DELPSV needs a
    // whole set element, so akTopLe changes nothing.
    const Case cases[] = {
        {"RENC>TButton:TNewButton", Replaced(kForm, {{4, "  object Button1: TNewButton"}})},
        {"RENCDFMI>TOldGrid:TGrid\r\nRENCDFMI>TButton:TX",
         Replaced(kForm, {{8, "  inherited Grid1: TGrid"}})},
        {"RENTDFM>Hello:Bye", Replaced(kForm, {{2, "  Caption = 'Bye'"}})},
        {"MATCHCS>AKTOP", Replaced(kForm, {{3, "  Anchors = [akLeft, AKTOP, akTopLeft]"}, {6, "    Anchors = [AKTOP]"}})},
        {"RENP>TButton:Caption:Text", Replaced(kForm, {{5, "    Text = 'OK'"}})},
        // The class of a collection item line is the enclosing object's.
        {"RENP>TOldGrid:Caption:Title",
         Replaced(kForm, {{11, "        Title = 'c1'"}, {14, "            Title = 'c2'"}})},
        {"DELP>*:Caption:'OK'", Removed(kForm, {5})},
        {"DELP>TForm1:Left:-8", kForm}, // the second token of a negative number is empty
        {"DELP>TForm1:Left:*", Removed(kForm, {1})},
        {"CHGPV>TForm1:Left:*:5", kForm},
        {"CHGPV>TForm1:Caption:'hello':'World'", Replaced(kForm, {{2, "  Caption = 'World'"}})},
        {"CHGPV>*:Caption:*:'X'", Replaced(kForm, {{2, "  Caption = 'X'"},
                                                   {5, "    Caption = 'X'"},
                                                   {11, "        Caption = 'X'"},
                                                   {14, "            Caption = 'X'"}})},
        // Whole set elements: akTop does not take akTopLeft apart.
        {"DELPSV>TForm1:Anchors:AKTOP", Replaced(kForm, {{3, "  Anchors = [akLeft, akTopLeft]"}})},
        {"DELPSV>TButton:Anchors:akTop", Replaced(kForm, {{6, "    Anchors = []"}})},
        {"DELPSV>TForm1:Anchors:akTopLe", kForm},
        {"CHGPSV>TForm1:Anchors:aktop:akBottom", Replaced(kForm, {{3, "  Anchors = [akLeft, akBottom, akTopLeft]"}})},
        // A renamed class is what the property rules see in the props pass.
        {"RENC>TButton:TNewButton\r\nRENP>TNewButton:Caption:Text",
         Replaced(kForm, {{4, "  object Button1: TNewButton"}, {5, "    Text = 'OK'"}})},
    };
    for (const Case& c : cases) {
        Rules(c.rules);
        EXPECT_EQ(Convert(kForm), c.expected) << c.rules;
    }
}

// Columns starts a collection in the grid and is renamed; Sub starts a collection inside a
// collection item and keeps its name although a rule matches it.
TEST_F(FormPasses, CollectionStartNestedInCollectionSkipsRules)
{
    Rules("RENP>*:Columns:Cols\r\nRENP>*:Sub:Subs");
    EXPECT_EQ(Convert(kForm), Replaced(kForm, {{9, "    Cols = <"}}));
}

TEST_F(FormPasses, DeletedMultiLineValueGoesWhole)
{
    // Each deleted property spans several lines: a string joined with +, a parenthesized list, a
    // braced data block and a collection with a nested one; form[15] and form[16], Tag and end,
    // are what remain besides the object line.
    const QStringList form = {
        QStringLiteral("object Form1: TForm1"),
        QStringLiteral("  Hint = "),
        QStringLiteral("    'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa' +"),
        QStringLiteral("    'bbb'"),
        QStringLiteral("  Lines.Strings = ("),
        QStringLiteral("    'one'"),
        QStringLiteral("    'two')"),
        QStringLiteral("  Data = {"),
        QStringLiteral("    0011AABB}"),
        QStringLiteral("  Items = <"),
        QStringLiteral("    item"),
        QStringLiteral("      Sub = <"),
        QStringLiteral("        item"),
        QStringLiteral("        end>"),
        QStringLiteral("    end>"),
        QStringLiteral("  Tag = 1"),
        QStringLiteral("end"),
    };
    Rules("DELP>*:Hint:*\r\nDELP>*:Lines.Strings:*\r\nDELP>*:Data:*\r\nDELP>*:Items:*");
    const QStringList out = Convert(form);
    EXPECT_EQ(out, QStringList({form[0], form[15], form[16]}));
    // What is left is a form that the platform layer reads.
    EXPECT_NO_THROW((void)zq::platform::textFormToBinary(out.join(QStringLiteral("\r\n"))));
}

TEST_F(FormPasses, ParseErrors)
{
    // An empty rule set leaves parsing as the only thing that can fail.
    Rules("");
    struct Case
    {
        QStringList lines;
        QString error;
    };
    const Case cases[] = {
        {{QStringLiteral("obj")}, QStringLiteral("Error in DFM-Parsing / File '' / Line 0 / dfm was not stored in text format")},
        {{}, QStringLiteral("Error in DFM-Parsing / File '' / Line 0 / dfm was not stored in text format")},
        {{QStringLiteral("object Form1: TForm1"), QStringLiteral("end"), QStringLiteral("end")},
         QStringLiteral("Error in DFM-Parsing / File '' / Line 2 / dfm is corrupted by a internal parsing error")},
        {{QStringLiteral("thing Form1: TForm1"), QStringLiteral("end")},
         QStringLiteral("Error in DFM-Parsing / File '' / Line 1 / could not find object or inherited statement / "
                        "Content: 'thing Form1: TForm1'\r\n-> process has to be aborted")},
        {{QStringLiteral("object TForm1"), QStringLiteral("  object Panel1:"), QStringLiteral("  end"),
          QStringLiteral("end")},
         QStringLiteral("Error in DFM-Parsing / File '' / Line 2 / class or component name not found in DFM (file "
                        "content corrupted) / Content: '  object Panel1:'\r\n-> process has to be aborted\r\nPlease "
                        "check manually your DFM + PAS and correct it!")},
        {{QStringLiteral("object Form1: TForm1"), QStringLiteral("  Left = 1")},
         QStringLiteral("Error in DFM-Parsing / File '' / mismatch in parsing logic")},
        {{QStringLiteral("object Form1: TForm1"), QStringLiteral("  Items = <"), QStringLiteral("end")},
         QStringLiteral("Error in DFM-Parsing / File '' / mismatch in parsing logic")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConvertError(c.lines), c.error) << c.lines.join(u'|').toStdString();
}

TEST_F(FormPasses, UnnamedTopObjectGivesItsClass)
{
    // The top line has no name, so its single word is taken as the class and the TForm1 rule
    // applies.
    Rules("RENP>TForm1:Left:X");
    EXPECT_EQ(Convert({QStringLiteral("object TForm1"), QStringLiteral("  Left = 1"), QStringLiteral("end")}),
              QStringList({QStringLiteral("object TForm1"), QStringLiteral("  X = 1"), QStringLiteral("end")}));
}

// Unnamed children (menu items, tab sheets, labels) are objects like any other: their class is
// what the rules match, at any depth.
TEST_F(FormPasses, UnnamedChildrenAreMatchedByTheirClass)
{
    const QStringList form = {
        QStringLiteral("object Form1: TForm1"),
        QStringLiteral("  object TMainMenu"),
        QStringLiteral("    object TMenuItem"),
        QStringLiteral("      Caption = 'File'"),
        QStringLiteral("      object TMenuItem"),
        QStringLiteral("        Caption = 'Open'"),
        QStringLiteral("      end"),
        QStringLiteral("    end"),
        QStringLiteral("  end"),
        QStringLiteral("  inherited TOldLabel"),
        QStringLiteral("    Caption = 'x'"),
        QStringLiteral("  end"),
        QStringLiteral("end"),
    };
    // The class rename of TOldLabel takes effect before the property rules, so the TLabel rule
    // renames its Caption.
    Rules("RENP>TMenuItem:Caption:Text\r\nRENC>TOldLabel:TLabel\r\nRENP>TLabel:Caption:Title");
    QStringList expected = form;
    expected[3] = QStringLiteral("      Text = 'File'");
    expected[5] = QStringLiteral("        Text = 'Open'");
    expected[9] = QStringLiteral("  inherited TLabel");
    expected[10] = QStringLiteral("    Title = 'x'");
    EXPECT_EQ(Convert(form), expected);
}

TEST_F(FormPasses, BinaryFormIsReadAsText)
{
    const QString text = kForm.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    const QString name = dir.filePath(QStringLiteral("Unit1.dfm"));
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(zq::platform::textFormToBinary(text, zq::platform::FormResourceHeader::Include));
    file.close();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // lines starts with the file's first raw line read as Latin-1; LoadDFMAsText sets wasBinary
    // and replaces the list with the text form, whose first line and line count must match kForm.
    QStringList lines = {QString::fromLatin1(file.readLine())};
    bool wasBinary = false;
    job.LoadDFMAsText(name, lines, wasBinary);
    EXPECT_TRUE(wasBinary);
    EXPECT_EQ(lines.value(0), kForm[0]);
    EXPECT_EQ(lines.size(), kForm.size());
}

// A blank line behind the final "end" stopped the run with an internal parsing error.
TEST_F(FormPasses, BlankLineAfterTheFinalEndStopsTheRun)
{
    Rules("");
    // An empty line and a line of spaces follow the final end; conversion must neither raise an
    // error nor drop them.
    const QStringList input = kForm + QStringList{QString(), QStringLiteral("  ")};
    EXPECT_EQ(ConvertError(input), QStringLiteral("<no error>"));
    EXPECT_EQ(Convert(input), input) << "an unchanged form stays unchanged";
}

// "TPF0", the class, then a 13-character name whose length byte is a CR: the stream was read as text.
TEST_F(FormPasses, BareStreamWithALineBreakByteIsReadAsText)
{
    // The explicit length keeps the zero bytes that the const char* constructor would stop at, and
    // the literal is split so the hex escape ends before "Caption", whose C would otherwise be
    // read as a hex digit.
    const QByteArray stream = QByteArray("TPF0\x06TForm1\x0DMainFormFrame\x07" "Caption\x06\x02Hi\x00\x00", 39);
    const QString name = dir.filePath(QStringLiteral("Frame.dfm"));
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(stream);
    file.close();
    // lines holds the bytes up to the first CR, the first line as a line-based text read would
    // return it.
    QStringList lines = {QString::fromLatin1(stream.left(stream.indexOf('\r')))};
    bool wasBinary = false;
    job.LoadDFMAsText(name, lines, wasBinary);
    EXPECT_TRUE(wasBinary);
    EXPECT_EQ(lines.mid(0, 3), QStringList({QStringLiteral("object MainFormFrame: TForm1"),
                                            QStringLiteral("  Caption = 'Hi'"), QStringLiteral("end")}));
}

// A line break in a damaged form's property name split the error text.
TEST_F(FormPasses, ErrorTextsCarryRawControlCharacters)
{
    // As above, the explicit length keeps the zero bytes and the splits end hex escapes before the
    // hex digits F and C; the property name contains a raw line feed.
    const QByteArray stream = QByteArray("TPF0\x06TForm1\x05" "Form1\x08" "Cap\ntion\x02\x01\x00\x00", 30);
    const QString name = dir.filePath(QStringLiteral("Damaged.dfm"));
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(stream);
    file.close();
    QStringList lines = {QStringLiteral("TPF0")};
    bool wasBinary = false;
    QString error;
    try {
        // error stays empty if nothing is thrown, which fails the first check below.
        job.LoadDFMAsText(name, lines, wasBinary);
    } catch (const EOrmvaleError& e) {
        error = e.message();
    }
    // The line feed must appear as #10, its decimal code, and no raw line feed may remain.
    EXPECT_TRUE(error.contains(QStringLiteral("Cap#10tion"))) << error.toStdString();
    EXPECT_FALSE(error.contains(u'\n')) << error.toStdString();

    Rules("");
    EXPECT_EQ(ConvertError({QStringLiteral("thing\u0001 Form1: TForm1"), QStringLiteral("end")}),
              QStringLiteral("Error in DFM-Parsing / File '' / Line 1 / could not find object or inherited statement / "
                             "Content: 'thing#1 Form1: TForm1'\r\n-> process has to be aborted"));
}

} // namespace
