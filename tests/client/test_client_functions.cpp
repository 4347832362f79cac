// The wrappers of SAP's standard modules and their factory, against the stand-in's demo systems.
#include "ClientConnectionSupport.h"

#include "zqDruvClientFunctions.h"

using namespace pelk::test::client;

namespace {

using ClientFunctionsTest = ConnectedClientTest;

/// "NAME:TYPE:SIZE" of each item, the size in characters for the character types.
template <class Collection>
QStringList Layout(Collection* items)
{
    // Builds one entry per item in collection order, so comparing two lists also checks the order;
    // CHAR and NUM items report GetCharacterSize and every other type reports GetDataSize, so
    // Char("TABNAME", 30) and Int("POSITION") with its fixed 4 match what this produces.
    QStringList layout;
    for (auto* item : *items) {
        const TDruvDataTypeZQ type = item->GetDataType();
        // Only these two types are counted in characters; byte, INT and structure items fall
        // through to the data size, which is why UUID shows 16 and every INT shows 4.
        const bool characters = type == dtCharZQ || type == dtNumZQ;
        layout << QStringLiteral("%1:%2:%3")
                      .arg(item->Name(), TDruvDataTypeHelperZQ::ToString(type))
                      .arg(characters ? item->GetCharacterSize() : item->GetDataSize());
    }
    return layout;
}

// Table names in collection order, used to check both which tables a wrapper declares and their
// order.
QStringList Names(TDruvTableCollectionZQ* tables)
{
    QStringList names;
    for (TDruvTableZQ* table : *tables)
        names << table->Name();
    return names;
}

// Walks the table from First to Eof, so the cursor is left at the end and callers that need a row
// must position it again; values are trimmed so padding of fixed-length character fields does not
// enter the comparison.
QStringList Column(TDruvTableZQ* table, const QString& field)
{
    QStringList values;
    for (table->First(); !table->GetEof(); table->Next())
        values << table->FieldByName(field)->AsString().trimmed();
    return values;
}

// Expected Layout entry of a CHAR item of size characters, built with the same format and type
// text that Layout uses.
QString Char(const char* name, int size)
{
    return QStringLiteral("%1:%2:%3").arg(QLatin1String(name), TDruvDataTypeHelperZQ::ToString(dtCharZQ)).arg(size);
}

// Expected Layout entry of an INT item; the size is always 4 because Layout reports the data size
// for non-character types.
QString Int(const char* name)
{
    return QStringLiteral("%1:%2:4").arg(QLatin1String(name), TDruvDataTypeHelperZQ::ToString(dtIntZQ));
}

} // namespace

