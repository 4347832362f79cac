// The convert job: folder checks, listing, log protocol, encodings and writing, in temporary folders.

#include "oRecaster.h"
#include "zqError.h"

#include "forms/zqFormConvert.h"
#include "support/ScopedFileSizeLimit.h"
#include "support/SyscallFaults.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace {

// Returns the file's bytes, or "<missing>" when it cannot be opened; GoldenFilesInEachMode uses
// the same marker as the expected value of a file that must not be written.
QByteArray ReadBytes(const QString& name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Parent folders are made first so paths such as sub/deeper/C.pas can be written in one call; a
// failed ASSERT here leaves only this helper, not the calling test.
void WriteBytes(const QString& name, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(name).absolutePath());
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
    file.write(bytes);
}

// Unit with CRLF line ends whose only TOld is in the class declaration; the tests expect the
// fixture's rule to turn exactly that into TNew.
const QByteArray kUnit = "unit Unit1;\r\n"
                         "interface\r\n"
                         "uses Forms;\r\n"
                         "type\r\n"
                         "  TForm1 = class(TOld)\r\n"
                         "  end;\r\n"
                         "implementation\r\n"
                         "end.\r\n";

// Form text that the fixture's rule leaves alone, so it is logged as " no change" and not written
// in single-path mode.
const QByteArray kForm = "object Form1: TForm1\r\n"
                         "  Left = 8\r\n"
                         "end\r\n";

// Each test gets a temporary root with empty src and dst folders, a one-rule rules.txt and a job
// already pointed at them; every log event is recorded in two parallel vectors, so log[i] and
// types[i] describe the same event.
class ConvertJob : public ::testing::Test
{
protected:
    ConvertJob()
    {
        src = root.filePath(QStringLiteral("src"));
        dst = root.filePath(QStringLiteral("dst"));
        QDir().mkpath(src);
        QDir().mkpath(dst);
        rules = root.filePath(QStringLiteral("rules.txt"));
        // SinglePathLogSequence shows this rule turning TOld into TNew in kUnit while reporting "1
        // rules loaded".
        WriteBytes(rules, "RENT>TOld:TNew\r\n");
        job.SetRuleFileName(rules);
        job.SetSourcePath(src);
        job.SetTargetPath(dst);
        job.SetOnLog([this](const QString& text, TConverterJobLogEventType type) {
            log.push_back(text.toStdString());
            types.push_back(type);
        });
    }
    // Turns a zq::Exception into its message and success into "<ok>", so each test compares a
    // single string; exceptions of any other type are not caught here.
    QString Run(TConvertionMode mode)
    {
        try {
            job.Convert(mode);
        } catch (const zq::Exception& e) {
            return e.message();
        }
        return QStringLiteral("<ok>");
    }
    // Full source path as std::string, in the form the job prints in its exception log lines.
    std::string Src(const char* name) const { return (src + u'/' + QString::fromUtf8(name)).toStdString(); }

    QTemporaryDir root;
    QString src;
    QString dst;
    QString rules;
    TConvertJob job;
    std::vector<std::string> log;
    std::vector<TConverterJobLogEventType> types;
};

TEST_F(ConvertJob, SinglePathLogSequence)
{
    WriteBytes(src + QStringLiteral("/Unit1.pas"), kUnit);
    WriteBytes(src + QStringLiteral("/Unit1.dfm"), kForm);
    // Runs with a .dfm and a .pas beside each other, checks the exact log and that only the
    // changed unit reaches dst.
    ASSERT_EQ(Run(cvmode_SinglePath), QStringLiteral("<ok>"));
    // Files are processed in name order, Unit1.dfm before Unit1.pas; the scan line ends in "/"
    // after the folder because the job keeps its source path with a trailing slash.
    const std::vector<std::string> expected = {
        "conversion started ...",
        "loading rules from: " + rules.toStdString(),
        "1 rules loaded",
        "scan path: " + src.toStdString() + "/ -> 2 source files found",
        "Unit1.dfm ...",
        " no change",
        "Unit1.pas ...",
        " converted",
        "conversion finished",
        "Total No of changed files: 1",
    };
    EXPECT_EQ(log, expected);
    // Entry 4 starts the line "Unit1.dfm ..." and entry 5 is appended to it, so the two read as
    // one line "Unit1.dfm ... no change".
    EXPECT_EQ(types[5], cvlogev_appendline);
    EXPECT_EQ(types[4], cvlogev_newline);
    EXPECT_EQ(ReadBytes(dst + QStringLiteral("/Unit1.pas")), QByteArray(kUnit).replace("TOld", "TNew"));
    EXPECT_FALSE(QFile::exists(dst + QStringLiteral("/Unit1.dfm")));
}

