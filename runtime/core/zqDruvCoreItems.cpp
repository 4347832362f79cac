// Items and the error handler, data items (fields, parameters) and the parts of the item
// collections that do not depend on the item class.
#include "zqDruvCore.h"

// ---- Items ---------------------------------------------------------------------------------------

void TDruvItemZQ::SetName(const QString& value)
{
    if (value == FName)
        return;
    NameChanging();
    FName = value;
    NameChanged();
}

// The asker is ignored; unlike Name(), an empty name raises here instead of answering an empty
// text.
QString TDruvItemZQ::GetName(TObject* /*asker*/)
{
    if (FName.isEmpty())
        throw EDruvExceptionZQ(QStringLiteral("Object must have a name"));
    return FName;
}

QString TDruvItemZQ::StaticItemTypeName()
{
    // Always answers the class name of TDruvItemZQ itself, whereas ItemTypeName answers the
    // dynamic class of the object.
    return zq::ClassNameOf(typeid(TDruvItemZQ));
}

// Description is copied first and the name last through SetName, so a data item's rename hooks run
// for the copied name.
void TDruvItemZQ::Assign(TDruvItemZQ* source)
{
    if (!source)
        return;
    FDescription = source->FDescription;
    SetName(source->FName);
}

// ---- Error handler -------------------------------------------------------------------------------

bool TDruvErrorHandlerZQ::OnListError(const std::exception& error, TDruvItemCollectionZQ* collection,
                                      IDruvNameProviderZQ* containerNameProvider)
{
    // After Dispose the callback is empty, so every list error answers false and the collection
    // rethrows the original error.
    if (!FGetPreparedCB)
        return false;
    // The callback is read only when an error occurs, so the hint follows the function's Prepared
    // state at that moment.
    return DefaultListErrorHandler(error, collection, containerNameProvider, FGetPreparedCB());
}

bool TDruvErrorHandlerZQ::DefaultListErrorHandler(const std::exception& error, TDruvItemCollectionZQ* collection,
                                                  IDruvNameProviderZQ* containerNameProvider, bool prepared)
{
    // Only zq::EListError is turned into a message; any other exception, or a collection without a
    // container, answers false and passes unchanged.
    const auto* listError = dynamic_cast<const zq::EListError*>(&error);
    if (!listError || !containerNameProvider)
        return false;
    // An empty path from the container also answers false, so the original index error is
    // rethrown.
    const QString path = containerNameProvider->GetName(collection);
    if (path.isEmpty())
        return false;
    QString message = QStringLiteral("Cannot access %1 due to error '%2'.").arg(path, listError->message());
    // With prepared false the message gets a second line after CRLF; with true it ends at the
    // error text.
    if (!prepared)
        message += QStringLiteral("\r\nHint: try to set the function's property Prepared to True.");
    // Reaching here always throws, so this handler never answers true and never makes GetItems
    // return null.
    throw EDruvExceptionZQ(message);
}

// ---- Data items ----------------------------------------------------------------------------------

const TDruvValueAdapterRefZQ& TDruvDataItemZQ::MakeValueAdapter()
{
    // The result is stored before the check, so a null adapter leaves FValueAdapter empty and the
    // next access asks the factory again.
    FValueAdapter = CreateValueAdapter();
    if (!FValueAdapter)
        RaiseArgumentNotAssigned(QStringLiteral("Value Adapter"), QStringLiteral("TDruvDataItemZQ.GetValueAdapter"));
    return FValueAdapter;
}

TDruvValueAdapterRefZQ TDruvDataItemZQ::CreateValueAdapter()
{
    if (!FVAFactory)
        RaiseArgumentNotAssigned(QStringLiteral("Value Adapter Factory"),
                                 QStringLiteral("TDruvDataItemZQ.CreateValueAdapter"));
    // The factory receives the item itself; a missing factory raises before any call.
    return FVAFactory->CreateAdapter(this);
}

void TDruvDataItemZQ::Erase()
{
    // No adapter is created here, so an item that was never accessed stays without one.
    if (FValueAdapter)
        FValueAdapter->Erase();
}

void TDruvDataItemZQ::Assign(TDruvItemZQ* source)
{
    TDruvItemZQ::Assign(source);
    // Both ValueAdapter() calls create adapters on demand. The base Assign may have renamed this
    // item and dropped its adapter, so a fresh one can be made here.
    if (auto* item = dynamic_cast<TDruvDataItemZQ*>(source))
        ValueAdapter()->Assign(item->ValueAdapter().get());
}

void TDruvDataItemZQ::AssignValue(TDruvDataItemZQ* source)
{
    // A null source is handed on as a null adapter; its effect is up to the adapter's AssignValue.
    ValueAdapter()->AssignValue(source ? source->ValueAdapter().get() : nullptr);
}

