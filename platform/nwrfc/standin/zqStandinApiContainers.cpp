// Entry points: functions, structures, tables and their cursor, getters and setters.

#include "zqStandinApi.h"
#include "zqStandinErrors.h"
#include "zqStandinHooks.h"
#include "zqStandinText.h"

#include <memory>

using namespace zq::standin;

namespace zq::standin {

// A table handle is answered by the row its cursor stands on, so getters and setters on a table
// work on that row; any other container is answered by asFields, e.g. a function or a structure
// handle gives its own fields.
RFC_RC resolveFields(DATA_CONTAINER_HANDLE handle, RFC_ERROR_INFO* errorInfo, FieldContainer*& fields)
{
    // A handle that fromHandle cannot resolve answers RFC_INVALID_HANDLE, with the data
    // container's handle type named in the message.
    DataContainer* container = DataContainer::fromHandle(handle);
    if (!container)
        return failInvalidHandle(errorInfo, HandleType::DataContainer);
    // Tables are checked first, because their fields live in rows: with zero rows currentRow gives
    // null, and this fails with RFC_TABLE_MOVE_BOF rather than handing the table itself to a
    // getter.
    if (TableContainer* table = container->asTable()) {
        fields = table->currentRow();
        if (!fields)
            return fail(errorInfo, RFC_TABLE_MOVE_BOF, u"No current row: the table is empty");
        return RFC_OK;
    }
    fields = container->asFields();
    return RFC_OK;
}

// The handle is resolved before the name is looked at. So a bad handle with a null name reports
// RFC_INVALID_HANDLE, and a null name on an empty table reports RFC_TABLE_MOVE_BOF.
RFC_RC resolveField(DATA_CONTAINER_HANDLE handle, const SAP_UC* name, RFC_ERROR_INFO* errorInfo,
                    std::optional<FieldRef>& field)
{
    FieldContainer* fields = nullptr;
    if (const RFC_RC rc = resolveFields(handle, errorInfo, fields); rc != RFC_OK)
        return rc;
    if (!name)
        return failNullArgument(errorInfo, u"name");
    // The name is read as a null-terminated UTF-16 view. A negative index from indexOf means no
    // match, and the message quotes the name as the caller wrote it.
    const std::u16string_view text(name);
    const int index = fields->indexOf(text);
    if (index < 0)
        return fail(errorInfo, RFC_INVALID_PARAMETER,
                    QStringLiteral("field '%1' not found").arg(toQString(text)));
    // The out optional is filled only on RFC_OK. onField dereferences it only after that code, so
    // an empty optional is never read.
    field.emplace(*fields, unsigned(index));
    return RFC_OK;
}

// Only the Function kind passes. A structure or table handle is a live data container, but here it
// still answers RFC_INVALID_HANDLE.
RFC_RC resolveFunction(RFC_FUNCTION_HANDLE handle, RFC_ERROR_INFO* errorInfo, FieldContainer*& function)
{
    DataContainer* container = DataContainer::fromHandle(handle);
    if (!container || container->kind() != HandleKind::Function)
        return failInvalidHandle(errorInfo, HandleType::DataContainer);
    function = container->asFields();
    return RFC_OK;
}

// On failure table is left null rather than unchanged, so a caller that ignores the code never
// holds a stale pointer. Any non-table container answers RFC_INVALID_HANDLE.
RFC_RC resolveTable(RFC_TABLE_HANDLE handle, RFC_ERROR_INFO* errorInfo, TableContainer*& table)
{
    DataContainer* container = DataContainer::fromHandle(handle);
    table = container ? container->asTable() : nullptr;
    return table ? RFC_OK : failInvalidHandle(errorInfo, HandleType::DataContainer);
}

} // namespace zq::standin

