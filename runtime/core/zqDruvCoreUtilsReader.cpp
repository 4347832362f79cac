// The description reader: collections from RFC descriptions, single values out of containers.
#include "zqDruvCoreUtils.h"

namespace {
/// A zero-terminated name of at most count characters.
QString TextOf(const SAP_UC* chars, std::size_t count)
{
    // Stops at the first zero character or after count characters, so a name that fills all 30
    // characters has no terminator and is read whole.
    const SAP_UC* end = std::find(chars, chars + count, SAP_UC(0));
    return QString::fromUtf16(chars, end - chars);
}

TDruvEnvironmentZQ* Environment()
{
    // Every RFC call in this file goes through this shared environment.
    return TDruvEnvironmentZQ::Instance();
}
} // namespace

TDruvDataTypeZQ TDruvRfcDataReaderZQ::GetDataItemType(TDruvDataItemZQ* item, int rfcType)
{
    try {
        // Example: an item with the type name "Field" and the name "ID" raises "Cannot add the
        // field ID." followed by CR LF and the first message.
        return TDruvDataTypeHelperZQ::FromRfcType(rfcType, true);
    } catch (const EDruvNotSupportedDataTypeExceptionZQ& error) {
        // The same error with the item's context; its trace line keeps the first message.
        throw EDruvNotSupportedDataTypeExceptionZQ(QStringLiteral("Cannot add the %1 %2.%3")
                                                       .arg(item->ItemTypeName().toLower(), item->Name(),
                                                            QStringLiteral("\r\n") + error.message()),
                                                   EDruvExceptionZQ::TNoTraceZQ{});
    }
}

void TDruvRfcDataReaderZQ::GetFields(TDruvFieldCollectionZQ* collection, DATA_CONTAINER_HANDLE container)
{
    // Without a container, no RFC call is made.
    if (container)
        GetFieldsFromDescription(collection, Environment()->RfcDescribeType(container));
    else
        collection->Clear();
}

void TDruvRfcDataReaderZQ::GetFieldsFromDescription(TDruvFieldCollectionZQ* collection,
                                                    RFC_TYPE_DESC_HANDLE typeDescription)
{
    // The collection is cleared first. When a later item raises, the collection holds exactly the
    // items added before it.
    collection->Clear();
    if (!typeDescription)
        return;
    TDruvEnvironmentZQ* environment = Environment();
    const unsigned count = environment->RfcGetFieldCount(typeDescription);
    for (unsigned index = 0; index < count; ++index) {
        RFC_FIELD_DESC description{};
        environment->RfcGetFieldDescByIndex(typeDescription, index, description);
        // The new field is owned by the unique_ptr until Add. If GetDataItemType raises, the field
        // is freed and the collection is untouched.
        std::unique_ptr<TDruvFieldZQ> field = collection->CreateItem();
        field->SetName(TextOf(description.name, 30));
        const TDruvDataTypeZQ type = GetDataItemType(field.get(), description.type);
        field->SetDataType(type);
        if (type != dtStructureZQ) // a structure's size comes from its own fields
            field->SetDataSize(description.ucLength);
        field->SetDecimals(int(description.decimals));
        collection->Add(std::move(field));
    }
}

void TDruvRfcDataReaderZQ::GetParams(TDruvParameterCollectionZQ* collection, DATA_CONTAINER_HANDLE container)
{
    if (container)
        GetParamsFromDescription(collection, Environment()->RfcDescribeFunction(container));
    else
        collection->Clear();
}

void TDruvRfcDataReaderZQ::GetParamValues(TDruvParameterCollectionZQ* collection, DATA_CONTAINER_HANDLE container,
                                          const TDruvErrorHandlerRefZQ& errorHandler)
{
    for (TDruvParameterZQ* parameter : *collection)
        GetItemValue(parameter, container, collection->DataFormatProvider(), errorHandler);
}

