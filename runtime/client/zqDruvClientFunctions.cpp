// Client functions with a declared interface, and their factory.
#include "zqDruvClientFunctions.h"

namespace {

/// One declared field or parameter: a data type and its size. Characters for CHAR and NUMC, bytes
/// for RAW, nothing for the types of fixed size.
struct TDeclaration
{
    // Not owned: every declaration in this file points at a string literal, which Define turns
    // into the item's name with fromLatin1.
    const char* Name;
    TDruvDataTypeZQ DataType;
    // Read by Define only for CHAR, NUMC and RAW; for any other type it stays 0 and is ignored.
    std::uint32_t Size = 0;
};

// The size counts characters, not bytes: Char("FUNCNAME", 30) gives an item of 30 characters, and
// any conversion to bytes is left to the item.
constexpr TDeclaration Char(const char* name, std::uint32_t characters)
{
    return {name, dtCharZQ, characters};
}
constexpr TDeclaration Num(const char* name, std::uint32_t characters)
{
    return {name, dtNumZQ, characters};
}
// Carries size 0, because Define sets no size for dtIntZQ.
constexpr TDeclaration Int(const char* name)
{
    return {name, dtIntZQ, 0};
}
// The size counts bytes: Raw("UUID", 16) gives a 16-byte field.
constexpr TDeclaration Raw(const char* name, std::uint32_t bytes)
{
    return {name, dtByteZQ, bytes};
}

// Sets the name and data type, then the size only for the sized types. CHAR and NUMC get a
// character size and RAW gets a data size. An Int declaration sets nothing beyond its type.
void Define(TDruvDataItemZQ* item, const TDeclaration& declaration)
{
    item->SetName(QString::fromLatin1(declaration.Name));
    item->SetDataType(declaration.DataType);
    if (declaration.DataType == dtCharZQ || declaration.DataType == dtNumZQ)
        item->SetCharacterSize(declaration.Size);
    else if (declaration.DataType == dtByteZQ)
        item->SetDataSize(declaration.Size);
}

// Appends one new field per declaration, in the order listed, so the list order becomes the field
// order of the row.
void AddFields(TDruvFieldCollectionZQ* fields, std::initializer_list<TDeclaration> declarations)
{
    for (const TDeclaration& declaration : declarations)
        Define(fields->Add(), declaration);
}

// Sets a default value only when one is passed. It returns the new parameter so the caller can
// change it further.
TDruvParameterZQ* AddParameter(TDruvParameterCollectionZQ* parameters, const TDeclaration& declaration,
                               const char* defaultValue = nullptr)
{
    TDruvParameterZQ* parameter = parameters->Add();
    Define(parameter, declaration);
    if (defaultValue)
        parameter->SetDefaultValue(QString::fromLatin1(defaultValue));
    return parameter;
}

// Adds the parameters without default values; use AddParameter for one that needs a default.
void AddParameters(TDruvParameterCollectionZQ* parameters, std::initializer_list<TDeclaration> declarations)
{
    for (const TDeclaration& declaration : declarations)
        AddParameter(parameters, declaration);
}

/// A table of the row class T named `name`.
template <class T>
void AddTable(TDruvTableCollectionZQ* tables, const char* name)
{
    // The collection creates the item from the class T, so the row layout comes from T's
    // constructor; only the name is set here.
    tables->Add(TDruvItemClassZQ::Of<T>())->SetName(QString::fromLatin1(name));
}

// Sets the structure name before adding the fields, both on the table's own field collection.
void DeclareRow(TDruvTableZQ* table, const char* structure, std::initializer_list<TDeclaration> fields)
{
    table->SetStructName(QString::fromLatin1(structure));
    AddFields(table->GetFields(), fields);
}

// Both TFUNINTTable classes call this, so RFC_GET_FUNCTION_INTERFACE and its _US variant share one
// row layout: 12 fields, 4 of them integers.
void DeclareFunInt(TDruvTableZQ* table)
{
    DeclareRow(table, "RFC_FUNINT",
               {Char("PARAMCLASS", 1), Char("PARAMETER", 30), Char("TABNAME", 30), Char("FIELDNAME", 30),
                Char("EXID", 1), Int("POSITION"), Int("OFFSET"), Int("INTLENGTH"), Int("DECIMALS"),
                Char("DEFAULT", 21), Char("PARAMTEXT", 79), Char("OPTIONAL", 1)});
}

/// The interface both function-interface modules share; T is each module's own PARAMS row class.
template <class T>
void DeclareFunctionInterface(TDruvClientFunctionZQ* function, const char* name)
{
    // Both modules get the same three import parameters and a PARAMS table; only the module name
    // and the row class T differ.
    function->SetName(QString::fromLatin1(name));
    AddParameters(function->InParameters(), {Char("FUNCNAME", 30), Char("LANGUAGE", 1), Char("NONE_UNICODE_LENGTH", 1)});
    AddTable<T>(function->Tables(), "PARAMS");
    // Called last, once the whole layout is declared, so the function reports dsFixedStaticZQ: its
    // layout is declared by the class, not read from the RFC library.
    function->ObjectDefined();
}

} // namespace

