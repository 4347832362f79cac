// The parameters data set: a function component's import, export and changing parameters as the
// fields of one row, with the function component's call in between; and both data sets of a
// function component from edit to call to result.

#include "DataSetTestSupport.h"
#include "DataSetWidgetSupport.h"

#include "components/zqComponentStreaming.h"
#include "dataset/zqDataSetModels.h"
#include "platform/test_dataset_free.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSpinBox>

#include <string_view>
#include <vector>

using namespace pelk::test::client;
using namespace pelk::test::components;

namespace {

using zqDruvClientCompEnums::ptInZQ;
using zqDruvClientCompEnums::ptOutZQ;
using zqDruvClientCompEnums::ptVarZQ;

// Tests of the parameters data set, which shows the chosen kinds of a function component's
// parameters as the fields of a single record. Post writes the edited fields into the parameters,
// Refresh reads them back, and ExecFunction posts any pending edit before the call and shows the
// results after it. A fixture logged on to the fixture system supplies the Z_DS_ modules, and a
// demo-system fixture covers legacy form streaming and a function with both a parameters data set
// and a table data set. Alongside these run the map from field positions to parameters and sub
// fields, and the standalone one-row table's refusals and Cancel.
class ParametersDataSetTest : public DataSetTest
{
protected:
    void SetUp() override
    {
        DataSetTest::SetUp();
        // Chosen before the logon below, so the connection logs on to the fixture system.
        UseFixtureSystem();
        connection->SetActive(true);
    }

    /// A new form (into form) with a logged-on connection, Z_DS_ABC and its parameters data set of
    /// the import and changing parameters, open.
    TDruvClientCompParametersZQ* NewParametersForm(TComponentPtr<TComponent>& form) const
    {
        // The form is moved out to the caller, who owns it. The parameters are created under that
        // form, so freeing the form frees them too.
        auto [parametersForm, rfc] = NewFunctionForm("Z_DS_ABC");
        form = std::move(parametersForm);
        auto* parameters = CreateComponent<TDruvClientCompParametersZQ>(form.get());
        parameters->SetFunc(rfc);
        parameters->SetParameterTypes(ptInZQ | ptVarZQ);
        parameters->Open();
        return parameters;
    }
};

TDruvParameterZQ* In(TDruvClientCompFunctionZQ* function, const char* name)
{
    // Looks up an import parameter of the function by name.
    return function->InParameters()->ItemByName(QString::fromUtf8(name));
}

/// The full names of the data set's fields, in order.
QStringList FieldNames(const TDataSet& dataSet)
{
    // FieldList holds the children of a structure as well, so names come out as "S", "S.X", "S.Y".
    QStringList names;
    for (TField* field : dataSet.FieldList())
        names << field->FullName();
    return names;
}

// ---- Fields ---------------------------------------------------------------------------------------

TEST_F(ParametersDataSetTest, TheChosenKindsGiveFieldsInImportExportChangingOrderWithExportsReadOnly)
{
    struct TCase
    {
        TDruvParameterTypesZQ Types;
        QStringList Names;
        QStringList ReadOnly;
    };
    // Fields always come in import, export, changing order, whatever the order of the flags. The
    // last case, written var|out|in, still gives A, B, C, D. Only the export C is read-only, both
    // in its definition and in its field.
    const TCase cases[] = {
        {ptInZQ, {"A", "B"}, {}},
        {ptInZQ | ptOutZQ, {"A", "B", "C"}, {"C"}},
        {ptOutZQ | ptVarZQ, {"C", "D"}, {"C"}},
        {ptVarZQ | ptOutZQ | ptInZQ, {"A", "B", "C", "D"}, {"C"}},
    };
    TDruvClientCompFunctionZQ* function = Function("Z_DS_ABC");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Names.join(u',').toStdString());
        TDruvClientCompParametersZQ* parameters = Parameters(function, c.Types);
        parameters->Open();
        EXPECT_EQ(FieldNames(*parameters), c.Names);
        for (int i = 0; i < parameters->FieldDefs().Count(); ++i) {
            const TFieldDef* def = parameters->FieldDefs().Items(i);
            const bool readOnly = c.ReadOnly.contains(def->Name());
            // Field numbers are one-based and follow the field order.
            EXPECT_EQ(def->FieldNo(), i + 1);
            EXPECT_EQ(def->Attributes().testFlag(faReadonly), readOnly) << def->Name().toStdString();
            EXPECT_EQ(parameters->FieldByName(def->Name())->ReadOnly(), readOnly) << def->Name().toStdString();
        }
        TDruvParameterZQ* param = nullptr;
        TDruvFieldZQ* subField = nullptr;
        const int last = parameters->FieldDefs().Count();
        // The last field number maps back to its parameter and kind. A plain parameter has no sub
        // field, so subField stays null.
        const TDruvParameterTypeZQ kind = parameters->FieldIdToParam(last, param, subField);
        EXPECT_EQ(param->Name(), c.Names.last());
        EXPECT_EQ(subField, nullptr);
        // D is the changing parameter, C the export, and anything else an import.
        EXPECT_EQ(kind, c.Names.last() == u"D" ? ::ptVarZQ : c.Names.last() == u"C" ? ::ptOutZQ : ::ptInZQ);
        // Freed so that each row builds a new data set with its own field layout.
        parameters->Free();
    }
}