namespace {

// Runs a getter or setter on the named field of a container handle.
template <class Access>
RFC_RC onField(DATA_CONTAINER_HANDLE handle, const SAP_UC* name, RFC_ERROR_INFO* errorInfo, Access&& access)
{
    // All work runs inside guarded, so nothing thrown while resolving the field or converting its
    // value leaves the C entry point.
    return guarded(errorInfo, [&] {
        std::optional<FieldRef> field;
        if (const RFC_RC rc = resolveField(handle, name, errorInfo, field); rc != RFC_OK)
            return rc;
        // onField never calls succeed itself. Each access must set the record on success: the
        // lambdas below end in succeed or return a conversion function's code.
        return access(*field);
    });
}

// The field as a STRUCTURE or TABLE field, else RFC_INVALID_PARAMETER.
RFC_RC checkStorage(FieldRef field, Storage storage, RFC_ERROR_INFO* errorInfo)
{
    // Only Structure and Table are passed in; any other storage would be named "table" in the
    // message. Example: a CHAR field X asked for as a table gives "The field X of type
    // RFCTYPE_CHAR is not a table".
    if (field.def().storage == storage)
        return RFC_OK;
    return fail(errorInfo, RFC_INVALID_PARAMETER,
                QStringLiteral("The field %1 of type %2 is not a %3")
                    .arg(toQString(field.def().name), QString::fromUtf16(typeName(field.def().type)),
                         storage == Storage::Structure ? QStringLiteral("structure")
                                                       : QStringLiteral("table")));
}

// A table's new or current row as a handle, or null with the record filled.
template <class Step>
RFC_STRUCTURE_HANDLE onRow(RFC_TABLE_HANDLE tableHandle, RFC_ERROR_INFO* errorInfo, Step&& step)
{
    // The record is set to success only once step has produced a row. A failing resolveTable
    // leaves its own RFC_INVALID_HANDLE record, and the null return tells the caller to read it.
    return guardedHandle<RFC_STRUCTURE_HANDLE>(errorInfo, [&]() -> RFC_STRUCTURE_HANDLE {
        TableContainer* table = nullptr;
        if (resolveTable(tableHandle, errorInfo, table) != RFC_OK)
            return nullptr;
        // Only the current-row step can give null (empty table). The append and insert steps
        // return the address of a reference, so they never reach the RFC_TABLE_MOVE_BOF branch.
        FieldContainer* row = step(*table);
        if (!row) {
            fail(errorInfo, RFC_TABLE_MOVE_BOF, u"No current row: the table is empty");
            return nullptr;
        }
        succeed(errorInfo);
        return row->handle();
    });
}

// Destroys a container the application created, refusing one that belongs to a parent.
RFC_RC destroyContainer(DATA_CONTAINER_HANDLE handle, HandleKind kind, QStringView what,
                        RFC_ERROR_INFO* errorInfo)
{
    // The kind is checked before the ownership. A handle of the wrong kind is an invalid handle; a
    // container of the right kind held by a parent or by the library is RFC_ILLEGAL_STATE.
    DataContainer* container = DataContainer::fromHandle(handle);
    if (!container || container->kind() != kind)
        return failInvalidHandle(errorInfo, HandleType::DataContainer);
    if (container->ownership() != DataContainer::Ownership::Handle)
        return fail(errorInfo, RFC_ILLEGAL_STATE,
                    QStringLiteral("The %1 belongs to its parent or to the library and cannot be destroyed")
                        .arg(what));
    // Only containers created with Ownership::Handle get this far: those whose unique_ptr the
    // create entry points released. This delete ends that ownership.
    delete container; // children and their handles go with it
    return succeed(errorInfo);
}

} // namespace