// ---- RFC_GET_FUNCTION_INTERFACE and _US -------------------------------------------------------------

TDruvGetFunctionInterfaceZQ::TFUNINTTable::TFUNINTTable(const TDruvHandleProviderRefZQ& handleProvider,
                                                        const TDruvDataFormatProviderRefZQ& dataFormatProvider,
                                                        const TDruvErrorHandlerRefZQ& errorHandler)
    : TDruvTableZQ(handleProvider, dataFormatProvider, errorHandler)
{
    // Same row declaration as the _US variant's table below.
    DeclareFunInt(this);
}

TDruvGetFunctionInterfaceZQ::TDruvGetFunctionInterfaceZQ()
{
    // The non-US module, which the factory picks unless the connection uses two or four bytes per
    // character.
    DeclareFunctionInterface<TFUNINTTable>(this, "RFC_GET_FUNCTION_INTERFACE");
}

TDruvGetFunctionInterfaceUSZQ::TFUNINTTable::TFUNINTTable(const TDruvHandleProviderRefZQ& handleProvider,
                                                          const TDruvDataFormatProviderRefZQ& dataFormatProvider,
                                                          const TDruvErrorHandlerRefZQ& errorHandler)
    : TDruvTableZQ(handleProvider, dataFormatProvider, errorHandler)
{
    DeclareFunInt(this);
}

TDruvGetFunctionInterfaceUSZQ::TDruvGetFunctionInterfaceUSZQ()
{
    // Differs from the plain interface function only in this module name.
    DeclareFunctionInterface<TFUNINTTable>(this, "RFC_GET_FUNCTION_INTERFACE_US");
}

// ---- RFC_GET_UNICODE_STRUCTURE -------------------------------------------------------------------------

TDruvGetUnicodeStructureZQ::TFLDS_UTable::TFLDS_UTable(const TDruvHandleProviderRefZQ& handleProvider,
                                                       const TDruvDataFormatProviderRefZQ& dataFormatProvider,
                                                       const TDruvErrorHandlerRefZQ& errorHandler)
    : TDruvTableZQ(handleProvider, dataFormatProvider, errorHandler)
{
    // Per field, one offset and length pair for each of the three character widths (B1, B2, B4).
    DeclareRow(this, "RFC_FLDS_U",
               {Char("TABNAME", 30), Char("FIELDNAME", 30), Int("POSITION"), Char("EXID", 1), Int("DECIMALS"),
                Int("OFFSET_B1"), Int("LENGTH_B1"), Int("OFFSET_B2"), Int("LENGTH_B2"), Int("OFFSET_B4"),
                Int("LENGTH_B4")});
}

TDruvGetUnicodeStructureZQ::TDruvGetUnicodeStructureZQ()
{
    SetName(QStringLiteral("RFC_GET_UNICODE_STRUCTURE"));
    // Import parameters without defaults, so the caller must fill TABNAME before executing.
    AddParameters(InParameters(),
                  {Char("TABNAME", 30), Char("ALLOW_HALF_DEEP", 1), Char("SKIP_UCS_4_INFO", 1), Char("SKIP_UTF16_INFO", 1)});
    // The only non-integer export is UUID, a 16-byte RAW value.
    AddParameters(OutParameters(), {Int("B1_TABLENGTH"), Int("B2_TABLENGTH"), Int("B4_TABLENGTH"),
                                    Int("CHAR_LENGTH"), Raw("UUID", 16)});
    AddTable<TFLDS_UTable>(Tables(), "FIELDS");
    // Marks the interface as declared by the class, as the other constructors in this file do.
    ObjectDefined();
}

// ---- RFC_FUNCTION_SEARCH and RFC_GROUP_SEARCH ----------------------------------------------------------

TDruvFunctionSearchZQ::TRFCFUNCTable::TRFCFUNCTable(const TDruvHandleProviderRefZQ& handleProvider,
                                                    const TDruvDataFormatProviderRefZQ& dataFormatProvider,
                                                    const TDruvErrorHandlerRefZQ& errorHandler)
    : TDruvTableZQ(handleProvider, dataFormatProvider, errorHandler)
{
    // Row of the FUNCTIONS table: FUNCNAME and GROUPNAME keep the same sizes as the matching
    // import parameters (30 and 26).
    DeclareRow(this, "RFCFUNC",
               {Char("FUNCNAME", 30), Char("GROUPNAME", 26), Char("APPL", 1), Char("HOST", 32), Char("STEXT", 74)});
}

