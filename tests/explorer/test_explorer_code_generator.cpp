// The source generator against the stand-in's two-byte demo system PLK and its one-byte system
// NUC: identifiers, the C++ type column, name templates, golden headers, and the writing of the
// unit files. Set PELK_UPDATE_GOLDEN=1 to rewrite the golden headers from the generator.

#include "client/ClientConnectionSupport.h"
#include "inifile/zqIniFile.h"
#include "zqDruvFunctionCodeGenerator.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pelk::test::client;
using TGen = TDruvFunctionCodeGeneratorZQ;

namespace {

// The version and time providers return fixed values, so the generated headers are the same on
// every run and can be compared byte for byte with the stored ones.
const TDruvCodeGeneratorStampZQ kStamp{[] { return QStringLiteral("1.2.3.4"); },
                                       [] { return QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)); }};

/// One settings section: object, type, class, base class, unit, generate.
struct TSection
{
    const char* Object;
    const char* Type;
    const char* Class;
    const char* Base;
    const char* Unit;
    // A test sets "N" here for an object that is listed but not generated.
    const char* Gen = "Y";
};

void Fill(zq::platform::IniFile& ini, std::initializer_list<TSection> sections)
{
    for (const TSection& s : sections) {
        // Each section is named Object_Type. For example, {"RFCTEST", "tab", ...} fills section
        // RFCTEST_tab with the keys Type, Class, BaseClass, Unit and Gen.
        const QString section = QString::fromUtf8(s.Object) + u'_' + QString::fromUtf8(s.Type);
        ini.writeString(section, QStringLiteral("Type"), QString::fromUtf8(s.Type));
        ini.writeString(section, QStringLiteral("Class"), QString::fromUtf8(s.Class));
        ini.writeString(section, QStringLiteral("BaseClass"), QString::fromUtf8(s.Base));
        ini.writeString(section, QStringLiteral("Unit"), QString::fromUtf8(s.Unit));
        ini.writeString(section, QStringLiteral("Gen"), QString::fromUtf8(s.Gen));
    }
}

/// The settings of the golden units: STFC_STRUCTURE with its structure as parameter and as table
/// row, and (where the system has them) the two calculation modules in a unit of their own.
void FillGolden(zq::platform::IniFile& ini, bool calculation)
{
    Fill(ini, {{"STFC_STRUCTURE", "fnc", "TDruvSTFC_STRUCTUREFunctionZQ", "TDruvClientFunctionZQ", "zqDruvSTFC_STRUCTURE"},
               {"RFCTEST", "str", "TDruvRFCTESTStructureZQ", "TDruvParameterZQ", "zqDruvSTFC_STRUCTURE"},
               {"RFCTEST", "tab", "TDruvRFCTESTTableZQ", "TDruvTableZQ", "zqDruvSTFC_STRUCTURE"}});
    // Only the PLK run passes true. NUC gets just the STFC_STRUCTURE unit.
    if (calculation) {
        Fill(ini, {{"Z_PELK_CHANGING", "fnc", "TDruvZ_PELK_CHANGINGFunctionZQ", "TDruvClientFunctionZQ", "zqDruvZ_PELK_CALC"},
                   {"Z_PELK_DEFAULTS", "fnc", "TDruvZ_PELK_DEFAULTSFunctionZQ", "TDruvClientFunctionZQ", "zqDruvZ_PELK_CALC"}});
    }
}

QString GoldenDir(const char* system)
{
    // The macro is a string literal joined with "/" at compile time. "PLK" gives <fixtures
    // dir>/PLK.
    return QStringLiteral(PELK_GENERATOR_FIXTURES_DIR "/") + QString::fromUtf8(system);
}

class CodeGeneratorTest : public ClientTest
{
protected:
    void TearDown() override
    {
        // The connection is released before the base TearDown, while the client test setup still
        // exists.
        connection.reset();
        ClientTest::TearDown();
    }