void TDruvDataItemZQ::NameChanging()
{
    // Without an adapter there is nothing to keep; the next access creates one under the new name.
    if (!FValueAdapter)
        return;
    // An adapter that takes the new name keeps its value; any other is dropped and made anew,
    // under the new name, on the next access.
    FNamedValueAdapter = FValueAdapter->QueryNamedValueAdapter();
    if (!FNamedValueAdapter)
        FValueAdapter.reset();
}

void TDruvDataItemZQ::NameChanged()
{
    // Moving empties FNamedValueAdapter, so the naming interface is held only between the two
    // hooks of one rename.
    if (const std::shared_ptr<IDruvNamedValueAdapterZQ> named = std::move(FNamedValueAdapter))
        named->InitializeName(Name());
}

// ---- Fields --------------------------------------------------------------------------------------

[[gnu::hot]] void TDruvFieldZQ::BeginUpdate()
{
    // Nested brackets are refused, not counted.
    if (FIsUpdating)
        throw EDruvExceptionZQ(QStringLiteral("Field is already in progress of editing"));
    // The mark is set before the adapter is fetched so that a newly created adapter begins its
    // update in CreateValueAdapter; the IsUpdating test below then skips a second BeginUpdate.
    FIsUpdating = true;
    try {
        const TDruvValueAdapterRefZQ& adapter = ValueAdapter();
        if (!adapter->IsUpdating())
            adapter->BeginUpdate();
    } catch (...) {
        // Undoing the mark lets a failed creation or begin leave the field outside its bracket, so
        // a retry is allowed.
        FIsUpdating = false;
        throw;
    }
}

[[gnu::hot]] void TDruvFieldZQ::EndUpdate()
{
    if (!FIsUpdating)
        throw EDruvExceptionZQ(QStringLiteral("Field is not in progress of editing"));
    FIsUpdating = false;
    // HasValueAdapter is tested first, so ending never creates an adapter, for example after a
    // rename dropped it mid-bracket.
    if (HasValueAdapter() && ValueAdapter()->IsUpdating())
        ValueAdapter()->EndUpdate();
}

void TDruvFieldZQ::CancelUpdate()
{
    if (!FIsUpdating)
        throw EDruvExceptionZQ(QStringLiteral("Field is not in progress of editing"));
    FIsUpdating = false;
    if (HasValueAdapter() && ValueAdapter()->IsUpdating())
        ValueAdapter()->CancelUpdate();
}

TDruvValueAdapterRefZQ TDruvFieldZQ::CreateValueAdapter()
{
    // The base raises when no factory is set, so only a real or null adapter reaches the bracket
    // check.
    TDruvValueAdapterRefZQ adapter = TDruvDataItemZQ::CreateValueAdapter();
    // An adapter made inside the field's bracket (first access, or after a rename) joins it.
    if (FIsUpdating && adapter && !adapter->IsUpdating())
        adapter->BeginUpdate();
    return adapter;
}

// ---- Parameters ----------------------------------------------------------------------------------

int TDruvParameterTypeHelperZQ::ToRfcDirection(TDruvParameterTypeZQ value)
{
    switch (value) {
    case ptOutZQ:
        return RFC_EXPORT;
    case ptInZQ:
        return RFC_IMPORT;
    case ptVarZQ:
        return RFC_CHANGING;
    }
    // A value outside the three enumerators falls out of the switch and raises instead of
    // answering a direction.
    throw DruvConvertEnumError(QStringLiteral("TDruvParameterTypeZQ"));
}

QString TDruvParameterTypeHelperZQ::ToString(TDruvParameterTypeZQ value)
{
    switch (value) {
    case ptOutZQ:
        return QStringLiteral("Out");
    case ptInZQ:
        return QStringLiteral("In");
    case ptVarZQ:
        return QStringLiteral("Var");
    }
    throw DruvConvertEnumError(QStringLiteral("TDruvParameterTypeZQ"));
}

void TDruvParameterZQ::SetStructName(const QString& value)
{
    if (value == FStructName)
        return;
    FStructName = value;
    // Clearing the name keeps the data type; a non-empty name sets dtStructureZQ through the
    // adapter, creating it if needed.
    if (!value.isEmpty())
        SetDataType(dtStructureZQ);
}

TDruvFieldCollectionZQ* TDruvParameterZQ::SubFields()
{
    // AsStruct goes through the adapter, creating it on first access; the fields belong to the
    // structure value the adapter owns.
    return AsStruct()->Fields();
}

