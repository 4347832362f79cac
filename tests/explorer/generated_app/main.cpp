// Calls generated wrappers on the stand-in through the installed library: values in, values out,
// table rows. "generated_app demo" runs those of the demo system, "generated_app namespaced" those
// of the namespaced system (PELK_STANDIN_SYSTEMS names its definition file). Answers 0 when every
// check holds.
#include "zqDruvSTFC_STRUCTURE.h"
#include "zqDruvSTFC_STRUCTURE_BARE.h"
#include "zqDruvZ_PELK_CHANGING.h"
#include "zqDruv_PELK_FUNC.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>

namespace {

// Each failed Check adds one, and so does an exception caught in main; the exit code is 0 only
// while this stays zero.
int failures = 0;

// A failed check is reported and counted but does not stop the run, so one run lists every value
// that did not come back.
void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "failed: %s\n", what);
        ++failures;
    }
}

// Each value set before ExecFunction is compared afterwards with the same literal. A field the
// wrapper fails to send or to read back therefore fails only its own check.
void CallDemo(TDruvClientConnectionZQ& connection)
{
    TDruvSTFC_STRUCTUREFunctionZQ structure;
    structure.SetConnection(&connection);
    structure.IMPORTSTRUCT()->SetRFCINT4(-100000);
    structure.IMPORTSTRUCT()->SetRFCCHAR4(QStringLiteral("WXYZ"));
    structure.IMPORTSTRUCT()->SetRFCHEX3(QByteArray::fromHex("FFEEDD"));
    Check(structure.ExecFunction(true), "STFC_STRUCTURE runs");
    Check(structure.ECHOSTRUCT()->RFCINT4() == -100000, "STFC_STRUCTURE: an integer back");
    Check(structure.ECHOSTRUCT()->RFCCHAR4() == u"WXYZ", "STFC_STRUCTURE: a text back");
    Check(structure.ECHOSTRUCT()->RFCHEX3() == QByteArray::fromHex("FFEEDD"), "STFC_STRUCTURE: bytes back");
    // The call is expected to return exactly one row in RFCTABLE.
    Check(structure.RFCTABLE()->GetRecordCount() == 1, "STFC_STRUCTURE: one table row");

    // Structures without generated members are made as their bases are: the function that holds
    // them can be constructed.
    TDruvSTFC_STRUCTUREBareFunctionZQ bare;
    // This object gets no connection and is never executed; only its construction and its three
    // items are checked.
    Check(bare.IMPORTSTRUCT() != nullptr && bare.ECHOSTRUCT() != nullptr && bare.RFCTABLE() != nullptr,
          "STFC_STRUCTURE with bare structures: constructed with its structure and table items");

    TDruvZ_PELK_CHANGINGFunctionZQ changing;
    changing.SetConnection(&connection);
    changing.SetCV_COUNTER(-3);
    changing.SetIV_AMOUNT1(TBcd::Parse(u"0.01"));
    Check(changing.ExecFunction(true), "Z_PELK_CHANGING runs");
    // The counter goes in as -3 and is expected back as -2, so the function's default step is 1
    // (-3 + 1).
    Check(changing.CV_COUNTER() == -2, "Z_PELK_CHANGING: the counter plus the default step");
    Check(changing.EV_TOTAL() == TBcd::Parse(u"0.01"), "Z_PELK_CHANGING: the sum");
}