TDruvFunctionSearchZQ::TDruvFunctionSearchZQ()
{
    SetName(QStringLiteral("RFC_FUNCTION_SEARCH"));
    AddParameters(InParameters(), {Char("FUNCNAME", 30), Char("GROUPNAME", 26), Char("LANGUAGE", 1)});
    AddTable<TRFCFUNCTable>(Tables(), "FUNCTIONS");
    ObjectDefined();
}

TDruvGroupSearchZQ::TGROUPTable::TGROUPTable(const TDruvHandleProviderRefZQ& handleProvider,
                                              const TDruvDataFormatProviderRefZQ& dataFormatProvider,
                                              const TDruvErrorHandlerRefZQ& errorHandler)
    : TDruvTableZQ(handleProvider, dataFormatProvider, errorHandler)
{
    // Row of the GROUPS table; GROUPNAME is 26 characters, as in RFC_FUNCTION_SEARCH.
    DeclareRow(this, "RFCGROUP", {Char("GROUPNAME", 26), Char("STEXT", 40)});
}

TDruvGroupSearchZQ::TDruvGroupSearchZQ()
{
    SetName(QStringLiteral("RFC_GROUP_SEARCH"));
    // GROUPNAME matches the 26-character GROUPNAME of the GROUPS rows.
    AddParameters(InParameters(), {Char("GROUPNAME", 26), Char("LANGUAGE", 1)});
    AddTable<TGROUPTable>(Tables(), "GROUPS");
    ObjectDefined();
}

// ---- RFC_READ_TABLE ------------------------------------------------------------------------------------

TDruvReadTableZQ::TDB_OPTTable::TDB_OPTTable(const TDruvHandleProviderRefZQ& handleProvider,
                                             const TDruvDataFormatProviderRefZQ& dataFormatProvider,
                                             const TDruvErrorHandlerRefZQ& errorHandler)
    : TDruvTableZQ(handleProvider, dataFormatProvider, errorHandler)
{
    DeclareRow(this, "RFC_DB_OPT", {Char("TEXT", 72)});
}

TDruvReadTableZQ::TDB_FLDTable::TDB_FLDTable(const TDruvHandleProviderRefZQ& handleProvider,
                                             const TDruvDataFormatProviderRefZQ& dataFormatProvider,
                                             const TDruvErrorHandlerRefZQ& errorHandler)
    : TDruvTableZQ(handleProvider, dataFormatProvider, errorHandler)
{
    // OFFSET and LENGTH are NUMC fields of 6 characters, so they arrive as digit text rather than
    // integers.
    DeclareRow(this, "RFC_DB_FLD",
               {Char("FIELDNAME", 30), Num("OFFSET", 6), Num("LENGTH", 6), Char("TYPE", 1), Char("FIELDTEXT", 60)});
}

TDruvReadTableZQ::TTAB512Table::TTAB512Table(const TDruvHandleProviderRefZQ& handleProvider,
                                             const TDruvDataFormatProviderRefZQ& dataFormatProvider,
                                             const TDruvErrorHandlerRefZQ& errorHandler)
    : TDruvTableZQ(handleProvider, dataFormatProvider, errorHandler)
{
    // Each DATA row is one 512-character field, WA.
    DeclareRow(this, "TAB512", {Char("WA", 512)});
}

TDruvReadTableZQ::TDruvReadTableZQ()
{
    SetName(QStringLiteral("RFC_READ_TABLE"));
    TDruvParameterCollectionZQ* in = InParameters();
    // QUERY_TABLE is the only import parameter here without a default value.
    AddParameter(in, Char("QUERY_TABLE", 30));
    // The defaults are given as text, even for the integer parameters ROWSKIPS and ROWCOUNT, and
    // are converted by the parameter.
    AddParameter(in, Char("DELIMITER", 1), "SPACE");
    AddParameter(in, Char("NO_DATA", 1), "SPACE");
    AddParameter(in, Int("ROWSKIPS"), "0");
    AddParameter(in, Int("ROWCOUNT"), "0");
    // Three tables in this order: OPTIONS (72-character text rows), FIELDS and DATA.
    AddTable<TDB_OPTTable>(Tables(), "OPTIONS");
    AddTable<TDB_FLDTable>(Tables(), "FIELDS");
    AddTable<TTAB512Table>(Tables(), "DATA");
    ObjectDefined();
}

// ---- RFC_SYSTEM_INFO -----------------------------------------------------------------------------------

