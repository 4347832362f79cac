// The server-table data set: a table of the demo system read through the table-reading transfer
// of its internal function component.

#include "DataSetTestSupport.h"

#include "components/zqComponentStreaming.h"

#include <gtest/gtest.h>

using namespace pelk::test::client;
using namespace pelk::test::components;

namespace {

class ServerTableTest : public DataSetTest
{
protected:
    // Each call creates a fresh component under root and wires it to the fixture's connection, so
    // the tests that call it once start from default transfer settings. The name goes through
    // UTF-8 because the tests pass plain string literals.
    TDruvClientCompServerTableZQ* ServerTable(const char* tableName)
    {
        auto* table = CreateComponent<TDruvClientCompServerTableZQ>(root.get());
        table->SetConnection(connection);
        table->SetTableName(QString::fromUtf8(tableName));
        return table;
    }

    // The counter belongs to the demo system's control and adds up over the whole test, so
    // expected values are totals since the fixture started, not counts for a single step.
    [[nodiscard]] unsigned long long ReadTableRuns() const { return control.Runs(u"RFC_READ_TABLE"); }

    /// Conn1 with the fixture's logon, stored active or not.
    [[nodiscard]] QString FormConnection(bool active) const
    {
        // The text is indented and CRLF-terminated to nest inside a DataModule1 object. The Active
        // line appears only when asked for, and the logon lines come from the fixture's own
        // parameters, so a loaded Conn1 reaches the same demo system.
        return QStringLiteral("  object Conn1: TDruvClientCompConnectionZQ\r\n")
               + (active ? QStringLiteral("    Active = True\r\n") : QString())
               + QStringLiteral("    LoginPrompt = False\r\n") + LogonLines(*connection->Params())
               + QStringLiteral("  end\r\n");
    }
};

TEST_F(ServerTableTest, AskingAClosedDataSetForItsFieldsDescribesTheTableWithoutReadingRows)
{
    TDruvClientCompServerTableZQ* table = ServerTable("ZPELK_COUNTRY");
    // Updating field definitions on a closed data set takes the layout from the describe call
    // alone; no rows are fetched and the transfer component stays closed.
    table->FieldDefs().Update();

    EXPECT_FALSE(table->Active());
    EXPECT_FALSE(table->RFCEasyDataMove()->Active());
    EXPECT_EQ(ReadTableRuns(), 1u); // the describe call, which asks for no data
    EXPECT_EQ(table->RFCEasyDataMove()->Table()->GetRecordCount(), 0);
    struct TCase
    {
        const char* Name;
        TFieldType Type;
        int Size;
    };
    // Character columns report their length in characters as the size, while the integer column
    // reports size 0.
    const TCase cases[] = {
        {"LAND1", ftWideString, 3},
        {"LANDX", ftWideString, 30},
        {"WAERS", ftWideString, 5},
        {"POPULATION", ftInteger, 0},
    };
    // An assert rather than an expect, so the loop below never indexes past the definitions that
    // exist.
    ASSERT_EQ(table->FieldDefs().Count(), int(std::size(cases)));
    for (int i = 0; i < int(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].Name);
        EXPECT_EQ(table->FieldDefs().Items(i)->Name(), QString::fromUtf8(cases[i].Name));
        EXPECT_EQ(table->FieldDefs().Items(i)->DataType(), cases[i].Type);
        EXPECT_EQ(table->FieldDefs().Items(i)->Size(), cases[i].Size);
    }

    table->Open();
    EXPECT_EQ(table->RecordCount(), 15);
    EXPECT_EQ(ReadTableRuns(), 2u); // described once, read once
}

TEST_F(ServerTableTest, OpenReadsTheRowsAndTheyCannotBeChanged)
{
    TDruvClientCompServerTableZQ* table = ServerTable("ZPELK_COUNTRY");
    table->Open();
    ASSERT_EQ(table->RecordCount(), 15);
    EXPECT_EQ(table->FieldByName(QStringLiteral("LAND1"))->AsString(), QStringLiteral("AT"));
    EXPECT_EQ(table->FieldByName(QStringLiteral("LANDX"))->AsString(), QStringLiteral("Austria"));
    EXPECT_EQ(table->FieldByName(QStringLiteral("POPULATION"))->AsInteger(), 9100);
    // The partial, case-insensitive key "can" matches the first LANDX value that begins with those
    // letters; the WAERS check that follows expects that row's currency, CAD.
    ASSERT_TRUE(table->Locate(QStringLiteral("LANDX"), QStringLiteral("can"), loCaseInsensitive | loPartialKey));
    EXPECT_EQ(table->FieldByName(QStringLiteral("WAERS"))->AsString(), QStringLiteral("CAD"));
    EXPECT_EQ(table->Lookup(QStringLiteral("LAND1"), QStringLiteral("AU"), QStringLiteral("POPULATION")), QVariant(26000));
    // RecNo is read after Lookup and still names the row Locate found, because Lookup answers a
    // value without moving the cursor.
    EXPECT_EQ(table->RecNo(), 3);
    // Rows read from the server are read-only: CanModify is false and Edit raises a database error
    // instead of entering edit mode.
    EXPECT_FALSE(table->CanModify());
    EXPECT_THROW(table->Edit(), zq::EDatabaseError);
}