TEST_F(ConvertJob, EmptyFolderAndOverwriteProgressLines)
{
    // With no files the scan line is entry 3, after the start, rule-file and rule-count lines, and
    // the total is 0.
    ASSERT_EQ(Run(cvmode_SinglePath), QStringLiteral("<ok>"));
    EXPECT_EQ(log.at(3), "scan path: " + src.toStdString() + "/ -> 0 source files found");
    EXPECT_EQ(log.back(), "Total No of changed files: 0");

    // .svn is a folder, not a source file, so the count in the next run stays at 2.
    QDir().mkpath(src + QStringLiteral("/.svn"));
    WriteBytes(src + QStringLiteral("/A.pas"), kUnit);
    WriteBytes(src + QStringLiteral("/B.pas"), "unit B;\r\nend.\r\n");
    QDir().mkpath(src + QStringLiteral("/sub"));
    // src/sub/.. names src itself, and overwrite mode only runs when source and target are the
    // same folder, so this spelling must resolve to src.
    job.SetTargetPath(src + QStringLiteral("/sub/.."));
    log.clear();
    types.clear();
    ASSERT_EQ(Run(cvmode_SinglePathOverwrite), QStringLiteral("<ok>"));
    const std::vector<std::string> expected = {"",        "1/2 A.pas ...", " converted", "",
                                               "2/2 B.pas ...", " no change"};
    // Skipping the first 4 and the last 2 entries leaves the per-file part: in overwrite mode each
    // file gets an empty line that its "i/n name ..." progress line then rewrites, followed by the
    // appended status.
    EXPECT_EQ(std::vector<std::string>(log.begin() + 4, log.end() - 2), expected);
    EXPECT_EQ(types[5], cvlogev_rewriteline);
}

TEST_F(ConvertJob, ListingByExtensionAndFormUnits)
{
    // Of these nine names seven are listed: matching ignores case (.Pas, .DFM, .PAS count) but
    // needs the extension to end the name, so Unit1.pas.bak and notes.txt are left out.
    for (const char* name : {"Unit1.Pas", "Unit1.pas.bak", "Unit2.DFM", "Unit2.pas", "Unit3.dfm", "UNIT3.PAS",
                             "Unit4.pas", "Form5.dfm", "notes.txt"})
        WriteBytes(src + u'/' + QString::fromLatin1(name), "x");
    job.ScanSourceFiles();
    // The full listing is in case-sensitive order: UNIT3.PAS comes before Unit1.Pas because 'N'
    // sorts before 'n'.
    EXPECT_EQ(job.SourcePathFiles(), QStringList({"Form5.dfm", "UNIT3.PAS", "Unit1.Pas", "Unit2.DFM", "Unit2.pas",
                                                  "Unit3.dfm", "Unit4.pas"}));
    // With the limit, only base names that have both a form and a unit stay, matched regardless of
    // case (Unit3.dfm with UNIT3.PAS); Unit1 and Unit4 have no form, Form5 has no unit.
    job.SetLimitToFormUnits(true);
    job.ScanSourceFiles();
    EXPECT_EQ(job.SourcePathFiles(), QStringList({"Unit2.DFM", "Unit2.pas", "Unit3.dfm", "UNIT3.PAS"}));
}

