// Entry points: type and function descriptions, the type repository.

#include "zqStandinApi.h"
#include "zqStandinDescriptions.h"
#include "zqStandinErrors.h"
#include "zqStandinHooks.h"
#include "zqStandinText.h"

#include <cstring>
#include <utility>

using namespace zq::standin;

namespace {

// The number of SAP_UC slots in an RFC_ABAP_NAME array, terminator slot included. It is derived
// with sizeof, so it follows the header's definition of the type.
constexpr std::size_t kAbapNameCapacity = sizeof(RFC_ABAP_NAME) / sizeof(SAP_UC);

RFC_RC resolveType(RFC_TYPE_DESC_HANDLE handle, RFC_ERROR_INFO* errorInfo, TypeDescription*& type)
{
    // The out-parameter is always written, as null on failure, and callers return the non-OK code
    // directly because the record is already filled.
    type = TypeDescription::fromHandle(handle);
    return type ? RFC_OK : failInvalidHandle(errorInfo, HandleType::TypeDescription);
}

RFC_RC resolveFunctionDesc(RFC_FUNCTION_DESC_HANDLE handle, RFC_ERROR_INFO* errorInfo,
                           FunctionDescription*& function)
{
    // Same contract as resolveType, but for function-description handles.
    function = FunctionDescription::fromHandle(handle);
    return function ? RFC_OK : failInvalidHandle(errorInfo, HandleType::FunctionDescription);
}

// A description's name: given, not empty, at most 30 characters.
RFC_RC checkName(const SAP_UC* name, QStringView what, RFC_ERROR_INFO* errorInfo)
{
    // A null name is reported before its length is looked at.
    if (!name)
        return failNullArgument(errorInfo, u"name");
    const std::u16string_view text = terminatedView(name);
    // The length counts UTF-16 units up to the terminator, so an empty string and one a unit over
    // kMaxNameLength are both refused with RFC_INVALID_PARAMETER.
    if (text.empty() || text.size() > kMaxNameLength)
        return fail(errorInfo, RFC_INVALID_PARAMETER,
                    QStringLiteral("Invalid %1 name '%2': 1 to %3 characters wanted")
                        .arg(what, toQString(text))
                        .arg(kMaxNameLength));
    return RFC_OK;
}

// RfcCreateTypeDesc and RfcCreateFunctionDesc: a new, empty description that its handle holds
// until RfcDestroy*Desc.
template <class Description>
auto createDescription(const SAP_UC* name, QStringView what, RFC_ERROR_INFO* errorInfo)
    -> decltype(std::declval<Description&>().handle())
{
    // An invalid name returns a null handle. checkName has already filled the record, so nothing
    // more is written here.
    if (checkName(name, what, errorInfo) != RFC_OK)
        return nullptr;
    // The name is copied into an owned std::u16string, so the caller's buffer may be reused or
    // freed once this returns.
    auto description = Description::create(std::u16string(terminatedView(name)));
    // Here the handle takes the hold it keeps until RfcDestroy*Desc. It is taken before handle()
    // is handed out, so the object the handle names does not go away when `description` leaves
    // scope.
    description->keepForHandle();
    succeed(errorInfo);
    return description->handle();
}

// RfcDestroyTypeDesc and RfcDestroyFunctionDesc: drops the handle's reference unless something
// else still holds the description.
template <class Description>
RFC_RC destroyDescription(Description& description, RFC_ERROR_INFO* errorInfo)
{
    // releaseHandle may pass the last owning reference out through `last` instead of dropping it.
    // The object thus outlives its own member call, and rc is captured before the destruction
    // below.
    std::shared_ptr<void> last;
    const RFC_RC rc = description.releaseHandle(last, errorInfo);
    last.reset(); // destroys the description and its handle
    return rc;
}

// The type description a STRUCTURE or TABLE member refers to; a null handle is left to the
// layout's check, a dead one is an invalid handle.
RFC_RC resolveMemberType(RFCTYPE type, RFC_TYPE_DESC_HANDLE handle, RFC_ERROR_INFO* errorInfo,
                         std::shared_ptr<TypeDescription>& nested)
{
    // Only STRUCTURE and TABLE members look at the handle. An INT field carrying a stale handle
    // still succeeds and keeps no nested type.
    if ((type != RFCTYPE_STRUCTURE && type != RFCTYPE_TABLE) || !handle)
        return RFC_OK;
    TypeDescription* description = TypeDescription::fromHandle(handle);
    if (!description)
        return failInvalidHandle(errorInfo, HandleType::TypeDescription);
    // The member takes shared ownership of the nested type. The nested type then stays alive while
    // this member exists, even after RfcDestroyTypeDesc drops the nested type's own handle.
    nested = description->shared_from_this();
    return RFC_OK;
}

RFC_RC failIndex(RFC_ERROR_INFO* errorInfo, unsigned index, QStringView owner, const std::u16string& name,
                 std::size_t count, QStringView members)
{
    // Example: index 5 on type ZT with 3 fields gives "Index 5 is out of range: the type ZT has 3
    // fields".
    return fail(errorInfo, RFC_INVALID_PARAMETER,
                QStringLiteral("Index %1 is out of range: the %2 %3 has %4 %5")
                    .arg(index)
                    .arg(owner, toQString(name))
                    .arg(count)
                    .arg(members));
}

void fillFieldDesc(const FieldDef& def, RFC_FIELD_DESC& desc)
{
    // Zeroing the whole struct first leaves every slot not set below, the padding and the array
    // tails at zero.
    std::memset(&desc, 0, sizeof desc);
    // The copy is bounded by the name array's capacity, so a stored name can never run past the
    // fixed buffer.
    copyTerminated(def.name, desc.name, kAbapNameCapacity);
    desc.type = def.type;
    desc.nucLength = def.nucLength;
    desc.nucOffset = def.nucOffset;
    desc.ucLength = def.ucLength;
    desc.ucOffset = def.ucOffset;
    desc.decimals = def.decimals;
    // Members without a nested type report a null typeDescHandle rather than a dangling one.
    desc.typeDescHandle = def.typeDescription ? def.typeDescription->handle() : nullptr;
    desc.extendedDescription = def.extendedDescription;
}

void fillParameterDesc(const FieldDef& def, RFC_PARAMETER_DESC& desc)
{
    // Zeroed for the same reason as in fillFieldDesc. Parameters carry no offsets, so those fields
    // are not set here.
    std::memset(&desc, 0, sizeof desc);
    copyTerminated(def.name, desc.name, kAbapNameCapacity);
    desc.type = def.type;
    desc.direction = def.direction;
    desc.nucLength = def.nucLength;
    desc.ucLength = def.ucLength;
    desc.decimals = def.decimals;
    desc.typeDescHandle = def.typeDescription ? def.typeDescription->handle() : nullptr;
    // Both capacities come from the destination arrays themselves, via sizeof divided by the
    // character size.
    copyTerminated(def.defaultValue, desc.defaultValue, sizeof desc.defaultValue / sizeof(SAP_UC));
    copyTerminated(def.parameterText, desc.parameterText, sizeof desc.parameterText / sizeof(SAP_UC));
    // The bool is written as exactly 0 or 1.
    desc.optional = def.optional ? 1 : 0;
    desc.extendedDescription = def.extendedDescription;
}

} // namespace