    TDruvClientConnectionZQ* Open(bool nuc)
    {
        // Every call replaces the previous connection. With nuc, host, system number and client
        // point at the one-byte system before opening.
        connection = DemoConnection();
        if (nuc) {
            connection->Params()->SetASHOST(QStringLiteral("pelknuc"));
            connection->Params()->SetSYSNR(QStringLiteral("10"));
            connection->Params()->SetCLIENT(QStringLiteral("800"));
        }
        connection->Open();
        return connection.get();
    }

    static QByteArray Read(const QString& path)
    {
        QFile file(path);
        // A missing file reads as "<missing>", so comparing it with generated text fails visibly
        // instead of matching an empty text.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    static void Write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        // ASSERT in a void helper returns only from the helper. On a failed open the write is
        // skipped, and the test records the failure.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(bytes);
    }

    /// Units named by the letters, each X in X.h with the text "new X".
    static std::vector<TDruvGeneratedUnitZQ> NewUnits(const char* letters)
    {
        std::vector<TDruvGeneratedUnitZQ> units;
        // Walks to the terminating NUL. "AB" yields {B, B.h, "new B"} after {A, A.h, "new A"}.
        for (const char* letter = letters; *letter; ++letter) {
            const QString name(QChar::fromLatin1(*letter));
            units.push_back({name, name + QStringLiteral(".h"), "new " + name.toUtf8()});
        }
        return units;
    }

    /// Everything in the folder, hidden files included, by name: "A.h B.h".
    static std::string Entries(const QString& folder)
    {
        // Hidden entries are included, so leftover temporary or backup files show up. QDir's
        // default sort gives name order, e.g. "A.h B.h C.h".
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(u' ').toStdString();
    }

    std::unique_ptr<TDruvClientConnectionZQ> connection;
};

// ---- Names and types -----------------------------------------------------------------------------