TEST_F(ConvertJob, FolderChecks)
{
    // work has no .svn of its own, only its parent svnroot does; the last case and
    // SvnDirExists(work) show that a .svn folder above the given folder is enough.
    QDir().mkpath(root.filePath(QStringLiteral("svnroot/.svn")));
    QDir().mkpath(root.filePath(QStringLiteral("svnroot/work")));
    // srclink is a symbolic link to src, so a target spelled through it is still src.
    QFile::link(src, root.filePath(QStringLiteral("srclink")));
    struct Case
    {
        QString source, target;
        TConvertionMode mode;
        QString error;
    };
    const QString nosvn = QStringLiteral("svn directory has to exist in the root path for \"recursive overwrite conversion\"!");
    const QString same = QStringLiteral("source and target path shall not be identical for \"single path conversion\"!");
    // Each case runs a whole conversion and compares the message text word for word; the last case
    // is the only one expected to succeed.
    const Case cases[] = {
        {root.filePath(QStringLiteral("none")), dst, cvmode_SinglePath, QStringLiteral("source path does not exist")},
        {src, root.filePath(QStringLiteral("none")), cvmode_SinglePath, QStringLiteral("target path does not exist")},
        {src, src, cvmode_SinglePath, same},
        // The same folder spelled differently is still the same folder.
        {src, src + QStringLiteral("/."), cvmode_SinglePath, same},
        {src, dst + QStringLiteral("/../src"), cvmode_SinglePath, same},
        {src, root.filePath(QStringLiteral("srclink")), cvmode_SinglePath, same},
        {src, dst, cvmode_SinglePathOverwrite,
         QStringLiteral("source and target path shall identical for \"recursive overwrite conversion\"!")},
        {src, dst, cvmode_RecursivelyOverwrite,
         QStringLiteral("source and target path shall identical for \"recursive overwrite conversion\"!")},
        {src, src + QStringLiteral("/"), cvmode_RecursivelyOverwrite, nosvn},
        {root.filePath(QStringLiteral("svnroot/work")), root.filePath(QStringLiteral("svnroot/work/.")),
         cvmode_RecursivelyOverwrite, QStringLiteral("<ok>")},
    };
    for (const Case& c : cases) {
        job.SetSourcePath(c.source);
        job.SetTargetPath(c.target);
        // The target path is printed with a failure, telling apart cases whose source and expected
        // error are the same.
        EXPECT_EQ(Run(c.mode), c.error) << c.target.toStdString();
    }
    EXPECT_TRUE(TConvertJob::SvnDirExists(root.filePath(QStringLiteral("svnroot/work"))));
    EXPECT_FALSE(TConvertJob::SvnDirExists(src));
}

TEST_F(ConvertJob, RuleFileNameAndDefaultFolders)
{
    // A job built without setters, checked for its default folders and for how a rule file name is
    // placed.
    TConvertJob plain;
    EXPECT_TRUE(plain.SourcePath().endsWith(QStringLiteral("/SourceFiles/")));
    EXPECT_TRUE(plain.TargetPath().endsWith(QStringLiteral("/TargetFiles/")));
    EXPECT_TRUE(plain.RuleFileName().endsWith(QStringLiteral("/test_recaster.txt")));
    // A bare file name is placed in the folder that holds the default SourceFiles folder: for a
    // source path /x/SourceFiles/ the rule file ends up in /x.
    plain.SetRuleFileName(QStringLiteral("my.txt"));
    EXPECT_EQ(QFileInfo(plain.RuleFileName()).absolutePath(), QFileInfo(plain.SourcePath()).absolutePath().section(u'/', 0, -2));
    // A name that has a folder part is kept exactly as given, still relative.
    plain.SetRuleFileName(QStringLiteral("sub/my.txt"));
    EXPECT_EQ(plain.RuleFileName(), QStringLiteral("sub/my.txt"));
    // The trailing slash is appended to a relative source path, which stays relative.
    plain.SetSourcePath(QStringLiteral("rel"));
    EXPECT_EQ(plain.SourcePath(), QStringLiteral("rel/"));
}