extern "C" {

// ---- Type descriptions --------------------------------------------------------------------------

RFC_TYPE_DESC_HANDLE RfcCreateTypeDesc(const SAP_UC* name, RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER_HANDLE(RfcCreateTypeDesc, errorInfo);
    // The handle type is deduced through handle(), so the same template serves types here and
    // functions below.
    return guardedHandle<RFC_TYPE_DESC_HANDLE>(
        errorInfo, [&] { return createDescription<TypeDescription>(name, u"type", errorInfo); });
}

RFC_RC RfcAddTypeField(RFC_TYPE_DESC_HANDLE typeHandle, const RFC_FIELD_DESC* fieldDescr,
                       RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcAddTypeField, errorInfo);
    return guarded(errorInfo, [&] {
        TypeDescription* type = nullptr;
        // The type handle is checked before fieldDescr, so a dead handle together with a null
        // field description reports the invalid handle.
        if (const RFC_RC rc = resolveType(typeHandle, errorInfo, type); rc != RFC_OK)
            return rc;
        if (!fieldDescr)
            return failNullArgument(errorInfo, u"fieldDescr");
        FieldDef field;
        // The name is read with the array's own bound, so an unterminated name array is not read
        // past its end.
        field.name = boundedView(fieldDescr->name, kAbapNameCapacity);
        field.type = fieldDescr->type;
        field.nucLength = fieldDescr->nucLength;
        field.nucOffset = fieldDescr->nucOffset;
        field.ucLength = fieldDescr->ucLength;
        field.ucOffset = fieldDescr->ucOffset;
        field.decimals = fieldDescr->decimals;
        field.extendedDescription = fieldDescr->extendedDescription;
        // The nested type is resolved last. If it fails, addField is never reached and the type
        // description is left unchanged.
        if (const RFC_RC rc = resolveMemberType(field.type, fieldDescr->typeDescHandle, errorInfo,
                                                field.typeDescription);
            rc != RFC_OK)
            return rc;
        // The field is moved in, and addField's code becomes the call's result.
        return type->addField(std::move(field), errorInfo);
    });
}

