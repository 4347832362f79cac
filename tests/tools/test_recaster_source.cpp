// Source passes of the converter: areas, uses clauses and the source rule kinds.

#include "oRecaster.h"
#include "zqError.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <string>


namespace {

// Splits on "\n" only, so a text without a newline gives one line, and lists from several calls
// can be concatenated to build a unit line by line.
QStringList L(const char* text)
{
    return QString::fromUtf8(text).split(u'\n');
}

// Runs one TConvertJob per test: Convert writes the rule file, loads it into the job's rules with
// a callback that records only the logged text, prepares the rules for the unit's file name and
// converts the lines. Tests with a case table call Convert once per case on the same job, loading
// the rules anew each time.
class SourcePasses : public ::testing::Test
{
protected:
    // The unit name defaults to Unit1.pas; AddedUnitsGoToTheirClause passes dialogs.pas to show
    // that a unit is not added to itself.
    QStringList Convert(const QByteArray& rules, const QStringList& input,
                        const QString& unitName = QStringLiteral("Unit1.pas"))
    {
        const QString name = dir.filePath(QStringLiteral("rules.txt"));
        QFile file(name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(rules);
        // Closed explicitly, unlike RuleFile::Write, because the QFile is still in scope when
        // LoadRules reads the same name.
        file.close();
        // Cleared so that log holds only the messages of this conversion.
        log.clear();
        job.Rules().LoadRules(name, [this](const QString& line, TConverterJobLogEventType) { log += line; });
        job.Rules().PrepareRules(unitName);
        QStringList output;
        job.ConvertPasLines(input, output);
        return output;
    }
    // Returns the message of a zq::Exception thrown while loading or converting, or the text "<no
    // error>" when none is thrown.
    QString ConvertError(const QByteArray& rules, const QStringList& input)
    {
        try {
            Convert(rules, input);
        } catch (const zq::Exception& e) {
            return e.message();
        }
        return QStringLiteral("<no error>");
    }

    QTemporaryDir dir;
    TConvertJob job;
    QStringList log;
};

// Output lines are read by index counted from 0: 2 is "uses", 4 holds OldUnit and Forms, 6 the
// class header, 7 Button1 before "private", 9 FButton after it, 13 the method header and 15 the
// call line; 18 lines in all.
const char* const kUnit = "unit Unit1;\n"
                          "interface\n"
                          "uses\n"
                          "  Windows, Messages, SysUtils,\n"
                          "  OldUnit, Forms;\n"
                          "type\n"
                          "  TForm1 = class(TForm)\n"
                          "    Button1: TButton;\n"
                          "  private\n"
                          "    FButton: TButton;\n"
                          "  end;\n"
                          "implementation\n"
                          "{$R *.dfm}\n"
                          "procedure TForm1.Go;\n"
                          "begin\n"
                          "  ShowMessage(IntToStr(1));\n"
                          "end;\n"
                          "end.";

// Deleting OldUnit keeps Forms on its line, so the clause keeps its three lines and the unit its
// 18.
TEST_F(SourcePasses, DeletedUnitRelaysTheClause)
{
    const QStringList out = Convert("DELU>OldUnit", L(kUnit));
    EXPECT_EQ(out.mid(2, 3), QStringList({QStringLiteral("uses"), QStringLiteral("  Windows, Messages, SysUtils,"),
                                          QStringLiteral("  Forms;")}));
    EXPECT_EQ(out.size(), L(kUnit).size());
}

// The rule names a unit that is not in the clause, so the clause is not rewritten: the odd spacing
// and the comments with ";" and "}" inside them come out byte for byte.
TEST_F(SourcePasses, UnchangedClauseKeepsItsText)
{
    const QStringList input = L("unit A;\ninterface\nuses  Windows , { keep; (* this } *)\n"
                                "   Forms ; // done\nimplementation\nend.");
    EXPECT_EQ(Convert("DELU>Other", input), input);
}

// Deleting Old rewrites the clause, yet the brace comment stays on the Windows line, and the (* *)
// comment, which holds a "}", keeps its own line while Old is taken out from behind it.
TEST_F(SourcePasses, ChangedClauseLeavesCommentsAsTheyWere)
{
    const QStringList input = L("unit A;\ninterface\nuses\n  Windows, { note; here }\n  (* prior } style *) Old,\n"
                                "  Forms;\nimplementation\nend.");
    const QStringList out = Convert("DELU>Old", input);
    EXPECT_EQ(out.mid(2, 4), QStringList({QStringLiteral("uses"), QStringLiteral("  Windows, { note; here }"),
                                          QStringLiteral("  (* prior } style *)"), QStringLiteral("  Forms;")}));
}

// Each case converts kUnit with one rule and checks one line by its index. The cases show RENCDFM
// acting only before "private" while RENC also reaches the field, RENIMPLT leaving the interface
// and renaming in the implementation, REPLSTR searching ignoring case, MATCHCS writing the call in
// the rule's spelling, REPLREGEX taking $1 or \2\1 and matching case, and a required unit as
// fourth part that must be in a uses clause, compared ignoring case.
TEST_F(SourcePasses, RuleKindsOverPassesAndAreas)
{
    struct Case
    {
        const char* rules;
        int line;
        const char* expected;
    };
    const Case cases[] = {
        // Component block of the form class only, up to "private".
        {"RENCDFM>TButton:TNewButton", 7, "    Button1: TNewButton;"},
        {"RENCDFM>TButton:TNewButton", 9, "    FButton: TButton;"},
        {"RENC>TButton:TNewButton", 9, "    FButton: TNewButton;"},
        {"RENT>TForm:TMyForm", 6, "  TForm1 = class(TMyForm)"},
        {"RENIMPLT>TForm1:TForm2", 6, "  TForm1 = class(TForm)"},
        {"RENIMPLT>TForm1:TForm2", 13, "procedure TForm2.Go;"},
        {"REPLSTR>intTostr(:IntToString(", 15, "  ShowMessage(IntToString(1));"},
        {"MATCHCS>INTTOSTR", 15, "  ShowMessage(INTTOSTR(1));"},
        {"REPLREGEX>IntToStr\\((\\w+)\\):Format('%d', [$1])", 15, "  ShowMessage(Format('%d', [1]));"},
        {"REPLREGEX>(Show)(Message):\\2\\1", 15, "  MessageShow(IntToStr(1));"},
        {"REPLREGEX>intToStr:X", 15, "  ShowMessage(IntToStr(1));"}, // case-sensitive
        {"REPLMETHOD>ShowMessage($1):Dialogs.Show($1)", 15, "  Dialogs.Show(IntToStr(1));"},
        {"REPLMETHOD>IntToStr($1):$1.ToString", 15, "  ShowMessage(1.ToString);"},
        // The required unit is not in a uses clause: the rule does not act.
        {"RENT>TForm:TMyForm:*:Controls", 6, "  TForm1 = class(TForm)"},
        {"RENT>TForm:TMyForm:*:forms", 6, "  TForm1 = class(TMyForm)"},
        {"DELU>OldUnit", 15, "  ShowMessage(IntToStr(1));"},
    };
    // value() gives an empty string for an index past the end, so a shorter output fails the
    // comparison instead of reading out of range.
    for (const Case& c : cases)
        EXPECT_EQ(Convert(c.rules, L(kUnit)).value(c.line), QString::fromUtf8(c.expected)) << c.rules;
}

// Each expected text is a run of lines joined with "|" and searched in the joined output. ADDTU
// appends StdCtrls behind Forms in the interface clause; ADDIMPLTU opens an implementation clause
// right after "implementation" when there is none. No unit is added when the file being converted
// is that unit (dialogs.pas, compared ignoring case), when the trigger name is not in the code, or
// when the interface already reads the unit (SysUtils). RENT with a third part adds that unit.
TEST_F(SourcePasses, AddedUnitsGoToTheirClause)
{
    struct Case
    {
        const char* rules;
        QString unitName;
        const char* expected;
    };
    const Case cases[] = {
        {"ADDTU>TButton:StdCtrls", "Unit1.pas",
         "unit Unit1;|interface|uses|  Windows, Messages, SysUtils,|  OldUnit, Forms, StdCtrls;"},
        {"ADDIMPLTU>ShowMessage:Dialogs", "Unit1.pas", "implementation|uses|  Dialogs;|{$R *.dfm}"},
        {"ADDIMPLTU>ShowMessage:Dialogs", "dialogs.pas", "implementation|{$R *.dfm}"},
        {"ADDIMPLTU>NotThere:Dialogs", "Unit1.pas", "implementation|{$R *.dfm}"},
        {"ADDIMPLTU>ShowMessage:SysUtils", "Unit1.pas", "implementation|{$R *.dfm}"},
        {"RENT>TForm:TMyForm:MyForms", "Unit1.pas", "  OldUnit, Forms, MyForms;"},
    };
    for (const Case& c : cases) {
        const QString out = Convert(c.rules, L(kUnit), c.unitName).join(u'|');
        EXPECT_TRUE(out.contains(QString::fromUtf8(c.expected))) << c.rules << "\n" << out.toStdString();
    }
}

// A unit that a rule adds is read in every configuration in which the section read one right
// clause: each alternative clause gets it, and a configuration without a clause gets one of its own.
TEST_F(SourcePasses, AddedUnitReachesEveryConfiguration)
{
    struct Case
    {
        const char* fault;
        const char* unit; // between "unit X;" and "end."
        const char* expected;
    };
    const Case cases[] = {
        {"implementation clause only on one platform",
         "interface\nimplementation\n{$IFDEF DARWIN}\nuses\n  MacOSAll;\n{$ENDIF}\nvar L: TOldList;",
         "interface\nimplementation\n{$IFDEF DARWIN}\nuses\n  MacOSAll, NewLists;\n{$ELSE}\nuses\n  NewLists;\n"
         "{$ENDIF}\nvar L: TNewList;"},
        {"alternative clauses of two unit-name schemes",
         "interface\n{$IFDEF FPC_DOTTEDUNITS}\nuses System.Classes;\n{$ELSE}\nuses Classes;\n{$ENDIF}\n"
         "type\n  TThing = class(TOldList);\nimplementation",
         "interface\n{$IFDEF FPC_DOTTEDUNITS}\nuses\n  System.Classes, NewLists;\n{$ELSE}\nuses\n  Classes, NewLists;\n"
         "{$ENDIF}\ntype\n  TThing = class(TNewList);\nimplementation"},
        {"an alternative that holds the unit already",
         "interface\n{$IFDEF A}\nuses NewLists;\n{$ELSE}\nuses Classes;\n{$ENDIF}\ntype\n  T = TOldList;\n"
         "implementation",
         "interface\n{$IFDEF A}\nuses NewLists;\n{$ELSE}\nuses\n  Classes, NewLists;\n{$ENDIF}\ntype\n  T = TNewList;\n"
         "implementation"},
        {"ELSEIF alternatives and a branch without a clause",
         "interface\nimplementation\n{$IF DEFINED(A)}\nuses X;\n{$ELSEIF DEFINED(B)}\n{$I b.inc}\n{$IFEND}\n"
         "var L: TOldList;",
         "interface\nimplementation\n{$IF DEFINED(A)}\nuses\n  X, NewLists;\n{$ELSEIF DEFINED(B)}\nuses\n  NewLists;\n"
         "{$I b.inc}\n{$ELSE}\nuses\n  NewLists;\n{$IFEND}\nvar L: TNewList;"},
        {"nested conditionals", "interface\nimplementation\n{$IFDEF A}\n{$IFDEF B}\nuses X;\n{$ENDIF}\n{$ENDIF}\n"
                                "var L: TOldList;",
         "interface\nimplementation\n{$IFDEF A}\n{$IFDEF B}\nuses\n  X, NewLists;\n{$ELSE}\nuses\n  NewLists;\n"
         "{$ENDIF}\n{$ELSE}\nuses\n  NewLists;\n{$ENDIF}\nvar L: TNewList;"},
        {"clause on the line of its conditional",
         "interface\nimplementation\n{$IFDEF DARWIN} uses MacOSAll; {$ENDIF}\nvar L: TOldList;",
         "interface\nimplementation\n{$IFDEF DARWIN}\nuses\n  MacOSAll, NewLists;\n{$ELSE}\nuses\n  NewLists;\n"
         "{$ENDIF}\nvar L: TNewList;"},
        {"nothing added, the clause on the line of its conditional stays",
         "interface\nimplementation\n{$IFDEF DARWIN} uses MacOSAll; {$ENDIF}\nvar L: TList;",
         "interface\nimplementation\n{$IFDEF DARWIN} uses MacOSAll; {$ENDIF}\nvar L: TList;"},
        {"clauses of two conditionals side by side",
         "interface\nimplementation\n{$IFDEF WINDOWS}\nuses Windows;\n{$ENDIF}\n{$IFDEF UNIX}\nuses BaseUnix;\n{$ENDIF}\n"
         "var L: TOldList;",
         "interface\nimplementation\n{$IFDEF WINDOWS}\nuses\n  Windows, NewLists;\n{$ENDIF}\n{$IFDEF UNIX}\nuses\n"
         "  BaseUnix, NewLists;\n{$ENDIF}\n{$IFDEF WINDOWS}\n{$ELSE}\n{$IFDEF UNIX}\n{$ELSE}\nuses\n  NewLists;\n"
         "{$ENDIF}\n{$ENDIF}\nvar L: TNewList;"},
        {"unit in the interface already, nothing inserted",
         "interface\nuses NewLists;\nimplementation\n{$IFDEF WINDOWS}\nuses Windows;\n{$ENDIF}\n{$IFDEF UNIX}\n"
         "uses BaseUnix;\n{$ENDIF}\n{$IFDEF MACOS} uses MacOSAll; {$ENDIF}\nvar L: TOldList;",
         "interface\nuses NewLists;\nimplementation\n{$IFDEF WINDOWS}\nuses Windows;\n{$ENDIF}\n{$IFDEF UNIX}\n"
         "uses BaseUnix;\n{$ENDIF}\n{$IFDEF MACOS} uses MacOSAll; {$ENDIF}\nvar L: TNewList;"},
        {"implementation unit read by one interface alternative",
         "interface\n{$IFDEF FPC_DOTTEDUNITS}\nuses System.Classes, NewLists;\n{$ELSE}\nuses Classes;\n{$ENDIF}\n"
         "implementation\nuses SysUtils;\nvar L: TOldList;",
         "interface\n{$IFDEF FPC_DOTTEDUNITS}\nuses System.Classes, NewLists;\n{$ELSE}\nuses Classes;\n{$ENDIF}\n"
         "implementation\nuses\n  SysUtils\n{$IFNDEF FPC_DOTTEDUNITS}\n  , NewLists\n{$ENDIF};\nvar L: TNewList;"},
        {"implementation without a clause, unit read by one interface alternative",
         "interface\n{$IFDEF FPC_DOTTEDUNITS}\nuses System.Classes, NewLists;\n{$ELSE}\nuses Classes;\n{$ENDIF}\n"
         "implementation\nvar L: TOldList;",
         "interface\n{$IFDEF FPC_DOTTEDUNITS}\nuses System.Classes, NewLists;\n{$ELSE}\nuses Classes;\n{$ENDIF}\n"
         "implementation\n{$IFNDEF FPC_DOTTEDUNITS}\nuses\n  NewLists;\n{$ENDIF}\nvar L: TNewList;"},
        {"implementation unit read inside an interface clause's conditional",
         "interface\nuses Classes {$IF DEFINED(NEWLISTS) and (FPC_FULLVERSION > 30200)}, NewLists{$IFEND};\n"
         "implementation\nuses SysUtils;\nvar L: TOldList;",
         "interface\nuses Classes {$IF DEFINED(NEWLISTS) and (FPC_FULLVERSION > 30200)}, NewLists{$IFEND};\n"
         "implementation\nuses\n  SysUtils\n{$IF DEFINED(NEWLISTS) and (FPC_FULLVERSION > 30200)}\n{$ELSE}\n  , NewLists\n{$IFEND};\n"
         "var L: TNewList;"},
        {"implementation clauses in conditionals, unit read by one interface alternative",
         "interface\n{$IFDEF A}\nuses NewLists;\n{$ELSE}\nuses Classes;\n{$ENDIF}\n"
         "implementation\n{$IFDEF B}\nuses X;\n{$ENDIF}\nvar L: TOldList;",
         "interface\n{$IFDEF A}\nuses NewLists;\n{$ELSE}\nuses Classes;\n{$ENDIF}\nimplementation\n{$IFDEF B}\nuses\n  X\n"
         "{$IFNDEF A}\n  , NewLists\n{$ENDIF};\n{$ELSE}\n{$IFNDEF A}\nuses\n  NewLists;\n{$ENDIF}\n{$ENDIF}\nvar L: TNewList;"},
        {"unit read by every interface alternative",
         "interface\n{$IFDEF A}\nuses NewLists;\n{$ELSE}\nuses Classes, NewLists;\n{$ENDIF}\n"
         "implementation\nuses SysUtils;\nvar L: TOldList;",
         "interface\n{$IFDEF A}\nuses NewLists;\n{$ELSE}\nuses Classes, NewLists;\n{$ENDIF}\n"
         "implementation\nuses SysUtils;\nvar L: TNewList;"},
        {"implementation clause holds the unit in one branch of its own",
         "interface\nimplementation\nuses SysUtils {$IFDEF X}, NewLists{$ENDIF};\nvar L: TOldList;",
         "interface\nimplementation\nuses\n  SysUtils\n{$IFDEF X}\n  , NewLists\n{$ENDIF}\n{$IFNDEF X}\n  , NewLists\n{$ENDIF};\n"
         "var L: TNewList;"},
        {"interface clause holds the unit in one branch of its own",
         "interface\nuses SysUtils {$IFDEF X}, NewLists{$ENDIF};\ntype\n  TThing = class(TOldList);\nimplementation",
         "interface\nuses\n  SysUtils\n{$IFDEF X}\n  , NewLists\n{$ENDIF}\n{$IFNDEF X}\n  , NewLists\n{$ENDIF};\ntype\n"
         "  TThing = class(TNewList);\nimplementation"},
        {"clause holds the unit in the ELSE branch of its own",
         "interface\nimplementation\nuses SysUtils {$IFDEF X}, Old{$ELSE}, NewLists{$ENDIF};\nvar L: TOldList;",
         "interface\nimplementation\nuses\n  SysUtils\n{$IFDEF X}\n  , Old\n{$ELSE}\n  , NewLists\n{$ENDIF}\n{$IFDEF X}\n"
         "  , NewLists\n{$ENDIF};\nvar L: TNewList;"},
        {"clause holds the unit in every branch of its own",
         "interface\nimplementation\nuses SysUtils {$IFDEF X}, NewLists{$ELSE}, NewLists{$ENDIF};\nvar L: TOldList;",
         "interface\nimplementation\nuses SysUtils {$IFDEF X}, NewLists{$ELSE}, NewLists{$ENDIF};\nvar L: TNewList;"},
        {"clause holds the unit in a branch of its own, the interface in one alternative",
         "interface\n{$IFDEF A}\nuses NewLists;\n{$ELSE}\nuses Classes;\n{$ENDIF}\n"
         "implementation\nuses SysUtils {$IFDEF B}, NewLists{$ENDIF};\nvar L: TOldList;",
         "interface\n{$IFDEF A}\nuses NewLists;\n{$ELSE}\nuses Classes;\n{$ENDIF}\nimplementation\nuses\n  SysUtils\n"
         "{$IFDEF B}\n  , NewLists\n{$ENDIF}\n{$IFNDEF A}\n{$IFNDEF B}\n  , NewLists\n{$ENDIF}\n{$ENDIF};\nvar L: TNewList;"},
        {"nothing added, nothing inserted",
         "interface\nimplementation\n{$IFDEF DARWIN}\nuses\n  MacOSAll;\n{$ENDIF}\nvar L: TList;",
         "interface\nimplementation\n{$IFDEF DARWIN}\nuses\n  MacOSAll;\n{$ENDIF}\nvar L: TList;"},
    };
    // Every case uses one rule that renames TOldList and needs NewLists; the unit is wrapped in
    // "unit X;" and "end.", which out.mid(1, size - 2) strips again. In the first case the DARWIN
    // clause gets NewLists and an {$ELSE} with a clause of its own is added for the other builds;
    // where the interface reads NewLists under FPC_DOTTEDUNITS, the implementation adds it only
    // inside {$IFNDEF FPC_DOTTEDUNITS}, and where every interface alternative reads it nothing is
    // inserted.
    for (const Case& c : cases) {
        QStringList out;
        EXPECT_NO_THROW(out = Convert("RENT>TOldList:TNewList:NewLists", L("unit X;") + L(c.unit) + L("end.")))
            << c.fault;
        EXPECT_EQ(out.mid(1, out.size() - 2).join(u'\n').toStdString(), c.expected) << c.fault;
    }
}

// Rules RENU>B:C then RENU>A:B. The interface clause goes through the rules twice: the first round
// turns A into B, the second B into C. The implementation clause ends at B, since B:C comes before
// A:B in the list.
TEST_F(SourcePasses, InterfaceClauseSeesTheRulesTwice)
{
    const QStringList out = Convert("RENU>B:C\r\nRENU>A:B",
                                    L("unit X;\ninterface\nuses A;\nimplementation\nuses A;\nend."));
    EXPECT_EQ(out, L("unit X;\ninterface\nuses\n  C;\nimplementation\nuses\n  B;\nend."));
}

// Each clause is the only line between "interface" and "implementation"; out.mid(2, size - 4)
// keeps the clause lines, joined with "|". DELUSWITCH with KEEPELSE replaces the OLD block by its
// else part, giving A, C, D, E; without an {$ENDIF} the switch is not found and the clause stays
// as written. FORCEUNITORDER>A:B moves A in front of B, so "B, C, A" becomes "A, B, C". Behind a
// conditional the comma moves into the block as ", C".
TEST_F(SourcePasses, UsesClauseRuleTable)
{
    struct Case
    {
        const char* rules;
        const char* clause;
        const char* expected;
    };
    const Case cases[] = {
        {"DELU>Forms", "uses Vcl.Forms, Windows;", "uses|  Vcl., Windows;"},
        {"DELUSWITCH>{$IFDEF OLD}:KEEPELSE", "uses A, {$IFDEF OLD} B, {$ELSE}C,{$ENDIF}D, E;",
         "uses|  A, C, D, E;"},
        {"DELUSWITCH>{$IFDEF OLD}:KEEPIF", "uses A, {$IFDEF OLD} B, {$ELSE}C{$ENDIF} E;", "uses|  A, B, E;"},
        {"DELUSWITCH>{$IFDEF OLD}:KEEPIF", "uses A, {$IFDEF OLD} B, E;", "uses A, {$IFDEF OLD} B, E;"},
        {"DELUSWITCH>{$IFDEF OLD} B, {$ENDIF}:KEEPIF", "uses A, {$IFDEF OLD} B, {$ENDIF} C;", "uses|  A, B, C;"},
        {"DELUSWITCH>{$IFDEF OLD}B{$ELSE}:KEEPIF", "uses A, {$IFDEF OLD}B{$ELSE}D{$ENDIF}, C;", "uses|  A, B, C;"},
        {"ADDUSWITCH>Forms:{$IFDEF NEW}NewForms{$ELSE}Forms{$ENDIF}", "uses Windows, Forms, Db;",
         "uses|  Windows,|{$IFDEF NEW}|  NewForms,|{$ELSE}|  Forms,|{$ENDIF}|  Db;"},
        {"FORCEUNITORDER>A:B", "uses B, C, A;", "uses|  A, B, C;"},
        {"FORCEUNITORDER>A:B", "uses B, A, {$IFDEF X} C, {$ENDIF};", "uses|  A, B|{$IFDEF X}|  , C|{$ENDIF};"},
        {"FORCEUNITORDER>A:B", "uses B, A {$IFDEF X}, C {$ELSE}, D, E {$ENDIF};",
         "uses|  A, B|{$IFDEF X}|  , C|{$ELSE}|  , D, E|{$ENDIF};"},
        {"DELU>Z", "uses B, {$IFDEF X} C, {$ENDIF} A, Z;", "uses|  B,|{$IFDEF X}|  C,|{$ENDIF}|  A;"},
        // The switched unit alone on the clause's line, last behind a directive, last behind a tab.
        {"ADDUSWITCH>SysUtils:{$IFDEF NEXTGEN}System.SysUtils{$ELSE}SysUtils{$ENDIF}", "uses SysUtils;",
         "uses|{$IFDEF NEXTGEN}|  System.SysUtils|{$ELSE}|  SysUtils|{$ENDIF};"},
        {"ADDUSWITCH>U07:{$IFDEF NEW}NewU07{$ELSE}U07{$ENDIF}", "uses A, {$IFDEF X} B, {$ENDIF} U07;",
         "uses|  A|{$IFDEF X}|  , B|{$ENDIF}|{$IFDEF NEW}|  , NewU07|{$ELSE}|  , U07|{$ENDIF};"},
        {"ADDUSWITCH>Forms:{$IFDEF NEW}NewForms{$ELSE}Forms{$ENDIF}", "uses A,\tB, Forms;",
         "uses|  A,|{$IFDEF NEW}|  NewForms,|{$ELSE}|  Forms,|{$ENDIF}|  B;"},
        // A unit name written in another case than the rule's new name is no new unit to rename.
        {"RENU>Windows:Winapi.Windows", "uses WinApi.Windows, Messages;", "uses WinApi.Windows, Messages;"},
        {"RENU>Windows:Winapi.Windows\r\nDELU>Messages", "uses WINAPI.WINDOWS, Messages;", "uses|  WINAPI.WINDOWS;"},
    };
    // out stays empty when conversion throws, so the comparison below fails as well.
    for (const Case& c : cases) {
        QStringList out;
        EXPECT_NO_THROW(out = Convert(c.rules, QStringList{QStringLiteral("unit X;"), QStringLiteral("interface"),
                                                           QString::fromUtf8(c.clause), QStringLiteral("implementation"),
                                                           QStringLiteral("end.")}))
            << c.rules;
        EXPECT_EQ(out.mid(2, out.size() - 4).join(u'|').toStdString(), c.expected) << c.rules;
    }
}

// A clause that rules leave without any unit goes (a bare "uses" would swallow the next section);
// its comments and directives stay in place of it.
TEST_F(SourcePasses, ClauseEmptiedByARuleIsDropped)
{
    struct Case
    {
        const char* what;
        const char* rules;
        const char* unit;
        const char* expected;
    };
    const Case cases[] = {
        {"interface clause of one unit", "DELU>OldUnit",
         "unit X;\ninterface\nuses OldUnit;\ntype\n  T = Integer;\nimplementation\nend.",
         "unit X;\ninterface\ntype\n  T = Integer;\nimplementation\nend."},
        {"implementation clause over two lines", "DELU>OldUnit",
         "unit X;\ninterface\nuses A;\nimplementation\nuses\n  OldUnit;\nbegin\nend.",
         "unit X;\ninterface\nuses A;\nimplementation\nbegin\nend."},
        {"comments and directives stay", "DELU>OldUnit",
         "unit X;\ninterface\nuses\n  {$IFDEF DEBUG} OldUnit {$ENDIF}\n  (* old *);\nimplementation\nend.",
         "unit X;\ninterface\n{$IFDEF DEBUG}\n{$ENDIF}\n  (* old *)\nimplementation\nend."},
        {"a unit added later still finds the clause", "DELU>OldUnit\r\nADDTU>TButton:StdCtrls",
         "unit X;\ninterface\nuses OldUnit;\ntype\n  TB = TButton;\nimplementation\nend.",
         "unit X;\ninterface\nuses\n  StdCtrls;\ntype\n  TB = TButton;\nimplementation\nend."},
        {"emptied by the last pass", "FORCEUNITORDER>A:B",
         "unit X;\ninterface\nuses A;\nimplementation\nuses B;\nend.",
         "unit X;\ninterface\nimplementation\nuses\n  A, B;\nend."},
    };
    // In the last case FORCEUNITORDER>A:B moves A from the interface clause into the
    // implementation clause in front of B, leaving the interface clause with no unit, so it goes.
    // In the fourth, DELU empties the clause but ADDTU still adds StdCtrls to it, so the clause
    // stays with that unit alone.
    for (const Case& c : cases)
        EXPECT_EQ(Convert(c.rules, L(c.unit)).join(u'\n').toStdString(), c.expected) << c.what;
}

// The ";" goes behind the last unit even when only comments follow it.
TEST_F(SourcePasses, LastUnitBeforeACommentKeepsTheSemicolon)
{
    struct Case
    {
        const char* clause;
        const char* expected;
    };
    // "Dialogs {z}, OldUnit;" becomes "Dialogs; {z}", the ";" right after the last unit and the
    // comment behind it; a comment on its own line after the last unit keeps its own line; "A, B
    // // z" followed by ", OldUnit;" on the next line ends as "A, B; // z", and that next line is
    // gone.
    const Case cases[] = {
        {"uses SysUtils, Dialogs {z}, OldUnit;", "uses|  SysUtils, Dialogs; {z}"},
        {"uses A, B (* z *), OldUnit;", "uses|  A, B; (* z *)"},
        {"uses\n  A,\n  OldUnit { c };", "uses|  A;|  { c }"},
        {"uses\n  A, B // z\n  , OldUnit;", "uses|  A, B; // z"},
        {"uses\n  A, OldUnit { long\n  note };", "uses|  A; { long|  note }"},
    };
    for (const Case& c : cases) {
        const QStringList out =
            Convert("DELU>OldUnit", L("unit X;\ninterface") + L(c.clause) + L("implementation\nend."));
        EXPECT_EQ(out.mid(2, out.size() - 4).join(u'|').toStdString(), c.expected) << c.clause;
    }
}

// Units go in and out of a clause only in its code: never into a comment, a string or a branch of
// a conditional that not every configuration takes.
TEST_F(SourcePasses, ClauseIsReadOutsideCommentsStringsAndConditionals)
{
    struct Case
    {
        const char* fault;
        const char* rules;
        const char* unit; // between "unit X;\ninterface" and "implementation\nend."
        const char* expected;
    };
    // The cases that add a unit use this ADDTU rule, triggered by the type name TBaseComponent on
    // the line after the clause.
    const char* const addBase = "ADDTU>TBaseComponent:BaseComponents";
    const Case cases[] = {
        {"added unit lands inside a line comment", addBase,
         "uses\n  Classes; // base units\ntype T = TBaseComponent;",
         "uses\n  Classes, BaseComponents; // base units\ntype T = TBaseComponent;"},
        {"added unit lands inside a line comment before a lone ;", addBase,
         "uses\n  U5, U6 // note\n  ;\ntype T = TBaseComponent;",
         "uses\n  U5, U6, BaseComponents; // note\ntype T = TBaseComponent;"},
        {"added unit lands behind a (* *) comment", addBase, "uses Classes; (* base *)\ntype T = TBaseComponent;",
         "uses\n  Classes, BaseComponents; (* base *)\ntype T = TBaseComponent;"},
        {"added unit goes behind the last conditional", addBase,
         "uses A {$IFDEF X}, B{$ENDIF}; // end\ntype T = TBaseComponent;",
         "uses\n  A,\n{$IFDEF X}\n  B,\n{$ENDIF}\n  BaseComponents; // end\ntype T = TBaseComponent;"},
        {"unit added in a later pass anchors a clause left with no plain unit",
         "DELU>A\r\nADDTU>TBaseComponent:BaseComponents",
         "uses\n  A\n  {$IFDEF X}, B{$ENDIF}\n  {$IFDEF Y}, C{$ENDIF};\ntype T = TBaseComponent;",
         "uses\n{$IFDEF X}\n  B,\n{$ENDIF}\n{$IFDEF Y}\n  C,\n{$ENDIF}\n  BaseComponents;\ntype T = TBaseComponent;"},
        {"comment line beginning with uses opens a clause", addBase,
         "(* Worker notes:\n  uses TThread.Synchronize to serialize.\n  'a, b'; *)\n{\n  uses X;\n}\n"
         "uses Classes;\ntype T = TBaseComponent;",
         "(* Worker notes:\n  uses TThread.Synchronize to serialize.\n  'a, b'; *)\n{\n  uses X;\n}\n"
         "uses\n  Classes, BaseComponents;\ntype T = TBaseComponent;"},
        {"semicolon in a trailing line comment hides the clause end", "DELU>Messages",
         "uses Windows, Messages; // was: Foo;\nprocedure P(A: Integer);",
         "uses\n  Windows; // was: Foo;\nprocedure P(A: Integer);"},
        {"semicolon in a trailing brace comment hides the clause end", "DELU>Messages",
         "uses Windows, Messages; {was: Foo;}\nprocedure P(A: Integer);",
         "uses\n  Windows; {was: Foo;}\nprocedure P(A: Integer);"},
        {"semicolon inside a conditional when no unit stands outside one", "DELU>OldUnit",
         "uses\n  OldUnit\n  {$IFDEF MSWINDOWS}, Winapi.Windows{$ELSE}, Posix.Unistd{$ENDIF};",
         "uses\n{$IFDEF MSWINDOWS}\n  Winapi.Windows\n{$ELSE}\n  Posix.Unistd\n{$ENDIF};"},
        {"switch ends at an inner conditional's end", "DELUSWITCH>{$IFDEF COMPILER6_UP}:KEEPIF",
         "uses A {$IFDEF COMPILER6_UP}, DesignIntf{$ELSE}{$IFDEF COMPILER5_UP}, DsgnIntf{$ENDIF}{$ENDIF};",
         "uses\n  A, DesignIntf;"},
        {"switch ends at an inner conditional's end (else kept)", "DELUSWITCH>{$IFDEF COMPILER6_UP}:KEEPELSE",
         "uses A {$IFDEF COMPILER6_UP}, DesignIntf{$ELSE}{$IFDEF COMPILER5_UP}, DsgnIntf{$ENDIF}{$ENDIF};",
         "uses\n  A\n{$IFDEF COMPILER5_UP}\n  , DsgnIntf\n{$ENDIF};"},
        {"switch knows only a plain end", "DELUSWITCH>{$IFDEF UNITVERSIONING}:KEEPELSE",
         "uses A, {$IFDEF UNITVERSIONING} JclUnitVersioning, {$ENDIF UNITVERSIONING} B, C,\n"
         "  {$IFDEF X} D, {$ENDIF} System.UITypes;",
         "uses\n  A, B, C,\n{$IFDEF X}\n  D,\n{$ENDIF}\n  System.UITypes;"},
        {"switch knows only a plain end ({$IFEND})", "DELUSWITCH>{$IF DEFINED(NEW)}:KEEPIF",
         "uses A{$IF DEFINED(NEW)}, B{$ELSE}, C{$IFEND};", "uses\n  A, B;"},
        {"deleted or renamed unit is taken out of comments", "DELU>Messages\r\nRENU>Forms:Vcl.Forms",
         "uses Windows, Messages,\n  Forms (* 'Forms' *); // Messages and Forms, was: Foo;",
         "uses\n  Windows,\n  Vcl.Forms; (* 'Forms' *)\n // Messages and Forms, was: Foo;"},
        {"switch in a comment is no switch", "DELUSWITCH>{$IFDEF OLD}:KEEPELSE",
         "uses A, // {$IFDEF OLD} B, {$ENDIF}\n  C;", "uses A, // {$IFDEF OLD} B, {$ENDIF}\n  C;"},
        {"switch removes only its first occurrence", "DELUSWITCH>{$IFDEF OLD}:KEEPELSE",
         "uses {$IFDEF OLD} A, {$ENDIF} B, {$IFDEF OLD} C, {$ELSE} D, {$ENDIF}\n"
         "  {$IFDEF OLD} {$IFDEF OLD} E, {$ENDIF} {$ENDIF} F;",
         "uses\n  B, D,\n  F;"},
    };
    // Each fault text names the wrong result its case rules out, e.g. the added unit must go
    // before the ";" ahead of "// base units". Lines beginning with uses inside (* *) or { } open
    // no clause; DELUSWITCH with KEEPIF drops the whole else part with its nested conditional,
    // with KEEPELSE keeps that nested conditional; "{$ENDIF UNITVERSIONING}" counts as an end; and
    // every OLD block goes, the nested pair included, leaving B, D, F.
    for (const Case& c : cases) {
        const QStringList out = Convert(c.rules, L("unit X;\ninterface") + L(c.unit) + L("implementation\nend."));
        EXPECT_EQ(out.mid(2, out.size() - 4).join(u'\n').toStdString(), c.expected) << c.fault;
    }
}

// A switch whose text holds a 300-character comment must come out whole. The rule file starts with
// a UTF-8 byte order mark, so the two-byte character written around Db is read as UTF-8; it must
// not appear in the output, where Db and NewForms stand joined by a comma.
TEST_F(SourcePasses, SwitchClauseIsNeverCut)
{
    const QString note = QStringLiteral("{") + QString(300, u'x') + u'}';
    const QByteArray rule = "ADDUSWITCH>Forms:{$IFDEF NEW}" + note.toUtf8() + "\xC2\xA7" "Db\xC2\xA7 NewForms{$ENDIF}";
    const QStringList out = Convert("\xEF\xBB\xBF" + rule, L("unit X;\ninterface\nuses Forms, Db, Windows;\nimplementation\nend."));
    const QString text = out.join(u'|');
    EXPECT_TRUE(text.contains(note)) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Db, NewForms"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("\u00A7"))) << text.toStdString();
}

// FORCEUNITORDER>A:B takes System.A out of the implementation clause and places it in front of B
// in the interface clause, where it comes out as A; C stays behind.
TEST_F(SourcePasses, ForceUnitOrderAcrossClauses)
{
    const QStringList out = Convert("FORCEUNITORDER>A:B", L("unit X;\ninterface\nuses B;\nimplementation\n"
                                                            "uses System.A, C;\nend."));
    EXPECT_EQ(out, L("unit X;\ninterface\nuses\n  A, B;\nimplementation\nuses\n  C;\nend."));
}

// Each line is converted in the implementation section and read at index 2. Arguments are split at
// top-level commas only, so f(b, c) and the string 'b,)' stay one argument; an argument with an
// operator gets parentheses in front of a "." ((a + b).Length, (n div 2).H) while a plain name
// does not; MyLen is not taken for Len; Items[a[1]] keeps its inner brackets.
TEST_F(SourcePasses, ReplaceCallsArguments)
{
    struct Case
    {
        const char* rules;
        const char* line;
        const char* expected;
    };
    const Case cases[] = {
        {"REPLMETHOD>Max($1,$2):Math.Max($2, $1)", "x := Max(a + 1, f(b, c));", "x := Math.Max(f(b, c), a + 1);"},
        {"REPLMETHOD>Len($1):$1.Length", "x := Len(a + b) + Len(s);", "x := (a + b).Length + s.Length;"},
        {"REPLMETHOD>Len($1):$1.Length", "x := MyLen(s);", "x := MyLen(s);"},
        {"REPLMETHOD>Idx($1):$1.Pos", "x := Idx(i+1);", "x := i.Inc.Pos;"},
        {"REPLMETHOD>Half($1):$1.H", "x := Half(n div 2);", "x := (n div 2).H;"},
        {"REPLMETHOD>Max($1,$2):Math.Max($2, $1)", "x := Max(a, 'b,)');", "x := Math.Max('b,)', a);"},
        // The argument count differs: the line stays, later calls included.
        {"REPLMETHOD>Max($1,$2):M($1,$2)", "x := Max(a) + Max(b, c);", "x := Max(a) + Max(b, c);"},
        {"REPLARRAY>Items[$1]:Get($1)", "x := Items[a[1]] + 1;", "x := Get(a[1]) + 1;"},
        {"REPLMETHOD>Inc2($1):Inc($1)then", "if Inc2(x)begin", "if Inc(x)then begin"},
        // A "$" that is no marker stays "$"; "$1" does not take the start of "$10".
        {"REPLMETHOD>F($1):G($1, $FF, $)", "F(a);", "G(a, $FF, $);"},
        {"REPLMETHOD>F($1,$2,$3,$4,$5,$6,$7,$8,$9,$10):G($10,$1,$2,$3,$4,$5,$6,$7,$8,$9)",
         "F(a,b,c,d,e,f,g,h,i,j);", "G(j,a,b,c,d,e,f,g,h,i);"},
    };
    for (const Case& c : cases) {
        const QStringList out = Convert(c.rules, QStringList{QStringLiteral("interface"), QStringLiteral("implementation"),
                                                             QString::fromUtf8(c.line)});
        EXPECT_EQ(out.value(2), QString::fromUtf8(c.expected)) << c.rules;
    }
}

// REPLSTR Foo to FooFoo and REPLMETHOD Foo($1) to Foo($1) both have a replacement that holds what
// is searched, and end with an "endless loop" error naming the old string or the pattern, the
// latter in upper case as "FOO(". Foo(1) to Foo(2) converts without error since Foo(2) does not
// hold Foo(1).
TEST_F(SourcePasses, EndlessReplacementsAreErrors)
{
    const QStringList unit = {QStringLiteral("interface"), QStringLiteral("implementation"), QStringLiteral("  Foo(1);")};
    EXPECT_EQ(ConvertError("REPLSTR>Foo:FooFoo", unit), QStringLiteral("endless loop in replace string / StringOld: 'Foo'"));
    EXPECT_EQ(ConvertError("REPLMETHOD>Foo($1):Foo($1)", unit),
              QStringLiteral("endless loop in replace method / Pattern: 'FOO('"));
    EXPECT_EQ(ConvertError("REPLSTR>Foo(1):Foo(2)", unit), QStringLiteral("<no error>"));
}

// The input has no "unit" line. The rule deletes a unit named uses, and the expected message
// quotes "A, B", the clause without its keyword and without its ";".
TEST_F(SourcePasses, ClauseNotStartingWithUsesIsAnError)
{
    EXPECT_EQ(ConvertError("DELU>uses", {QStringLiteral("interface"), QStringLiteral("uses A, B;")}),
              QStringLiteral("Error in UseClause parsing / does not start with \"uses\" statement: A, B"));
}

// A comma between two units that each stand alone in some configuration and together in another
// would have to be read exactly when both are: no place in the clause is. The clause is refused,
// naming the line where it starts in the file as read and its first lines.
TEST_F(SourcePasses, ClauseWithoutCommaLayoutIsRefusedNotDamaged)
{
    struct Case
    {
        const char* rules;
        const char* unit; // between "unit X;\ninterface" and "end."
        int line;
        const char* head;
    };
    const Case cases[] = {
        {"DELU>A", "uses\n  A\n  {$IFDEF X}, B{$ENDIF}\n  {$IFDEF Y}, C{$ENDIF};\nimplementation", 3, "uses A"},
        {"DELU>Z", "uses {$IFDEF X}\tA, {$ENDIF} {$IFDEF Y} B, {$ENDIF} Z;\nimplementation", 3,
         "uses {$IFDEF X}#9A, {$ENDIF} {$IFDEF Y} B, {$ENDIF} Z;"},
        // The interface clause above it is laid out on more lines than it had.
        {"DELU>Z", "uses Q, Z;\nimplementation\n{ impl }\nuses\n  Z\n  {$IFDEF X}, B{$ENDIF} {$IFDEF Y}, C{$ENDIF};", 6,
         "uses Z"},
        // B follows A or stands first, so neither may hold the comma between them; C excludes A only.
        {"DELU>Old", "uses Old {$IFDEF X}, A{$ENDIF} {$IFDEF Y}, B{$ENDIF} {$IFNDEF X}, C{$ENDIF};\nimplementation",
         3, "uses Old {$IFDEF X}, A{$ENDIF} {$IFDEF Y}, B{$ENDIF} {$IFNDEF X}, C{$ENDIF};"},
    };
    // Line numbers count the input from 1: "unit X;" is 1, "interface" 2, so the clause starts on
    // 3; in the third case the implementation clause starts on 6, behind "implementation" and "{
    // impl }". The head is the clause's first lines trimmed and joined by a space ("uses" and "
    // A" give "uses A"), and a tab is written as #9.
    for (const Case& c : cases)
        EXPECT_EQ(ConvertError(c.rules, L("unit X;\ninterface") + L(c.unit) + L("end.")).toStdString(),
                  "Error in UseClause parsing / File '' / Line " + std::to_string(c.line)
                      + " / the uses clause has no unit outside its conditionals and its commas cannot be placed "
                        "right in every configuration in which it compiles: "
                      + c.head)
            << c.unit;
}

// A clause with more conditions than the layout weighs is refused as such, not as one without a
// layout.
TEST_F(SourcePasses, ClauseWithTooManyConditionsSaysSo)
{
    // The clause holds 14 blocks over 13 symbols (X and S1 to S12), more than the 12 conditions
    // the message names; the whole one-line clause is quoted.
    QString clause = QStringLiteral("uses Old {$IFDEF X}, A{$ENDIF} {$IFNDEF X}, B{$ENDIF}");
    for (int n = 1; n <= 12; ++n)
        clause += QStringLiteral(" {$IFDEF S%1}, C%1{$ENDIF}").arg(n);
    clause += u';';
    EXPECT_EQ(ConvertError("DELU>Old", L("unit X;\ninterface") + QStringList{clause} + L("implementation\nend."))
                  .toStdString(),
              "Error in UseClause parsing / File '' / Line 3 / the uses clause has more than 12 conditions, too many "
              "to place its commas by configuration: "
                  + clause.toStdString());
}

// A unit that the interface, or the clause it is to be added to, reads under more conditions than
// are weighed is refused, not added for every configuration or for none.
TEST_F(SourcePasses, UnitReadUnderTooManyConditionsSaysSo)
{
    QStringList unit = L("unit X;\ninterface");
    for (int n = 1; n <= 13; ++n)
        unit += QStringLiteral("{$IFDEF S%1}").arg(n);
    unit += QStringLiteral("uses NewLists;");
    for (int n = 1; n <= 13; ++n)
        unit += QStringLiteral("{$ENDIF}");
    unit += L("implementation\nuses SysUtils;\nvar L: TOldList;\nend.");
    EXPECT_EQ(ConvertError("RENT>TOldList:TNewList:NewLists", unit).toStdString(),
              "Error in UseClause parsing / File '' / Line 30 / the unit NewLists that the implementation needs is "
              "read by the interface under more than 12 conditions, too many to add it by configuration");

    QString clause = QStringLiteral("uses SysUtils ");
    for (int n = 1; n <= 13; ++n)
        clause += QStringLiteral("{$IFDEF S%1}").arg(n);
    clause += QStringLiteral(", NewLists") + QStringLiteral("{$ENDIF}").repeated(13) + u';';
    EXPECT_EQ(ConvertError("RENT>TOldList:TNewList:NewLists",
                           L("unit X;\ninterface\nimplementation") + QStringList{clause} + L("var L: TOldList;\nend."))
                  .toStdString(),
              "Error in UseClause parsing / File '' / Line 4 / the uses clause reads the unit NewLists that a rule adds "
              "under more than 12 conditions, too many to add it by configuration");
}

// The commas of a clause left with no unit outside its conditionals are placed by the
// configurations its conditions allow ({$IFDEF X} and {$IFNDEF X} exclude each other, an {$ELSE}
// its IF, two blocks of one symbol agree), in those in which the source clause was right.
TEST_F(SourcePasses, CommasFollowTheConfigurationsTheSourceCompiledIn)
{
    struct Case
    {
        const char* what;
        const char* rules;
        const char* clause;
        const char* expected;
    };
    const Case cases[] = {
        {"IFDEF and IFNDEF of one symbol", "DELU>OldUnit",
         "uses\n  OldUnit\n  {$IFDEF MSWINDOWS}, Winapi.Windows{$ENDIF}\n  {$IFNDEF MSWINDOWS}, Posix.Unistd{$ENDIF};",
         "uses\n{$IFDEF MSWINDOWS}\n  Winapi.Windows\n{$ENDIF}\n{$IFNDEF MSWINDOWS}\n  Posix.Unistd\n{$ENDIF};"},
        {"IF DEFINED and IFNDEF of one symbol", "DELU>OldUnit",
         "uses OldUnit {$IF DEFINED(LINUX)}, Posix.Base{$IFEND} {$IFNDEF LINUX}, Windows{$ENDIF};",
         "uses\n{$IF DEFINED(LINUX)}\n  Posix.Base\n{$IFEND}\n{$IFNDEF LINUX}\n  Windows\n{$ENDIF};"},
        {"a unit behind two that exclude each other", "DELU>Old",
         "uses Old {$IFDEF X}, A{$ENDIF} {$IFNDEF X}, B{$ENDIF} {$IFDEF Y}, C{$ENDIF};",
         "uses\n{$IFDEF X}\n  A\n{$ENDIF}\n{$IFNDEF X}\n  B\n{$ENDIF}\n{$IFDEF Y}\n  , C\n{$ENDIF};"},
        {"two blocks of one symbol", "DELU>Old", "uses Old {$IFDEF X}, A{$ENDIF} {$IFDEF X}, C{$ENDIF};",
         "uses\n{$IFDEF X}\n  A,\n{$ENDIF}\n{$IFDEF X}\n  C\n{$ENDIF};"},
        {"an ELSE excludes its IF", "DELU>Old",
         "uses Old {$IFNDEF X}, A{$ENDIF} {$IFDEF X}, B{$ELSE}, C{$ENDIF} {$IFNDEF X}, D{$ENDIF};",
         "uses\n{$IFNDEF X}\n  A,\n{$ENDIF}\n{$IFDEF X}\n  B\n{$ELSE}\n  C,\n{$ENDIF}\n{$IFNDEF X}\n  D\n{$ENDIF};"},
        {"an ELSEIF excludes its IF, nested IFNDEFs both", "DELU>Old",
         "uses Old {$IF DEFINED(A)}, X {$ELSEIF DEFINED(B)}, Y {$IFEND} {$IFNDEF A}{$IFNDEF B}, Z{$ENDIF}{$ENDIF};",
         "uses\n{$IF DEFINED(A)}\n  X\n{$ELSEIF DEFINED(B)}\n  Y\n{$IFEND}\n{$IFNDEF A}\n{$IFNDEF B}\n  Z\n{$ENDIF}\n"
         "{$ENDIF};"},
        {"IFOPT of one switch on and off", "DELU>Old", "uses Old {$IFOPT R+}, X{$ENDIF} {$IFOPT R-}, Y{$ENDIF};",
         "uses\n{$IFOPT R+}\n  X\n{$ENDIF}\n{$IFOPT R-}\n  Y\n{$ENDIF};"},
        {"renamed units of two alternatives that compile one at a time", "RENU>X:X2\r\nRENU>Q:Q2",
         "uses {$IFDEF A} W, X, Y, Z {$ENDIF A} {$IFDEF B} P, Q, R, S {$ENDIF B};",
         "uses\n{$IFDEF A}\n  W, X2, Y, Z\n{$ENDIF A}\n{$IFDEF B}\n  P, Q2, R, S\n{$ENDIF B};"},
        // A block still open at the ";" belongs to the code around the clause: the else branch
        // behind it goes on with the list where the clause's block is not taken.
        {"the ; stays in the block the clause leaves open", "RENU>OldUnit:NewUnit",
         "uses\n{$IFDEF A}\n  Windows, OldUnit\n  {$IFDEF B}, Variants{$ENDIF};\n{$ELSE}\n  Windows;\n{$ENDIF}",
         "uses\n{$IFDEF A}\n  Windows, NewUnit\n{$IFDEF B}\n  , Variants\n{$ENDIF};\n{$ELSE}\n  Windows;\n{$ENDIF}"},
        {"the list goes on behind the block the clause leaves open", "RENU>OldUnit:NewUnit",
         "uses Classes\n{$IFDEF A}\n  , OldUnit;\n{$ELSE}\n  , Variants;\n{$ENDIF}",
         "uses\n  Classes\n{$IFDEF A}\n  , NewUnit;\n{$ELSE}\n  , Variants;\n{$ENDIF}"},
        {"a unit added goes in front of the block the clause leaves open",
         "RENU>OldUnit:NewUnit\r\nADDTU>TOld:Olds",
         "uses Classes, {$IFDEF A}\n  OldUnit;\n{$ELSE}\n  Variants;\n{$ENDIF}\ntype T = TOld;",
         "uses\n  Classes, Olds,\n{$IFDEF A}\n  NewUnit;\n{$ELSE}\n  Variants;\n{$ENDIF}\ntype T = TOld;"},
    };
    // With X defined only A is read and without it only B, so neither takes a comma and C behind
    // them takes ", C"; two blocks of one symbol are read together, so A gets the comma and C
    // none; {$IFOPT R+} and {$IFOPT R-} exclude each other like IFDEF and IFNDEF. In the last
    // three cases the clause leaves {$IFDEF A} open at its ";", and the else branch goes on with
    // the list outside the clause.
    for (const Case& c : cases) {
        QStringList out;
        EXPECT_NO_THROW(out = Convert(c.rules, L("unit X;\ninterface") + L(c.clause) + L("implementation\nend.")))
            << c.what;
        EXPECT_EQ(out.mid(2, out.size() - 4).join(u'\n').toStdString(), c.expected) << c.what;
    }
}

// Every rule that looks at a uses clause reads and changes its code only: a unit named in a
// comment is not in the clause, and comments stay byte for byte.
TEST_F(SourcePasses, ClauseRulesReadOnlyCode)
{
    struct Case
    {
        const char* fault;
        const char* rules;
        const char* unit; // between "unit X;" and "end."
        const char* expected;
    };
    const Case cases[] = {
        {"FORCEUNITORDER moves a unit in front of a name in a comment", "FORCEUNITORDER>Windows:Graphics",
         "interface\nuses Windows, Classes;\nimplementation\nuses SysUtils; // Graphics only in the VCL build",
         "interface\nuses Windows, Classes;\nimplementation\nuses SysUtils; // Graphics only in the VCL build"},
        {"FORCEUNITORDER reads the order from a comment", "FORCEUNITORDER>A:B",
         "interface\nuses { B first } C, A;\nimplementation", "interface\nuses { B first } C, A;\nimplementation"},
        {"ADDUSWITCH puts the switch into a comment", "ADDUSWITCH>Forms:{$IFDEF NEW}NewForms{$ELSE}Forms{$ENDIF}",
         "interface\nuses SysUtils; { Forms not needed here }\nimplementation",
         "interface\nuses SysUtils; { Forms not needed here }\nimplementation"},
        {"ADDUSWITCH switches a name in a comment before the unit",
         "ADDUSWITCH>Forms:{$IFDEF NEW}NewForms{$ELSE}Forms{$ENDIF}",
         "interface\nuses (* was Forms *) Forms, Db;\nimplementation",
         "interface\nuses\n  (* was Forms *)\n{$IFDEF NEW}\n  NewForms,\n{$ELSE}\n  Forms,\n{$ENDIF}\n  Db;\n"
         "implementation"},
        {"ADDTU takes a name in a comment for the unit", "ADDTU>TBaseWidget:BaseWidgets",
         "interface\nuses Classes; // BaseWidgets is added by the wizard\ntype\n  TX = class(TBaseWidget)\n  end;\n"
         "implementation",
         "interface\nuses\n  Classes, BaseWidgets; // BaseWidgets is added by the wizard\ntype\n"
         "  TX = class(TBaseWidget)\n  end;\nimplementation"},
        {"a required unit named in a comment counts as there", "RENT>TOld:TNew:*:Required",
         "interface\nuses Classes { Required later };\ntype\n  T = TOld;\nimplementation",
         "interface\nuses Classes { Required later };\ntype\n  T = TOld;\nimplementation"},
    };
    // Each fault text names the wrong result its case rules out. A unit named only in a comment is
    // not in the clause: FORCEUNITORDER does not move Windows for "Graphics" in a comment,
    // ADDUSWITCH ignores "Forms" in a comment, ADDTU still adds BaseWidgets, and RENT leaves TOld
    // when its required unit appears only in a comment. The comments' text comes out unchanged.
    for (const Case& c : cases) {
        QStringList out;
        EXPECT_NO_THROW(out = Convert(c.rules, L("unit X;") + L(c.unit) + L("end."))) << c.fault;
        EXPECT_EQ(out.mid(1, out.size() - 2).join(u'\n').toStdString(), c.expected) << c.fault;
    }
}

} // namespace