// No connection is set on any of these wrappers, so every name, parameter and table layout checked
// here is one the wrapper declares by itself.
TEST_F(ClientFunctionsTest, EveryWrapperDeclaresItsInterfaceBeforeAnyConnection)
{
    // The order of this vector matches names and the fixed indices used below: 0 and 1 the two
    // interface modules, 2 the structure module, 3 function search, 4 group search, 5 read table,
    // 6 system info.
    const std::vector<std::unique_ptr<TDruvClientFunctionZQ>> wrappers = [] {
        std::vector<std::unique_ptr<TDruvClientFunctionZQ>> all;
        all.push_back(std::make_unique<TDruvGetFunctionInterfaceZQ>());
        all.push_back(std::make_unique<TDruvGetFunctionInterfaceUSZQ>());
        all.push_back(TDruvClientFunctionFactoryZQ::CreateGetStructure());
        all.push_back(TDruvClientFunctionFactoryZQ::CreateFunctionSearch());
        all.push_back(TDruvClientFunctionFactoryZQ::CreateGroupSearch());
        all.push_back(TDruvClientFunctionFactoryZQ::CreateReadTable());
        all.push_back(TDruvClientFunctionFactoryZQ::CreateSystemInfo());
        return all;
    }();
    const QStringList names{QStringLiteral("RFC_GET_FUNCTION_INTERFACE"), QStringLiteral("RFC_GET_FUNCTION_INTERFACE_US"),
                            QStringLiteral("RFC_GET_UNICODE_STRUCTURE"), QStringLiteral("RFC_FUNCTION_SEARCH"),
                            QStringLiteral("RFC_GROUP_SEARCH"), QStringLiteral("RFC_READ_TABLE"),
                            QStringLiteral("RFC_SYSTEM_INFO")};
    // Index i pairs each wrapper with the name at the same position; SCOPED_TRACE tags any failure
    // inside the loop with that module name.
    for (std::size_t i = 0; i < wrappers.size(); ++i) {
        SCOPED_TRACE(names[int(i)].toStdString());
        EXPECT_EQ(wrappers[i]->Name(), names[int(i)]);
        // A freshly constructed wrapper is already fixed static, with no connection and not
        // prepared, so its declared interface needs neither.
        EXPECT_EQ(wrappers[i]->DefinitionState(), dsFixedStaticZQ);
        EXPECT_EQ(wrappers[i]->Connection(), nullptr);
        EXPECT_FALSE(wrappers[i]->Prepared());
    }

    // The twelve PARAMS fields both interface wrappers share; the third test expects the same
    // count of 12 after a real call.
    const QStringList funInt{Char("PARAMCLASS", 1), Char("PARAMETER", 30), Char("TABNAME", 30), Char("FIELDNAME", 30),
                             Char("EXID", 1), Int("POSITION"), Int("OFFSET"), Int("INTLENGTH"), Int("DECIMALS"),
                             Char("DEFAULT", 21), Char("PARAMTEXT", 79), Char("OPTIONAL", 1)};
    // Wrappers 0 and 1, the plain and the _US interface module, must declare identical in
    // parameters and the same single PARAMS table.
    for (int i : {0, 1}) {
        EXPECT_EQ(Layout(wrappers[i]->InParameters()),
                  (QStringList{Char("FUNCNAME", 30), Char("LANGUAGE", 1), Char("NONE_UNICODE_LENGTH", 1)}));
        EXPECT_EQ(Names(wrappers[i]->Tables()), QStringList{QStringLiteral("PARAMS")});
        EXPECT_EQ(wrappers[i]->TableByName(QStringLiteral("PARAMS"))->GetStructName(), u"RFC_FUNINT");
        EXPECT_EQ(Layout(wrappers[i]->TableByName(QStringLiteral("PARAMS"))->GetFields()), funInt);
    }

    TDruvClientFunctionZQ* structure = wrappers[2].get();
    EXPECT_EQ(Layout(structure->InParameters()), (QStringList{Char("TABNAME", 30), Char("ALLOW_HALF_DEEP", 1),
                                                              Char("SKIP_UCS_4_INFO", 1), Char("SKIP_UTF16_INFO", 1)}));
    // UUID is the only byte field here, so Layout gives its data size, 16, rather than a character
    // count.
    EXPECT_EQ(Layout(structure->OutParameters()),
              (QStringList{Int("B1_TABLENGTH"), Int("B2_TABLENGTH"), Int("B4_TABLENGTH"), Int("CHAR_LENGTH"),
                           QStringLiteral("UUID:%1:16").arg(TDruvDataTypeHelperZQ::ToString(dtByteZQ))}));
    // The FIELDS table reports an INT offset and length for each of B1, B2 and B4.
    EXPECT_EQ(Layout(structure->TableByName(QStringLiteral("FIELDS"))->GetFields()),
              (QStringList{Char("TABNAME", 30), Char("FIELDNAME", 30), Int("POSITION"), Char("EXID", 1),
                           Int("DECIMALS"), Int("OFFSET_B1"), Int("LENGTH_B1"), Int("OFFSET_B2"), Int("LENGTH_B2"),
                           Int("OFFSET_B4"), Int("LENGTH_B4")}));

    // For the function and group search wrappers only the result table layouts are checked.
    EXPECT_EQ(Layout(wrappers[3]->TableByName(QStringLiteral("FUNCTIONS"))->GetFields()),
              (QStringList{Char("FUNCNAME", 30), Char("GROUPNAME", 26), Char("APPL", 1), Char("HOST", 32),
                           Char("STEXT", 74)}));
    EXPECT_EQ(Layout(wrappers[4]->TableByName(QStringLiteral("GROUPS"))->GetFields()),
              (QStringList{Char("GROUPNAME", 26), Char("STEXT", 40)}));

    // RFC_READ_TABLE: its three tables in this order, and the parameters' default-value texts.
    TDruvClientFunctionZQ* read = wrappers[5].get();
    EXPECT_EQ(Names(read->Tables()),
              (QStringList{QStringLiteral("OPTIONS"), QStringLiteral("FIELDS"), QStringLiteral("DATA")}));
    EXPECT_EQ(Layout(read->TableByName(QStringLiteral("OPTIONS"))->GetFields()), QStringList{Char("TEXT", 72)});
    // OFFSET and LENGTH are NUM fields, so Layout counts them in characters (6), unlike the INT
    // fields elsewhere that report 4.
    EXPECT_EQ(Layout(read->TableByName(QStringLiteral("FIELDS"))->GetFields()),
              (QStringList{Char("FIELDNAME", 30),
                           QStringLiteral("OFFSET:%1:6").arg(TDruvDataTypeHelperZQ::ToString(dtNumZQ)),
                           QStringLiteral("LENGTH:%1:6").arg(TDruvDataTypeHelperZQ::ToString(dtNumZQ)),
                           Char("TYPE", 1), Char("FIELDTEXT", 60)}));
    // DATA holds each row as a single 512-character WA field.
    EXPECT_EQ(Layout(read->TableByName(QStringLiteral("DATA"))->GetFields()), QStringList{Char("WA", 512)});
    // One entry per in parameter, in declaration order, as NAME=default text; QUERY_TABLE= means
    // an empty default, while SPACE and 0 are default texts compared as they stand.
    QStringList defaults;
    for (TDruvParameterZQ* parameter : *read->InParameters())
        defaults << parameter->Name() + QLatin1Char('=') + parameter->DefaultValue();
    EXPECT_EQ(defaults, (QStringList{QStringLiteral("QUERY_TABLE="), QStringLiteral("DELIMITER=SPACE"),
                                     QStringLiteral("NO_DATA=SPACE"), QStringLiteral("ROWSKIPS=0"),
                                     QStringLiteral("ROWCOUNT=0")}));

    TDruvClientFunctionZQ* info = wrappers[6].get();
    // RFCSI_EXPORT is a structure parameter whose fields are reached through SubFields, not
    // through a table.
    TDruvParameterZQ* rfcsi = info->OutParameterByName(QStringLiteral("RFCSI_EXPORT"));
    EXPECT_EQ(rfcsi->GetDataType(), dtStructureZQ);
    EXPECT_EQ(rfcsi->StructName(), u"RFCSI");
    // The declared RFCSI has 19 sub-fields ending in RFCSI_RESV; the second test expects a
    // connected call to add a field to this layout.
    EXPECT_EQ(rfcsi->SubFields()->Count(), 19);
    EXPECT_EQ(Char("RFCSI_RESV", 12), Layout(rfcsi->SubFields()).last());
    // mid(1) skips the first out parameter, RFCSI_EXPORT, whose structure type was checked above,
    // leaving the three INT out parameters.
    EXPECT_EQ(Layout(info->OutParameters()).mid(1),
              (QStringList{Int("CURRENT_RESOURCES"), Int("MAXIMAL_RESOURCES"), Int("RECOMMENDED_DELAY")}));
}