RFC_RC RfcSetTypeLength(RFC_TYPE_DESC_HANDLE typeHandle, unsigned nucByteLength, unsigned ucByteLength,
                        RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcSetTypeLength, errorInfo);
    return guarded(errorInfo, [&] {
        TypeDescription* type = nullptr;
        if (const RFC_RC rc = resolveType(typeHandle, errorInfo, type); rc != RFC_OK)
            return rc;
        return type->setLength(nucByteLength, ucByteLength, errorInfo);
    });
}

RFC_RC RfcDestroyTypeDesc(RFC_TYPE_DESC_HANDLE typeHandle, RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcDestroyTypeDesc, errorInfo);
    return guarded(errorInfo, [&] {
        TypeDescription* type = nullptr;
        if (const RFC_RC rc = resolveType(typeHandle, errorInfo, type); rc != RFC_OK)
            return rc;
        // Whether the description is actually freed depends on other holders (see
        // destroyDescription).
        return destroyDescription(*type, errorInfo);
    });
}

RFC_RC RfcGetTypeName(RFC_TYPE_DESC_HANDLE typeHandle, RFC_ABAP_NAME bufferForName,
                      RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcGetTypeName, errorInfo);
    return guarded(errorInfo, [&] {
        TypeDescription* type = nullptr;
        if (const RFC_RC rc = resolveType(typeHandle, errorInfo, type); rc != RFC_OK)
            return rc;
        // The buffer is checked only after the handle. The copy is bounded by kAbapNameCapacity,
        // so the buffer must be a full RFC_ABAP_NAME.
        if (!bufferForName)
            return failNullArgument(errorInfo, u"bufferForName");
        copyTerminated(type->name(), bufferForName, kAbapNameCapacity);
        return succeed(errorInfo);
    });
}

RFC_RC RfcGetTypeLength(RFC_TYPE_DESC_HANDLE typeHandle, unsigned* nucByteLength, unsigned* ucByteLength,
                        RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcGetTypeLength, errorInfo);
    return guarded(errorInfo, [&] {
        TypeDescription* type = nullptr;
        if (const RFC_RC rc = resolveType(typeHandle, errorInfo, type); rc != RFC_OK)
            return rc;
        // Both outputs are optional here, so passing two nulls still succeeds.
        if (nucByteLength)
            *nucByteLength = type->nucLength();
        if (ucByteLength)
            *ucByteLength = type->ucLength();
        return succeed(errorInfo);
    });
}

RFC_RC RfcGetFieldCount(RFC_TYPE_DESC_HANDLE typeHandle, unsigned* count, RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcGetFieldCount, errorInfo);
    return guarded(errorInfo, [&] {
        TypeDescription* type = nullptr;
        if (const RFC_RC rc = resolveType(typeHandle, errorInfo, type); rc != RFC_OK)
            return rc;
        // Unlike the length outputs above, count is required.
        if (!count)
            return failNullArgument(errorInfo, u"count");
        *count = unsigned(type->layout().size());
        return succeed(errorInfo);
    });
}

RFC_RC RfcGetFieldDescByIndex(RFC_TYPE_DESC_HANDLE typeHandle, unsigned index, RFC_FIELD_DESC* fieldDescr,
                              RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcGetFieldDescByIndex, errorInfo);
    return guarded(errorInfo, [&] {
        TypeDescription* type = nullptr;
        if (const RFC_RC rc = resolveType(typeHandle, errorInfo, type); rc != RFC_OK)
            return rc;
        if (!fieldDescr)
            return failNullArgument(errorInfo, u"fieldDescr");
        // Index is unsigned, so only the upper bound needs a check. With 3 fields, indexes 0 to 2
        // work and 3 fails.
        if (index >= type->layout().size())
            return failIndex(errorInfo, index, u"type", type->name(), type->layout().size(), u"fields");
        fillFieldDesc(type->layout()[index], *fieldDescr);
        return succeed(errorInfo);
    });
}

