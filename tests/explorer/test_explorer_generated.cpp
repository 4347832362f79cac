// The generator's golden headers as a user compiles them: the wrappers called on the stand-in's
// demo system PLK, values in, values out, table rows.

#include "client/ClientConnectionSupport.h"

#include "zqDruvSTFC_STRUCTURE.h"
#include "zqDruvZ_PELK_CALC.h"

#include <gtest/gtest.h>

using namespace pelk::test::client;

namespace {

using GeneratedWrappersTest = ConnectedClientTest;

TEST_F(GeneratedWrappersTest, AStructureGoesInAndComesBackAsStructureAndTableRow)
{
    TDruvSTFC_STRUCTUREFunctionZQ function;
    // The wrapper sends nothing until it has a connection, so the fixture's connection is attached
    // before any parameter is read back.
    function.SetConnection(connection.get());
    function.IMPORTSTRUCT()->SetRFCINT4(41);
    function.IMPORTSTRUCT()->SetRFCINT2(-7);
    function.IMPORTSTRUCT()->SetRFCFLOAT(1.5);
    function.IMPORTSTRUCT()->SetRFCCHAR4(QStringLiteral("ABCD"));
    function.IMPORTSTRUCT()->SetRFCDATA1(QStringLiteral("Grüße"));
    function.IMPORTSTRUCT()->SetRFCHEX3(QByteArray::fromHex("0A0B0C"));
    // ASSERT rather than EXPECT: every later check reads parameters the call filled in, so a
    // failed call ends the test here.
    ASSERT_TRUE(function.ExecFunction(true));

    TDruvRFCTESTStructureZQ* echo = function.ECHOSTRUCT();
    EXPECT_EQ(echo->RFCINT4(), 41);
    EXPECT_EQ(echo->RFCINT2(), -7);
    EXPECT_DOUBLE_EQ(echo->RFCFLOAT(), 1.5);
    EXPECT_EQ(echo->RFCCHAR4(), u"ABCD");
    EXPECT_EQ(echo->RFCDATA1(), u"Grüße");
    EXPECT_EQ(echo->RFCHEX3(), QByteArray::fromHex("0A0B0C"));

    // The table comes back with each field changed: the integers and the float one higher (41→42,
    // -7→-6, 1.5→2.5) and fresh texts, so the row cannot be mistaken for a copy of the import.
    TDruvRFCTESTTableZQ* rows = function.RFCTABLE();
    ASSERT_EQ(rows->GetRecordCount(), 1);
    // The field accessors read the current record, so the cursor goes onto the single row, whose
    // presence the count check has just proved.
    rows->First();
    EXPECT_EQ(rows->RFCINT4(), 42);
    EXPECT_EQ(rows->RFCINT2(), -6);
    EXPECT_DOUBLE_EQ(rows->RFCFLOAT(), 2.5);
    EXPECT_EQ(rows->RFCCHAR4(), u"PLK");
    EXPECT_EQ(rows->RFCHEX3(), QByteArray::fromHex("F1F2F3"));
    // Only the prefix is fixed; streaming the whole text shows the actual reply when the check
    // fails.
    EXPECT_TRUE(function.RESPTEXT().startsWith(QStringLiteral("SAP R/3 Rel."))) << function.RESPTEXT().toStdString();
}

TEST_F(GeneratedWrappersTest, ChangingParametersComeBackChangedAndPackedNumbersAdd)
{
    TDruvZ_PELK_CHANGINGFunctionZQ function;
    function.SetConnection(connection.get());
    function.SetIV_STEP(5);
    function.SetCV_COUNTER(10);
    function.SetCV_TEXT(QStringLiteral("as it came"));
    // Packed numbers are parsed from exact decimal text, so 12.34 + (-0.35) must give the exact
    // text 11.99 and not a binary-float approximation.
    function.SetIV_AMOUNT1(TBcd::Parse(u"12.34"));
    function.SetIV_AMOUNT2(TBcd::Parse(u"-0.35"));
    ASSERT_TRUE(function.ExecFunction(true));
    // A changing parameter goes in and comes back: 10 in, plus IV_STEP 5, gives 15.
    EXPECT_EQ(function.CV_COUNTER(), 15);
    EXPECT_EQ(function.CV_TEXT(), u"as it came");
    EXPECT_EQ(function.EV_TOTAL().ToString(), u"11.99");
}

TEST_F(GeneratedWrappersTest, ImportsSetComeBackAsExports)
{
    TDruvZ_PELK_DEFAULTSFunctionZQ function;
    function.SetConnection(connection.get());
    function.SetIV_TEXT(QStringLiteral("Hello"));
    function.SetIV_NUMBER(7);
    function.SetIV_FLAG(QStringLiteral("Y"));
    ASSERT_TRUE(function.ExecFunction(true));
    EXPECT_EQ(function.EV_TEXT(), u"Hello");
    EXPECT_EQ(function.EV_NUMBER(), 7);
    EXPECT_EQ(function.EV_FLAG(), u"Y");
}

} // namespace