// Each wrapper runs on the fixture's connection; the checks cover the answers and that result
// tables keep the declared field counts.
TEST_F(ClientFunctionsTest, EveryWrapperRunsOnTheDemoSystemAndKeepsItsLayout)
{
    auto search = TDruvClientFunctionFactoryZQ::CreateFunctionSearch();
    search->SetConnection(connection.get());
    search->Prepare();
    // Preparing on a connection leaves the definition state fixed static.
    EXPECT_EQ(search->DefinitionState(), dsFixedStaticZQ);
    // The trailing asterisk makes FUNCNAME a pattern; exactly three demo modules are expected to
    // match it.
    search->InParameterByName(QStringLiteral("FUNCNAME"))->SetAsString(QStringLiteral("Z_PELK_ECHO*"));
    ASSERT_TRUE(search->ExecFunction(true));
    TDruvTableZQ* functions = search->TableByName(QStringLiteral("FUNCTIONS"));
    // Sorted so the check does not depend on the order in which the system returns rows.
    QStringList found = Column(functions, QStringLiteral("FUNCNAME"));
    found.sort();
    EXPECT_EQ(found, (QStringList{QStringLiteral("Z_PELK_ECHO_DEEP"), QStringLiteral("Z_PELK_ECHO_STRUCTURE"),
                                  QStringLiteral("Z_PELK_ECHO_TYPES")}));
    // After the call FUNCTIONS still has the five declared fields.
    EXPECT_EQ(functions->GetFields()->Count(), 5);

    // Unlike search, this wrapper is not prepared explicitly before its parameter is set and it is
    // executed.
    auto groups = TDruvClientFunctionFactoryZQ::CreateGroupSearch();
    groups->SetConnection(connection.get());
    groups->InParameterByName(QStringLiteral("GROUPNAME"))->SetAsString(QStringLiteral("ZPELK_C*"));
    ASSERT_TRUE(groups->ExecFunction(true));
    EXPECT_EQ(Column(groups->TableByName(QStringLiteral("GROUPS")), QStringLiteral("GROUPNAME")),
              QStringList{QStringLiteral("ZPELK_CALC")});

    auto structure = TDruvClientFunctionFactoryZQ::CreateGetStructure();
    structure->SetConnection(connection.get());
    structure->InParameterByName(QStringLiteral("TABNAME"))->SetAsString(QStringLiteral("ZPELK_COUNTRY"));
    ASSERT_TRUE(structure->ExecFunction(true));
    TDruvTableZQ* fields = structure->TableByName(QStringLiteral("FIELDS"));
    EXPECT_EQ(Column(fields, QStringLiteral("FIELDNAME")),
              (QStringList{QStringLiteral("LAND1"), QStringLiteral("LANDX"), QStringLiteral("WAERS"),
                           QStringLiteral("POPULATION")}));
    // Column left the cursor at Eof, so First and Next put it on the second row, LANDX in the
    // column order above, whose expected OFFSET_B2 is 6 and LENGTH_B2 60.
    fields->First();
    fields->Next();
    EXPECT_EQ(fields->FieldByName(QStringLiteral("OFFSET_B2"))->AsInteger(), 6);
    EXPECT_EQ(fields->FieldByName(QStringLiteral("LENGTH_B2"))->AsInteger(), 60);
    // CHAR_LENGTH is expected to equal B1_TABLENGTH for this structure.
    EXPECT_EQ(structure->OutParameterByName(QStringLiteral("CHAR_LENGTH"))->AsInteger(),
              structure->OutParameterByName(QStringLiteral("B1_TABLENGTH"))->AsInteger());
    EXPECT_EQ(structure->OutParameterByName(QStringLiteral("UUID"))->AsBytes().size(), 16);

    auto read = TDruvClientFunctionFactoryZQ::CreateReadTable();
    read->SetConnection(connection.get());
    read->InParameterByName(QStringLiteral("QUERY_TABLE"))->SetAsString(QStringLiteral("ZPELK_COUNTRY"));
    // ROWCOUNT 3 limits DATA to three rows, while FIELDS still lists all four columns, the same as
    // the structure module reported.
    read->InParameterByName(QStringLiteral("ROWCOUNT"))->SetAsInteger(3);
    ASSERT_TRUE(read->ExecFunction(true));
    EXPECT_EQ(read->TableByName(QStringLiteral("DATA"))->GetRecordCount(), 3);
    EXPECT_EQ(Column(read->TableByName(QStringLiteral("FIELDS")), QStringLiteral("FIELDNAME")),
              (QStringList{QStringLiteral("LAND1"), QStringLiteral("LANDX"), QStringLiteral("WAERS"),
                           QStringLiteral("POPULATION")}));

    auto info = TDruvClientFunctionFactoryZQ::CreateSystemInfo();
    info->SetConnection(connection.get());
    ASSERT_TRUE(info->ExecFunction(true));
    TDruvFieldCollectionZQ* rfcsi = info->OutParameterByName(QStringLiteral("RFCSI_EXPORT"))->SubFields();
    EXPECT_EQ(rfcsi->ItemByName(QStringLiteral("RFCSYSID"))->AsString().trimmed(), u"PLK");
    // Compared without trimming, so the value must fill the field exactly.
    EXPECT_EQ(rfcsi->ItemByName(QStringLiteral("RFCCHARTYP"))->AsString(), u"4103");
    // The structure takes the partner's layout, which has a field more than the declared one.
    EXPECT_NE(rfcsi->FindItem(QStringLiteral("RFCIPV6ADDR")), nullptr);
    // A positive MAXIMAL_RESOURCES shows the INT out parameters after RFCSI_EXPORT were filled as
    // well.
    EXPECT_GT(info->OutParameterByName(QStringLiteral("MAXIMAL_RESOURCES"))->AsInteger(), 0);

    // A module the system answers with an exception raises the native exception.
    auto none = TDruvClientFunctionFactoryZQ::CreateFunctionSearch();
    none->SetConnection(connection.get());
    none->InParameterByName(QStringLiteral("FUNCNAME"))->SetAsString(QStringLiteral("Z_NOTHING_LIKE_THIS*"));
    // NativeErrorOf runs the lambda and gives back the native exception's code; a pattern that
    // matches no module is expected to raise RFC_ABAP_EXCEPTION rather than return an empty
    // FUNCTIONS table.
    EXPECT_EQ(NativeErrorOf([&] { none->ExecFunction(true); }).Code, RFC_ABAP_EXCEPTION);
}

