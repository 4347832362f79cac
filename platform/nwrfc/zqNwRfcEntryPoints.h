/*
 * The 87 entry points of the RFC library that the run-time binding resolves, in the order in
 * which they are resolved. One line per function: X(name, return type, (parameters)).
 * Every other list of the entry points (prototypes, pointer types, the binding's fields, the
 * resolver loop, the stand-in's exports) is generated from this one.
 *
 * Included by zqNwRfcApi.h after the types it uses.
 */
#ifndef PELK_ZQNWRFCENTRYPOINTS_H
#define PELK_ZQNWRFCENTRYPOINTS_H

/* An X-macro that yields one item per RFC library function, in list order, once the caller
   supplies a three-argument macro X taking name, return type and parameter list. Each parameter
   list keeps its own parentheses, so its commas reach X as a single argument that can be pasted
   straight after a function name or a pointer declarator. The list puts nothing between items, so
   X must emit its own semicolon, comma or statement. The types named here need only be declared
   where the macro is expanded. PELK_NWRFC_ENTRY_POINT_COUNT is written by hand, so adding or
   removing a line means changing it too. */
#define PELK_NWRFC_ENTRY_POINTS(X) \
    X(RfcInit, RFC_RC, (void)) \
    X(RfcGetVersion, const SAP_UC*, (unsigned* majorVersion, unsigned* minorVersion, unsigned* patchLevel)) \
    X(RfcSetTraceDir, RFC_RC, (SAP_UC* traceDir, RFC_ERROR_INFO* errorInfo)) \
    X(RfcSetTraceLevel, RFC_RC, (RFC_CONNECTION_HANDLE connection, SAP_UC* destination, unsigned traceLevel, RFC_ERROR_INFO* errorInfo)) \
    X(RfcGetRcAsString, const SAP_UC*, (RFC_RC rc)) \
    X(RfcEnableBASXML, RFC_RC, (RFC_FUNCTION_DESC_HANDLE funcDesc, RFC_ERROR_INFO* errorInfo)) \
    X(RfcOpenConnection, RFC_CONNECTION_HANDLE, (const RFC_CONNECTION_PARAMETER* connectionParams, unsigned paramCount, RFC_ERROR_INFO* errorInfo)) \
    X(RfcCloseConnection, RFC_RC, (RFC_CONNECTION_HANDLE rfcHandle, RFC_ERROR_INFO* errorInfo)) \
    X(RfcPing, RFC_RC, (RFC_CONNECTION_HANDLE rfcHandle, RFC_ERROR_INFO* errorInfo)) \
    X(RfcIsConnectionHandleValid, RFC_RC, (RFC_CONNECTION_HANDLE rfcHandle, int* isValid, RFC_ERROR_INFO* errorInfo)) \
    X(RfcGetConnectionAttributes, RFC_RC, (RFC_CONNECTION_HANDLE rfcHandle, RFC_ATTRIBUTES* attr, RFC_ERROR_INFO* errorInfo)) \
    X(RfcRegisterServer, RFC_CONNECTION_HANDLE, (const RFC_CONNECTION_PARAMETER* connectionParams, unsigned paramCount, RFC_ERROR_INFO* errorInfo)) \
    X(RfcStartServer, RFC_CONNECTION_HANDLE, (int argc, SAP_UC** argv, const RFC_CONNECTION_PARAMETER* connectionParams, unsigned paramCount, RFC_ERROR_INFO* errorInfo)) \
    X(RfcListenAndDispatch, RFC_RC, (RFC_CONNECTION_HANDLE rfcHandle, int timeout, RFC_ERROR_INFO* errorInfo)) \
    X(RfcInstallServerFunction, RFC_RC, (const SAP_UC* sysId, RFC_FUNCTION_DESC_HANDLE funcDescHandle, RFC_SERVER_FUNCTION serverFunction, RFC_ERROR_INFO* errorInfo)) \
    X(RfcInstallTransactionHandlers, RFC_RC, (const SAP_UC* sysId, RFC_ON_CHECK_TRANSACTION onCheckFunction, RFC_ON_COMMIT_TRANSACTION onCommitFunction, RFC_ON_ROLLBACK_TRANSACTION onRollbackFunction, RFC_ON_CONFIRM_TRANSACTION onConfirmFunction, RFC_ERROR_INFO* errorInfo)) \
    X(RfcGetFloat, RFC_RC, (DATA_CONTAINER_HANDLE dataHandle, const SAP_UC* name, RFC_FLOAT* value, RFC_ERROR_INFO* errorInfo)) \
    X(RfcSetFloat, RFC_RC, (DATA_CONTAINER_HANDLE dataHandle, const SAP_UC* name, const RFC_FLOAT value, RFC_ERROR_INFO* errorInfo)) \
    X(RfcSetStructure, RFC_RC, (DATA_CONTAINER_HANDLE dataHandle, const SAP_UC* name, const RFC_STRUCTURE_HANDLE value, RFC_ERROR_INFO* errorInfo)) \
    X(RfcGetStructure, RFC_RC, (DATA_CONTAINER_HANDLE dataHandle, const SAP_UC* name, RFC_STRUCTURE_HANDLE* structHandle, RFC_ERROR_INFO* errorInfo)) \
    X(RfcGetDate, RFC_RC, (DATA_CONTAINER_HANDLE dataHandle, const SAP_UC* name, RFC_DATE emptyDate, RFC_ERROR_INFO* errorInfo)) \
    X(RfcSetDate, RFC_RC, (DATA_CONTAINER_HANDLE dataHandle, const SAP_UC* name, const RFC_DATE date, RFC_ERROR_INFO* errorInfo)) \
    X(RfcGetChars, RFC_RC, (DATA_CONTAINER_HANDLE dataHandle, const SAP_UC* name, RFC_CHAR* charBuffer, unsigned bufferLength, RFC_ERROR_INFO* errorInfo)) \
    X(RfcSetChars, RFC_RC, (DATA_CONTAINER_HANDLE dataHandle, const SAP_UC* name, const RFC_CHAR* charValue, unsigned valueLength, RFC_ERROR_INFO* errorInfo)) \
    X(RfcGetNum, RFC_RC, (DATA_CONTAINER_HANDLE dataHandle, const SAP_UC* name, RFC_NUM* charBuffer, unsigned bufferLength, RFC_ERROR_INFO* errorInfo)) \
    X(RfcSetNum, RFC_RC, (DATA_CONTAINER_HANDLE dataHandle, const SAP_UC* name, const RFC_NUM* charValue, unsigned valueLength, RFC_ERROR_INFO* errorInfo)) \
    X(RfcGetString, RFC_RC, (DATA_CONTAINER_HANDLE dataHandle, const SAP_UC* name, SAP_UC* stringBuffer, unsigned bufferLength, unsigned* stringLength, RFC_ERROR_INFO* errorInfo)) \
    X(RfcSetString, RFC_RC, (DATA_CONTAINER_HANDLE dataHandle, const SAP_UC* name, const SAP_UC* stringValue, unsigned valueLength, RFC_ERROR_INFO* errorInfo)) \
    X(RfcGetXString, RFC_RC, (DATA_CONTAINER_HANDLE dataHandle, const SAP_UC* name, SAP_RAW* byteBuffer, unsigned bufferLength, unsigned* xstringLength, RFC_ERROR_INFO* errorInfo)) \
    X(RfcSetXString, RFC_RC, (DATA_CONTAINER_HANDLE dataHandle, const SAP_UC* name, const SAP_RAW* byteValue, unsigned valueLength, RFC_ERROR_INFO* errorInfo)) \
    X(RfcGetBytes, RFC_RC, (DATA_CONTAINER_HANDLE dataHandle, const SAP_UC* name, SAP_RAW* byteBuffer, unsigned bufferLength, RFC_ERROR_INFO* errorInfo)) \
    X(RfcSetBytes, RFC_RC, (DATA_CONTAINER_HANDLE dataHandle, const SAP_UC* name, const SAP_RAW* byteValue, unsigned valueLength, RFC_ERROR_INFO* errorInfo)) \
    X(RfcGetInt, RFC_RC, (DATA_CONTAINER_HANDLE dataHandle, const SAP_UC* name, RFC_INT* value, RFC_ERROR_INFO* errorInfo)) \
    X(RfcSetInt, RFC_RC, (DATA_CONTAINER_HANDLE dataHandle, const SAP_UC* name, const RFC_INT value, RFC_ERROR_INFO* errorInfo)) \
    X(RfcGetInt1, RFC_RC, (DATA_CONTAINER_HANDLE dataHandle, const SAP_UC* name, RFC_INT1* value, RFC_ERROR_INFO* errorInfo)) \
    X(RfcSetInt1, RFC_RC, (DATA_CONTAINER_HANDLE dataHandle, const SAP_UC* name, const RFC_INT1 value, RFC_ERROR_INFO* errorInfo)) \
    X(RfcGetInt2, RFC_RC, (DATA_CONTAINER_HANDLE dataHandle, const SAP_UC* name, RFC_INT2* value, RFC_ERROR_INFO* errorInfo)) \
    X(RfcSetInt2, RFC_RC, (DATA_CONTAINER_HANDLE dataHandle, const SAP_UC* name, const RFC_INT2 value, RFC_ERROR_INFO* errorInfo)) \
    X(RfcGetTime, RFC_RC, (DATA_CONTAINER_HANDLE dataHandle, const SAP_UC* name, RFC_TIME emptyTime, RFC_ERROR_INFO* errorInfo)) \
    X(RfcSetTime, RFC_RC, (DATA_CONTAINER_HANDLE dataHandle, const SAP_UC* name, const RFC_TIME time, RFC_ERROR_INFO* errorInfo)) \
    X(RfcGetTable, RFC_RC, (DATA_CONTAINER_HANDLE dataHandle, const SAP_UC* name, RFC_TABLE_HANDLE* tableHandle, RFC_ERROR_INFO* errorInfo)) \
    X(RfcGetStringLength, RFC_RC, (DATA_CONTAINER_HANDLE dataHandle, const SAP_UC* name, unsigned* stringLength, RFC_ERROR_INFO* errorInfo)) \
    X(RfcGetTypeDesc, RFC_TYPE_DESC_HANDLE, (RFC_CONNECTION_HANDLE rfcHandle, const SAP_UC* typeName, RFC_ERROR_INFO* errorInfo)) \
    X(RfcDescribeType, RFC_TYPE_DESC_HANDLE, (DATA_CONTAINER_HANDLE dataHandle, RFC_ERROR_INFO* errorInfo)) \
    X(RfcGetTypeName, RFC_RC, (RFC_TYPE_DESC_HANDLE typeHandle, RFC_ABAP_NAME bufferForName, RFC_ERROR_INFO* errorInfo)) \
    X(RfcGetTypeLength, RFC_RC, (RFC_TYPE_DESC_HANDLE typeHandle, unsigned* nucByteLength, unsigned* ucByteLength, RFC_ERROR_INFO* errorInfo)) \
    X(RfcCreateTypeDesc, RFC_TYPE_DESC_HANDLE, (const SAP_UC* name, RFC_ERROR_INFO* errorInfo)) \
    X(RfcAddTypeField, RFC_RC, (RFC_TYPE_DESC_HANDLE typeHandle, const RFC_FIELD_DESC* fieldDescr, RFC_ERROR_INFO* errorInfo)) \
    X(RfcSetTypeLength, RFC_RC, (RFC_TYPE_DESC_HANDLE typeHandle, unsigned nucByteLength, unsigned ucByteLength, RFC_ERROR_INFO* errorInfo)) \
    X(RfcDestroyTypeDesc, RFC_RC, (RFC_TYPE_DESC_HANDLE typeHandle, RFC_ERROR_INFO* errorInfo)) \
    X(RfcAddTypeDesc, RFC_RC, (const SAP_UC* repositoryID, RFC_TYPE_DESC_HANDLE typeHandle, RFC_ERROR_INFO* errorInfo)) \
    X(RfcRemoveTypeDesc, RFC_RC, (const SAP_UC* repositoryID, const SAP_UC* typeName, RFC_ERROR_INFO* errorInfo)) \
    X(RfcGetFieldCount, RFC_RC, (RFC_TYPE_DESC_HANDLE typeHandle, unsigned* count, RFC_ERROR_INFO* errorInfo)) \
    X(RfcGetFieldDescByIndex, RFC_RC, (RFC_TYPE_DESC_HANDLE typeHandle, unsigned index, RFC_FIELD_DESC* fieldDescr, RFC_ERROR_INFO* errorInfo)) \
    X(RfcGetFieldDescByName, RFC_RC, (RFC_TYPE_DESC_HANDLE typeHandle, const SAP_UC* name, RFC_FIELD_DESC* fieldDescr, RFC_ERROR_INFO* errorInfo)) \
    X(RfcCreateStructure, RFC_STRUCTURE_HANDLE, (RFC_TYPE_DESC_HANDLE typeDescHandle, RFC_ERROR_INFO* errorInfo)) \
    X(RfcDestroyStructure, RFC_RC, (RFC_STRUCTURE_HANDLE structHandle, RFC_ERROR_INFO* errorInfo)) \
    X(RfcMoveTo, RFC_RC, (RFC_TABLE_HANDLE tableHandle, unsigned index, RFC_ERROR_INFO* errorInfo)) \
    X(RfcGetCurrentRow, RFC_STRUCTURE_HANDLE, (RFC_TABLE_HANDLE tableHandle, RFC_ERROR_INFO* errorInfo)) \
    X(RfcAppendNewRow, RFC_STRUCTURE_HANDLE, (RFC_TABLE_HANDLE tableHandle, RFC_ERROR_INFO* errorInfo)) \
    X(RfcInsertNewRow, RFC_STRUCTURE_HANDLE, (RFC_TABLE_HANDLE tableHandle, RFC_ERROR_INFO* errorInfo)) \
    X(RfcGetRowCount, RFC_RC, (RFC_TABLE_HANDLE tableHandle, unsigned* rowCount, RFC_ERROR_INFO* errorInfo)) \
    X(RfcDeleteCurrentRow, RFC_RC, (RFC_TABLE_HANDLE tableHandle, RFC_ERROR_INFO* errorInfo)) \
    X(RfcDeleteAllRows, RFC_RC, (RFC_TABLE_HANDLE tableHandle, RFC_ERROR_INFO* errorInfo)) \
    X(RfcCreateFunctionDesc, RFC_FUNCTION_DESC_HANDLE, (const SAP_UC* name, RFC_ERROR_INFO* errorInfo)) \
    X(RfcDestroyFunctionDesc, RFC_RC, (RFC_FUNCTION_DESC_HANDLE funcDesc, RFC_ERROR_INFO* errorInfo)) \
    X(RfcAddParameter, RFC_RC, (RFC_FUNCTION_DESC_HANDLE funcDesc, const RFC_PARAMETER_DESC* paramDescr, RFC_ERROR_INFO* errorInfo)) \
    X(RfcCreateFunction, RFC_FUNCTION_HANDLE, (RFC_FUNCTION_DESC_HANDLE funcDescHandle, RFC_ERROR_INFO* errorInfo)) \
    X(RfcDestroyFunction, RFC_RC, (RFC_FUNCTION_HANDLE funcHandle, RFC_ERROR_INFO* errorInfo)) \
    X(RfcInvoke, RFC_RC, (RFC_CONNECTION_HANDLE rfcHandle, RFC_FUNCTION_HANDLE funcHandle, RFC_ERROR_INFO* errorInfo)) \
    X(RfcGetParameterCount, RFC_RC, (RFC_FUNCTION_DESC_HANDLE funcDesc, unsigned* count, RFC_ERROR_INFO* errorInfo)) \
    X(RfcGetParameterDescByIndex, RFC_RC, (RFC_FUNCTION_DESC_HANDLE funcDesc, unsigned index, RFC_PARAMETER_DESC* paramDesc, RFC_ERROR_INFO* errorInfo)) \
    X(RfcGetFunctionDesc, RFC_FUNCTION_DESC_HANDLE, (RFC_CONNECTION_HANDLE rfcHandle, const SAP_UC* funcName, RFC_ERROR_INFO* errorInfo)) \
    X(RfcDescribeFunction, RFC_FUNCTION_DESC_HANDLE, (RFC_FUNCTION_HANDLE funcHandle, RFC_ERROR_INFO* errorInfo)) \
    X(RfcGetTransactionID, RFC_RC, (RFC_CONNECTION_HANDLE rfcHandle, RFC_TID tid, RFC_ERROR_INFO* errorInfo)) \
    X(RfcCreateTransaction, RFC_TRANSACTION_HANDLE, (RFC_CONNECTION_HANDLE rfcHandle, RFC_TID tid, const SAP_UC* queueName, RFC_ERROR_INFO* errorInfo)) \
    X(RfcInvokeInTransaction, RFC_RC, (RFC_TRANSACTION_HANDLE tHandle, RFC_FUNCTION_HANDLE funcHandle, RFC_ERROR_INFO* errorInfo)) \
    X(RfcSubmitTransaction, RFC_RC, (RFC_TRANSACTION_HANDLE tHandle, RFC_ERROR_INFO* errorInfo)) \
    X(RfcConfirmTransaction, RFC_RC, (RFC_TRANSACTION_HANDLE tHandle, RFC_ERROR_INFO* errorInfo)) \
    X(RfcDestroyTransaction, RFC_RC, (RFC_TRANSACTION_HANDLE tHandle, RFC_ERROR_INFO* errorInfo)) \
    X(RfcGetUnitID, RFC_RC, (RFC_CONNECTION_HANDLE rfcHandle, RFC_UNITID uid, RFC_ERROR_INFO* errorInfo)) \
    X(RfcCreateUnit, RFC_UNIT_HANDLE, (RFC_CONNECTION_HANDLE rfcHandle, RFC_UNITID uid, const SAP_UC* queueNames[], unsigned queueNameCount, const RFC_UNIT_ATTRIBUTES* unitAttr, RFC_UNIT_IDENTIFIER* identifier, RFC_ERROR_INFO* errorInfo)) \
    X(RfcInvokeInUnit, RFC_RC, (RFC_UNIT_HANDLE unitHandle, RFC_FUNCTION_HANDLE funcHandle, RFC_ERROR_INFO* errorInfo)) \
    X(RfcSubmitUnit, RFC_RC, (RFC_UNIT_HANDLE unitHandle, RFC_ERROR_INFO* errorInfo)) \
    X(RfcConfirmUnit, RFC_RC, (RFC_CONNECTION_HANDLE rfcHandle, RFC_UNIT_IDENTIFIER* identifier, RFC_ERROR_INFO* errorInfo)) \
    X(RfcDestroyUnit, RFC_RC, (RFC_UNIT_HANDLE unitHandle, RFC_ERROR_INFO* errorInfo)) \
    X(RfcGetUnitState, RFC_RC, (RFC_CONNECTION_HANDLE rfcHandle, RFC_UNIT_IDENTIFIER* identifier, RFC_UNIT_STATE* state, RFC_ERROR_INFO* errorInfo))

/* Number of entry points in the list above. */
#define PELK_NWRFC_ENTRY_POINT_COUNT 87

#endif /* PELK_ZQNWRFCENTRYPOINTS_H */