void TDruvRfcDataReaderZQ::GetParamsFromDescription(TDruvParameterCollectionZQ* collection,
                                                    RFC_FUNCTION_DESC_HANDLE functionDescription)
{
    collection->Clear();
    if (!functionDescription)
        return;
    TDruvEnvironmentZQ* environment = Environment();
    // Only parameters whose RFC direction equals the collection's direction are read. For example,
    // a collection of imports filled from a function with imports and exports holds only the
    // imports.
    const int direction = TDruvParameterTypeHelperZQ::ToRfcDirection(collection->ParameterType());
    const unsigned count = environment->RfcGetParameterCount(functionDescription);
    for (unsigned index = 0; index < count; ++index) {
        RFC_PARAMETER_DESC description{};
        environment->RfcGetParameterDescByIndex(functionDescription, index, description);
        if (int(description.direction) != direction)
            continue;
        std::unique_ptr<TDruvParameterZQ> parameter = collection->CreateItem();
        parameter->SetName(TextOf(description.name, 30));
        const TDruvDataTypeZQ type = GetDataItemType(parameter.get(), description.type);
        parameter->SetDataType(type);
        // A structure gets its type name from the parameter's type description, and its layout is
        // rebuilt from that name. Its data size is not set here.
        if (type == dtStructureZQ) {
            parameter->SetStructName(environment->RfcGetTypeName(description.typeDescHandle));
            parameter->AsStruct()->RefreshLayout();
        } else {
            parameter->SetDataSize(description.ucLength);
        }
        parameter->SetDecimals(int(description.decimals));
        // Default values, like names, are read as at most 30 characters up to the first zero.
        parameter->SetDefaultValue(TextOf(description.defaultValue, 30));
        parameter->SetOptional(description.optional != 0);
        collection->Add(std::move(parameter));
    }
}

void TDruvRfcDataReaderZQ::GetTables(TDruvTableCollectionZQ* collection, DATA_CONTAINER_HANDLE container)
{
    // Cleared before the checks, so a null container or a missing function description leaves an
    // empty collection.
    collection->Clear();
    if (!container)
        return;
    TDruvEnvironmentZQ* environment = Environment();
    RFC_FUNCTION_DESC_HANDLE functionDescription = environment->RfcDescribeFunction(container);
    if (!functionDescription)
        return;
    const unsigned count = environment->RfcGetParameterCount(functionDescription);
    for (unsigned index = 0; index < count; ++index) {
        RFC_PARAMETER_DESC description{};
        environment->RfcGetParameterDescByIndex(functionDescription, index, description);
        // Only TABLES parameters become tables. Each table's field collection is cleared and
        // refilled from the parameter's own type description.
        if (description.direction != RFC_TABLES)
            continue;
        std::unique_ptr<TDruvTableZQ> table = collection->CreateItem();
        table->SetName(TextOf(description.name, 30));
        table->SetStructName(environment->RfcGetTypeName(description.typeDescHandle));
        GetFieldsFromDescription(table->GetFields(), description.typeDescHandle);
        collection->Add(std::move(table));
    }
}

void TDruvRfcDataReaderZQ::GetItemValue(TDruvDataItemZQ* item, DATA_CONTAINER_HANDLE container,
                                        const TDruvDataFormatProviderRefZQ& dataFormatProvider,
                                        const TDruvErrorHandlerRefZQ& errorHandler)
{
    // An adapter that reads this very container takes the value itself: the same result as the
    // copy from a second adapter, without the copy and without writing the value back. A value
    // it cannot read is an error of reading that item, raised when the item is read, so that one
    // bad value does not stop the rest of a row or a call result from being read.
    if (auto* own = dynamic_cast<TDruvTransportValueAdapterZQ*>(item->ValueAdapter().get());
        own && container && own->ContainerHandle() == container && own->ReloadValue(true))
        return;
    // Reached when the adapter is not a transport adapter, when it reads another container, when
    // the container is null, or when ReloadValue(true) answers false.
    CopyItemValue(item->ValueAdapter().get(), item->Name(), container, dataFormatProvider, errorHandler);
}

void TDruvRfcDataReaderZQ::CopyItemValue(IDruvValueAdapterZQ* target, const QString& name,
                                         DATA_CONTAINER_HANDLE container,
                                         const TDruvDataFormatProviderRefZQ& dataFormatProvider,
                                         const TDruvErrorHandlerRefZQ& errorHandler)
{
    // A read-only adapter over the named item of the container. It takes the target's type, size
    // and decimals, so the value is converted as the target expects it.
    TDruvImportOnlyValueAdapterZQ source(name, container, dataFormatProvider, errorHandler);
    const TDruvDataTypeZQ type = target->GetDataType();
    source.SetDataType(type);
    // A structure's size is left to the structure itself, as in GetFieldsFromDescription.
    if (type != dtStructureZQ)
        source.SetDataSize(target->GetDataSize());
    source.SetDecimals(target->GetDecimals());
    // The target pulls its value from the source. The source lives only until this function
    // returns.
    target->AssignValue(&source);
}
