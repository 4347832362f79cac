// The table, parameters and server-table data sets.

#include "zqDruvClientComp.h"

#include "components/zqFiler.h"

#include <QScopedValueRollback>

// ---- TDruvClientCompTableZQ ---------------------------------------------------------------------

TDruvClientCompTableZQ::TDruvClientCompTableZQ(TComponent* owner) : TDruvClientCompCustomTableZQ(owner) {}

// Setting the same name is a no-op. A different name closes the data set unless a form is being
// read, so an open table is never left on the old name.
void TDruvClientCompTableZQ::SetTableName(const QString& value)
{
    if (value == FTableName)
        return;
    if (!IsReading())
        Close();
    FTableName = value;
}

// Clears FTable first, so a failed allocation leaves no table. Otherwise it prepares the function,
// looks the table up by name, copies ReadOnly onto it and activates it.
void TDruvClientCompTableZQ::AllocateTable()
{
    FTable = nullptr;
    TDruvClientCompFunctionZQ* function = GetFunc();
    if (!function || FTableName.isEmpty())
        DatabaseError(QStringLiteral("RFC Function or TableName properties is not defined."));
    function->SetPrepared(true);
    TDruvTableZQ* table = function->RFCFunction()->TableByName(FTableName);
    table->SetReadOnly(ReadOnly());
    table->SetActive(true);
    FTable = table;
}

// Only drops the pointer: the table is looked up on the function in AllocateTable, and nothing
// here deletes it.
void TDruvClientCompTableZQ::FreeTable()
{
    FTable = nullptr;
}

// ---- The parameters map -----------------------------------------------------------------------------

TDruvClientCompParametersMapItemZQ* TDruvClientCompParametersMapZQ::Add()
{
    // The map owns its items; the returned pointer stays valid until Clear.
    FItems.push_back(std::make_unique<TDruvClientCompParametersMapItemZQ>());
    return FItems.back().get();
}

void TDruvClientCompParametersMapZQ::Clear()
{
    FItems.clear();
}

// Linear search that returns the first match and throws when no item has that index.
TDruvClientCompParametersMapItemZQ* TDruvClientCompParametersMapZQ::FindByField(int fieldIndex) const
{
    for (const auto& item : FItems)
        if (item->FDestFieldIndex == fieldIndex)
            return item.get();
    throw EDruvExceptionZQ(QStringLiteral("Field [%1] not found in the map.").arg(fieldIndex));
}

TDruvClientCompParametersMapItemZQ* TDruvClientCompParametersMapZQ::FindByFieldNo(int fieldNo) const
{
    for (const auto& item : FItems)
        if (item->FDestFieldNo == fieldNo)
            return item.get();
    throw EDruvExceptionZQ(QStringLiteral("FieldNo %1 not found in the map.").arg(fieldNo));
}

// A subFieldIndex of -1 stands for a whole parameter, which also picks the shorter error message.
TDruvClientCompParametersMapItemZQ* TDruvClientCompParametersMapZQ::FindByParam(int paramIndex, int subFieldIndex) const
{
    for (const auto& item : FItems)
        if (item->FSrcParamIndex == paramIndex && item->FSrcSubFieldIndex == subFieldIndex)
            return item.get();
    if (subFieldIndex == -1)
        throw EDruvExceptionZQ(QStringLiteral("Parameter [%1] not found in the map.").arg(paramIndex));
    throw EDruvExceptionZQ(
        QStringLiteral("Parameter [%1] with sub field [%2] not found in the map.").arg(paramIndex).arg(subFieldIndex));
}

// ---- TDruvClientCompParametersZQ ----------------------------------------------------------------

TDruvClientCompParametersZQ::TDruvClientCompParametersZQ(TComponent* owner) : TDruvClientCompCustomTableZQ(owner) {}

TDruvClientCompParametersZQ::~TDruvClientCompParametersZQ() = default;

// Changing the types closes the data set unless a form is being read, because the field layout
// depends on them.
void TDruvClientCompParametersZQ::SetParameterTypes(TDruvParameterTypesZQ value)
{
    if (value == FParameterTypes)
        return;
    if (!IsReading())
        Close();
    FParameterTypes = value;
}