extern "C" {

// ---- Functions and structures -------------------------------------------------------------------

RFC_FUNCTION_HANDLE RfcCreateFunction(RFC_FUNCTION_DESC_HANDLE funcDescHandle, RFC_ERROR_INFO* errorInfo)
{
    // Entry points that return a handle use the _HANDLE form of the hook; those returning RFC_RC
    // use the plain form. The hook runs before any argument is checked.
    PELK_STANDIN_ENTER_HANDLE(RfcCreateFunction, errorInfo);
    return guardedHandle<RFC_FUNCTION_HANDLE>(errorInfo, [&]() -> RFC_FUNCTION_HANDLE {
        // A null or unknown description handle fails with the FunctionDescription handle type.
        // shared_from_this gives the new container a share in the description, so the description
        // outlives the function even if the application gives it up.
        FunctionDescription* description = FunctionDescription::fromHandle(funcDescHandle);
        if (!description) {
            failInvalidHandle(errorInfo, HandleType::FunctionDescription);
            return nullptr;
        }
        auto function = FieldContainer::createFunction(description->shared_from_this(),
                                                       DataContainer::Ownership::Handle);
        // The handle must be read before release(), because the pointer is empty afterwards. From
        // here the handle alone keeps the container alive until destroyContainer deletes it.
        const RFC_FUNCTION_HANDLE handle = function->handle();
        function.release(); // owned by the handle until RfcDestroyFunction
        succeed(errorInfo);
        return handle;
    });
}

RFC_RC RfcDestroyFunction(RFC_FUNCTION_HANDLE funcHandle, RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcDestroyFunction, errorInfo);
    return guarded(errorInfo, [&] {
        // The kind passed is Function, so a structure handle given to RfcDestroyFunction answers
        // RFC_INVALID_HANDLE, not RFC_ILLEGAL_STATE. The word "function" only fills the refusal
        // message.
        return destroyContainer(funcHandle, HandleKind::Function, u"function", errorInfo);
    });
}

RFC_STRUCTURE_HANDLE RfcCreateStructure(RFC_TYPE_DESC_HANDLE typeDescHandle, RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER_HANDLE(RfcCreateStructure, errorInfo);
    return guardedHandle<RFC_STRUCTURE_HANDLE>(errorInfo, [&]() -> RFC_STRUCTURE_HANDLE {
        TypeDescription* type = TypeDescription::fromHandle(typeDescHandle);
        if (!type) {
            failInvalidHandle(errorInfo, HandleType::TypeDescription);
            return nullptr;
        }
        // markUsed fills the record itself when it refuses, so null is returned without a second
        // fail. Once it succeeds the type counts as in use and, by the thread rule, no longer
        // changes.
        if (type->markUsed(errorInfo) != RFC_OK)
            return nullptr;
        auto structure = FieldContainer::createStructure(type->shared_from_this(),
                                                         DataContainer::Ownership::Handle);
        const RFC_STRUCTURE_HANDLE handle = structure->handle();
        structure.release(); // owned by the handle until RfcDestroyStructure
        succeed(errorInfo);
        return handle;
    });
}

RFC_RC RfcDestroyStructure(RFC_STRUCTURE_HANDLE structHandle, RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcDestroyStructure, errorInfo);
    return guarded(errorInfo, [&] {
        // A structure of the right kind that belongs to its parent (for example the handle
        // RfcGetStructure hands out) reaches the ownership check and is refused with
        // RFC_ILLEGAL_STATE.
        return destroyContainer(structHandle, HandleKind::Structure, u"structure", errorInfo);
    });
}

RFC_RC RfcGetStructure(DATA_CONTAINER_HANDLE dataHandle, const SAP_UC* name,
                       RFC_STRUCTURE_HANDLE* structHandle, RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcGetStructure, errorInfo);
    // The storage check comes before the null check of structHandle. A non-structure field
    // therefore reports RFC_INVALID_PARAMETER even when the out pointer is null too.
    return onField(dataHandle, name, errorInfo, [&](FieldRef field) {
        if (const RFC_RC rc = checkStorage(field, Storage::Structure, errorInfo); rc != RFC_OK)
            return rc;
        if (!structHandle)
            return failNullArgument(errorInfo, u"structHandle");
        *structHandle = field.container().structure(field.def()).handle();
        return succeed(errorInfo);
    });
}