RFC_RC RfcGetFieldDescByName(RFC_TYPE_DESC_HANDLE typeHandle, const SAP_UC* name,
                             RFC_FIELD_DESC* fieldDescr, RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcGetFieldDescByName, errorInfo);
    return guarded(errorInfo, [&] {
        TypeDescription* type = nullptr;
        if (const RFC_RC rc = resolveType(typeHandle, errorInfo, type); rc != RFC_OK)
            return rc;
        if (!name)
            return failNullArgument(errorInfo, u"name");
        if (!fieldDescr)
            return failNullArgument(errorInfo, u"fieldDescr");
        // A negative result means no field has that name, and nothing is written to fieldDescr in
        // that case.
        const int index = type->layout().indexOf(terminatedView(name));
        if (index < 0)
            return fail(errorInfo, RFC_INVALID_PARAMETER,
                        QStringLiteral("field '%1' not found").arg(toQString(terminatedView(name))));
        // The index is known to be non-negative here, so the cast to size_t keeps its value.
        fillFieldDesc(type->layout()[std::size_t(index)], *fieldDescr);
        return succeed(errorInfo);
    });
}

RFC_RC RfcAddTypeDesc(const SAP_UC* repositoryID, RFC_TYPE_DESC_HANDLE typeHandle, RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcAddTypeDesc, errorInfo);
    return guarded(errorInfo, [&] {
        TypeDescription* type = nullptr;
        if (const RFC_RC rc = resolveType(typeHandle, errorInfo, type); rc != RFC_OK)
            return rc;
        // The repository receives a shared reference, so the type stays reachable there after its
        // handle is destroyed.
        return TypeRepository::instance().add(terminatedView(repositoryID), type->shared_from_this(),
                                              errorInfo);
    });
}

RFC_RC RfcRemoveTypeDesc(const SAP_UC* repositoryID, const SAP_UC* typeName, RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcRemoveTypeDesc, errorInfo);
    return guarded(errorInfo, [&] {
        // Only typeName is checked for null here. repositoryID goes to the repository as it is.
        if (!typeName)
            return failNullArgument(errorInfo, u"typeName");
        return TypeRepository::instance().remove(terminatedView(repositoryID), terminatedView(typeName),
                                                 errorInfo);
    });
}

// ---- Function descriptions ----------------------------------------------------------------------

RFC_FUNCTION_DESC_HANDLE RfcCreateFunctionDesc(const SAP_UC* name, RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER_HANDLE(RfcCreateFunctionDesc, errorInfo);
    // Name checks, ownership and the returned handle work as in RfcCreateTypeDesc.
    return guardedHandle<RFC_FUNCTION_DESC_HANDLE>(
        errorInfo, [&] { return createDescription<FunctionDescription>(name, u"function", errorInfo); });
}

RFC_RC RfcAddParameter(RFC_FUNCTION_DESC_HANDLE funcDesc, const RFC_PARAMETER_DESC* paramDescr,
                       RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcAddParameter, errorInfo);
    return guarded(errorInfo, [&] {
        FunctionDescription* function = nullptr;
        if (const RFC_RC rc = resolveFunctionDesc(funcDesc, errorInfo, function); rc != RFC_OK)
            return rc;
        if (!paramDescr)
            return failNullArgument(errorInfo, u"paramDescr");
        FieldDef parameter;
        // Name, default value and parameter text are each read with their own array's bound, so
        // unterminated arrays are not overrun.
        parameter.name = boundedView(paramDescr->name, kAbapNameCapacity);
        parameter.type = paramDescr->type;
        parameter.direction = paramDescr->direction;
        parameter.nucLength = paramDescr->nucLength;
        parameter.ucLength = paramDescr->ucLength;
        parameter.decimals = paramDescr->decimals;
        parameter.defaultValue = boundedView(paramDescr->defaultValue,
                                             sizeof paramDescr->defaultValue / sizeof(SAP_UC));
        parameter.parameterText = boundedView(paramDescr->parameterText,
                                              sizeof paramDescr->parameterText / sizeof(SAP_UC));
        // Any non-zero optional flag counts as true.
        parameter.optional = paramDescr->optional != 0;
        parameter.extendedDescription = paramDescr->extendedDescription;
        if (const RFC_RC rc = resolveMemberType(parameter.type, paramDescr->typeDescHandle, errorInfo,
                                                parameter.typeDescription);
            rc != RFC_OK)
            return rc;
        // Scalars and the nested type are all settled before addParameter, so a failed nested
        // lookup leaves the function description unchanged.
        return function->addParameter(std::move(parameter), errorInfo);
    });
}