TEST(CodeGeneratorNames, IdentifiersAreValidCppAndKeepNoReservedName)
{
    // Characters that cannot appear in an identifier become underscores, without a leading
    // underscore. Reserved words, keywords, macros and base-class members gain a trailing
    // underscore. A leading digit, even one behind a stripped namespace, gains an N.
    const struct
    {
        const char* Name;
        const char* Expected;
    } cases[] = {
        {"RFCFLOAT", "RFCFLOAT"},          // an SAP name as it stands
        {"/ABC/DEF.X", "ABC_DEF_X"},       // namespaces and dots; no leading underscore before a capital
        {"TYPE", "TYPE_"},                 // the generator's reserved words, any case
        {"Name", "Name_"},
        {"class", "class_"},               // C++ keywords
        {"NULL", "NULL_"},                 // macros the headers define
        {"1ST", "N1ST"},                   // a leading digit
        {"/1BCDWB/X", "N1BCDWB_X"},        // a digit behind a namespace
        {"GetFields", "GetFields_"},       // members of the base classes
        {"Tables", "Tables_"},
        {"zqDruvZ_PELK_CALC", "zqDruvZ_PELK_CALC"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TGen::Identifier(QString::fromUtf8(c.Name)), QString::fromUtf8(c.Expected)) << c.Name;
}

TEST(CodeGeneratorNames, AccessorNamesAreUniqueWithinAClass)
{
    // The class name counts as taken. Later names that collide gain one more underscore each:
    // "A/B", "A_B" and "A.B" all map to A_B, so they become A_B, A_B_ and A_B__. An accessor X
    // also collides through its setter SetX.
    const struct
    {
        const char* What;
        std::initializer_list<const char*> SapNames;
        std::initializer_list<const char*> Expected;
    } cases[] = {
        {"names that meet after the rule", {"A/B", "A_B", "A.B"}, {"A_B", "A_B_", "A_B__"}},
        {"the class's own name", {"TF"}, {"TF_"}},
        {"an accessor that meets an earlier setter", {"SetX", "X"}, {"SetX", "X_"}},
        {"a setter that meets a base member (SetDataType)", {"DataType"}, {"DataType_"}},
    };
    // Converts the brace lists to QStringList for both the argument and the expected result.
    const auto list = [](std::initializer_list<const char*> names) {
        QStringList result;
        for (const char* name : names)
            result << QString::fromUtf8(name);
        return result;
    };
    for (const auto& c : cases)
        EXPECT_EQ(TGen::AccessorNames(QStringLiteral("TF"), list(c.SapNames)), list(c.Expected)) << c.What;
}

TEST(CodeGeneratorNames, EveryLetterHasACppTypeAndTheAccessorThatTakesIt)
{
    // Letters that share a C++ type still differ in accessor: C and g are both QString but use
    // String and VarString. X and u share QByteArray and Bytes.
    const struct
    {
        const char* Letter;
        const char* Type;
        const char* Accessor;
    } cases[] = {
        {"C", "QString", "String"},        {"g", "QString", "VarString"},    {"D", "TDateTime", "Date"},
        {"T", "TDateTime", "Time"},        {"F", "double", "Double"},        {"I", "std::int32_t", "Integer"},
        {"N", "std::uint64_t", "Number"},  {"P", "TBcd", "BCD"},             {"X", "QByteArray", "Bytes"},
        {"u", "QByteArray", "Bytes"},      {"y", "QByteArray", "VarBytes"},  {"b", "std::uint8_t", "Byte"},
        {"s", "std::int16_t", "Word"},
    };
    for (const auto& c : cases) {
        const QString letter = QString::fromUtf8(c.Letter);
        EXPECT_EQ(TDruvDataTypeHelperZQ::ExIDtoCppTypeName(letter, nullptr), QString::fromUtf8(c.Type)) << c.Letter;
        EXPECT_EQ(TDruvDataTypeHelperZQ::ExIDtoCppAccessorName(letter, nullptr), QString::fromUtf8(c.Accessor)) << c.Letter;
    }
    // Letters outside the table, checked here with h, 8 and L, must throw the unsupported-type
    // exception rather than return a name.
    for (const char* letter : {"h", "8", "L"}) {
        EXPECT_THROW((void)TDruvDataTypeHelperZQ::ExIDtoCppTypeName(QString::fromUtf8(letter), nullptr),
                     EDruvNotSupportedDataTypeExceptionZQ)
            << letter;
    }
}

TEST(CodeGeneratorNames, ATemplateTakesExactlyOnePercentS)
{
    // The single %s is replaced by the argument, with nothing else changed.
    EXPECT_EQ(TGen::FormatTemplate(QStringLiteral("TDruv%sFunctionZQ"), QStringLiteral("Z_X")), u"TDruvZ_XFunctionZQ");
    EXPECT_EQ(TGen::FormatTemplate(QStringLiteral("%s"), QStringLiteral("A")), u"A");
    // The rejected templates are: no %s, two %s, another conversion, a trailing lone %, a %%
    // escape next to %s, and uppercase %S. ADD_FAILURE is reached only when no exception was
    // thrown. The message must quote the template.
    for (const char* bad : {"TDruvFunctionZQ", "T%s%s", "T%d", "T%s%", "100%% %s", "%S"}) {
        try {
            (void)TGen::FormatTemplate(QString::fromUtf8(bad), QStringLiteral("A"));
            ADD_FAILURE() << bad << " was accepted";
        } catch (const EDruvExceptionZQ& error) {
            EXPECT_EQ(error.message(), QStringLiteral("Format '%1' invalid or incompatible with argument").arg(QString::fromUtf8(bad)));
        }
    }
}

// ---- Golden headers ------------------------------------------------------------------------------

TEST_F(CodeGeneratorTest, GoldenHeadersOnTheUnicodeAndTheOneByteSystem)
{
    // NUC has no calculation modules: its unit shows the one-byte lengths of the structures.
    const QStringList plkUnits{QStringLiteral("zqDruvSTFC_STRUCTURE"), QStringLiteral("zqDruvZ_PELK_CALC")};
    const QStringList nucUnits{QStringLiteral("zqDruvSTFC_STRUCTURE")};
    // PLK is the two-byte system with the calculation unit. NUC is the one-byte system without it.
    for (const auto& [system, nuc] : {std::pair{"PLK", false}, std::pair{"NUC", true}}) {
        SCOPED_TRACE(system);
        zq::platform::IniFile ini;
        FillGolden(ini, !nuc);
        const QStringList& names = nuc ? nucUnits : plkUnits;
        const auto units = TGen::Generate(Open(nuc), ini, names, kStamp);
        // One unit per requested name must come back before the per-unit comparison can mean
        // anything.
        ASSERT_EQ(units.size(), std::size_t(names.size()));
        for (const TDruvGeneratedUnitZQ& unit : units) {
            const QString path = GoldenDir(system) + u'/' + unit.FileName;
            // With PELK_UPDATE_GOLDEN set, the file on disk is rewritten from the generator before
            // the comparison, so the run passes and the file becomes the new reference.
            if (qEnvironmentVariableIsSet("PELK_UPDATE_GOLDEN")) {
                QDir().mkpath(GoldenDir(system));
                Write(path, unit.Text);
            }
            // Comparing std::string values makes gtest print both texts on a mismatch.
            EXPECT_EQ(unit.Text.toStdString(), Read(path).toStdString()) << path.toStdString();
        }
        // The connection is released before the next system opens its own.
        connection.reset();
    }
}

TEST_F(CodeGeneratorTest, WithFourBytesPerCharacterTheSizesComeFromTheFourByteLengths)
{
    TDruvClientConnectionZQ* plk = Open(false);
    zq::platform::IniFile ini;
    // A one-object unit "U" holding only the RFCTEST table.
    Fill(ini, {{"RFCTEST", "tab", "TDruvRFCTESTTableZQ", "TDruvTableZQ", "U"}});
    const QByteArray twoBytes = TGen::Generate(plk, ini, {QStringLiteral("U")}, kStamp).at(0).Text;
    // Switches to four bytes per character and checks that the switch took effect before
    // generating again.
    plk->GetDataFormat()->SetBytesPerChar(bcFour);
    ASSERT_EQ(plk->GetDataFormat()->ActualBytesPerChar(), bcFour);
    const QByteArray fourBytes = TGen::Generate(plk, ini, {QStringLiteral("U")}, kStamp).at(0).Text;
    // The same declarations: RFCDATA1 has 50 characters, RFCHEX3 3 bytes.
    const auto body = [](const QByteArray& text) { return text.mid(text.indexOf("class ")).toStdString(); };
    EXPECT_EQ(body(fourBytes), body(twoBytes));
    // For example, RFCDATA1's 50 characters must appear as SetCharacterSize(50) in both outputs,
    // not as a byte count.
    EXPECT_NE(body(fourBytes).find("field->SetCharacterSize(50);"), std::string::npos);
}

TEST_F(CodeGeneratorTest, AnObjectNotGeneratedIsListedAndConstructedAsItsBase)
{
    zq::platform::IniFile ini;
    // With Gen "N" the function module is still listed in the header comment. Its class only
    // inherits the base constructors.
    Fill(ini, {{"STFC_STRUCTURE", "fnc", "TDruvSTFC_STRUCTUREFunctionZQ", "TDruvClientFunctionZQ", "U", "N"}});
    const auto units = TGen::Generate(Open(false), ini, {QStringLiteral("U")}, kStamp);
    ASSERT_EQ(units.size(), 1u);
    const QString text = QString::fromUtf8(units[0].Text);
    EXPECT_TRUE(text.contains(QStringLiteral("//   [STFC_STRUCTURE]\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("// SAP structures as tables:\n//   *** none ***\n"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("class TDruvSTFC_STRUCTUREFunctionZQ : public TDruvClientFunctionZQ\n{\npublic:\n"
                                             "    using TDruvClientFunctionZQ::TDruvClientFunctionZQ;\n};\n")))
        << text.toStdString();
}

TEST_F(CodeGeneratorTest, AStructureWithoutSectionIsNamedByTheDefaultClassName)
{
    zq::platform::IniFile ini;
    // Only the function module has a section. Its structure parameter and table rows get the
    // default class names TDruvRFCTESTStrZQ and TDruvRFCTESTTabZQ.
    Fill(ini, {{"STFC_STRUCTURE", "fnc", "TF", "TDruvClientFunctionZQ", "U"}});
    const QString text = QString::fromUtf8(TGen::Generate(Open(false), ini, {QStringLiteral("U")}, kStamp).at(0).Text);
    EXPECT_TRUE(text.contains(QStringLiteral("InParameters()->Add(TDruvItemClassZQ::Of<TDruvRFCTESTStrZQ>())")));
    EXPECT_TRUE(text.contains(QStringLiteral("Tables()->Add(TDruvItemClassZQ::Of<TDruvRFCTESTTabZQ>())")));
}

TEST_F(CodeGeneratorTest, UnitNamesThatDifferInCaseShareOneUnitAndLoseNoObject)
{
    zq::platform::IniFile ini;
    Fill(ini, {{"Z_PELK_CHANGING", "fnc", "TA", "TDruvClientFunctionZQ", "zqUnit"},
               {"Z_PELK_DEFAULTS", "fnc", "TB", "TDruvClientFunctionZQ", "ZQUNIT"}});
    // zqUnit and ZQUNIT differ only in case. They merge into one unit named by the first spelling,
    // zqUnit.h, which holds both TA and TB.
    const auto units = TGen::Generate(Open(false), ini, {QStringLiteral("zqUnit"), QStringLiteral("ZQUNIT")}, kStamp);
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(units[0].FileName, u"zqUnit.h");
    const QString text = QString::fromUtf8(units[0].Text);
    EXPECT_TRUE(text.contains(QStringLiteral("class TA : public")));
    EXPECT_TRUE(text.contains(QStringLiteral("class TB : public")));
}

// ---- Failures --------------------------------------------------------------------------------------

TEST_F(CodeGeneratorTest, AnUnsupportedLetterNamesModuleAndParameterAndWritesNothing)
{
    QTemporaryDir dir;
    zq::platform::IniFile ini;
    // zqGood alone would generate, but zqBad's module has a parameter with an unsupported letter.
    // Whichever call throws, the folder must stay empty, so not even zqGood's file is written.
    Fill(ini, {{"Z_PELK_CHANGING", "fnc", "TA", "TDruvClientFunctionZQ", "zqGood"},
               {"Z_PELK_ECHO_TYPES", "fnc", "TB", "TDruvClientFunctionZQ", "zqBad"}});
    try {
        (void)TGen::WriteUnits(dir.path(), TGen::Generate(Open(false), ini, {QStringLiteral("zqGood"), QStringLiteral("zqBad")}, kStamp), {});
        // Reached only if neither Generate nor WriteUnits threw.
        ADD_FAILURE() << "no error";
    } catch (const EDruvExceptionZQ& error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("function module Z_PELK_ECHO_TYPES, parameter IV_INT8")))
            << error.message().toStdString();
    }
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