RFC_RC RfcSetStructure(DATA_CONTAINER_HANDLE dataHandle, const SAP_UC* name,
                       const RFC_STRUCTURE_HANDLE value, RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcSetStructure, errorInfo);
    return onField(dataHandle, name, errorInfo, [&](FieldRef field) {
        if (const RFC_RC rc = checkStorage(field, Storage::Structure, errorInfo); rc != RFC_OK)
            return rc;
        // The value must be a Structure-kind container, so a table handle or a function handle
        // answers RFC_INVALID_HANDLE.
        DataContainer* source = DataContainer::fromHandle(value);
        if (!source || source->kind() != HandleKind::Structure)
            return failInvalidHandle(errorInfo, HandleType::DataContainer);
        const FieldContainer& from = *source->asFields();
        const TypeDescription& target = *field.def().typeDescription;
        // Fit is judged by layout shape, not by type name. A structure of another type with the
        // same shape is accepted, and one that differs fails, naming both type names and the
        // field.
        if (!from.layout().sameShape(target.layout()))
            return fail(errorInfo, RFC_INVALID_PARAMETER,
                        QStringLiteral("A structure of type %1 does not fit the field %2 of type %3")
                            .arg(toQString(from.typeDescription()->name()), toQString(field.def().name),
                                 toQString(target.name())));
        // The value goes into the field's own child structure, the same one RfcGetStructure hands
        // out. The field does not take over the source container, and the source handle stays with
        // the caller.
        field.container().structure(field.def()).assign(from);
        return succeed(errorInfo);
    });
}

RFC_RC RfcGetTable(DATA_CONTAINER_HANDLE dataHandle, const SAP_UC* name, RFC_TABLE_HANDLE* tableHandle,
                   RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcGetTable, errorInfo);
    // Like RfcGetStructure, but for TABLE storage. The returned handle is the field's child table,
    // owned by the parent container; RfcDeleteAllRows or the cursor calls on it act on the field's
    // rows directly.
    return onField(dataHandle, name, errorInfo, [&](FieldRef field) {
        if (const RFC_RC rc = checkStorage(field, Storage::Table, errorInfo); rc != RFC_OK)
            return rc;
        if (!tableHandle)
            return failNullArgument(errorInfo, u"tableHandle");
        *tableHandle = field.container().table(field.def()).handle();
        return succeed(errorInfo);
    });
}

// ---- Table cursor -------------------------------------------------------------------------------

RFC_RC RfcMoveTo(RFC_TABLE_HANDLE tableHandle, unsigned index, RFC_ERROR_INFO* errorInfo)
{
    // moveTo reports false when index is at or past the row count. Example: a table of 3 rows with
    // index 3 gives RFC_TABLE_MOVE_EOF and "Cannot move to row 3: the table has 3 rows".
    PELK_STANDIN_ENTER(RfcMoveTo, errorInfo);
    return guarded(errorInfo, [&] {
        TableContainer* table = nullptr;
        if (const RFC_RC rc = resolveTable(tableHandle, errorInfo, table); rc != RFC_OK)
            return rc;
        if (!table->moveTo(index))
            return fail(errorInfo, RFC_TABLE_MOVE_EOF,
                        QStringLiteral("Cannot move to row %1: the table has %2 rows")
                            .arg(index)
                            .arg(table->rowCount()));
        return succeed(errorInfo);
    });
}

RFC_STRUCTURE_HANDLE RfcGetCurrentRow(RFC_TABLE_HANDLE tableHandle, RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER_HANDLE(RfcGetCurrentRow, errorInfo);
    // The returned row handle belongs to the table. Calling this on an empty table is the one way
    // onRow answers RFC_TABLE_MOVE_BOF.
    return onRow(tableHandle, errorInfo, [](TableContainer& table) { return table.currentRow(); });
}