// Reads the ParamKinds set (it is never written). ipIn maps to In|Var and ipOut to Out|Var, and
// other names are ignored. Example: {ipIn, ipOut} gives In|Out|Var; an empty set gives no types.
void TDruvClientCompParametersZQ::DefineProperties(TFiler& filer)
{
    TDruvClientCompCustomTableZQ::DefineProperties(filer);
    filer.DefineProperty(
        QStringLiteral("ParamKinds"),
        [this](TReader& reader) {
            TDruvParameterTypesZQ types;
            for (const QString& kind : reader.ReadSet()) {
                if (kind.compare(QLatin1String("ipIn"), Qt::CaseInsensitive) == 0)
                    types |= zqDruvClientCompEnums::ptInZQ | zqDruvClientCompEnums::ptVarZQ;
                else if (kind.compare(QLatin1String("ipOut"), Qt::CaseInsensitive) == 0)
                    types |= zqDruvClientCompEnums::ptOutZQ | zqDruvClientCompEnums::ptVarZQ;
            }
            SetParameterTypes(types);
        },
        {}, false);
}

// The parameters form one fixed row: delete, insert and add record are all aborted.
void TDruvClientCompParametersZQ::DoBeforeDelete()
{
    throw zq::EAbort();
}

void TDruvClientCompParametersZQ::DoBeforeInsert()
{
    throw zq::EAbort();
}

void TDruvClientCompParametersZQ::InternalAddRecord(TRecordBuffer /*buffer*/, bool /*append*/)
{
    throw zq::EAbort();
}

// A data set opened with no fields cannot be edited.
bool TDruvClientCompParametersZQ::GetCanModify()
{
    return !FOpenedWithoutFields && TDruvClientCompCustomTableZQ::GetCanModify();
}

// Counts as open even with no fields, where AllocateTable returns without opening FParamsTable.
bool TDruvClientCompParametersZQ::IsCursorOpen()
{
    return TDruvClientCompCustomTableZQ::IsCursorOpen() || FOpenedWithoutFields;
}

IDruvTableZQ* TDruvClientCompParametersZQ::GetTable() const
{
    return FParamsTable.get();
}

// Resets everything AllocateTable builds, so the next open rebuilds both the table and the map.
void TDruvClientCompParametersZQ::FreeTable()
{
    FOpenedWithoutFields = false;
    FParamsTable.reset();
    FMap.Clear();
}

// ptVarZQ falls out of the switch to the var collection. The function must exist here;
// AllocateTable checks for that.
TDruvParameterCollectionZQ* TDruvClientCompParametersZQ::Parameters(TDruvParameterTypeZQ type) const
{
    TDruvClientCompFunctionZQ* function = GetFunc();
    switch (type) {
    case ::ptOutZQ:
        return function->OutParameters();
    case ::ptInZQ:
        return function->InParameters();
    case ::ptVarZQ:
        break;
    }
    return function->VarParameters();
}

// A negative sub field index gives the parameter itself; otherwise it gives that field of the
// structure parameter.
TDruvDataItemZQ* TDruvClientCompParametersZQ::SourceItem(const TDruvClientCompParametersMapItemZQ* entry) const
{
    TDruvParameterZQ* parameter = Parameters(entry->FParameterType)->GetItems(entry->FSrcParamIndex);
    if (entry->FSrcSubFieldIndex < 0)
        return parameter;
    return parameter->AsStruct()->Fields()->GetItems(entry->FSrcSubFieldIndex);
}

TDruvParameterTypeZQ TDruvClientCompParametersZQ::FieldIdToParam(int fieldId, TDruvParameterZQ*& param,
                                                                 TDruvFieldZQ*& subField)
{
    const TDruvClientCompParametersMapItemZQ* entry = MapEntry(fieldId);
    param = Parameters(entry->FParameterType)->GetItems(entry->FSrcParamIndex);
    // subField is null for whole-parameter entries.
    subField = entry->FSrcSubFieldIndex >= 0 ? param->AsStruct()->Fields()->GetItems(entry->FSrcSubFieldIndex) : nullptr;
    return entry->FParameterType;
}

// The fast path checks the entry's number before trusting the position; any mismatch falls back to
// the search, which throws when the number is absent. Example: fieldNo 3 reads Items(2).
const TDruvClientCompParametersMapItemZQ* TDruvClientCompParametersZQ::MapEntry(int fieldNo) const
{
    // AllocateTable numbers the entries from 1 in list order: field number n is entry n - 1.
    if (fieldNo >= 1 && fieldNo <= FMap.Count() && FMap.Items(fieldNo - 1)->FDestFieldNo == fieldNo)
        return FMap.Items(fieldNo - 1);
    return FMap.FindByFieldNo(fieldNo);
}