TEST_F(ParametersDataSetTest, AStructureParameterIsAnObjectFieldWithItsFieldsAsChildren)
{
    TDruvClientCompFunctionZQ* function = Function("Z_DS_STRUCT");
    TDruvClientCompParametersZQ* parameters = Parameters(function, ptInZQ);
    // Field definitions can be built while the data set is closed. The structure already carries
    // its two child definitions.
    parameters->FieldDefs().Update(); // closed: the field editor's question
    EXPECT_FALSE(parameters->Active());
    ASSERT_EQ(parameters->FieldDefs().Count(), 1);
    EXPECT_EQ(parameters->FieldDefs().Items(0)->ChildDefs().Count(), 2);
    parameters->Open();
    ASSERT_EQ(parameters->FieldDefs().Count(), 1);
    const TFieldDef* structure = parameters->FieldDefs().Items(0);
    EXPECT_EQ(structure->Name(), QStringLiteral("S"));
    EXPECT_EQ(structure->DataType(), ftADT);
    EXPECT_EQ(structure->FieldNo(), 1);
    ASSERT_TRUE(structure->HasChildDefs());
    TFieldDefs& children = const_cast<TFieldDef*>(structure)->ChildDefs();
    ASSERT_EQ(children.Count(), 2);
    EXPECT_EQ(children.Items(0)->Name(), QStringLiteral("X"));
    // Numbering runs through the children: S is 1, S.X is 2 and S.Y is 3. The map therefore holds
    // one entry per field, structure included.
    EXPECT_EQ(children.Items(0)->FieldNo(), 2);
    EXPECT_EQ(children.Items(1)->Name(), QStringLiteral("Y"));
    EXPECT_EQ(children.Items(1)->FieldNo(), 3);
    EXPECT_EQ(FieldNames(*parameters), (QStringList{"S", "S.X", "S.Y"}));
    EXPECT_EQ(parameters->Map().Count(), 3);
    TDruvParameterZQ* param = nullptr;
    TDruvFieldZQ* subField = nullptr;
    // Field number 3 resolves to parameter S with sub field Y.
    parameters->FieldIdToParam(3, param, subField);
    ASSERT_NE(subField, nullptr);
    EXPECT_EQ(subField->Name(), QStringLiteral("Y"));

    parameters->Edit();
    parameters->FieldByName(QStringLiteral("S.X"))->SetAsString(QStringLiteral("abc"));
    parameters->FieldByName(QStringLiteral("S.Y"))->SetAsInteger(5);
    // Post writes each child field into the matching field of the structure parameter.
    parameters->Post();
    TDruvFieldCollectionZQ* fields = In(function, "S")->AsStruct()->Fields();
    EXPECT_EQ(fields->ItemByName(QStringLiteral("X"))->AsString().trimmed(), QStringLiteral("abc"));
    EXPECT_EQ(fields->ItemByName(QStringLiteral("Y"))->AsInteger(), 5);
}

TEST_F(ParametersDataSetTest, AFunctionWithoutParametersOfTheKindOpensWithoutFieldsAndReadOnly)
{
    // Z_DS_EXPORTS has no imports, so the data set opens with zero fields and cannot be modified.
    // Edit then raises a database error.
    TDruvClientCompParametersZQ* parameters = Parameters(Function("Z_DS_EXPORTS"), ptInZQ);
    parameters->Open();
    EXPECT_TRUE(parameters->Active());
    EXPECT_EQ(parameters->FieldDefs().Count(), 0);
    EXPECT_EQ(parameters->FieldList().Count(), 0);
    EXPECT_FALSE(parameters->CanModify());
    EXPECT_THROW(parameters->Edit(), zq::EDatabaseError);
    parameters->Close();
    EXPECT_FALSE(parameters->Active());

    // Kinds can be changed while closed; with exports chosen, the same function gives field E.
    parameters->SetParameterTypes(ptOutZQ);
    parameters->Open();
    EXPECT_EQ(FieldNames(*parameters), QStringList{"E"});
}

TEST_F(ParametersDataSetTest, WithoutFuncTheDataSetDoesNotOpen)
{
    TDruvClientCompParametersZQ* parameters = Parameters(nullptr, ptInZQ);
    const QString message = QStringLiteral("RFC Function property is not defined.");
    // Without a name the message is bare. Once the data set is named, the name and ": " come
    // first.
    EXPECT_EQ(MessageOf<zq::EDatabaseError>([&] { parameters->Open(); }), message);
    parameters->SetName(QStringLiteral("Params1"));
    EXPECT_EQ(MessageOf<zq::EDatabaseError>([&] { parameters->Open(); }), QStringLiteral("Params1: ") + message);
    EXPECT_FALSE(parameters->Active());
}

// ---- Editing -----------------------------------------------------------------------------------------