RFC_STRUCTURE_HANDLE RfcAppendNewRow(RFC_TABLE_HANDLE tableHandle, RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER_HANDLE(RfcAppendNewRow, errorInfo);
    // appendRow returns the new row by reference, so this never fails for an empty table. Its
    // handle is returned for filling through the setters.
    return onRow(tableHandle, errorInfo, [](TableContainer& table) { return &table.appendRow(); });
}

RFC_STRUCTURE_HANDLE RfcInsertNewRow(RFC_TABLE_HANDLE tableHandle, RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER_HANDLE(RfcInsertNewRow, errorInfo);
    // insertRow also returns a reference, so, as with append, a resolved table always yields a row
    // here.
    return onRow(tableHandle, errorInfo, [](TableContainer& table) { return &table.insertRow(); });
}

RFC_RC RfcGetRowCount(RFC_TABLE_HANDLE tableHandle, unsigned* rowCount, RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcGetRowCount, errorInfo);
    // rowCount() is cast to unsigned for the C out parameter. The handle is resolved before
    // rowCount is checked, so a bad handle wins over a null pointer.
    return guarded(errorInfo, [&] {
        TableContainer* table = nullptr;
        if (const RFC_RC rc = resolveTable(tableHandle, errorInfo, table); rc != RFC_OK)
            return rc;
        if (!rowCount)
            return failNullArgument(errorInfo, u"rowCount");
        *rowCount = unsigned(table->rowCount());
        return succeed(errorInfo);
    });
}

RFC_RC RfcDeleteCurrentRow(RFC_TABLE_HANDLE tableHandle, RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcDeleteCurrentRow, errorInfo);
    return guarded(errorInfo, [&] {
        TableContainer* table = nullptr;
        if (const RFC_RC rc = resolveTable(tableHandle, errorInfo, table); rc != RFC_OK)
            return rc;
        // deleteCurrentRow reports false only when there is no current row, i.e. the table is
        // empty. That failure uses the same RFC_TABLE_MOVE_BOF text as the getters.
        if (!table->deleteCurrentRow())
            return fail(errorInfo, RFC_TABLE_MOVE_BOF, u"No current row: the table is empty");
        return succeed(errorInfo);
    });
}

RFC_RC RfcDeleteAllRows(RFC_TABLE_HANDLE tableHandle, RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcDeleteAllRows, errorInfo);
    return guarded(errorInfo, [&] {
        TableContainer* table = nullptr;
        if (const RFC_RC rc = resolveTable(tableHandle, errorInfo, table); rc != RFC_OK)
            return rc;
        // Clearing an empty table is not an error; the call succeeds with zero rows either way.
        table->clear();
        return succeed(errorInfo);
    });
}

// ---- Getters and setters ------------------------------------------------------------------------

RFC_RC RfcGetChars(DATA_CONTAINER_HANDLE dataHandle, const SAP_UC* name, RFC_CHAR* charBuffer,
                   unsigned bufferLength, RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcGetChars, errorInfo);
    // Each getter and setter below is the same pattern: resolve handle and field, then hand the
    // FieldRef to the matching function of zqStandinConversion. That function alone decides which
    // field types are accepted and sets the record.
    return onField(dataHandle, name, errorInfo,
                   [&](FieldRef field) { return getChars(field, charBuffer, bufferLength, errorInfo); });
}

RFC_RC RfcSetChars(DATA_CONTAINER_HANDLE dataHandle, const SAP_UC* name, const RFC_CHAR* charValue,
                   unsigned valueLength, RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcSetChars, errorInfo);
    return onField(dataHandle, name, errorInfo,
                   [&](FieldRef field) { return setChars(field, charValue, valueLength, errorInfo); });
}

RFC_RC RfcGetNum(DATA_CONTAINER_HANDLE dataHandle, const SAP_UC* name, RFC_NUM* charBuffer,
                 unsigned bufferLength, RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcGetNum, errorInfo);
    return onField(dataHandle, name, errorInfo,
                   [&](FieldRef field) { return getNum(field, charBuffer, bufferLength, errorInfo); });
}

