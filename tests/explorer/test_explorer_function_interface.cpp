// The function page's readers without a screen, against the stand-in's two-byte demo system PLK
// and its one-byte system NUC: the interface grids, the field pane and the type column's text.

#include "client/ClientConnectionSupport.h"
#include "zqDruvFunctionInterface.h"

#include <gtest/gtest.h>

using namespace pelk::test::client;

namespace {

using TRows = TDruvGridRowsZQ;

class FunctionInterfaceTest : public ClientTest
{
protected:
    void SetUp() override
    {
        ClientTest::SetUp();
        plk = DemoConnection();
        plk->Open();
    }
    void TearDown() override
    {
        nuc.reset();
        plk.reset();
        ClientTest::TearDown();
    }

    TDruvClientConnectionZQ* Nuc()
    {
        if (!nuc) {
            nuc = DemoConnection();
            nuc->Params()->SetASHOST(QStringLiteral("pelknuc"));
            nuc->Params()->SetSYSNR(QStringLiteral("10"));
            nuc->Params()->SetCLIENT(QStringLiteral("800"));
            nuc->Open();
        }
        return nuc.get();
    }

    TDruvFunctionInterfaceZQ Read(TDruvClientConnectionZQ* connection, const char* function)
    {
        TDruvFunctionInterfaceZQ result;
        result.Read(connection, QString::fromUtf8(function));
        CheckWidths(result);
        return result;
    }

    /// Every row has a cell for every column of its grid.
    static void CheckWidths(const TDruvFunctionInterfaceZQ& read)
    {
        for (const QStringList& row : read.Parameters())
            EXPECT_EQ(std::size_t(row.size()), TDruvFunctionInterfaceZQ::ParameterColumns.size()) << row.join(u'|').toStdString();
        for (const QStringList& row : read.Tables())
            EXPECT_EQ(std::size_t(row.size()), TDruvFunctionInterfaceZQ::TableColumns.size());
        for (const QStringList& row : read.Exceptions())
            EXPECT_EQ(std::size_t(row.size()), TDruvFunctionInterfaceZQ::ExceptionColumns.size());
    }

    /// The cells of one column.
    static QStringList Column(const TRows& rows, int column)
    {
        QStringList cells;
        for (const QStringList& row : rows)
            cells << row[column];
        return cells;
    }

    std::unique_ptr<TDruvClientConnectionZQ> plk;
    std::unique_ptr<TDruvClientConnectionZQ> nuc;
};

// ---- The type column -------------------------------------------------------------------------------------

TEST_F(FunctionInterfaceTest, TheTypeColumnShowsKnownLettersAndMarksTheOthers)
{
    struct TCase
    {
        const char* ExId;
        const char* Shown;
    };
    // "<???>" is escaped: "??>" is a trigraph to the compiler's warnings.
    const TCase cases[] = {
        {"C", "C"}, {"N", "N"}, {"D", "D"}, {"T", "T"}, {"P", "P"}, {"X", "X"}, {"F", "F"},
        {"I", "I"}, {"s", "s"}, {"b", "b"}, {"g", "g"}, {"y", "y"}, {"u", "u"},
        {"h", "h"},                                           // a table type
        {"v", "v <\?\?\?>"}, {"8", "8 <\?\?\?>"},       // no type of the library
        {"", "<\?\?\?>"}, {" ", "<\?\?\?>"},           // the partner sent none
    };
    // The stand-in's systems are ABAP partners (type 3), which the library counts as old systems:
    // a blank is still no type here.
    ASSERT_TRUE(plk->IsOldSystem());
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string("EXID '") + c.ExId + "'");
        EXPECT_EQ(ExIdToDisplayText(QString::fromUtf8(c.ExId), plk.get()), QString::fromUtf8(c.Shown));
        EXPECT_EQ(ExIdToDisplayText(QString::fromUtf8(c.ExId), nullptr), QString::fromUtf8(c.Shown));
    }
}

// ---- The interface grids ------------------------------------------------------------------------------