TEST_F(ConvertJob, WritingRules)
{
    // A binary form is written as text even with no rule that changes it.
    WriteBytes(src + QStringLiteral("/Bin.dfm"), zq::platform::textFormToBinary(QString::fromLatin1(kForm),
                                                                                zq::platform::FormResourceHeader::Include));
    // LF line ends alone are no change.
    WriteBytes(src + QStringLiteral("/Lf.pas"), "unit Lf;\ninterface\nimplementation\nend.\n");
    // Trailing blank lines go from a changed file.
    WriteBytes(src + QStringLiteral("/Tail.pas"), QByteArray(kUnit) + "\r\n  \r\n");
    // Trailing blank lines stay in an unchanged file (it is not written).
    WriteBytes(src + QStringLiteral("/Keep.pas"), "unit Keep;\r\n\r\n");
    // UTF-16 big endian is skipped.
    WriteBytes(src + QStringLiteral("/Big.pas"), QByteArray("\xFE\xFF\0u", 4));
    // Of the five files only Bin.dfm and Tail.pas are written, which gives the total of 2 checked
    // at the end.
    ASSERT_EQ(Run(cvmode_SinglePath), QStringLiteral("<ok>"));
    EXPECT_EQ(ReadBytes(dst + QStringLiteral("/Bin.dfm")), kForm);
    EXPECT_FALSE(QFile::exists(dst + QStringLiteral("/Lf.pas")));
    EXPECT_FALSE(QFile::exists(dst + QStringLiteral("/Keep.pas")));
    EXPECT_FALSE(QFile::exists(dst + QStringLiteral("/Big.pas")));
    EXPECT_EQ(ReadBytes(dst + QStringLiteral("/Tail.pas")), QByteArray(kUnit).replace("TOld", "TNew"));
    // The skip message is matched in full, spelling included.
    EXPECT_NE(std::find(log.begin(), log.end(), " NO ANSI or UT8 encoding - File Skipped!!!"), log.end());
    EXPECT_EQ(log.back(), "Total No of changed files: 2");
}

// An error writing A.pas ends the whole run: B.pas, which comes after it in name order, is never
// written.
TEST_F(ConvertJob, ReadOnlyTargetEndsSinglePathRun)
{
    WriteBytes(src + QStringLiteral("/A.pas"), kUnit);
    WriteBytes(src + QStringLiteral("/B.pas"), kUnit);
    WriteBytes(dst + QStringLiteral("/A.pas"), "old");
    // Owner and group may only read the existing target file, so it cannot be written.
    QFile::setPermissions(dst + QStringLiteral("/A.pas"), QFile::ReadOwner | QFile::ReadGroup);
    EXPECT_NE(Run(cvmode_SinglePath), QStringLiteral("<ok>"));
    // rfind at position 0 returning 0 is a starts-with test; the message names the source file,
    // not the target that failed.
    EXPECT_EQ(log.back().rfind("internal exception occured in File " + Src("A.pas") + " ErrorMsg: '", 0), 0u);
    EXPECT_FALSE(QFile::exists(dst + QStringLiteral("/B.pas")));
}

TEST_F(ConvertJob, ReadOnlySourceIsReplacedInOverwriteMode)
{
    job.SetTargetPath(src);
    QDir().mkpath(src + QStringLiteral("/.svn"));
    WriteBytes(src + QStringLiteral("/A.pas"), kUnit);
    // The source may only be read by its owner, yet the converted text must end up under its name.
    QFile::setPermissions(src + QStringLiteral("/A.pas"), QFile::ReadOwner);
    ASSERT_EQ(Run(cvmode_SinglePathOverwrite), QStringLiteral("<ok>"));
    EXPECT_EQ(ReadBytes(src + QStringLiteral("/A.pas")), QByteArray(kUnit).replace("TOld", "TNew"));
}