TDruvFieldZQ* TDruvClientCompParametersZQ::FieldIdToField(int fieldId)
{
    const TDruvClientCompParametersMapItemZQ* entry = MapEntry(fieldId);
    // A structure parameter's own entry has no table field (index -1), so it yields null, as it
    // does when no table is allocated.
    if (entry->FDestFieldIndex < 0 || !FParamsTable)
        return nullptr;
    return FParamsTable->GetFields()->GetItems(entry->FDestFieldIndex);
}

// Builds a standalone table with one field per scalar parameter or structure field, plus a map
// entry per field number. Example: in parameters A (scalar) and S (structure of two fields) give A
// → no 1, index 0; S → no 2, index -1; S.0 → no 3, index 1; S.1 → no 4, index 2.
void TDruvClientCompParametersZQ::AllocateTable()
{
    TDruvClientCompFunctionZQ* function = GetFunc();
    if (!function)
        DatabaseError(QStringLiteral("RFC Function property is not defined."));
    // The function is prepared before its parameter collections are read.
    function->SetPrepared(true);
    FParamsTable.reset();
    FMap.Clear();
    TDruvParameterCollectionZQ* inParameters = function->InParameters();
    // The table takes its data format provider and error handler from the in parameters, whichever
    // types are chosen.
    FParamsTable = std::make_unique<TDruvStandaloneTableZQ>(nullptr, inParameters->DataFormatProvider(),
                                                            inParameters->ErrorHandler());
    int fieldNo = 1;
    auto addEntry = [&](TDruvParameterTypeZQ type, int paramIndex, int subFieldIndex, int destFieldIndex) {
        TDruvClientCompParametersMapItemZQ* entry = FMap.Add();
        entry->FDestFieldIndex = destFieldIndex;
        entry->FDestFieldNo = fieldNo++;
        entry->FSrcParamIndex = paramIndex;
        entry->FSrcSubFieldIndex = subFieldIndex;
        entry->FParameterType = type;
    };
    // This fixed order, In, Out, then Var, sets the field numbering that AddFieldDesc and MapEntry
    // depend on.
    for (const TDruvParameterTypeZQ type : {::ptInZQ, ::ptOutZQ, ::ptVarZQ}) {
        if (!FParameterTypes.testFlag(DruvParameterTypeFlag(type)))
            continue;
        TDruvParameterCollectionZQ* parameters = Parameters(type);
        for (int i = 0; i < parameters->Count(); ++i) {
            TDruvParameterZQ* parameter = parameters->GetItems(i);
            // Taken before AddFieldLike, so that Count() - 1 after the add is the index of the
            // field just added.
            TDruvFieldCollectionZQ* fields = FParamsTable->GetFields();
            if (parameter->GetDataType() == dtStructureZQ) {
                addEntry(type, i, -1, -1);
                TDruvFieldCollectionZQ* structFields = parameter->AsStruct()->Fields();
                for (int j = 0; j < structFields->Count(); ++j) {
                    FParamsTable->AddFieldLike(structFields->GetItems(j));
                    addEntry(type, i, j, fields->Count() - 1);
                }
            } else {
                FParamsTable->AddFieldLike(parameter);
                addEntry(type, i, -1, fields->Count() - 1);
            }
        }
    }
    // With no fields the table is neither opened nor loaded; GetCanModify and IsCursorOpen read
    // the flag.
    if (FParamsTable->GetFields()->Count() == 0) {
        FOpenedWithoutFields = true;
        return;
    }
    FParamsTable->Open();
    LoadParamValues();
}