TEST_F(FunctionInterfaceTest, StfcConnectionHasThreeParametersAndNothingElse)
{
    const TDruvFunctionInterfaceZQ read = Read(plk.get(), "STFC_CONNECTION");
    // Imports first, then exports; each in the system's order, numbered on.
    EXPECT_EQ(read.Parameters(),
              (TRows{{"1", "Import", "REQUTEXT", "C", "SY", "LISEL", "3", "510", "0", "", "", "Request"},
                     {"2", "Export", "ECHOTEXT", "C", "SY", "LISEL", "1", "510", "0", "", "", "Echo of the request"},
                     {"3", "Export", "RESPTEXT", "C", "SY", "LISEL", "2", "510", "0", "", "", "Response"}}));
    EXPECT_TRUE(read.Tables().empty()) << "the page hides the Tables tab";
    EXPECT_TRUE(read.Exceptions().empty()) << "the page hides the Exceptions tab";
    EXPECT_FALSE(read.IsStructureParameter(0));
    EXPECT_EQ(read.ParameterStructure(0), QString()) << "a scalar parameter shows no fields";
}

TEST_F(FunctionInterfaceTest, StfcStructureShowsItsStructuresAndItsTable)
{
    const TDruvFunctionInterfaceZQ read = Read(plk.get(), "STFC_STRUCTURE");
    EXPECT_EQ(read.Parameters(),
              (TRows{{"1", "Import", "IMPORTSTRUCT", "u", "RFCTEST", "", "3", "144", "0", "", "", "Importing structure"},
                     {"2", "Export", "ECHOSTRUCT", "u", "RFCTEST", "", "1", "144", "0", "", "", "Exporting structure"},
                     {"3", "Export", "RESPTEXT", "C", "SY", "LISEL", "2", "510", "0", "", "", "Exporting response message"}}));
    EXPECT_EQ(read.Tables(), (TRows{{"1", "RFCTABLE", "RFCTEST", "144", "Importing/exporting table"}}));
    EXPECT_TRUE(read.Exceptions().empty());

    // What the field pane shows for each row.
    EXPECT_TRUE(read.IsStructureParameter(0));
    EXPECT_EQ(read.ParameterStructure(0), QStringLiteral("RFCTEST"));
    EXPECT_EQ(read.ParameterStructure(1), QStringLiteral("RFCTEST"));
    EXPECT_EQ(read.ParameterStructure(2), QString()) << "RESPTEXT names a table but is no structure";
    EXPECT_EQ(read.ParameterStructure(3), QString()) << "outside the rows";
    EXPECT_EQ(read.TableStructure(0), QStringLiteral("RFCTEST"));
    EXPECT_EQ(read.TableStructure(1), QString());
}

TEST_F(FunctionInterfaceTest, ExceptionsDefaultsAndChangingParametersHaveTheirRows)
{
    const TDruvFunctionInterfaceZQ search = Read(plk.get(), "RFC_FUNCTION_SEARCH");
    EXPECT_EQ(search.Parameters(),
              (TRows{{"1", "Import", "FUNCNAME", "C", "RS38L", "NAME", "1", "60", "0", "", "", "Name pattern"},
                     {"2", "Import", "GROUPNAME", "C", "RS38L", "AREA", "2", "52", "0", "SPACE", "X", "Function group pattern"},
                     {"3", "Import", "LANGUAGE", "C", "SY", "LANGU", "3", "2", "0", "SY-LANGU", "X", "Language of the texts"}}));
    EXPECT_EQ(search.Tables(), (TRows{{"1", "FUNCTIONS", "RFCFUNC", "163", "Function modules found"}}));
    EXPECT_EQ(search.Exceptions(),
              (TRows{{"1", "NOTHING_SPECIFIED", "No pattern given"}, {"2", "NO_FUNCTION_FOUND", "Nothing found"}}));

    // Changing parameters come last as "Var", after the exports.
    const TDruvFunctionInterfaceZQ changing = Read(plk.get(), "Z_PELK_CHANGING");
    EXPECT_EQ(Column(changing.Parameters(), 0), (QStringList{"1", "2", "3", "4", "5", "6"}));
    EXPECT_EQ(Column(changing.Parameters(), 1), (QStringList{"Import", "Import", "Import", "Export", "Var", "Var"}));
    EXPECT_EQ(Column(changing.Parameters(), 2),
              (QStringList{"IV_STEP", "IV_AMOUNT1", "IV_AMOUNT2", "EV_TOTAL", "CV_COUNTER", "CV_TEXT"}));
    EXPECT_EQ(Column(changing.Parameters(), 3), (QStringList{"I", "P", "P", "P", "I", "C"}));
    EXPECT_EQ(Column(changing.Parameters(), 7), (QStringList{"4", "8", "8", "9", "4", "40"}));
    EXPECT_EQ(Column(changing.Parameters(), 8), (QStringList{"0", "2", "2", "2", "0", "0"}));
    EXPECT_EQ(changing.Parameters()[0][9], QStringLiteral("1")) << "IV_STEP's default";
}