RFC_RC RfcSetNum(DATA_CONTAINER_HANDLE dataHandle, const SAP_UC* name, const RFC_NUM* charValue,
                 unsigned valueLength, RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcSetNum, errorInfo);
    return onField(dataHandle, name, errorInfo,
                   [&](FieldRef field) { return setNum(field, charValue, valueLength, errorInfo); });
}

// stringLength is passed through to getString as well as the buffer, so the length can be reported
// even when the buffer is too small.
RFC_RC RfcGetString(DATA_CONTAINER_HANDLE dataHandle, const SAP_UC* name, SAP_UC* stringBuffer,
                    unsigned bufferLength, unsigned* stringLength, RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcGetString, errorInfo);
    return onField(dataHandle, name, errorInfo, [&](FieldRef field) {
        return getString(field, stringBuffer, bufferLength, stringLength, errorInfo);
    });
}

RFC_RC RfcSetString(DATA_CONTAINER_HANDLE dataHandle, const SAP_UC* name, const SAP_UC* stringValue,
                    unsigned valueLength, RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcSetString, errorInfo);
    return onField(dataHandle, name, errorInfo,
                   [&](FieldRef field) { return setString(field, stringValue, valueLength, errorInfo); });
}

// getStringLength answers only the length, with no buffer. Callers use it to size the buffer
// before RfcGetString.
RFC_RC RfcGetStringLength(DATA_CONTAINER_HANDLE dataHandle, const SAP_UC* name, unsigned* stringLength,
                          RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcGetStringLength, errorInfo);
    return onField(dataHandle, name, errorInfo,
                   [&](FieldRef field) { return getStringLength(field, stringLength, errorInfo); });
}

RFC_RC RfcGetBytes(DATA_CONTAINER_HANDLE dataHandle, const SAP_UC* name, SAP_RAW* byteBuffer,
                   unsigned bufferLength, RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcGetBytes, errorInfo);
    return onField(dataHandle, name, errorInfo,
                   [&](FieldRef field) { return getBytes(field, byteBuffer, bufferLength, errorInfo); });
}

RFC_RC RfcSetBytes(DATA_CONTAINER_HANDLE dataHandle, const SAP_UC* name, const SAP_RAW* byteValue,
                   unsigned valueLength, RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcSetBytes, errorInfo);
    return onField(dataHandle, name, errorInfo,
                   [&](FieldRef field) { return setBytes(field, byteValue, valueLength, errorInfo); });
}

// As with RfcGetString, xstringLength goes to getXString together with the buffer, so the byte
// count can be reported even when the buffer is too small.
RFC_RC RfcGetXString(DATA_CONTAINER_HANDLE dataHandle, const SAP_UC* name, SAP_RAW* byteBuffer,
                     unsigned bufferLength, unsigned* xstringLength, RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcGetXString, errorInfo);
    return onField(dataHandle, name, errorInfo, [&](FieldRef field) {
        return getXString(field, byteBuffer, bufferLength, xstringLength, errorInfo);
    });
}

RFC_RC RfcSetXString(DATA_CONTAINER_HANDLE dataHandle, const SAP_UC* name, const SAP_RAW* byteValue,
                     unsigned valueLength, RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcSetXString, errorInfo);
    return onField(dataHandle, name, errorInfo,
                   [&](FieldRef field) { return setXString(field, byteValue, valueLength, errorInfo); });
}

// RfcGetInt, RfcGetInt1 and RfcGetInt2 differ only in the target width handed on. Range and
// rounding checks against that width are done in the conversion functions, not here.
RFC_RC RfcGetInt(DATA_CONTAINER_HANDLE dataHandle, const SAP_UC* name, RFC_INT* value,
                 RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcGetInt, errorInfo);
    return onField(dataHandle, name, errorInfo, [&](FieldRef field) { return getInt(field, value, errorInfo); });
}