// Called once per table field with a running field number; number 1 resets the structure state.
// Structure entries (index < 0) met before the field become ADT defs and advance fieldNo. Then the
// field's def goes under the open structure until FStructFieldsLeft reaches 0. Example: S with two
// fields at no 2 gives the ADT def 2, then S.0 as def 3 under it; the next call puts S.1 (no 4)
// there too and returns to the top level.
void TDruvClientCompParametersZQ::AddFieldDesc(TDruvFieldZQ* field, int& fieldNo)
{
    if (fieldNo == 1) {
        FCurrentDefs = nullptr;
        FStructFieldsLeft = 0;
    }
    const TDruvClientCompParametersMapItemZQ* entry = MapEntry(fieldNo);
    // A structure parameter's own entry: its object field, whose children the next fields are.
    while (entry->FDestFieldIndex < 0) {
        TDruvParameterZQ* parameter = Parameters(entry->FParameterType)->GetItems(entry->FSrcParamIndex);
        const QString name = UniqueFieldDefName(FieldDefs(), parameter->Name());
        TFieldDef* def = FieldDefs().AddFieldDef();
        def->SetName(name);
        def->SetDataType(ftADT);
        def->SetFieldNo(fieldNo++);
        FStructFieldsLeft = parameter->AsStruct()->Fields()->Count();
        // A structure with no fields opens no child list, and the loop moves on to the next entry.
        FCurrentDefs = FStructFieldsLeft > 0 ? &def->ChildDefs() : nullptr;
        entry = MapEntry(fieldNo);
    }
    TFieldDef* def = AddFieldDef(field, fieldNo, FCurrentDefs ? *FCurrentDefs : FieldDefs());
    // Out parameters become read-only fields.
    if (entry->FParameterType == ::ptOutZQ)
        def->SetAttributes(def->Attributes() | faReadonly);
    ++fieldNo;
    if (FCurrentDefs && --FStructFieldsLeft == 0)
        FCurrentDefs = nullptr;
}

// An uninitialized source erases an initialized destination; when both are uninitialized nothing
// happens.
void TDruvClientCompParametersZQ::SafeAssign(TDruvDataItemZQ* source, TDruvDataItemZQ* destination)
{
    if (source->IsInitialized()) {
        destination->AssignValue(source);
    } else if (destination->IsInitialized()) {
        destination->Erase();
    }
}

// Copies each mapped parameter value into the single row. An error cancels the edit and passes on,
// so the row is never left half loaded.
void TDruvClientCompParametersZQ::LoadParamValues()
{
    TDruvFieldCollectionZQ* fields = FParamsTable->GetFields();
    FParamsTable->Edit();
    try {
        for (int i = 0; i < FMap.Count(); ++i)
            if (const TDruvClientCompParametersMapItemZQ* entry = FMap.Items(i); entry->FDestFieldIndex >= 0)
                SafeAssign(SourceItem(entry), fields->GetItems(entry->FDestFieldIndex));
    } catch (...) {
        FParamsTable->Cancel();
        throw;
    }
    FParamsTable->Post();
}

// The reverse of LoadParamValues, from the row back into the parameters, for every entry that has
// a table field.
void TDruvClientCompParametersZQ::SaveParamValues()
{
    TDruvFieldCollectionZQ* fields = FParamsTable->GetFields();
    for (int i = 0; i < FMap.Count(); ++i)
        if (const TDruvClientCompParametersMapItemZQ* entry = FMap.Items(i); entry->FDestFieldIndex >= 0)
            SafeAssign(fields->GetItems(entry->FDestFieldIndex), SourceItem(entry));
}

// The base posts the row first; the posted values are then copied into the function's parameters.
void TDruvClientCompParametersZQ::InternalPost()
{
    TDruvClientCompCustomTableZQ::InternalPost();
    SaveParamValues();
}

// Reloads from the parameters before the base refresh, so the refresh sees values the last call
// set.
void TDruvClientCompParametersZQ::InternalRefresh()
{
    if (FParamsTable && FParamsTable->GetActive() && !FOpenedWithoutFields)
        LoadParamValues();
    TDruvClientCompCustomTableZQ::InternalRefresh();
}

// ---- TDruvClientCompServerTableZQ ---------------------------------------------------------------

TDruvClientCompServerTableZQ::TDruvClientCompServerTableZQ(TComponent* owner) : TDruvClientCompCustomTableZQ(owner)
{
    // The data move component is created without an owner; this data set frees it in
    // BeforeDestruction. Its Changed event closes this data set.
    FDataMoveFunc = CreateComponent<TDruvClientCompEasyDataMoveZQ>(nullptr);
    RFCEasyDataMove()->ChangedEvent().Add(this, &TDruvClientCompServerTableZQ::TransferChanged);
    SetRemoteObject(FDataMoveFunc);
}

TDruvClientCompServerTableZQ::~TDruvClientCompServerTableZQ() = default;

// Unsubscribes first, then clears FDataMoveFunc before Free, so RFCEasyDataMove returns null while
// the component is freed and FreeTable skips it.
void TDruvClientCompServerTableZQ::BeforeDestruction()
{
    TDruvClientCompCustomTableZQ::BeforeDestruction();
    if (FDataMoveFunc) {
        RFCEasyDataMove()->ChangedEvent().Remove(this, &TDruvClientCompServerTableZQ::TransferChanged);
        TDruvClientCompEasyDataMoveZQ* function = FDataMoveFunc;
        FDataMoveFunc = nullptr;
        function->Free();
    }
}