// The bool argument of CreateGetFunctionInterface asks for a prepared wrapper; the factory also
// sets the given connection on the wrapper it returns.
TEST_F(ClientFunctionsTest, TheFactoryPicksTheInterfaceModuleByTheCharacterWidth)
{
    // Two bytes per character: the _US module, prepared only when asked to define the length.
    auto unprepared = TDruvClientFunctionFactoryZQ::CreateGetFunctionInterface(connection.get(), false);
    // dynamic_cast tells which concrete wrapper the factory returned; a null result here ends the
    // test at once.
    ASSERT_NE(dynamic_cast<TDruvGetFunctionInterfaceUSZQ*>(unprepared.get()), nullptr);
    EXPECT_EQ(unprepared->Connection(), connection.get());
    EXPECT_FALSE(unprepared->Prepared());

    auto prepared = TDruvClientFunctionFactoryZQ::CreateGetFunctionInterface(connection.get(), true);
    ASSERT_NE(dynamic_cast<TDruvGetFunctionInterfaceUSZQ*>(prepared.get()), nullptr);
    EXPECT_TRUE(prepared->Prepared());
    // Prepared through the factory, the _US wrapper already has NONE_UNICODE_LENGTH set to Y.
    EXPECT_EQ(prepared->InParameterByName(QStringLiteral("NONE_UNICODE_LENGTH"))->AsString(), u"Y");
    prepared->InParameterByName(QStringLiteral("FUNCNAME"))->SetAsString(QStringLiteral("Z_PELK_CHANGING"));
    ASSERT_TRUE(prepared->ExecFunction(true));
    TDruvTableZQ* params = prepared->TableByName(QStringLiteral("PARAMS"));
    EXPECT_GT(params->GetRecordCount(), 0);
    // 12 is the field count of the funInt layout declared in the first test.
    EXPECT_EQ(params->GetFields()->Count(), 12);

    // One byte per character: the plain module, always prepared.
    auto nuc = DemoConnection();
    nuc->Params()->SetASHOST(QStringLiteral("pelknuc"));
    nuc->Params()->SetSYSNR(QStringLiteral("10"));
    nuc->Params()->SetCLIENT(QStringLiteral("800"));
    nuc->Open();
    auto plain = TDruvClientFunctionFactoryZQ::CreateGetFunctionInterface(nuc.get(), true);
    ASSERT_NE(dynamic_cast<TDruvGetFunctionInterfaceZQ*>(plain.get()), nullptr);
    EXPECT_TRUE(plain->Prepared());
    // The plain wrapper leaves NONE_UNICODE_LENGTH blank; trimmed because the blank character
    // value may come back padded.
    EXPECT_TRUE(plain->InParameterByName(QStringLiteral("NONE_UNICODE_LENGTH"))->AsString().trimmed().isEmpty());
    plain->InParameterByName(QStringLiteral("FUNCNAME"))->SetAsString(QStringLiteral("Z_PELK_ECHO_TYPES"));
    ASSERT_TRUE(plain->ExecFunction(true));
    EXPECT_GT(plain->TableByName(QStringLiteral("PARAMS"))->GetRecordCount(), 0);

    // A width set on the connection's format wins over the detected one.
    connection->GetDataFormat()->SetBytesPerChar(bcOne);
    // The returned unique_ptr is a temporary that lives until the end of the full expression, so
    // the cast is compared before the wrapper is destroyed.
    EXPECT_NE(dynamic_cast<TDruvGetFunctionInterfaceZQ*>(
                  TDruvClientFunctionFactoryZQ::CreateGetFunctionInterface(connection.get(), false).get()),
              nullptr);
}