// Sets scalar parameters and every field of the IS_DATA structure, runs the function, then checks
// the scalars, the ES_DATA echo and the two rows of TABLES.
void CallNamespaced(TDruvClientConnectionZQ& connection)
{
    TDruv_PELK_FUNCFunctionZQ function;
    function.SetConnection(&connection);
    function.SetTYPE_(QStringLiteral("KIND"));
    function.SetIV_AMOUNT1(TBcd::Parse(u"10.25"));
    function.SetCV_COUNT(21);
    TDruv_ABC_DEF_XStructureZQ* in = function.IS_DATA();
    in->SetNAME_(QStringLiteral("Pelk"));
    in->SetTYPE_(QStringLiteral("T"));
    in->SetCOUNT(7);
    in->SetAMOUNT(TBcd::Parse(u"-1.5"));
    in->SetDAY(46024.0); // 2026-01-02
    in->SetRAW(QByteArray::fromHex("01020304"));
    in->SetRATIO(0.5);
    in->SetSMALL(-2);
    in->SetTINY(250);
    in->SetDIGITS(123);
    Check(function.ExecFunction(true), "/PELK/FUNC runs");

    Check(function.EV_TYPE() == u"KIND", "/PELK/FUNC: TYPE comes back");
    // The amount goes in as 10.25 and the total is expected as 11.25, so the default second amount
    // adds 1.00.
    Check(function.EV_TOTAL() == TBcd::Parse(u"11.25"), "/PELK/FUNC: the sum with the default amount");
    // CV_COUNT goes in as 21 and is read back from the same parameter as 42.
    Check(function.CV_COUNT() == 42, "/PELK/FUNC: the changing parameter doubled");
    TDruv_ABC_DEF_XStructureZQ* out = function.ES_DATA();
    Check(out->NAME_() == u"Pelk" && out->TYPE_() == u"T" && out->COUNT() == 7, "/PELK/FUNC: texts and integer back");
    // -1.5 is set and -1.50 is expected, so the comparison relies on the packed values comparing
    // equal whatever their written scale.
    Check(out->AMOUNT() == TBcd::Parse(u"-1.50") && out->DAY() == 46024.0, "/PELK/FUNC: packed number and date back");
    Check(out->RAW() == QByteArray::fromHex("01020304") && out->RATIO() == 0.5, "/PELK/FUNC: bytes and float back");
    Check(out->SMALL() == -2 && out->TINY() == 250 && out->DIGITS() == 123, "/PELK/FUNC: short integers and digits back");

    // The structure appended, then the definition's fixed row.
    TDruv_ABC_DEF_XTableZQ* rows = function.TABLES();
    Check(rows->GetRecordCount() == 2, "/PELK/FUNC: two rows in TABLES");
    // The table works as a cursor: First and Next move it, and the field getters after them read
    // the current row.
    rows->First();
    Check(rows->NAME_() == u"Pelk" && rows->TINY() == 250, "/PELK/FUNC: the appended row");
    rows->Next();
    Check(rows->NAME_() == u"FIXED" && rows->TYPE_() == u"F" && rows->COUNT() == -3, "/PELK/FUNC: the fixed row's texts");
    Check(rows->AMOUNT() == TBcd::Parse(u"-12.5") && rows->RAW() == QByteArray::fromHex("0A0B0C0D"),
          "/PELK/FUNC: the fixed row's packed number and bytes");
    Check(rows->RATIO() == 0.25 && rows->SMALL() == -300 && rows->DIGITS() == 42, "/PELK/FUNC: the fixed row's numbers");
}

} // namespace

// "generated_app namespaced" runs the namespaced calls; any other argument, or none, runs the demo
// calls.
int main(int argc, char** argv)
{
    const QCoreApplication application(argc, argv);
    const bool namespaced = argc > 1 && std::strcmp(argv[1], "namespaced") == 0;
    try {
        TDruvClientConnectionZQ connection;
        // The login prompt is off and the password is in the parameters, so Open logs on without
        // asking anyone.
        connection.SetLoginPrompt(false);
        TDruvClientAliasZQ& logon = *connection.Params();
        logon.SetASHOST(QStringLiteral("pelkdemo"));
        logon.SetSYSNR(QStringLiteral("00"));
        logon.SetCLIENT(QStringLiteral("100"));
        logon.SetUSER(QStringLiteral("DEMO"));
        logon.SetPASSWD(QStringLiteral("demo"));
        logon.SetLANG(QStringLiteral("EN"));
        connection.Open();
        if (namespaced)
            CallNamespaced(connection);
        else
            CallDemo(connection);
    } catch (const zq::Exception& error) {
        // A logon or call error counts as a single failure, and the checks after the throwing call
        // are not run.
        std::fprintf(stderr, "failed: %s\n", qPrintable(error.message()));
        ++failures;
    }
    if (failures == 0)
        std::printf("generated wrappers: all checks passed (%s)\n", namespaced ? "namespaced" : "demo");
    return failures == 0 ? 0 : 1;
}