RFC_RC RfcSetInt(DATA_CONTAINER_HANDLE dataHandle, const SAP_UC* name, const RFC_INT value,
                 RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcSetInt, errorInfo);
    return onField(dataHandle, name, errorInfo, [&](FieldRef field) { return setInt(field, value, errorInfo); });
}

RFC_RC RfcGetInt1(DATA_CONTAINER_HANDLE dataHandle, const SAP_UC* name, RFC_INT1* value,
                  RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcGetInt1, errorInfo);
    return onField(dataHandle, name, errorInfo, [&](FieldRef field) { return getInt1(field, value, errorInfo); });
}

RFC_RC RfcSetInt1(DATA_CONTAINER_HANDLE dataHandle, const SAP_UC* name, const RFC_INT1 value,
                  RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcSetInt1, errorInfo);
    return onField(dataHandle, name, errorInfo, [&](FieldRef field) { return setInt1(field, value, errorInfo); });
}

RFC_RC RfcGetInt2(DATA_CONTAINER_HANDLE dataHandle, const SAP_UC* name, RFC_INT2* value,
                  RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcGetInt2, errorInfo);
    return onField(dataHandle, name, errorInfo, [&](FieldRef field) { return getInt2(field, value, errorInfo); });
}

RFC_RC RfcSetInt2(DATA_CONTAINER_HANDLE dataHandle, const SAP_UC* name, const RFC_INT2 value,
                  RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcSetInt2, errorInfo);
    return onField(dataHandle, name, errorInfo, [&](FieldRef field) { return setInt2(field, value, errorInfo); });
}

RFC_RC RfcGetFloat(DATA_CONTAINER_HANDLE dataHandle, const SAP_UC* name, RFC_FLOAT* value,
                   RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcGetFloat, errorInfo);
    return onField(dataHandle, name, errorInfo, [&](FieldRef field) { return getFloat(field, value, errorInfo); });
}

RFC_RC RfcSetFloat(DATA_CONTAINER_HANDLE dataHandle, const SAP_UC* name, const RFC_FLOAT value,
                   RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcSetFloat, errorInfo);
    return onField(dataHandle, name, errorInfo, [&](FieldRef field) { return setFloat(field, value, errorInfo); });
}

// RFC_DATE is a fixed array of characters, so emptyDate arrives as a pointer to the caller's array
// and getDate writes the field's characters into it.
RFC_RC RfcGetDate(DATA_CONTAINER_HANDLE dataHandle, const SAP_UC* name, RFC_DATE emptyDate,
                  RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcGetDate, errorInfo);
    return onField(dataHandle, name, errorInfo, [&](FieldRef field) { return getDate(field, emptyDate, errorInfo); });
}

RFC_RC RfcSetDate(DATA_CONTAINER_HANDLE dataHandle, const SAP_UC* name, const RFC_DATE date,
                  RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcSetDate, errorInfo);
    return onField(dataHandle, name, errorInfo, [&](FieldRef field) { return setDate(field, date, errorInfo); });
}

// RFC_TIME is likewise a character array, and emptyTime is the caller's buffer that getTime fills.
RFC_RC RfcGetTime(DATA_CONTAINER_HANDLE dataHandle, const SAP_UC* name, RFC_TIME emptyTime,
                  RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcGetTime, errorInfo);
    return onField(dataHandle, name, errorInfo, [&](FieldRef field) { return getTime(field, emptyTime, errorInfo); });
}

RFC_RC RfcSetTime(DATA_CONTAINER_HANDLE dataHandle, const SAP_UC* name, const RFC_TIME time,
                  RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcSetTime, errorInfo);
    return onField(dataHandle, name, errorInfo, [&](FieldRef field) { return setTime(field, time, errorInfo); });
}

} // extern "C"