// Rows the stand-in cannot send, through the EXID hook.
TEST_F(CodeGeneratorTest, ARowWithExIdLIsSkippedAndTheNextTakesItsIndex)
{
    zq::platform::IniFile ini;
    Fill(ini, {{"Z_PELK_CHANGING", "fnc", "TF", "TDruvClientFunctionZQ", "U"},
               {"RFCTEST", "tab", "TT", "TDruvTableZQ", "U"}});
    // The hook may change the EXID letter for one object and item before generation. "L" makes the
    // row be skipped.
    const auto hook = [](const QString& object, const QString& name, QString& exId) {
        if ((object == u"Z_PELK_CHANGING" && name == u"IV_AMOUNT1") || (object == u"RFCTEST" && name == u"RFCINT2"))
            exId = QStringLiteral("L");
    };
    const QString text = QString::fromUtf8(TGen::Generate(Open(false), ini, {QStringLiteral("U")}, kStamp, hook).at(0).Text);
    // Indices count only the rows kept, so the row after a skipped one takes its place. IV_AMOUNT2
    // reads item 1 and RFCINT1 reads field 2.
    EXPECT_FALSE(text.contains(QStringLiteral("IV_AMOUNT1"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("RFCINT2"))) << text.toStdString();
    // IV_STEP, IV_AMOUNT2; RFCFLOAT, RFCCHAR1, RFCINT1: the next one moves up.
    EXPECT_TRUE(text.contains(QStringLiteral("IV_AMOUNT2() { return InParameters()->GetItems(1)->AsBCD(); }")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("RFCINT1() { return GetFields()->GetItems(2)->AsByte(); }")))
        << text.toStdString();
}

TEST_F(CodeGeneratorTest, ALetterTheStandinCannotSendNamesWhereItWasMetAndWritesNothing)
{
    const struct
    {
        const char* Object;
        const char* Name;
        const char* Expected;
    } cases[] = {
        {"STFC_STRUCTURE", "RESPTEXT", "function module STFC_STRUCTURE, parameter RESPTEXT"},
        {"RFCTEST", "RFCHEX3", "structure RFCTEST, field RFCHEX3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        zq::platform::IniFile ini;
        FillGolden(ini, false);
        // "a": a decimal floating point number, which the stand-in has not.
        const auto hook = [&](const QString& object, const QString& name, QString& exId) {
            if (object == QString::fromUtf8(c.Object) && name == QString::fromUtf8(c.Name))
                exId = QStringLiteral("a");
        };
        // The message must say whether the item is a function module parameter or a structure
        // field, and name both the object and the item.
        const QString message = MessageOf<EDruvExceptionZQ>([&] {
            (void)TGen::WriteUnits(dir.path(), TGen::Generate(Open(false), ini, {QStringLiteral("zqDruvSTFC_STRUCTURE")}, kStamp, hook), {});
        });
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.Expected))) << message.toStdString();
        // Nothing may be written when generation fails for any item.
        EXPECT_TRUE(QDir(dir.path()).isEmpty());
        connection.reset();
    }
}