TEST_F(ParametersDataSetTest, InsertAndDeleteAreRefusedWithTheSilentAbortAndChangeNothing)
{
    TDruvClientCompFunctionZQ* function = Function("Z_DS_ABC");
    TDruvClientCompParametersZQ* parameters = Parameters(function, ptInZQ);
    parameters->Open();
    parameters->Edit();
    parameters->FieldByName(QStringLiteral("A"))->SetAsString(QStringLiteral("kept"));
    parameters->Post();

    struct TCase
    {
        const char* What;
        std::function<void()> Operation;
    };
    // Each record-changing operation is refused with the silent EAbort. The data set stays
    // browsing on its one record, and the posted value is kept in both the field and the
    // parameter.
    const TCase cases[] = {
        {"Insert", [&] { parameters->Insert(); }},
        {"Append", [&] { parameters->Append(); }},
        {"Delete", [&] { parameters->Delete(); }},
        {"InsertRecord", [&] { parameters->InsertRecord({QStringLiteral("new")}); }},
        {"AppendRecord", [&] { parameters->AppendRecord({QStringLiteral("new")}); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_THROW(c.Operation(), zq::EAbort);
        EXPECT_EQ(parameters->State(), dsBrowse);
        EXPECT_EQ(parameters->RecordCount(), 1);
        EXPECT_EQ(parameters->FieldByName(QStringLiteral("A"))->AsString(), QStringLiteral("kept"));
        EXPECT_EQ(In(function, "A")->AsString().trimmed(), QStringLiteral("kept"));
    }
}

TEST_F(ParametersDataSetTest, PostSetsTheParametersAndAnEmptiedFieldErasesOne)
{
    TDruvClientCompFunctionZQ* function = Function("Z_DS_ABC");
    function->SetPrepared(true);
    In(function, "A")->SetAsString(QStringLiteral("before"));
    TDruvClientCompParametersZQ* parameters = Parameters(function, ptInZQ | ptOutZQ);
    parameters->Open();
    EXPECT_EQ(parameters->FieldByName(QStringLiteral("A"))->AsString(), QStringLiteral("before"));
    // B was never set, so its field starts Null and not 0.
    EXPECT_TRUE(parameters->FieldByName(QStringLiteral("B"))->IsNull());

    parameters->Edit();
    parameters->FieldByName(QStringLiteral("A"))->SetAsString(QStringLiteral("after"));
    parameters->FieldByName(QStringLiteral("B"))->SetAsInteger(42);
    EXPECT_EQ(In(function, "A")->AsString().trimmed(), QStringLiteral("before")); // not before the post
    parameters->Post();
    EXPECT_EQ(In(function, "A")->AsString().trimmed(), QStringLiteral("after"));
    EXPECT_EQ(In(function, "B")->AsInteger(), 42);

    parameters->Edit();
    parameters->FieldByName(QStringLiteral("A"))->Clear();
    // Clearing a field and posting erases its parameter, and the other parameter keeps its value.
    parameters->Post();
    // Erased is the initial value: blanks for a CHAR.
    EXPECT_EQ(In(function, "A")->AsString().trimmed(), QString());
    EXPECT_EQ(parameters->FieldByName(QStringLiteral("A"))->AsString(), QString());
    EXPECT_EQ(In(function, "B")->AsInteger(), 42);

    // C is an export, so writing it is refused with a database error.
    EXPECT_THROW(parameters->FieldByName(QStringLiteral("C"))->SetAsString(QStringLiteral("x")), zq::EDatabaseError);
}

TEST_F(ParametersDataSetTest, ACancelledEditDoesNotComeBackAtTheNextPost)
{
    TDruvClientCompFunctionZQ* function = Function("Z_DS_ABC");
    TDruvClientCompParametersZQ* parameters = Parameters(function, ptInZQ);
    parameters->Open();
    parameters->Edit();
    parameters->FieldByName(QStringLiteral("A"))->SetAsString(QStringLiteral("posted"));
    parameters->Post();

    parameters->Edit();
    parameters->FieldByName(QStringLiteral("A"))->SetAsString(QStringLiteral("cancelled"));
    // Cancel restores the field, and the later post of B does not write "cancelled" back into A.
    parameters->Cancel();
    EXPECT_EQ(parameters->FieldByName(QStringLiteral("A"))->AsString(), QStringLiteral("posted"));
    parameters->Edit();
    parameters->FieldByName(QStringLiteral("B"))->SetAsInteger(1);
    parameters->Post();

    EXPECT_EQ(In(function, "A")->AsString().trimmed(), QStringLiteral("posted"));
    EXPECT_EQ(parameters->FieldByName(QStringLiteral("A"))->AsString(), QStringLiteral("posted"));
    EXPECT_EQ(In(function, "B")->AsInteger(), 1);
}

TEST_F(ParametersDataSetTest, RefreshReadsTheParametersAgain)
{
    TDruvClientCompFunctionZQ* function = Function("Z_DS_ABC");
    TDruvClientCompParametersZQ* parameters = Parameters(function, ptInZQ);
    parameters->Open();
    In(function, "A")->SetAsString(QStringLiteral("outside"));
    // The data set keeps the values it read at open, so a change made straight to the parameter
    // shows only after Refresh.
    EXPECT_TRUE(parameters->FieldByName(QStringLiteral("A"))->IsNull());
    parameters->Refresh();
    EXPECT_EQ(parameters->FieldByName(QStringLiteral("A"))->AsString(), QStringLiteral("outside"));
}

// Each handler the parameters data set's operations run, by code or by its function's call, frees
// the form: the operation finishes on a whole data set, and the form goes at the event loop.
TEST_F(ParametersDataSetTest, AHandlerFreeingTheFormWaitsForTheParametersOperationToReturn)
{
    using namespace pelk::test::dataset;
    EnsureWidgetsApplication();
    const TDataSetAction change = [](TDataSet& ds) { ds.FieldByName(QStringLiteral("B"))->SetAsInteger(5); };
    // The generic one-record cases for B, plus two that run the function's call: the call posts
    // the editing data set first and refreshes it afterwards.
    std::vector<TFreeFromHandlerCase> cases = OneRecordFreeCases(QStringLiteral("B"), change);
    const TDataSetAction call = [](TDataSet& ds) {
        EXPECT_TRUE(static_cast<TDruvClientCompParametersZQ&>(ds).GetFunc()->ExecFunction());
    };
    cases.push_back({"AfterPost of the call", FreeOn(&TDataSet::AfterPost), EditAnd(change), call});
    cases.push_back({"AfterRefresh of the call", FreeOn(&TDataSet::AfterRefresh), {}, call});
    ExpectFreeWaitsForTheOperation(
        [this] {
            TComponentPtr<TComponent> form;
            TDataSet* parameters = NewParametersForm(form);
            return std::pair<TComponentPtr<TComponent>, TDataSet*>(std::move(form), parameters);
        },
        cases);
}

// Each handler that the parameters data set's operations run with more of them to follow, by code
// or by its function's call, closes it, unprepares its function, logs the connection off or frees
// either: a close stops the operation with the closed-data-set error, a free waits for it, and
// nothing freed is touched.
TEST_F(ParametersDataSetTest, AHandlerClosingTheParametersOrTakingAwayWhatTheyReadStopsTheOperationSafely)
{
    using namespace pelk::test::dataset;
    EnsureWidgetsApplication();
    const TDataSetAction change = [](TDataSet& ds) { ds.FieldByName(QStringLiteral("B"))->SetAsInteger(5); };
    const auto newParameters = [this](TComponentPtr<TComponent>& form) -> TDataSet* { return NewParametersForm(form); };
    // The first run uses every step on the data set's own operations. The same step list, less one
    // step, is then applied to the call case.
    std::vector<THandlerStep> steps = RfcHandlerSteps();
    ExpectHandlerStepsEndTheOperationSafely(newParameters, OneRecordHandlerCases(QStringLiteral("B"), change), steps);
    // The call is a call of the function component already: what it has to hold is the connection.
    std::erase_if(steps, [](const THandlerStep& step) { return step.What == std::string_view("frees the function"); });
    // The call's own post raises BeforePost, so the handler runs inside ExecFunction.
    const THandlerCase call = {"BeforePost of the call", FreeOn(&TDataSet::BeforePost), EditAnd(change), [](TDataSet& ds) {
                                   static_cast<TDruvClientCompParametersZQ&>(ds).GetFunc()->ExecFunction();
                               }};
    ExpectHandlerStepsEndTheOperationSafely(newParameters, {call}, steps);
}

TEST_F(ParametersDataSetTest, ChangingParameterTypesClosesTheDataSet)
{
    TDruvClientCompParametersZQ* parameters = Parameters(Function("Z_DS_ABC"), ptInZQ);
    parameters->Open();
    // Setting the same kinds again keeps the data set open; only a different set closes it.
    parameters->SetParameterTypes(ptInZQ);
    EXPECT_TRUE(parameters->Active());
    parameters->SetParameterTypes(ptInZQ | ptOutZQ);
    EXPECT_FALSE(parameters->Active());
}

TEST_F(ParametersDataSetTest, ANumericTextBeyond64BitsGoesIntoTheParameterExactly)
{
    TDruvClientCompFunctionZQ* function = Function("Z_DS_BIG_NUMC");
    TDruvClientCompParametersZQ* parameters = Parameters(function, ptInZQ | ptOutZQ);
    parameters->Open();
    // 98765432109876543210 has 20 digits, above the signed 64-bit limit of 9223372036854775807, so
    // the field is BCD and the text goes through digit for digit.
    EXPECT_EQ(parameters->FieldByName(QStringLiteral("IV_NUM"))->DataType(), ftBCD);
    parameters->Edit();
    parameters->FieldByName(QStringLiteral("IV_NUM"))->SetAsString(QStringLiteral("98765432109876543210"));
    EXPECT_EQ(parameters->FieldByName(QStringLiteral("IV_NUM"))->AsString(), QStringLiteral("98765432109876543210"));
    // The call posts the data set, which was still editing, so it is browsing afterwards.
    ASSERT_TRUE(function->ExecFunction());
    EXPECT_EQ(parameters->State(), dsBrowse);
    EXPECT_EQ(In(function, "IV_NUM")->AsString(), QStringLiteral("98765432109876543210"));
    EXPECT_EQ(parameters->FieldByName(QStringLiteral("IV_NUM"))->AsString(), QStringLiteral("98765432109876543210"));
}

TEST_F(ParametersDataSetTest, AnExportedNumericTextBeyond64BitsIsShown)
{
    TDruvClientCompFunctionZQ* function = Function("Z_DS_BIG_NUMC");
    TDruvClientCompParametersZQ* parameters = Parameters(function, ptInZQ | ptOutZQ);
    parameters->Open();
    parameters->Edit();
    parameters->FieldByName(QStringLiteral("IV_NUM"))->SetAsString(QStringLiteral("98765432109876543210"));
    ASSERT_TRUE(function->ExecFunction());
    // The export echoes the 20-digit value back whole.
    EXPECT_EQ(parameters->FieldByName(QStringLiteral("EV_NUM"))->AsString(), QStringLiteral("98765432109876543210"));
}

TEST_F(ParametersDataSetTest, StringsAndByteStringsOfAnyLengthGoThereAndBack)
{
    TDruvClientCompFunctionZQ* function = Function("Z_DS_STRINGS");
    TDruvClientCompParametersZQ* parameters = Parameters(function, ptInZQ | ptOutZQ);
    parameters->Open();
    parameters->Edit();
    parameters->FieldByName(QStringLiteral("IV_STRING"))->SetAsString(QStringLiteral("short but > 4"));
    // A byte string is set through a variant holding raw bytes, not hex text.
    parameters->FieldByName(QStringLiteral("IV_XSTRING"))->SetAsVariant(QByteArray::fromHex("00112233445566778899"));
    parameters->Post();
    ASSERT_TRUE(function->ExecFunction());
    EXPECT_EQ(parameters->FieldByName(QStringLiteral("EV_STRING"))->AsString(), QStringLiteral("short but > 4"));
    EXPECT_EQ(parameters->FieldByName(QStringLiteral("EV_XSTRING"))->AsVariant().toByteArray(),
              QByteArray::fromHex("00112233445566778899"));

    // 39 characters of prefix plus 8000 x's.
    const QString text = QStringLiteral("a string of more than four characters ") + QString(8000, u'x');
    QByteArray bytes(3000, '\0');
    // 255 - i counts down through every byte value in the first 256 bytes and then repeats the
    // pattern.
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(255 - i);
    In(function, "IV_STRING")->SetAsVarString(text);
    In(function, "IV_XSTRING")->SetAsVarBytes(bytes);
    // The values were set on the parameters directly, so Refresh is needed before the fields show
    // them.
    parameters->Refresh();
    EXPECT_EQ(parameters->FieldByName(QStringLiteral("IV_STRING"))->AsString(), text);
    EXPECT_EQ(parameters->FieldByName(QStringLiteral("IV_XSTRING"))->AsVariant().toByteArray(), bytes);
    ASSERT_TRUE(function->ExecFunction());
    EXPECT_EQ(parameters->FieldByName(QStringLiteral("EV_STRING"))->AsString(), text);
    EXPECT_EQ(parameters->FieldByName(QStringLiteral("EV_XSTRING"))->AsVariant().toByteArray(), bytes);
}

// Qt's model tester over the row as a tree and as a table, edits through Qt's own delegate, and a
// value too long for its parameter refused naming the field.
TEST_F(ParametersDataSetTest, QtsModelTesterAndDelegateEditTheRowThroughBothModels)
{
    TDruvClientCompFunctionZQ* function = Function("Z_DS_ABC");
    TDruvClientCompParametersZQ* parameters = Parameters(function, ptInZQ | ptOutZQ | ptVarZQ);
    TDataSetTreeModel tree;
    // The Fatal mode stops the test at the first model-contract violation while the models follow
    // the data set's open and edits.
    QAbstractItemModelTester treeTester(&tree, QAbstractItemModelTester::FailureReportingMode::Fatal);
    TDataSetTableModel table;
    QAbstractItemModelTester tableTester(&table, QAbstractItemModelTester::FailureReportingMode::Fatal);
    tree.setDataSet(parameters);
    table.setDataSet(parameters);
    parameters->Open();
    // The tree has one row per field with the value in column 1. The table has one record row with
    // a column per field, so table column 1 is B.
    ASSERT_EQ(tree.rowCount(), 4); // A, B, C, D
    ASSERT_EQ(table.rowCount(), 1);

    EditThroughDelegate(tree, tree.index(0, 1), TypeText(QStringLiteral("typed")));
    EXPECT_EQ(In(function, "A")->AsString().trimmed(), QStringLiteral("typed"));
    // A Null integer starts from an empty text, a value from a spin box.
    EditThroughDelegate(table, table.index(0, 1), TypeText(QStringLiteral("40")));
    EXPECT_EQ(In(function, "B")->AsInteger(), 40);
    EditThroughDelegate(table, table.index(0, 1), [](QWidget* editor) {
        auto* spin = qobject_cast<QSpinBox*>(editor);
        ASSERT_NE(spin, nullptr) << editor->metaObject()->className();
        spin->setValue(41);
    });
    EXPECT_EQ(In(function, "B")->AsInteger(), 41);
    // The delegate runs without changing anything, and the values stay as they were.
    EditThroughDelegate(table, table.index(0, 0));
    EditThroughDelegate(tree, tree.index(1, 1));
    EXPECT_EQ(In(function, "A")->AsString().trimmed(), QStringLiteral("typed"));
    EXPECT_EQ(In(function, "B")->AsInteger(), 41);

    // A holds at most 10 characters, so an 11-character value is refused. The data set is left
    // browsing and the parameter keeps "typed".
    EXPECT_FALSE(tree.setData(tree.index(0, 1), QStringLiteral("ELEVENCHARS")));
    EXPECT_EQ(tree.lastError(), QStringLiteral("Value of field 'A' is too long: 11 characters, at most 10."));
    EXPECT_FALSE(table.setData(table.index(0, 0), QStringLiteral("ELEVENCHARS")));
    EXPECT_EQ(table.lastError(), QStringLiteral("Value of field 'A' is too long: 11 characters, at most 10."));
    EXPECT_EQ(parameters->State(), dsBrowse);
    EXPECT_EQ(In(function, "A")->AsString().trimmed(), QStringLiteral("typed"));

    ASSERT_TRUE(function->ExecFunction());
    // After the call, export C, in tree row 2 and table column 2, holds the value A held.
    EXPECT_EQ(tree.data(tree.index(2, 1)).toString(), QStringLiteral("typed"));
    EXPECT_EQ(table.data(table.index(0, 2)).toString(), QStringLiteral("typed"));
}

// Bytes edited unchanged through Qt's delegate stay as they were; a call that exports a string
// longer than 8192 characters shows it whole, and every other field still shows its value.
TEST_F(ParametersDataSetTest, BytesThroughTheDelegateAndALongExportShowWhole)
{
    TDruvClientCompFunctionZQ* function = Function("Z_DS_STRINGS");
    TDruvClientCompParametersZQ* parameters = Parameters(function, ptInZQ | ptOutZQ);
    TDataSetTreeModel tree;
    QAbstractItemModelTester tester(&tree, QAbstractItemModelTester::FailureReportingMode::Fatal);
    tree.setDataSet(parameters);
    parameters->Open();
    ASSERT_EQ(tree.rowCount(), 4); // IV_STRING, IV_XSTRING, EV_STRING, EV_XSTRING
    parameters->Edit();
    // SetAsString on the byte field takes hex text: "0A0B0C0D" stores four bytes.
    parameters->FieldByName(QStringLiteral("IV_XSTRING"))->SetAsString(QStringLiteral("0A0B0C0D"));
    parameters->Post();
    // The bytes pass through the delegate unchanged, so there is no error and the parameter keeps
    // the same four bytes.
    EditThroughDelegate(tree, tree.index(1, 1));
    EXPECT_EQ(tree.lastError(), QString());
    EXPECT_EQ(In(function, "IV_XSTRING")->AsVarBytes(), QByteArray::fromHex("0A0B0C0D"));

    // 10000 q's plus " end" is over 8192 characters.
    const QString text = QString(10000, u'q') + QStringLiteral(" end");
    In(function, "IV_STRING")->SetAsVarString(text);
    parameters->Refresh();
    ASSERT_TRUE(function->ExecFunction());
    // The tree rows follow the field order: IV_STRING, IV_XSTRING, EV_STRING, EV_XSTRING.
    EXPECT_EQ(tree.data(tree.index(0, 1)).toString(), text);
    EXPECT_EQ(tree.data(tree.index(1, 1)).toString(), QStringLiteral("0A0B0C0D"));
    EXPECT_EQ(tree.data(tree.index(2, 1)).toString(), text);
    EXPECT_EQ(tree.data(tree.index(3, 1)).toString(), QStringLiteral("0A0B0C0D"));
    EXPECT_EQ(parameters->FieldByName(QStringLiteral("EV_STRING"))->AsString(), text);
}

// ---- The map -------------------------------------------------------------------------------------------

TEST(ParametersMapTest, SearchesFindTheFirstMatchAndNameWhatIsMissing)
{
    TDruvClientCompParametersMapZQ map;
    // The entries mirror a structure parameter, its first child and a second parameter, each with
    // field index, field number, parameter index and sub field index (-1 meaning none).
    TDruvClientCompParametersMapItemZQ* structure = map.Add();
    structure->FDestFieldIndex = -1;
    structure->FDestFieldNo = 1;
    structure->FSrcParamIndex = 0;
    structure->FSrcSubFieldIndex = -1;
    TDruvClientCompParametersMapItemZQ* child = map.Add();
    child->FDestFieldIndex = 0;
    child->FDestFieldNo = 2;
    child->FSrcParamIndex = 0;
    child->FSrcSubFieldIndex = 0;
    TDruvClientCompParametersMapItemZQ* second = map.Add();
    second->FDestFieldIndex = 0; // a second entry of index 0 is never found
    second->FDestFieldNo = 3;
    second->FSrcParamIndex = 1;
    second->FSrcSubFieldIndex = -1;

    // A search by field index returns the first match in insertion order, so the child wins over
    // the second entry.
    EXPECT_EQ(map.FindByField(0), child);
    EXPECT_EQ(map.FindByFieldNo(3), second);
    // Sub field -1 finds the structure entry itself, and sub field 0 finds its child.
    EXPECT_EQ(map.FindByParam(0, -1), structure);
    EXPECT_EQ(map.FindByParam(0, 0), child);

    struct TCase
    {
        std::function<void()> Search;
        const char* Message;
    };
    // Each failed search raises an exception whose message names the key that was searched for.
    const TCase cases[] = {
        {[&] { (void)map.FindByField(5); }, "Field [5] not found in the map."},
        {[&] { (void)map.FindByFieldNo(7); }, "FieldNo 7 not found in the map."},
        {[&] { (void)map.FindByParam(2, -1); }, "Parameter [2] not found in the map."},
        {[&] { (void)map.FindByParam(1, 3); }, "Parameter [1] with sub field [3] not found in the map."},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(MessageOf<EDruvExceptionZQ>(c.Search), QString::fromUtf8(c.Message));

    map.Clear();
    EXPECT_EQ(map.Count(), 0);
}

// ---- The one-row table -----------------------------------------------------------------------------

class StandaloneTableTest : public ParametersDataSetTest
{
protected:
    void SetUp() override
    {
        ParametersDataSetTest::SetUp();
        function = Function("Z_DS_ABC");
        function->SetPrepared(true);
        row = std::make_unique<TDruvClientCompParametersZQ::TStandaloneTable>(
            nullptr, function->InParameters()->DataFormatProvider(), function->InParameters()->ErrorHandler());
        a = row->AddFieldLike(In(function, "A"));
        b = row->AddFieldLike(In(function, "B"));
    }

    TDruvClientCompFunctionZQ* function = nullptr;
    std::unique_ptr<TDruvClientCompParametersZQ::TStandaloneTable> row;
    TDruvFieldZQ* a = nullptr;
    TDruvFieldZQ* b = nullptr;
};

TEST_F(StandaloneTableTest, EveryOperationARowDoesNotHaveIsRefusedByName)
{
    struct TCase
    {
        const char* Operation;
        std::function<void()> Call;
    };
    // Each operation a single row cannot do raises ENotSupportedError naming the operation.
    const TCase cases[] = {
        {"Set Active", [&] { row->SetActive(false); }},
        {"Set Table Format", [&] { row->SetTableFormat(rtText); }},
        {"Set ReadOnly", [&] { row->SetReadOnly(true); }},
        {"Set Struct Name", [&] { row->SetStructName(QStringLiteral("ZDS_XY")); }},
        {"Append", [&] { row->Append(); }},
        {"Insert", [&] { row->Insert(); }},
        {"Delete", [&] { row->Delete(); }},
        {"Fill List", [&] { row->FillList(row->GetFields()); }},
        {"Refresh Values", [&] { row->RefreshValues(row->GetFields()); }},
        {"Fill List Layout", [&] { row->RefreshLayout(row->GetFields()); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Operation);
        EXPECT_EQ(MessageOf<zq::ENotSupportedError>(c.Call),
                  QStringLiteral("Operation '%1' not supported in Standalone Table").arg(QString::fromUtf8(c.Operation)));
    }
    // What a row does have.
    EXPECT_NO_THROW(row->SetActive(true));
    EXPECT_NO_THROW(row->SetReadOnly(false));
    EXPECT_NO_THROW(row->SetStructName(QString()));
    EXPECT_EQ(row->GetTableFormat(), rtAutoDetect);
    EXPECT_EQ(row->GetRecordCount(), 1);
    // There is one record. Moving to 0 gives Bof, the first Next leaves it, the second Next
    // reaches Eof, and First lands on record 1.
    row->SetRecNo(0);
    EXPECT_TRUE(row->GetBof());
    row->Next();
    EXPECT_FALSE(row->GetBof());
    EXPECT_FALSE(row->GetEof());
    row->Next();
    EXPECT_TRUE(row->GetEof());
    row->First();
    EXPECT_EQ(row->GetRecNo(), 1);
}

TEST_F(StandaloneTableTest, CancelPutsBackTheValuesTheRowHadAtEdit)
{
    a->SetAsString(QStringLiteral("kept"));
    row->Edit();
    a->SetAsString(QStringLiteral("changed"));
    b->SetAsInteger(5); // had no value
    // Cancel restores what the row held at Edit. B had no value, so it goes back to its initial 0.
    row->Cancel();
    EXPECT_EQ(a->AsString().trimmed(), QStringLiteral("kept"));
    EXPECT_EQ(b->AsInteger(), 0); // erased: the initial value

    b->SetAsInteger(7);
    row->Edit();
    a->Erase();
    b->SetAsInteger(8);
    row->Post();
    // Post discarded the values saved at Edit, so this Cancel leaves the posted values in place.
    row->Cancel(); // nothing left to put back
    EXPECT_EQ(a->AsString().trimmed(), QString());
    EXPECT_EQ(b->AsInteger(), 8);

    // Erasing the row erases every field to its initial value.
    row->Erase();
    EXPECT_EQ(b->AsInteger(), 0);
}

// ---- On the demo system ------------------------------------------------------------------------------

class DemoParametersTest : public DataSetTest
{
protected:
    void SetUp() override
    {
        DataSetTest::SetUp();
        // Logs on with the fixture's default logon, not the fixture system.
        connection->SetActive(true);
    }
};

TEST_F(DemoParametersTest, ALegacyFormWithParamKindsOutOpensWithExportAndChangingParameters)
{
    struct TCase
    {
        const char* Kinds;
        TDruvParameterTypesZQ Types;
        const char* Saved;
    };
    // The legacy ParamKinds set is read as ParameterTypes with ptVarZQ always added. Saving writes
    // only ParameterTypes, with the flags in the order shown in each row.
    for (const TCase& c : {TCase{"[ipOut]", ptOutZQ | ptVarZQ, "ParameterTypes = [ptOutZQ, ptVarZQ]"},
                           TCase{"[ipIn]", ptInZQ | ptVarZQ, "ParameterTypes = [ptInZQ, ptVarZQ]"},
                           TCase{"[ipIn, ipOut]", ptInZQ | ptOutZQ | ptVarZQ,
                                 "ParameterTypes = [ptOutZQ, ptInZQ, ptVarZQ]"}}) {
        SCOPED_TRACE(c.Kinds);
        QString text = FormFixture("parameters_legacy.dfm");
        // The fixture form holds "[ipOut]", which each row swaps for its own kinds.
        text.replace(QStringLiteral("[ipOut]"), QString::fromUtf8(c.Kinds));
        TComponentPtr<TComponent> form = NewRoot();
        zq::platform::readComponentText(*form, text);
        auto* formConnection = Find<TDruvClientCompConnectionZQ>(*form, "Conn1");
        auto* parameters = Find<TDruvClientCompParametersZQ>(*form, "Params1");
        ASSERT_TRUE(formConnection && parameters);
        EXPECT_EQ(parameters->ParameterTypes(), c.Types);
        EXPECT_EQ(parameters->GetFunc(), Find<TDruvClientCompFunctionZQ>(*form, "Func1"));

        const QString saved = zq::platform::writeComponentText(*form);
        EXPECT_FALSE(saved.contains(QStringLiteral("ParamKinds")));
        EXPECT_TRUE(saved.contains(QString::fromUtf8(c.Saved))) << saved.toStdString();

        pelk::test::SetDemoLogon(*formConnection->Params());
        formConnection->SetActive(true);
        parameters->Open();
        if (c.Types == (ptOutZQ | ptVarZQ)) {
            // Exports come before changing parameters in the field order.
            EXPECT_EQ(FieldNames(*parameters), (QStringList{"EV_TOTAL", "CV_COUNTER", "CV_TEXT"}));
        }
    }
}

// ---- A function component with both data sets ------------------------------------------------------------

class FunctionDataSetsTest : public DemoParametersTest
{
protected:
    void SetUp() override
    {
        DemoParametersTest::SetUp();
        function = Function("STFC_STRUCTURE");
        parameters = Parameters(function, ptInZQ | ptOutZQ);
        table = Table(function, "RFCTABLE");
        // STFC_STRUCTURE's imports and exports and its RFCTABLE table are both open before each
        // test.
        parameters->Open();
        table->Open();
    }

    TDruvClientCompFunctionZQ* function = nullptr;
    TDruvClientCompParametersZQ* parameters = nullptr;
    TDruvClientCompTableZQ* table = nullptr;
};

TEST_F(FunctionDataSetsTest, TheCallSendsWhatTheDataSetsHoldAndTheyShowWhatItReturned)
{
    AppendRows(*table, QStringLiteral("RFCCHAR4"), {QStringLiteral("N1"), QStringLiteral("N2"), QStringLiteral("N3")});
    table->First();
    // The cursor is on N2, so Insert places the new row before it: N1, INS, N2, N3.
    table->Next();
    table->Insert();
    table->FieldByName(QStringLiteral("RFCCHAR4"))->SetAsString(QStringLiteral("INS"));
    table->FieldByName(QStringLiteral("RFCINT4"))->SetAsInteger(77);
    table->Post();
    // Both data sets are left editing: the call posts them first.
    table->Edit();
    table->FieldByName(QStringLiteral("RFCCHAR2"))->SetAsString(QStringLiteral("ed"));
    parameters->Edit();
    parameters->FieldByName(QStringLiteral("IMPORTSTRUCT.RFCCHAR4"))->SetAsString(QStringLiteral("Hi"));
    parameters->FieldByName(QStringLiteral("IMPORTSTRUCT.RFCINT4"))->SetAsInteger(-12345);
    parameters->FieldByName(QStringLiteral("IMPORTSTRUCT.RFCFLOAT"))->SetAsFloat(2.5);
    parameters->FieldByName(QStringLiteral("IMPORTSTRUCT.RFCDATE"))->SetAsString(QStringLiteral("2026-12-15"));

    ASSERT_TRUE(function->ExecFunction());

    EXPECT_EQ(parameters->State(), dsBrowse);
    EXPECT_EQ(table->State(), dsBrowse);
    EXPECT_EQ(parameters->FieldByName(QStringLiteral("ECHOSTRUCT.RFCCHAR4"))->AsString(), QStringLiteral("Hi"));
    EXPECT_EQ(parameters->FieldByName(QStringLiteral("ECHOSTRUCT.RFCINT4"))->AsInteger(), -12345);
    EXPECT_EQ(parameters->FieldByName(QStringLiteral("ECHOSTRUCT.RFCFLOAT"))->AsFloat(), 2.5);
    EXPECT_EQ(parameters->FieldByName(QStringLiteral("ECHOSTRUCT.RFCDATE"))->AsString(), QStringLiteral("2026-12-15"));
    EXPECT_FALSE(parameters->FieldByName(QStringLiteral("RESPTEXT"))->AsString().isEmpty());
    const QStringList rows = Column(*table, QStringLiteral("RFCCHAR4"));
    // Four rows were sent, and the module adds one, giving five.
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows.mid(0, 4), (QStringList{"N1", "INS", "N2", "N3"}));
    table->SetRecNo(2);
    EXPECT_EQ(table->FieldByName(QStringLiteral("RFCINT4"))->AsInteger(), 77);
    EXPECT_EQ(table->FieldByName(QStringLiteral("RFCCHAR2"))->AsString(), QStringLiteral("ed"));
}

TEST_F(FunctionDataSetsTest, ARecordLeftInInsertStateIsPostedBeforeTheCall)
{
    AppendRows(*table, QStringLiteral("RFCCHAR4"), {QStringLiteral("N1")});
    // The call posts the appended row first, so it is sent after N1.
    table->Append();
    table->FieldByName(QStringLiteral("RFCCHAR4"))->SetAsString(QStringLiteral("NEW"));

    ASSERT_TRUE(function->ExecFunction());

    EXPECT_EQ(table->State(), dsBrowse);
    const QStringList rows = Column(*table, QStringLiteral("RFCCHAR4"));
    ASSERT_GE(rows.size(), 2);
    EXPECT_EQ(rows.mid(0, 2), (QStringList{"N1", "NEW"}));
}

TEST_F(FunctionDataSetsTest, AForcedDisconnectClosesBothDataSets)
{
    AppendRows(*table, QStringLiteral("RFCCHAR4"), {QStringLiteral("N1")});
    TDataSetTableModel model;
    model.setDataSet(table);
    ASSERT_EQ(model.rowCount(), 1);
    // Drops the native handle under the connection, so the next call fails with a communication
    // failure.
    ASSERT_EQ(control.DropConnection(connection->RfcConnection()->Handle()), RFC_OK);

    EXPECT_EQ(NativeErrorOf([&] { function->ExecFunction(); }).Code, RFC_COMMUNICATION_FAILURE);
    EXPECT_FALSE(parameters->Active());
    EXPECT_FALSE(table->Active());
    EXPECT_FALSE(function->Prepared());
    // Closing the data set empties the model attached to it.
    EXPECT_EQ(model.rowCount(), 0);

    connection->SetActive(true);
    parameters->Open();
    table->Open();
    // Reopened after the new logon, the table starts empty: the rows before the disconnect are
    // gone.
    EXPECT_EQ(table->RecordCount(), 0);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_TRUE(function->ExecFunction());
    EXPECT_EQ(model.rowCount(), 1); // the row the module appends
}

} // namespace