// The interface was read with two-byte lengths and AdjustIntLength doubled them again: CHAR 255
// showed 1020 on the two-byte system and 510 on the one-byte one.
TEST_F(FunctionInterfaceTest, TheLengthColumnIsTheSameOnOneAndTwoByteSystems)
{
    for (const char* function : {"STFC_CONNECTION", "STFC_STRUCTURE", "Z_PELK_ECHO_TYPES"}) {
        SCOPED_TRACE(function);
        const TDruvFunctionInterfaceZQ unicode = Read(plk.get(), function);
        const TDruvFunctionInterfaceZQ oneByte = Read(Nuc(), function);
        ASSERT_FALSE(unicode.Parameters().empty());
        EXPECT_EQ(Column(unicode.Parameters(), 7), Column(oneByte.Parameters(), 7));
        EXPECT_EQ(Column(unicode.Tables(), 3), Column(oneByte.Tables(), 3));
    }
    EXPECT_EQ(control.Import(u"RFC_GET_FUNCTION_INTERFACE_US", u"NONE_UNICODE_LENGTH"), QStringLiteral("Y"))
        << "the two-byte system is asked for one-byte lengths";

    const TDruvFunctionInterfaceZQ unicode = Read(plk.get(), "STFC_CONNECTION");
    const TDruvFunctionInterfaceZQ oneByte = Read(Nuc(), "STFC_CONNECTION");
    EXPECT_EQ(unicode.Parameters()[0][2], QStringLiteral("REQUTEXT"));
    EXPECT_EQ(unicode.Parameters()[0][7], QStringLiteral("510"));
    EXPECT_EQ(oneByte.Parameters()[0][7], QStringLiteral("510"));
}

TEST_F(FunctionInterfaceTest, AnUnknownFunctionRaisesAndLeavesNoRows)
{
    TDruvFunctionInterfaceZQ read = Read(plk.get(), "STFC_STRUCTURE");
    const TNativeError error = NativeErrorOf([&] { read.Read(plk.get(), QStringLiteral("Z_NO_SUCH_FUNCTION")); });
    EXPECT_EQ(error.Code, RFC_ABAP_EXCEPTION);
    EXPECT_TRUE(error.Message.contains(QStringLiteral("FU_NOT_FOUND"))) << error.Message.toStdString();
    EXPECT_TRUE(read.Parameters().empty());
    EXPECT_TRUE(read.Tables().empty());
    EXPECT_TRUE(read.Exceptions().empty());
    EXPECT_FALSE(read.IsStructureParameter(0));
}

// ---- The field pane ------------------------------------------------------------------------------------

TEST_F(FunctionInterfaceTest, TheFieldPaneShowsTheTwoByteLayoutOfTheStructure)
{
    TDruvStructureFieldsZQ pane;
    EXPECT_TRUE(pane.Show(plk.get(), QStringLiteral("RFCTEST")));
    EXPECT_EQ(pane.CurrentName(), QStringLiteral("RFCTEST"));
    EXPECT_EQ(pane.Rows(), (TRows{{"1", "RFCFLOAT", "F", "1", "0", "8", "16"},
                                  {"2", "RFCCHAR1", "C", "2", "8", "2", "0"},
                                  {"3", "RFCINT2", "s", "3", "10", "2", "0"},
                                  {"4", "RFCINT1", "b", "4", "12", "1", "0"},
                                  {"5", "RFCCHAR4", "C", "5", "14", "8", "0"},
                                  {"6", "RFCINT4", "I", "6", "24", "4", "0"},
                                  {"7", "RFCHEX3", "X", "7", "28", "3", "0"},
                                  {"8", "RFCCHAR2", "C", "8", "32", "4", "0"},
                                  {"9", "RFCTIME", "T", "9", "36", "12", "0"},
                                  {"10", "RFCDATE", "D", "10", "48", "16", "0"},
                                  {"11", "RFCDATA1", "C", "11", "64", "100", "0"},
                                  {"12", "RFCDATA2", "C", "12", "164", "100", "0"}}));
    for (const QStringList& row : pane.Rows())
        EXPECT_EQ(std::size_t(row.size()), TDruvStructureFieldsZQ::Columns.size());

    // A structure and a table inside a structure show their letters, not "<???>" or nothing.
    EXPECT_TRUE(pane.Show(plk.get(), QStringLiteral("ZPELK_ORDER_DOC")));
    EXPECT_EQ(Column(pane.Rows(), 1), (QStringList{"VBELN", "SHIP_TO", "NOTE", "ITEMS"}));
    EXPECT_EQ(Column(pane.Rows(), 2), (QStringList{"N", "u", "g", "h"}));
}