TDruvSystemInfoZQ::TSIStr::TSIStr(TDruvParameterTypeZQ parameterType, IDruvValueAdapterFactoryZQ* factory,
                                  const TDruvDataFormatProviderRefZQ& provider)
    : TDruvParameterZQ(parameterType, factory, provider)
{
    // A structured parameter: it carries the RFCSI structure name and its own subfields instead of
    // a single value.
    SetStructName(QStringLiteral("RFCSI"));
    AddFields(SubFields(),
              {Char("RFCPROTO", 3), Char("RFCCHARTYP", 4), Char("RFCINTTYP", 3), Char("RFCFLOTYP", 3),
               Char("RFCDEST", 32), Char("RFCHOST", 8), Char("RFCSYSID", 8), Char("RFCDATABS", 8),
               Char("RFCDBHOST", 32), Char("RFCDBSYS", 10), Char("RFCSAPRL", 4), Char("RFCMACH", 5),
               Char("RFCOPSYS", 10), Char("RFCTZONE", 6), Char("RFCDAYST", 1), Char("RFCIPADDR", 15),
               Char("RFCKERNRL", 4), Char("RFCHOST2", 32), Char("RFCSI_RESV", 12)});
}

TDruvSystemInfoZQ::TDruvSystemInfoZQ()
{
    SetName(QStringLiteral("RFC_SYSTEM_INFO"));
    TDruvParameterCollectionZQ* out = OutParameters();
    // Created from TSIStr, so the structure export RFCSI_EXPORT gets its 19 fields from that
    // class's constructor; three plain integer exports follow.
    out->Add(TDruvItemClassZQ::Of<TSIStr>())->SetName(QStringLiteral("RFCSI_EXPORT"));
    AddParameters(out, {Int("CURRENT_RESOURCES"), Int("MAXIMAL_RESOURCES"), Int("RECOMMENDED_DELAY")});
    ObjectDefined();
}

// ---- The factory ---------------------------------------------------------------------------------------

std::unique_ptr<TDruvGetUnicodeStructureZQ> TDruvClientFunctionFactoryZQ::CreateGetStructure()
{
    // Each Create method returns a new function that the caller owns, with no connection set and
    // not prepared.
    return std::make_unique<TDruvGetUnicodeStructureZQ>();
}

std::unique_ptr<TDruvReadTableZQ> TDruvClientFunctionFactoryZQ::CreateReadTable()
{
    return std::make_unique<TDruvReadTableZQ>();
}

std::unique_ptr<TDruvSystemInfoZQ> TDruvClientFunctionFactoryZQ::CreateSystemInfo()
{
    return std::make_unique<TDruvSystemInfoZQ>();
}

std::unique_ptr<TDruvGroupSearchZQ> TDruvClientFunctionFactoryZQ::CreateGroupSearch()
{
    return std::make_unique<TDruvGroupSearchZQ>();
}

std::unique_ptr<TDruvFunctionSearchZQ> TDruvClientFunctionFactoryZQ::CreateFunctionSearch()
{
    return std::make_unique<TDruvFunctionSearchZQ>();
}

std::unique_ptr<TDruvClientFunctionZQ> TDruvClientFunctionFactoryZQ::CreateGetFunctionInterface(
    TDruvCustomConnectionZQ* connection, bool defineNucLength)
{
    // With no connection the width is bcAutoDetect, which is neither bcTwo nor bcFour, so the
    // plain module is chosen.
    const TDruvBytesPerCharZQ width =
        connection ? connection->GetDataFormat()->ActualBytesPerChar() : TDruvBytesPerCharZQ(bcAutoDetect);
    // Only a two- or four-byte character width selects RFC_GET_FUNCTION_INTERFACE_US; every other
    // width, including bcAutoDetect, takes the plain module.
    if (width != bcTwo && width != bcFour) {
        auto function = std::make_unique<TDruvGetFunctionInterfaceZQ>();
        function->SetConnection(connection);
        // The plain module is prepared at once, whatever defineNucLength says.
        function->Prepare();
        return function;
    }
    auto function = std::make_unique<TDruvGetFunctionInterfaceUSZQ>();
    function->SetConnection(connection);
    // The _US module is prepared here only when NONE_UNICODE_LENGTH must be set. Parameter values
    // live in the prepared function container, so Prepare has to come first.
    if (defineNucLength) {
        function->Prepare();
        // This lookup cannot raise: DeclareFunctionInterface always declares NONE_UNICODE_LENGTH.
        function->InParameterByName(QStringLiteral("NONE_UNICODE_LENGTH"))->SetAsString(QStringLiteral("Y"));
    }
    // Without defineNucLength the _US function is returned unprepared; ExecFunction prepares it
    // when called.
    return function;
}