TEST_F(CodeGeneratorTest, UnitNamesThatLeaveTheFolderAreRefused)
{
    zq::platform::IniFile ini;
    // Parent references, backslashes and an empty name are refused by Generate itself, before any
    // writing.
    for (const char* unit : {"../zqUnit", "a\\b", "..", ""}) {
        EXPECT_THROW((void)TGen::Generate(Open(false), ini, {QString::fromUtf8(unit)}, kStamp), EDruvExceptionZQ) << unit;
        connection.reset();
    }
    // A namespace's slashes pass the identifier rule.
    const auto units = TGen::Generate(Open(false), ini, {QStringLiteral("zqDruv/PELK/X")}, kStamp);
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(units[0].FileName, u"zqDruv_PELK_X.h");
}

TEST_F(CodeGeneratorTest, AFailedWriteLeavesEveryExistingFileAsItWas)
{
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("A.h"));
    Write(first, "old A");
    // A folder named B.h makes writing B's text fail.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("B.h")));
    const std::vector<TDruvGeneratedUnitZQ> units = NewUnits("AB");
    // Every replacement is approved, yet after B fails, A.h must still hold its old text.
    EXPECT_THROW((void)TGen::WriteUnits(dir.path(), units, [](const QString&) { return true; }), EDruvExceptionZQ);
    EXPECT_EQ(Read(first), "old A");
}