TEST_F(FunctionInterfaceTest, TheFieldPaneReadsEachStructureOnce)
{
    TDruvStructureFieldsZQ pane;
    const auto reads = [&] { return control.Calls(u"RfcGetTypeDesc"); };
    EXPECT_TRUE(pane.Show(plk.get(), QStringLiteral("RFCTEST")));
    EXPECT_EQ(reads(), 1u);
    EXPECT_FALSE(pane.Show(plk.get(), QStringLiteral("RFCTEST")));
    EXPECT_EQ(reads(), 1u) << "the same structure clicked twice";
    EXPECT_EQ(pane.Rows().size(), 12u);

    EXPECT_FALSE(pane.Show(plk.get(), QString())) << "no structure: the pane keeps what it shows";
    EXPECT_EQ(pane.CurrentName(), QStringLiteral("RFCTEST"));

    EXPECT_TRUE(pane.Show(plk.get(), QStringLiteral("ZPELK_ADDRESS")));
    EXPECT_TRUE(pane.Show(plk.get(), QStringLiteral("RFCTEST")));
    EXPECT_EQ(reads(), 3u);
}

// A failed or empty read kept the previous structure's fields under the new name, and that name
// was never read again.
TEST_F(FunctionInterfaceTest, AFailedOrEmptyReadClearsThePaneAndIsReadAgain)
{
    TDruvEnvironmentZQ* environment = TDruvEnvironmentZQ::Instance();
    // A structure without fields, as the library's repository for the system may hold one.
    RFC_TYPE_DESC_HANDLE empty = environment->RfcCreateTypeDesc(QStringLiteral("ZPELK_EMPTY"));
    environment->RfcSetTypeLength(empty, 0, 0);
    environment->RfcAddTypeDesc(QStringLiteral("PLK"), empty);

    struct TCase
    {
        const char* Name;
        const char* Structure;
        bool Raises;
    };
    for (const TCase& c : {TCase{"unknown structure", "ZPELK_NO_SUCH_TYPE", true},
                           TCase{"structure without fields", "ZPELK_EMPTY", false}}) {
        SCOPED_TRACE(c.Name);
        TDruvStructureFieldsZQ pane;
        ASSERT_TRUE(pane.Show(plk.get(), QStringLiteral("RFCTEST")));
        const unsigned long long before = control.Calls(u"RfcGetTypeDesc");
        for (int attempt = 1; attempt <= 2; ++attempt) {
            if (c.Raises) {
                const TNativeError error = NativeErrorOf([&] { pane.Show(plk.get(), QString::fromUtf8(c.Structure)); });
                EXPECT_EQ(error.Code, RFC_NOT_FOUND);
            } else {
                EXPECT_TRUE(pane.Show(plk.get(), QString::fromUtf8(c.Structure)));
            }
            EXPECT_TRUE(pane.Rows().empty());
            EXPECT_EQ(pane.CurrentName(), QString());
            EXPECT_EQ(control.Calls(u"RfcGetTypeDesc"), before + attempt) << "asked again";
        }
        EXPECT_TRUE(pane.Show(plk.get(), QStringLiteral("RFCTEST")));
        EXPECT_EQ(pane.Rows().size(), 12u);
    }
    environment->RfcRemoveTypeDesc(QStringLiteral("PLK"), QStringLiteral("ZPELK_EMPTY"));
    environment->RfcDestroyTypeDesc(empty);
}

} // namespace