TEST_F(ServerTableTest, TheTransferSettingsChooseTheRowsAndFields)
{
    TDruvClientCompServerTableZQ* table = ServerTable("ZPELK_COUNTRY");
    table->Open();
    // The full, unlimited read is the reference order for the windowed reads below.
    const QStringList all = Column(*table, QStringLiteral("LAND1"));
    table->Close();

    // With 2 rows skipped and 4 taken, the read returns the 3rd to 6th rows of the full read,
    // which is all.mid(2, 4).
    table->SetRowSkips(2);
    table->SetRowCount(4);
    table->Open();
    EXPECT_EQ(Column(*table, QStringLiteral("LAND1")), all.mid(2, 4));
    table->Close();

    // Both limits are reset so the where clause alone decides which rows come back.
    table->SetRowSkips(0);
    table->SetRowCount(0);
    table->SetWhere({QStringLiteral("WAERS = 'EUR'")});
    table->SetSelect({QStringLiteral("LAND1"), QStringLiteral("WAERS"), QStringLiteral("LAND1")});
    table->Open();
    // A field selected twice gets a second name and shows its own column of the row.
    ASSERT_EQ(table->FieldDefs().Count(), 3);
    EXPECT_EQ(table->FieldDefs().Items(2)->Name(), QStringLiteral("LAND1_1"));
    for (const QString& currency : Column(*table, QStringLiteral("WAERS")))
        EXPECT_EQ(currency, QStringLiteral("EUR"));
    // The duplicate column matches the original row by row, so both columns hold the same values.
    EXPECT_EQ(Column(*table, QStringLiteral("LAND1_1")), Column(*table, QStringLiteral("LAND1")));
    // Fewer than 15 rows means the where clause ran on the server and dropped the non-EUR
    // countries.
    EXPECT_LT(table->RecordCount(), 15);
}

TEST_F(ServerTableTest, ATableOfManyTypesShowsTheTextOfItsRowsTyped)
{
    TDruvClientCompServerTableZQ* table = ServerTable("ZPELK_ORDER");
    // Only 3 rows are requested, which keeps the typed checks to a small read.
    table->SetRowCount(3);
    table->Open();
    ASSERT_EQ(table->RecordCount(), 3);
    struct TCase
    {
        const char* Name;
        TFieldType Type;
    };
    // Each column's field type follows the server column's type, although the rows arrive as text;
    // every field of these rows is expected to hold a value, so none is null.
    for (const TCase& c : {TCase{"VBELN", ftLargeint}, TCase{"ERDAT", ftDate}, TCase{"ERZET", ftTime},
                           TCase{"AMOUNT", ftBCD}, TCase{"WEIGHT", ftFloat}, TCase{"PRIORITY", ftSmallint},
                           TCase{"GUID", ftVarBytes}}) {
        SCOPED_TRACE(c.Name);
        TField* field = table->FieldByName(QString::fromUtf8(c.Name));
        EXPECT_EQ(field->DataType(), c.Type);
        EXPECT_FALSE(field->IsNull());
    }
    EXPECT_GT(table->FieldByName(QStringLiteral("VBELN"))->AsLargeInt(), 0);
    EXPECT_EQ(table->FieldByName(QStringLiteral("GUID"))->AsVariant().toByteArray().size(), 8); // the first N/2 bytes
}