TEST_F(CodeGeneratorTest, AFailureAfterAFileWasReplacedPutsEveryFileBack)
{
    // A.h is replaced before B.h fails: the question for C.h puts a folder where B.h goes, after
    // B's text was written aside.
    QTemporaryDir dir;
    Write(dir.filePath(QStringLiteral("A.h")), "old A");
    Write(dir.filePath(QStringLiteral("C.h")), "old C");
    const std::vector<TDruvGeneratedUnitZQ> units = NewUnits("ABC");
    const QString message = MessageOf<EDruvExceptionZQ>([&] {
        (void)TGen::WriteUnits(dir.path(), units, [&](const QString& path) {
            // The callback approves every path. For C.h it returns the result of creating folder
            // B.h, so B.h can no longer be replaced after A.h already was.
            return !path.endsWith(QStringLiteral("C.h")) || QDir(dir.path()).mkdir(QStringLiteral("B.h"));
        });
    });
    EXPECT_TRUE(message.contains(QStringLiteral("B.h"))) << message.toStdString();
    EXPECT_EQ(Read(dir.filePath(QStringLiteral("A.h"))), "old A");
    // B.h in the listing is the folder the callback made.
    EXPECT_EQ(Read(dir.filePath(QStringLiteral("C.h"))), "old C");
    // Neither temporary files nor backups stay.
    EXPECT_EQ(Entries(dir.path()), "A.h B.h C.h");
}