void TDruvParameterZQ::Assign(TDruvItemZQ* source)
{
    TDruvDataItemZQ::Assign(source);
    if (auto* parameter = dynamic_cast<TDruvParameterZQ*>(source)) {
        FParameterType = parameter->FParameterType;
        FDefaultValue = parameter->FDefaultValue;
        FOptional = parameter->FOptional;
        // The structure name comes last, after the adapter copy, so a non-empty name leaves the
        // type as structure. The direction is copied too, replacing the one given at construction.
        SetStructName(parameter->FStructName);
    }
}

// ---- Collections ---------------------------------------------------------------------------------

void TDruvItemCollectionZQ::RaiseWrongClass(const QString& className, const QString& expectedClassName) const
{
    // %1 is the offered class, %2 this collection's own class, and %3 the class it expects.
    throw EDruvExceptionZQ(QStringLiteral("Cannot add object of class '%1' to list of class '%2'.\r\nExpecting class '%3'.")
                               .arg(className, ClassName(), expectedClassName));
}

zq::EListError TDruvItemCollectionZQ::ListIndexError(int index)
{
    // The error is returned, not thrown, so GetItems can offer it to the error handler first.
    return zq::EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
}

[[gnu::hot]] void TDruvFieldCollectionZQ::BeginUpdate()
{
    if (FIsUpdating)
        throw EDruvExceptionZQ(QStringLiteral("Field List is already in progress of editing"));
    // opened counts the fields whose bracket began, so only those are cancelled; a failing field
    // has already cleared its own mark.
    int opened = 0;
    try {
        for (TDruvFieldZQ* field : *this) {
            field->BeginUpdate();
            ++opened;
        }
    } catch (...) {
        // No half-open bracket: the fields opened so far are cancelled again.
        for (int i = 0; i < opened; ++i)
            GetItems(i)->CancelUpdate();
        throw;
    }
    // Set only after every field opened, so a failed begin leaves the list outside its bracket.
    FIsUpdating = true;
}

[[gnu::hot]] void TDruvFieldCollectionZQ::EndUpdate()
{
    if (!FIsUpdating)
        throw EDruvExceptionZQ(QStringLiteral("Field List is not in progress of editing"));
    // Cleared first, so the list leaves its bracket even when a field throws.
    FIsUpdating = false;
    int index = 0;
    try {
        for (; index < Count(); ++index)
            GetItems(index)->EndUpdate();
    } catch (...) {
        // ++index skips the failing field, whose mark is already cleared. Example: with 4 fields
        // and field 1 failing, field 0 has ended, and fields 2 and 3 are cancelled.
        for (++index; index < Count(); ++index) {
            if (GetItems(index)->IsUpdating())
                GetItems(index)->CancelUpdate();
        }
        throw;
    }
}

void TDruvFieldCollectionZQ::CancelUpdate()
{
    if (!FIsUpdating)
        throw EDruvExceptionZQ(QStringLiteral("Field List is not in progress of editing"));
    FIsUpdating = false;
    for (TDruvFieldZQ* field : *this) {
        // A field that was already ended or cancelled on its own is skipped, since its
        // CancelUpdate would raise.
        if (field->IsUpdating())
            field->CancelUpdate();
    }
}

std::unique_ptr<TDruvFieldZQ> TDruvFieldCollectionZQ::CreateItem(const TDruvItemClassZQ& itemClass)
{
    std::unique_ptr<TDruvFieldZQ> field = TDruvDataItemCollectionZQ<TDruvFieldZQ>::CreateItem(itemClass);
    // A field made while the list bracket is open joins it; its BeginUpdate also creates its
    // adapter.
    if (FIsUpdating)
        field->BeginUpdate();
    return field;
}

QString TDruvParameterCollectionZQ::CollectionTypeName() const
{
    // Example: ptInZQ gives "In" + "Parameters", which is "InParameters".
    return TDruvParameterTypeHelperZQ::ToString(FParameterType) +
           TDruvDataItemCollectionZQ<TDruvParameterZQ>::CollectionTypeName();
}

std::unique_ptr<TDruvParameterZQ> TDruvParameterCollectionZQ::CreateItem(const TDruvItemClassZQ& itemClass)
{
    // Every parameter gets the collection's direction; a class without the parameter constructor
    // yields null, and AsItem raises zq::EInvalidCast.
    return AsItem(itemClass.CreateParameter(FParameterType, ValueAdapterFactory(), DataFormatProvider()));
}

void TDruvParameterCollectionZQ::InternalAssign(const TDruvItemCollectionOfZQ<TDruvParameterZQ>* list)
{
    // This runs after the items are copied; a source of another collection class keeps this
    // collection's direction.
    if (const auto* parameters = dynamic_cast<const TDruvParameterCollectionZQ*>(list))
        FParameterType = parameters->FParameterType;
}