TEST_F(ServerTableTest, ChangingTheTableOrAnotherTransferSettingClosesTheDataSet)
{
    TDruvClientCompServerTableZQ* table = ServerTable("ZPELK_COUNTRY");
    struct TCase
    {
        const char* What;
        std::function<void()> Change;
    };
    // Each change is made on an open data set, and the changes pile up, because no case undoes the
    // one before it.
    const TCase cases[] = {
        {"table name", [&] { table->SetTableName(QStringLiteral("ZPELK_DELIVERY")); }},
        {"row count", [&] { table->SetRowCount(2); }},
        {"row skips", [&] { table->SetRowSkips(1); }},
        {"where", [&] { table->SetWhere({QStringLiteral("CARRIER = 'Nordlicht Cargo'")}); }},
        {"select", [&] { table->SetSelect({QStringLiteral("DELIV")}); }},
        {"connection", [&] { table->SetConnection(nullptr); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        // The connection is set again on every pass, since the last case clears it and Open needs
        // one.
        table->SetConnection(connection);
        table->Open();
        ASSERT_TRUE(table->Active());
        c.Change();
        EXPECT_FALSE(table->Active());
    }
    table->SetConnection(connection);
    table->Open();
    // After the loop every change still holds: table ZPELK_DELIVERY, 1 row skipped, at most 2
    // rows, the carrier filter and only DELIV selected. The result is the single row 80000004 with
    // one field.
    EXPECT_EQ(Column(*table, QStringLiteral("DELIV")), QStringList{QStringLiteral("80000004")});
    EXPECT_EQ(table->FieldList().Count(), 1);
}

TEST_F(ServerTableTest, OpeningActivatesTheConnectionAndALostConnectionClosesTheDataSet)
{
    TDruvClientCompServerTableZQ* table = ServerTable("ZPELK_COUNTRY");
    // The fixture's connection starts closed, so Open has to log on by itself.
    ASSERT_FALSE(connection->GetActive());
    table->Open();
    EXPECT_TRUE(connection->GetActive());
    // Closing the connection also closes the data set that reads through it; the next Open logs on
    // again and reads all 15 rows.
    connection->SetActive(false);
    EXPECT_FALSE(table->Active());
    table->Open();
    EXPECT_EQ(table->RecordCount(), 15);
}

TEST_F(ServerTableTest, AFormStoredWithTheDataSetOpenOpensItAfterLoading)
{
    // Active = True is read before Connection and TableName, whose setters close the data set
    // outside of reading.
    const QString text = QStringLiteral("object DataModule1: TComponent\r\n") + FormConnection(false)
                         + QStringLiteral("  object Server1: TDruvClientCompServerTableZQ\r\n"
                                          "    Active = True\r\n"
                                          "    Connection = Conn1\r\n"
                                          "    TableName = 'ZPELK_COUNTRY'\r\n"
                                          "    RowCount = 3\r\n"
                                          "  end\r\n"
                                          "end\r\n");
    TComponentPtr<TComponent> form = NewRoot();
    zq::platform::readComponentText(*form, text);
    auto* table = Find<TDruvClientCompServerTableZQ>(*form, "Server1");
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(table->Active());
    // RowCount is stored after Active, yet it still limits the read, so the data set opens only
    // once loading has finished.
    EXPECT_EQ(table->RecordCount(), 3);
    EXPECT_EQ(table->FieldByName(QStringLiteral("LAND1"))->AsString(), QStringLiteral("AT"));
}

// The server table opens its connection itself; stored open before or after it, with the
// connection stored active or not, the form loads open.
TEST_F(ServerTableTest, AFormWithTheDataSetOpenOpensInEveryOrder)
{
    // Of the two table names, only the existing one opens; the other makes loading fail. Together
    // with the next two loops this gives 8 forms.
    for (const char* tableName : {"ZPELK_COUNTRY", "ZPELK_NO_SUCH_TABLE"}) {
        const bool opens = QLatin1StringView(tableName) == QLatin1StringView("ZPELK_COUNTRY");
        for (const bool connectionActive : {false, true}) {
            for (const bool tableFirst : {false, true}) {
                const QString connectionObject = FormConnection(connectionActive);
                const QString tableObject = QStringLiteral("  object Server1: TDruvClientCompServerTableZQ\r\n"
                                                           "    Active = True\r\n"
                                                           "    Connection = Conn1\r\n"
                                                           "    TableName = '%1'\r\n"
                                                           "  end\r\n")
                                                .arg(QLatin1StringView(tableName));
                // tableFirst stores the data set before the connection, so its Connection
                // reference points ahead in the text.
                const QString text = QStringLiteral("object DataModule1: TComponent\r\n") +
                    (tableFirst ? tableObject + connectionObject : connectionObject + tableObject) +
                    QStringLiteral("end\r\n");
                SCOPED_TRACE(text.toStdString());
                TComponentPtr<TComponent> form = NewRoot();
                if (opens) {
                    EXPECT_NO_THROW(zq::platform::readComponentText(*form, text));
                } else {
                    // Loading raises the library's exception for the missing table, yet both
                    // components are still created, which is why the lookups below can find them.
                    EXPECT_THROW(zq::platform::readComponentText(*form, text), EDruvExceptionZQ);
                }
                auto* table = Find<TDruvClientCompServerTableZQ>(*form, "Server1");
                auto* loadedConnection = Find<TDruvClientCompConnectionZQ>(*form, "Conn1");
                ASSERT_TRUE(table && loadedConnection);
                EXPECT_EQ(table->Active(), opens);
                // A failed open logs off the connection it logged on; one the form stored active
                // stays so.
                EXPECT_EQ(loadedConnection->GetActive(), opens || connectionActive);
            }
        }
    }
}

TEST_F(ServerTableTest, AFailedOpenLogsOffTheConnectionItLoggedOn)
{
    TDruvClientCompServerTableZQ* table = ServerTable("ZPELK_NO_SUCH_TABLE");
    // The first Open logs on the closed connection itself and logs it off again when the read
    // fails.
    EXPECT_THROW(table->Open(), EDruvExceptionZQ);
    EXPECT_FALSE(connection->GetActive());
    connection->SetActive(true);
    // Once the connection was already active before Open, the failure leaves it active.
    EXPECT_THROW(table->Open(), EDruvExceptionZQ);
    EXPECT_TRUE(connection->GetActive());
}

} // namespace