// A file rewritten in place keeps its permissions, whatever they are.
TEST_F(ConvertJob, RewrittenFilesKeepTheirPermissions)
{
    job.SetTargetPath(src);
    QDir().mkpath(src + QStringLiteral("/.svn"));
    // One mode with execute and group bits, one with owner read and write only; each must survive
    // the rewrite unchanged.
    const QFile::Permissions modes[] = {
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup,
        QFile::ReadOwner | QFile::WriteOwner,
    };
    for (const QFile::Permissions mode : modes) {
        WriteBytes(src + QStringLiteral("/A.pas"), kUnit);
        ASSERT_TRUE(QFile::setPermissions(src + QStringLiteral("/A.pas"), mode));
        ASSERT_EQ(Run(cvmode_SinglePathOverwrite), QStringLiteral("<ok>"));
        EXPECT_EQ(ReadBytes(src + QStringLiteral("/A.pas")), QByteArray(kUnit).replace("TOld", "TNew"));
        // The User flags report the current user's access rather than the stored mode, so they are
        // masked off before comparing with the mode that was set.
        EXPECT_EQ(QFile::permissions(src + QStringLiteral("/A.pas")) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
                  mode);
    }
}

// A rule file with a bad regular expression converts nothing, not even the files before the
// first line the rule would touch.
TEST_F(ConvertJob, BadRuleFileWritesNothing)
{
    // The form comes first and no regular expression applies to it.
    WriteBytes(src + QStringLiteral("/A.dfm"), kForm);
    WriteBytes(src + QStringLiteral("/B.pas"), kUnit);
    WriteBytes(rules, "CHGPV>TForm1:Left:8:9\r\nREPLREGEX>Never(:x\r\n");
    EXPECT_TRUE(Run(cvmode_SinglePath).startsWith(QStringLiteral("Error while reading Rules / Line 2")));
    EXPECT_FALSE(QFile::exists(dst + QStringLiteral("/A.dfm")));
    EXPECT_FALSE(QFile::exists(dst + QStringLiteral("/B.pas")));
}

// A binary form holding a reference relative to its owner converts like any other.
TEST_F(ConvertJob, BinaryFormWithAnOwnerReferenceConverts)
{
    const QByteArray text = "object Form1: TForm1\r\n"
                            "  PopupMenu = .Owner\r\n"
                            "end\r\n";
    WriteBytes(src + QStringLiteral("/Bin.dfm"),
               zq::platform::textFormToBinary(QString::fromLatin1(text), zq::platform::FormResourceHeader::Include));
    ASSERT_EQ(Run(cvmode_SinglePath), QStringLiteral("<ok>"));
    // The binary form comes out as exactly the text it was made from, .Owner reference included.
    EXPECT_EQ(ReadBytes(dst + QStringLiteral("/Bin.dfm")), text);
}