TEST_F(CodeGeneratorTest, AUnitFileThatIsALinkIsWrittenThroughAndPutBackThroughIt)
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("A.h"));
    const QString shared = dir.filePath(QStringLiteral("shared/A.h"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("shared")));
    Write(shared, "old A");
    // The relative target "shared/A.h" is resolved against the link's own folder.
    ASSERT_TRUE(QFile::link(QStringLiteral("shared/A.h"), link));
    const auto yes = [](const QString&) { return true; };

    // The file the link names gets the text; the link stays.
    (void)TGen::WriteUnits(dir.path(), NewUnits("A"), yes);
    // The link is still a link to the shared file, and no temporary file is left beside its
    // target.
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), QFileInfo(shared).absoluteFilePath());
    EXPECT_EQ(Read(shared), "new A");
    EXPECT_EQ(Entries(dir.filePath(QStringLiteral("shared"))), "A.h");

    // A failure after A.h was replaced (the question for C.h puts a folder where B.h goes) puts the
    // former text back into the file the link names, not in the link's place.
    Write(shared, "old A");
    Write(dir.filePath(QStringLiteral("C.h")), "old C");
    // Same failure setup as the previous test, this time with A.h reached through the link.
    EXPECT_THROW((void)TGen::WriteUnits(dir.path(), NewUnits("ABC"), [&](const QString& path) {
        return !path.endsWith(QStringLiteral("C.h")) || QDir(dir.path()).mkdir(QStringLiteral("B.h"));
    }), EDruvExceptionZQ);
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), QFileInfo(shared).absoluteFilePath());
    EXPECT_EQ(Read(shared), "old A");
    EXPECT_EQ(Entries(dir.filePath(QStringLiteral("shared"))), "A.h");
    EXPECT_EQ(Read(dir.filePath(QStringLiteral("C.h"))), "old C");
    // The top folder holds only the three unit names and the shared folder, where B.h is the
    // folder the callback made.
    EXPECT_EQ(Entries(dir.path()), "A.h B.h C.h shared");
}

TEST_F(CodeGeneratorTest, ReplacingAFileIsAskedAndADeclinedFileIsKept)
{
    QTemporaryDir dir;
    Write(dir.filePath(QStringLiteral("A.h")), "old A");
    Write(dir.filePath(QStringLiteral("B.h")), "old B");
    const std::vector<TDruvGeneratedUnitZQ> units = NewUnits("ABC");
    QStringList asked;
    // Only existing files are asked about, so C.h is never asked. The declined A.h keeps its old
    // text, and the returned list has two entries, B and C.
    const QStringList written = TGen::WriteUnits(dir.path(), units, [&](const QString& path) {
        asked << QFileInfo(path).fileName();
        return path.endsWith(QStringLiteral("B.h"));
    });
    EXPECT_EQ(asked, (QStringList{QStringLiteral("A.h"), QStringLiteral("B.h")}));
    EXPECT_EQ(written.size(), 2);
    EXPECT_EQ(Read(dir.filePath(QStringLiteral("A.h"))), "old A");
    EXPECT_EQ(Read(dir.filePath(QStringLiteral("B.h"))), "new B");
    EXPECT_EQ(Read(dir.filePath(QStringLiteral("C.h"))), "new C");
    EXPECT_EQ(Entries(dir.path()), "A.h B.h C.h");
}

} // namespace