TDruvClientDataMoveZQ* TDruvClientCompServerTableZQ::RFCEasyDataMove() const
{
    return FDataMoveFunc ? FDataMoveFunc->RFCDataMove() : nullptr;
}

void TDruvClientCompServerTableZQ::TransferChanged(TObject* /*sender*/)
{
    // While a form is read, closing would drop the Active value read before the settings.
    if (!IsReading())
        Close();
}

TDruvClientCompConnectionZQ* TDruvClientCompServerTableZQ::Connection() const
{
    return FDataMoveFunc->Connection();
}

void TDruvClientCompServerTableZQ::SetConnection(TDruvClientCompConnectionZQ* value)
{
    // A change closes the data set unless a form is being read, so it never stays open on the old
    // connection.
    if (value == Connection())
        return;
    if (!IsReading())
        Close();
    FDataMoveFunc->SetConnection(value);
}

QString TDruvClientCompServerTableZQ::TableName() const
{
    return RFCEasyDataMove()->Name();
}

void TDruvClientCompServerTableZQ::SetTableName(const QString& value)
{
    RFCEasyDataMove()->SetName(value);
}

int TDruvClientCompServerTableZQ::RowCount() const
{
    return RFCEasyDataMove()->RowCount();
}

void TDruvClientCompServerTableZQ::SetRowCount(int value)
{
    RFCEasyDataMove()->SetRowCount(value);
}

int TDruvClientCompServerTableZQ::RowSkips() const
{
    return RFCEasyDataMove()->RowSkips();
}

void TDruvClientCompServerTableZQ::SetRowSkips(int value)
{
    RFCEasyDataMove()->SetRowSkips(value);
}

QStringList TDruvClientCompServerTableZQ::Select() const
{
    return RFCEasyDataMove()->Select()->Strings();
}

void TDruvClientCompServerTableZQ::SetSelect(const QStringList& value)
{
    RFCEasyDataMove()->Select()->Assign(value);
}

QStringList TDruvClientCompServerTableZQ::Where() const
{
    return RFCEasyDataMove()->Where()->Strings();
}

void TDruvClientCompServerTableZQ::SetWhere(const QStringList& value)
{
    RFCEasyDataMove()->Where()->Assign(value);
}

TDruvDataFormatZQ* TDruvClientCompServerTableZQ::DataFormat() const
{
    return FDataMoveFunc->DataFormat();
}

void TDruvClientCompServerTableZQ::SetDataFormat(TDruvDataFormatZQ* value)
{
    FDataMoveFunc->SetDataFormat(value);
}

// For an information query on an inactive transfer, FGetFields makes AllocateTable only prepare
// it, to get its field descriptions; the rollback restores the flag on return or throw.
void TDruvClientCompServerTableZQ::OpenCursor(bool infoQuery)
{
    const QScopedValueRollback getFields(FGetFields, infoQuery && !RFCEasyDataMove()->Active());
    TDruvClientCompCustomTableZQ::OpenCursor(infoQuery);
}

void TDruvClientCompServerTableZQ::AllocateTable()
{
    TDruvClientCompConnectionZQ* connection = Connection();
    // An open that fails logs off again a connection that it logged on itself.
    const bool logsOn = connection && !connection->GetActive();
    if (connection)
        connection->SetActive(true);
    TDruvClientDataMoveZQ* transfer = RFCEasyDataMove();
    try {
        if (FGetFields)
            transfer->Prepare();
        else
            transfer->SetActive(true);
    } catch (...) {
        // Only a connection that this call logged on is logged off again.
        if (logsOn) {
            try {
                connection->SetActive(false);
            } catch (...) {
                // The open's own error is the one to report.
            }
        }
        throw;
    }
    // The table belongs to the transfer; FreeTable only drops the pointer and deactivates the
    // transfer.
    FTable = transfer->Table();
}

// Copies the transfer's field descriptions; the record size is 0 when no table is allocated.
std::uint32_t TDruvClientCompServerTableZQ::InitFieldDescriptions()
{
    MutableFieldDescriptions() = RFCEasyDataMove()->FieldDescriptions();
    return FTable ? FTable->GetRecordSize() : 0;
}

void TDruvClientCompServerTableZQ::FreeTable()
{
    FTable = nullptr;
    // Skipped when the data move component has already been freed.
    if (TDruvClientDataMoveZQ* transfer = RFCEasyDataMove())
        transfer->SetActive(false);
}