RFC_RC RfcDestroyFunctionDesc(RFC_FUNCTION_DESC_HANDLE funcDesc, RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcDestroyFunctionDesc, errorInfo);
    return guarded(errorInfo, [&] {
        FunctionDescription* function = nullptr;
        if (const RFC_RC rc = resolveFunctionDesc(funcDesc, errorInfo, function); rc != RFC_OK)
            return rc;
        // As with types, the description may outlive this call if something else still holds it.
        return destroyDescription(*function, errorInfo);
    });
}

RFC_RC RfcGetParameterCount(RFC_FUNCTION_DESC_HANDLE funcDesc, unsigned* count, RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcGetParameterCount, errorInfo);
    return guarded(errorInfo, [&] {
        FunctionDescription* function = nullptr;
        if (const RFC_RC rc = resolveFunctionDesc(funcDesc, errorInfo, function); rc != RFC_OK)
            return rc;
        // count is required, as in RfcGetFieldCount.
        if (!count)
            return failNullArgument(errorInfo, u"count");
        *count = unsigned(function->layout().size());
        return succeed(errorInfo);
    });
}

RFC_RC RfcGetParameterDescByIndex(RFC_FUNCTION_DESC_HANDLE funcDesc, unsigned index,
                                  RFC_PARAMETER_DESC* paramDesc, RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcGetParameterDescByIndex, errorInfo);
    return guarded(errorInfo, [&] {
        FunctionDescription* function = nullptr;
        if (const RFC_RC rc = resolveFunctionDesc(funcDesc, errorInfo, function); rc != RFC_OK)
            return rc;
        if (!paramDesc)
            return failNullArgument(errorInfo, u"paramDesc");
        // Bounds work as in RfcGetFieldDescByIndex: with 4 parameters, index 4 fails.
        if (index >= function->layout().size())
            return failIndex(errorInfo, index, u"function", function->name(), function->layout().size(),
                             u"parameters");
        fillParameterDesc(function->layout()[index], *paramDesc);
        return succeed(errorInfo);
    });
}

RFC_FUNCTION_DESC_HANDLE RfcDescribeFunction(RFC_FUNCTION_HANDLE funcHandle, RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER_HANDLE(RfcDescribeFunction, errorInfo);
    return guardedHandle<RFC_FUNCTION_DESC_HANDLE>(errorInfo, [&]() -> RFC_FUNCTION_DESC_HANDLE {
        FieldContainer* function = nullptr;
        // resolveFunction fills the record on failure, so only null is returned here.
        if (resolveFunction(funcHandle, errorInfo, function) != RFC_OK)
            return nullptr;
        succeed(errorInfo);
        // No new description is made: the handle is the existing one of the description the
        // container was built from.
        return function->functionDescription()->handle();
    });
}

RFC_TYPE_DESC_HANDLE RfcDescribeType(DATA_CONTAINER_HANDLE dataHandle, RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER_HANDLE(RfcDescribeType, errorInfo);
    return guardedHandle<RFC_TYPE_DESC_HANDLE>(errorInfo, [&]() -> RFC_TYPE_DESC_HANDLE {
        DataContainer* container = DataContainer::fromHandle(dataHandle);
        // Only structures and tables carry a type. A structure reports its own description, and a
        // table reports its line type.
        if (container && container->kind() == HandleKind::Structure) {
            succeed(errorInfo);
            return container->asFields()->typeDescription()->handle();
        }
        if (container && container->kind() == HandleKind::Table) {
            succeed(errorInfo);
            return container->asTable()->lineType()->handle();
        }
        // A null handle, an unknown one and any other container kind all end here.
        failInvalidHandle(errorInfo, HandleType::DataContainer);
        return nullptr;
    });
}

} // extern "C"