// A binary form that does not read is reported as a damaged binary form, naming the file.
TEST_F(ConvertJob, DamagedBinaryFormIsReportedAsSuch)
{
    QByteArray form = zq::platform::textFormToBinary(QString::fromLatin1(kForm), zq::platform::FormResourceHeader::Include);
    // Cutting 3 bytes off the end leaves a binary stream that cannot be read to its end.
    form.chop(3);
    WriteBytes(src + QStringLiteral("/Bin.dfm"), form);
    const QString error = Run(cvmode_SinglePath);
    EXPECT_TRUE(error.contains(QStringLiteral("binary dfm cannot be read"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("Bin.dfm"))) << error.toStdString();
    // The message must be the damaged-binary one, not the one for a form that is not stored as
    // text.
    EXPECT_FALSE(error.contains(QStringLiteral("not stored in text format"))) << error.toStdString();
}

TEST_F(ConvertJob, FailedSaveLeavesTheSourceIntact)
{
    job.SetTargetPath(src);
    QDir().mkpath(src + QStringLiteral("/.svn"));
    WriteBytes(src + QStringLiteral("/A.pas"), kUnit);
    // The new text cannot be written: a file size limit below its size.
    const QString error = [this] {
        // The limit of 8 bytes lies below the size of the converted unit; it ends when the lambda
        // returns, before the source is read back.
        const pelk::test::ScopedFileSizeLimit limit(8);
        return Run(cvmode_SinglePathOverwrite);
    }();
    EXPECT_TRUE(error.startsWith(QStringLiteral("cannot write file"))) << error.toStdString();
    // After the failed write the source still holds its original bytes.
    EXPECT_EQ(ReadBytes(src + QStringLiteral("/A.pas")), kUnit);
}

TEST_F(ConvertJob, CharacterTheCodePageCannotHoldIsAnError)
{
    // The rule file starts with a UTF-8 byte order mark and replaces TOld with text holding the
    // character the expected message names; A.pas has no mark and is kept in the ANSI code page,
    // U.pas is UTF-8 with a mark.
    WriteBytes(rules, "\xEF\xBB\xBFREPLSTR>TOld:T\xD0\x96\r\n");
    WriteBytes(src + QStringLiteral("/A.pas"), kUnit);
    WriteBytes(src + QStringLiteral("/U.pas"), QByteArray("\xEF\xBB\xBF") + kUnit);
    // A.pas comes before U.pas in name order, so the run ends at A.pas with this message and A.pas
    // is not written.
    EXPECT_EQ(Run(cvmode_SinglePath), QStringLiteral("character U+0416 ('\u0416') cannot be stored in the ANSI code page"));
    EXPECT_FALSE(QFile::exists(dst + QStringLiteral("/A.pas")));
}

// A clause the converter cannot lay out ends the run before the file is written; the message names
// the file and the line.
TEST_F(ConvertJob, UnanchoredClauseWithoutCommaLayoutIsNotWritten)
{
    job.SetTargetPath(src);
    QDir().mkpath(src + QStringLiteral("/.svn"));
    // TOld is the only unit outside the conditionals; each conditional unit carries its own
    // leading comma.
    const QByteArray unit = "unit A;\r\ninterface\r\nuses\r\n  TOld\r\n  {$IFDEF X}, B{$ENDIF}\r\n"
                            "  {$IFDEF Y}, C{$ENDIF};\r\nimplementation\r\nend.\r\n";
    WriteBytes(src + QStringLiteral("/A.pas"), unit);
    // Deleting TOld leaves a uses clause made only of conditional parts, which is the layout the
    // expected message refuses.
    WriteBytes(rules, "DELU>TOld\r\n");
    EXPECT_EQ(Run(cvmode_SinglePathOverwrite).toStdString(),
              "Error in UseClause parsing / File 'A.pas' / Line 3 / the uses clause has no unit outside its "
              "conditionals and its commas cannot be placed right in every configuration in which it compiles: "
              "uses TOld");
    // The log still records the failure under the source path, and the file below keeps its
    // original bytes.
    EXPECT_EQ(log.back().rfind("internal exception occured in File " + Src("A.pas") + " ErrorMsg: '", 0), 0u);
    EXPECT_EQ(ReadBytes(src + QStringLiteral("/A.pas")), unit);
}

TEST_F(ConvertJob, RecursiveRunStaysInsideTheTree)
{
    job.SetTargetPath(src);
    QDir().mkpath(src + QStringLiteral("/.svn"));
    WriteBytes(src + QStringLiteral("/A.pas"), kUnit);
    WriteBytes(src + QStringLiteral("/sub/B.pas"), kUnit);
    WriteBytes(src + QStringLiteral("/sub/deeper/C.pas"), kUnit);
    // Folders whose name starts with a dot are not entered, so D.pas stays unchanged.
    WriteBytes(src + QStringLiteral("/.hidden/D.pas"), kUnit);
    WriteBytes(root.filePath(QStringLiteral("outside/E.pas")), kUnit);
    // linkout leads out of the tree, loop leads from sub/deeper back up to sub; neither may be
    // followed.
    QFile::link(root.filePath(QStringLiteral("outside")), src + QStringLiteral("/linkout"));
    QFile::link(src + QStringLiteral("/sub"), src + QStringLiteral("/sub/deeper/loop"));
    // A second name of a folder inside the tree, listed before the folder itself.
    QFile::link(src + QStringLiteral("/sub"), src + QStringLiteral("/a_sub"));
    // Each application adds one X after "class(", so a file converted once reads class(XTOld and a
    // second pass would show XX.
    WriteBytes(rules, "REPLREGEX>class\\(:class(X\r\n");
    // A file link to a file outside the tree: the link is replaced, the file outside stays.
    QFile::link(root.filePath(QStringLiteral("outside/E.pas")), src + QStringLiteral("/F.pas"));
    ASSERT_EQ(Run(cvmode_RecursivelyOverwrite), QStringLiteral("<ok>"));
    // The rule is not idempotent: a folder converted twice would show "XXTOld".
    const QByteArray converted = QByteArray(kUnit).replace("TOld", "XTOld");
    EXPECT_EQ(ReadBytes(src + QStringLiteral("/A.pas")), converted);
    EXPECT_EQ(ReadBytes(src + QStringLiteral("/sub/B.pas")), converted);
    EXPECT_EQ(ReadBytes(src + QStringLiteral("/sub/deeper/C.pas")), converted);
    EXPECT_EQ(ReadBytes(src + QStringLiteral("/.hidden/D.pas")), kUnit);
    EXPECT_EQ(ReadBytes(root.filePath(QStringLiteral("outside/E.pas"))), kUnit);
    // The four changed files are A.pas, sub/B.pas, sub/deeper/C.pas and F.pas, whose link is
    // replaced by a converted file.
    EXPECT_EQ(log.back(), "Total No of changed files: 4");
    // The two folders counted are sub and sub/deeper; .hidden and the links linkout, loop and
    // a_sub are not.
    EXPECT_NE(std::find(log.begin(), log.end(), "2 sub directories found"), log.end());
}

TEST_F(ConvertJob, ALinkIntoTheTargetTreeIsWrittenThroughALinkOutOfItIsReplaced)
{
    struct Case
    {
        const char* what;
        TConvertionMode mode;
        const char* link; // the target A.pas, a link; paths below the fixture's root
        const char* linkText;
        const char* file; // the file the link names
        bool writtenThrough;
    };
    // The first two links stay inside the folder being written and are written through; the third
    // points from dst back into src and must be replaced by a plain file, leaving the source as it
    // was.
    const Case cases[] = {
        {"overwrite: a link to a file in the tree", cvmode_SinglePathOverwrite, "src/A.pas", "keep/A.pas",
         "src/keep/A.pas", true},
        {"single path: a link to a file in the target folder", cvmode_SinglePath, "dst/A.pas", "keep/A.pas",
         "dst/keep/A.pas", true},
        {"single path: a link to the source", cvmode_SinglePath, "dst/A.pas", "../src/A.pas", "src/A.pas", false},
    };
    const QByteArray converted = QByteArray(kUnit).replace("TOld", "TNew");
    QDir().mkpath(src + QStringLiteral("/.svn"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case left; removing a link removes only the link, not the file
        // it names.
        QFile::remove(src + QStringLiteral("/A.pas"));
        QFile::remove(dst + QStringLiteral("/A.pas"));
        const QString link = root.filePath(QString::fromUtf8(c.link));
        const QString file = root.filePath(QString::fromUtf8(c.file));
        WriteBytes(file, kUnit);
        // In single-path mode the source must exist as its own file; in overwrite mode the link in
        // src is itself the source.
        if (c.mode == cvmode_SinglePath)
            WriteBytes(src + QStringLiteral("/A.pas"), kUnit);
        ASSERT_TRUE(QFile::link(QString::fromUtf8(c.linkText), link));
        job.SetTargetPath(c.mode == cvmode_SinglePath ? dst : src);
        ASSERT_EQ(Run(c.mode), QStringLiteral("<ok>"));
        // A link written through stays a link and its target gets the converted text; a replaced
        // link becomes a plain file and its former target keeps kUnit.
        EXPECT_EQ(QFileInfo(link).isSymLink(), c.writtenThrough);
        EXPECT_EQ(ReadBytes(link), converted);
        EXPECT_EQ(ReadBytes(file), c.writtenThrough ? converted : kUnit);
    }
}

// A run replaces each file without flushing it on its own and flushes them all once at its end,
// child jobs included; a failure of that flush is the run's error.
TEST_F(ConvertJob, ARunFlushesItsFilesOnceAtItsEnd)
{
    // The faults are injected through seccomp filters, so the test is skipped where these cannot
    // be installed.
    if (!pelk::test::SyscallFaultsAvailable())
        GTEST_SKIP() << "no seccomp filters here";
    // A failing flush of a single file leaves the run successful, since files are not flushed one
    // by one; a failing syncfs with EIO becomes the run's error, and in both cases the files are
    // already converted.
    const pelk::test::SyscallFaultCase cases[] = {
        {"flushing a single file fails", pelk::test::FileFlushFails(), "<ok>"},
        {"flushing the file system fails", {{SYS_syncfs, EIO}},
         "cannot flush the converted files to disk: Input/output error"},
    };
    job.SetTargetPath(src);
    QDir().mkpath(src + QStringLiteral("/.svn"));
    const QByteArray converted = QByteArray(kUnit).replace("TOld", "TNew");
    for (const pelk::test::SyscallFaultCase& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(src + QStringLiteral("/A.pas"), kUnit);
        WriteBytes(src + QStringLiteral("/sub/B.pas"), kUnit);
        // The faults apply only while the lambda runs, so the reads and writes around it work
        // normally.
        const std::string answer = pelk::test::RunWithSyscallFaults(
            c.faults, [this] { return Run(cvmode_RecursivelyOverwrite).toStdString(); });
        EXPECT_EQ(answer, c.expected);
        EXPECT_EQ(ReadBytes(src + QStringLiteral("/A.pas")), converted);
        EXPECT_EQ(ReadBytes(src + QStringLiteral("/sub/B.pas")), converted);
    }
}

// Golden units and forms in ANSI, UTF-8 with BOM and UTF-16LE, converted in each mode.
TEST_F(ConvertJob, GoldenFilesInEachMode)
{
    const QString fixtures = QStringLiteral(PELK_RECASTER_FIXTURES);
    WriteBytes(rules, ReadBytes(fixtures + QStringLiteral("/rules.txt")));
    const QStringList inputs = QDir(fixtures + QStringLiteral("/input")).entryList(QDir::Files, QDir::Name);
    ASSERT_FALSE(inputs.isEmpty());
    // Each mode gets a fresh temporary folder; from holds a .svn folder because recursive
    // overwrite needs one, and only single-path mode writes to a separate folder.
    for (TConvertionMode mode : {cvmode_SinglePath, cvmode_SinglePathOverwrite, cvmode_RecursivelyOverwrite}) {
        QTemporaryDir work;
        const QString from = work.filePath(QStringLiteral("from"));
        const QString to = mode == cvmode_SinglePath ? work.filePath(QStringLiteral("to")) : from;
        QDir().mkpath(from + QStringLiteral("/.svn"));
        QDir().mkpath(to);
        for (const QString& name : inputs) {
            const QByteArray bytes = ReadBytes(fixtures + QStringLiteral("/input/") + name);
            WriteBytes(from + u'/' + name, bytes);
            // In recursive mode every input is also copied into nested/, to check that subfolders
            // convert the same way.
            if (mode == cvmode_RecursivelyOverwrite)
                WriteBytes(from + QStringLiteral("/nested/") + name, bytes);
        }
        job.SetSourcePath(from);
        job.SetTargetPath(to);
        ASSERT_EQ(Run(mode), QStringLiteral("<ok>")) << int(mode);
        for (const QString& name : inputs) {
            const QString expectedFile = fixtures + QStringLiteral("/expected/") + name;
            // A file without an expected version is unchanged: not written in single-path mode.
            const QByteArray expected =
                QFile::exists(expectedFile) ? ReadBytes(expectedFile)
                : mode == cvmode_SinglePath ? QByteArray("<missing>")
                                            : ReadBytes(fixtures + QStringLiteral("/input/") + name);
            EXPECT_EQ(ReadBytes(to + u'/' + name), expected) << name.toStdString() << " mode " << int(mode);
            if (mode == cvmode_RecursivelyOverwrite) {
                EXPECT_EQ(ReadBytes(to + QStringLiteral("/nested/") + name), expected) << name.toStdString();
            }
        }
    }
}

} // namespace
