/*
 * Declarations of SAP's NetWeaver RFC library interface (UTF-16 build), written for this project.
 *
 * The types, records and signatures are laid out so that SAP's own libsapnwrfc.so can be loaded in
 * place of the stand-in that this project builds: every record below has the size and field
 * offsets of SAP's x86-64 build (checked by the static assertions at the end), handles are
 * pointer-sized, enumerations are plain C enums (4 bytes) with SAP's numeric values, and every
 * function has C linkage with the platform's C calling convention.
 *
 * The library is never linked: the run-time binding resolves the entry points by name. The
 * prototypes serve the stand-in (which implements them) and let the compiler check that each
 * function-pointer type matches its prototype.
 *
 * Usable from C11 and C++.
 */
#ifndef PELK_ZQNWRFCAPI_H
#define PELK_ZQNWRFCAPI_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#else
#include <uchar.h>
#endif

#if defined(PELK_NWRFC_BUILDING_STANDIN)
#define PELK_NWRFC_EXPORT __attribute__((visibility("default")))
#else
#define PELK_NWRFC_EXPORT
#endif

/* ---- Basic types --------------------------------------------------------------------------- */

typedef char16_t SAP_UC;          /* one UTF-16 code unit */
typedef unsigned char SAP_RAW;
typedef unsigned long long SAP_ULLONG;

typedef SAP_UC RFC_CHAR;
typedef RFC_CHAR RFC_NUM;         /* a character that holds a digit */
typedef SAP_RAW RFC_BYTE;
typedef SAP_RAW RFC_BCD;          /* packed decimal bytes */
typedef SAP_RAW RFC_INT1;         /* unsigned, 0..255 */
typedef short RFC_INT2;
typedef int RFC_INT;
typedef long RFC_INT8;            /* LP64 */
typedef double RFC_FLOAT;
typedef RFC_CHAR RFC_DATE[8];     /* YYYYMMDD, not terminated */
typedef RFC_CHAR RFC_TIME[6];     /* HHMMSS, not terminated */

#define RFC_TID_LN 24
#define RFC_UNITID_LN 32
typedef SAP_UC RFC_TID[RFC_TID_LN + 1];
typedef SAP_UC RFC_UNITID[RFC_UNITID_LN + 1];

typedef RFC_CHAR RFC_ABAP_NAME[30 + 1];
typedef RFC_CHAR RFC_PARAMETER_DEFVALUE[30 + 1];
typedef RFC_CHAR RFC_PARAMETER_TEXT[79 + 1];

/* ---- Handles --------------------------------------------------------------------------------- */
/* Each handle kind is a pointer to its own one-member record, so kinds do not mix silently.     */

typedef struct RfcConnectionHandleRecord { void* handle; } *RFC_CONNECTION_HANDLE;
typedef struct RfcFunctionDescHandleRecord { void* handle; } *RFC_FUNCTION_DESC_HANDLE;
typedef struct RfcTypeDescHandleRecord { void* handle; } *RFC_TYPE_DESC_HANDLE;
typedef struct RfcDataContainerRecord { void* handle; } *DATA_CONTAINER_HANDLE;
typedef DATA_CONTAINER_HANDLE RFC_FUNCTION_HANDLE;
typedef DATA_CONTAINER_HANDLE RFC_STRUCTURE_HANDLE;
typedef DATA_CONTAINER_HANDLE RFC_TABLE_HANDLE;
typedef struct RfcTransactionHandleRecord { void* handle; } *RFC_TRANSACTION_HANDLE;
typedef struct RfcUnitHandleRecord { void* handle; } *RFC_UNIT_HANDLE;

/* ---- Enumerations ---------------------------------------------------------------------------- */

typedef enum RFC_RC {
    RFC_OK = 0,
    RFC_COMMUNICATION_FAILURE = 1,
    RFC_LOGON_FAILURE = 2,
    RFC_ABAP_RUNTIME_FAILURE = 3,
    RFC_ABAP_MESSAGE = 4,
    RFC_ABAP_EXCEPTION = 5,
    RFC_CLOSED = 6,
    RFC_CANCELED = 7,
    RFC_TIMEOUT = 8,
    RFC_MEMORY_INSUFFICIENT = 9,
    RFC_VERSION_MISMATCH = 10,
    RFC_INVALID_PROTOCOL = 11,
    RFC_SERIALIZATION_FAILURE = 12,
    RFC_INVALID_HANDLE = 13,
    RFC_RETRY = 14,
    RFC_EXTERNAL_FAILURE = 15,
    RFC_EXECUTED = 16,
    RFC_NOT_FOUND = 17,
    RFC_NOT_SUPPORTED = 18,
    RFC_ILLEGAL_STATE = 19,
    RFC_INVALID_PARAMETER = 20,
    RFC_CODEPAGE_CONVERSION_FAILURE = 21,
    RFC_CONVERSION_FAILURE = 22,
    RFC_BUFFER_TOO_SMALL = 23,
    RFC_TABLE_MOVE_BOF = 24,
    RFC_TABLE_MOVE_EOF = 25,
    RFC_START_SAPGUI_FAILURE = 26,
    RFC_ABAP_CLASS_EXCEPTION = 27,
    RFC_UNKNOWN_ERROR = 28,
    RFC_AUTHORIZATION_FAILURE = 29,
    RFC_AUTHENTICATION_FAILURE = 30,
    RFC_CRYPTOLIB_FAILURE = 31,
    RFC_IO_FAILURE = 32,
    RFC_LOCKING_FAILURE = 33,
    _RFC_RC_max_value = 34
} RFC_RC;

typedef enum RFC_ERROR_GROUP {
    OK = 0,
    ABAP_APPLICATION_FAILURE = 1,
    ABAP_RUNTIME_FAILURE = 2,
    LOGON_FAILURE = 3,
    COMMUNICATION_FAILURE = 4,
    EXTERNAL_RUNTIME_FAILURE = 5,
    EXTERNAL_APPLICATION_FAILURE = 6,
    EXTERNAL_AUTHORIZATION_FAILURE = 7,
    EXTERNAL_AUTHENTICATION_FAILURE = 8,
    CRYPTOLIB_FAILURE = 9,
    LOCKING_FAILURE = 10
} RFC_ERROR_GROUP;

typedef enum RFCTYPE {
    RFCTYPE_CHAR = 0,
    RFCTYPE_DATE = 1,
    RFCTYPE_BCD = 2,
    RFCTYPE_TIME = 3,
    RFCTYPE_BYTE = 4,
    RFCTYPE_TABLE = 5,
    RFCTYPE_NUM = 6,
    RFCTYPE_FLOAT = 7,
    RFCTYPE_INT = 8,
    RFCTYPE_INT2 = 9,
    RFCTYPE_INT1 = 10,
    RFCTYPE_NULL = 14,
    RFCTYPE_ABAPOBJECT = 16,
    RFCTYPE_STRUCTURE = 17,
    RFCTYPE_DECF16 = 23,
    RFCTYPE_DECF34 = 24,
    RFCTYPE_XMLDATA = 28,
    RFCTYPE_STRING = 29,
    RFCTYPE_XSTRING = 30,
    RFCTYPE_INT8 = 31,
    RFCTYPE_UTCLONG = 32,
    RFCTYPE_UTCSECOND = 33,
    RFCTYPE_UTCMINUTE = 34,
    RFCTYPE_DTDAY = 35,
    RFCTYPE_DTWEEK = 36,
    RFCTYPE_DTMONTH = 37,
    RFCTYPE_TSECOND = 38,
    RFCTYPE_TMINUTE = 39,
    RFCTYPE_CDAY = 40,
    RFCTYPE_BOX = 41,
    RFCTYPE_GENERIC_BOX = 42,
    _RFCTYPE_max_value = 43
} RFCTYPE;

/* Directions are bit flags: changing is import and export, tables add bit 4. */
typedef enum RFC_DIRECTION {
    RFC_IMPORT = 0x01,
    RFC_EXPORT = 0x02,
    RFC_CHANGING = RFC_IMPORT | RFC_EXPORT,
    RFC_TABLES = 0x04 | RFC_CHANGING
} RFC_DIRECTION;

typedef enum RFC_UNIT_STATE {
    RFC_UNIT_NOT_FOUND = 0,
    RFC_UNIT_IN_PROCESS = 1,
    RFC_UNIT_COMMITTED = 2,
    RFC_UNIT_ROLLED_BACK = 3,
    RFC_UNIT_CONFIRMED = 4
} RFC_UNIT_STATE;

typedef enum RFC_CALL_TYPE {
    RFC_SYNCHRONOUS = 0,
    RFC_TRANSACTIONAL = 1,
    RFC_QUEUED = 2,
    RFC_BACKGROUND_UNIT = 3
} RFC_CALL_TYPE;

/* The first name is spelled as SAP spells it. */
typedef enum RFC_PROTOCOL_TYPE {
    RFC_UNKOWN = 0,
    RFC_CLIENT = 1,
    RFC_STARTED_SERVER = 2,
    RFC_REGISTERED_SERVER = 3,
    RFC_MULTI_COUNT_REGISTERED_SERVER = 4,
    RFC_TCP_SOCKET_CLIENT = 5,
    RFC_TCP_SOCKET_SERVER = 6,
    RFC_WEBSOCKET_CLIENT = 7,
    RFC_WEBSOCKET_SERVER = 8,
    RFC_PROXY_WEBSOCKET_CLIENT = 9
} RFC_PROTOCOL_TYPE;

/* ---- Records --------------------------------------------------------------------------------- */

typedef struct RFC_ERROR_INFO {
    RFC_RC code;
    RFC_ERROR_GROUP group;
    SAP_UC key[128];
    SAP_UC message[512];
    SAP_UC abapMsgClass[20 + 1];
    SAP_UC abapMsgType[1 + 1];
    RFC_NUM abapMsgNumber[3 + 1];
    SAP_UC abapMsgV1[50 + 1];
    SAP_UC abapMsgV2[50 + 1];
    SAP_UC abapMsgV3[50 + 1];
    SAP_UC abapMsgV4[50 + 1];
} RFC_ERROR_INFO;

/* Every text is terminated; the partner IP fields are those of current library releases. */
typedef struct RFC_ATTRIBUTES {
    SAP_UC dest[64 + 1];
    SAP_UC host[100 + 1];
    SAP_UC partnerHost[100 + 1];
    SAP_UC sysNumber[2 + 1];
    SAP_UC sysId[8 + 1];
    SAP_UC client[3 + 1];
    SAP_UC user[12 + 1];
    SAP_UC language[2 + 1];
    SAP_UC trace[1 + 1];
    SAP_UC isoLanguage[2 + 1];
    SAP_UC codepage[4 + 1];
    SAP_UC partnerCodepage[4 + 1];
    SAP_UC rfcRole[1 + 1];
    SAP_UC type[1 + 1];
    SAP_UC partnerType[1 + 1];
    SAP_UC rel[4 + 1];
    SAP_UC partnerRel[4 + 1];
    SAP_UC kernelRel[4 + 1];
    SAP_UC cpicConvId[8 + 1];
    SAP_UC progName[128 + 1];
    SAP_UC partnerBytesPerChar[1 + 1];
    SAP_UC partnerSystemCodepage[4 + 1];
    SAP_UC partnerIP[15 + 1];
    SAP_UC partnerIPv6[45 + 1];
    SAP_UC reserved[17];
} RFC_ATTRIBUTES;

typedef struct RFC_CONNECTION_PARAMETER {
    const SAP_UC* name;
    const SAP_UC* value;
} RFC_CONNECTION_PARAMETER;

/* Lengths and offsets are in bytes, for the one-byte (nuc) and two-byte (uc) layouts. */
typedef struct RFC_FIELD_DESC {
    RFC_ABAP_NAME name;
    RFCTYPE type;
    unsigned nucLength;
    unsigned nucOffset;
    unsigned ucLength;
    unsigned ucOffset;
    unsigned decimals;
    RFC_TYPE_DESC_HANDLE typeDescHandle;
    void* extendedDescription;
} RFC_FIELD_DESC;

/* The type comes before the direction in SAP's layout. */
typedef struct RFC_PARAMETER_DESC {
    RFC_ABAP_NAME name;
    RFCTYPE type;
    RFC_DIRECTION direction;
    unsigned nucLength;
    unsigned ucLength;
    unsigned decimals;
    RFC_TYPE_DESC_HANDLE typeDescHandle;
    RFC_PARAMETER_DEFVALUE defaultValue;
    RFC_PARAMETER_TEXT parameterText;
    RFC_BYTE optional;
    void* extendedDescription;
} RFC_PARAMETER_DESC;

typedef struct RFC_UNIT_IDENTIFIER {
    SAP_UC unitType;              /* 'T' transactional, 'Q' queued */
    RFC_UNITID unitID;
} RFC_UNIT_IDENTIFIER;

typedef struct RFC_UNIT_ATTRIBUTES {
    short kernelTrace;
    short satTrace;
    short unitHistory;
    short lock;
    short noCommitCheck;
    SAP_UC user[12 + 1];
    SAP_UC client[3 + 1];
    SAP_UC tCode[20 + 1];
    SAP_UC program[40 + 1];
    SAP_UC hostname[40 + 1];
    RFC_DATE sendingDate;
    RFC_TIME sendingTime;
} RFC_UNIT_ATTRIBUTES;

/* ---- Callbacks ------------------------------------------------------------------------------- */

typedef RFC_RC (*RFC_SERVER_FUNCTION)(RFC_CONNECTION_HANDLE rfcHandle, RFC_FUNCTION_HANDLE funcHandle,
                                      RFC_ERROR_INFO* errorInfo);
/* The transaction callbacks report no error record. */
typedef RFC_RC (*RFC_ON_CHECK_TRANSACTION)(RFC_CONNECTION_HANDLE rfcHandle, const SAP_UC* tid);
typedef RFC_RC (*RFC_ON_COMMIT_TRANSACTION)(RFC_CONNECTION_HANDLE rfcHandle, const SAP_UC* tid);
typedef RFC_RC (*RFC_ON_ROLLBACK_TRANSACTION)(RFC_CONNECTION_HANDLE rfcHandle, const SAP_UC* tid);
typedef RFC_RC (*RFC_ON_CONFIRM_TRANSACTION)(RFC_CONNECTION_HANDLE rfcHandle, const SAP_UC* tid);

/* ---- Entry points ---------------------------------------------------------------------------- */

#include "zqNwRfcEntryPoints.h"

/* A prototype and a function-pointer type (<name>Fn) for every entry point, from the one list. */
#define PELK_NWRFC_DECLARE(name, ret, params) \
    PELK_NWRFC_EXPORT ret name params;         \
    typedef ret(*name##Fn) params;
PELK_NWRFC_ENTRY_POINTS(PELK_NWRFC_DECLARE)
#undef PELK_NWRFC_DECLARE

#ifdef __cplusplus
} /* extern "C" */
#endif

/* ---- Layout checks (x86-64) ------------------------------------------------------------------ */

#if defined(__x86_64__)
#ifdef __cplusplus
#define PELK_NWRFC_ASSERT(cond, text) static_assert(cond, text)
#else
#define PELK_NWRFC_ASSERT(cond, text) _Static_assert(cond, text)
#endif
PELK_NWRFC_ASSERT(sizeof(SAP_UC) == 2, "SAP_UC is one UTF-16 unit");
PELK_NWRFC_ASSERT(sizeof(RFC_RC) == 4 && sizeof(RFCTYPE) == 4 && sizeof(RFC_DIRECTION) == 4,
                  "enumerations are 4 bytes");
PELK_NWRFC_ASSERT(sizeof(RFC_INT8) == 8, "RFC_INT8 is 64-bit");
PELK_NWRFC_ASSERT(sizeof(RFC_TID) == 50 && sizeof(RFC_UNITID) == 66, "id sizes");

PELK_NWRFC_ASSERT(sizeof(RFC_ERROR_INFO) == 1752, "RFC_ERROR_INFO size");
PELK_NWRFC_ASSERT(offsetof(RFC_ERROR_INFO, key) == 8, "RFC_ERROR_INFO.key");
PELK_NWRFC_ASSERT(offsetof(RFC_ERROR_INFO, message) == 264, "RFC_ERROR_INFO.message");
PELK_NWRFC_ASSERT(offsetof(RFC_ERROR_INFO, abapMsgClass) == 1288, "RFC_ERROR_INFO.abapMsgClass");
PELK_NWRFC_ASSERT(offsetof(RFC_ERROR_INFO, abapMsgType) == 1330, "RFC_ERROR_INFO.abapMsgType");
PELK_NWRFC_ASSERT(offsetof(RFC_ERROR_INFO, abapMsgNumber) == 1334, "RFC_ERROR_INFO.abapMsgNumber");
PELK_NWRFC_ASSERT(offsetof(RFC_ERROR_INFO, abapMsgV1) == 1342, "RFC_ERROR_INFO.abapMsgV1");
PELK_NWRFC_ASSERT(offsetof(RFC_ERROR_INFO, abapMsgV2) == 1444, "RFC_ERROR_INFO.abapMsgV2");
PELK_NWRFC_ASSERT(offsetof(RFC_ERROR_INFO, abapMsgV3) == 1546, "RFC_ERROR_INFO.abapMsgV3");
PELK_NWRFC_ASSERT(offsetof(RFC_ERROR_INFO, abapMsgV4) == 1648, "RFC_ERROR_INFO.abapMsgV4");

PELK_NWRFC_ASSERT(sizeof(RFC_ATTRIBUTES) == 1118, "RFC_ATTRIBUTES size");
PELK_NWRFC_ASSERT(offsetof(RFC_ATTRIBUTES, partnerIP) == 2 * 480, "RFC_ATTRIBUTES.partnerIP");
PELK_NWRFC_ASSERT(sizeof(RFC_CONNECTION_PARAMETER) == 16, "RFC_CONNECTION_PARAMETER size");

PELK_NWRFC_ASSERT(sizeof(RFC_FIELD_DESC) == 104, "RFC_FIELD_DESC size");
PELK_NWRFC_ASSERT(offsetof(RFC_FIELD_DESC, type) == 64, "RFC_FIELD_DESC.type");
PELK_NWRFC_ASSERT(offsetof(RFC_FIELD_DESC, nucLength) == 68, "RFC_FIELD_DESC.nucLength");
PELK_NWRFC_ASSERT(offsetof(RFC_FIELD_DESC, nucOffset) == 72, "RFC_FIELD_DESC.nucOffset");
PELK_NWRFC_ASSERT(offsetof(RFC_FIELD_DESC, ucLength) == 76, "RFC_FIELD_DESC.ucLength");
PELK_NWRFC_ASSERT(offsetof(RFC_FIELD_DESC, ucOffset) == 80, "RFC_FIELD_DESC.ucOffset");
PELK_NWRFC_ASSERT(offsetof(RFC_FIELD_DESC, decimals) == 84, "RFC_FIELD_DESC.decimals");
PELK_NWRFC_ASSERT(offsetof(RFC_FIELD_DESC, typeDescHandle) == 88, "RFC_FIELD_DESC.typeDescHandle");
PELK_NWRFC_ASSERT(offsetof(RFC_FIELD_DESC, extendedDescription) == 96, "RFC_FIELD_DESC.extendedDescription");

PELK_NWRFC_ASSERT(sizeof(RFC_PARAMETER_DESC) == 328, "RFC_PARAMETER_DESC size");
PELK_NWRFC_ASSERT(offsetof(RFC_PARAMETER_DESC, type) == 64, "RFC_PARAMETER_DESC.type");
PELK_NWRFC_ASSERT(offsetof(RFC_PARAMETER_DESC, direction) == 68, "RFC_PARAMETER_DESC.direction");
PELK_NWRFC_ASSERT(offsetof(RFC_PARAMETER_DESC, nucLength) == 72, "RFC_PARAMETER_DESC.nucLength");
PELK_NWRFC_ASSERT(offsetof(RFC_PARAMETER_DESC, ucLength) == 76, "RFC_PARAMETER_DESC.ucLength");
PELK_NWRFC_ASSERT(offsetof(RFC_PARAMETER_DESC, decimals) == 80, "RFC_PARAMETER_DESC.decimals");
PELK_NWRFC_ASSERT(offsetof(RFC_PARAMETER_DESC, typeDescHandle) == 88, "RFC_PARAMETER_DESC.typeDescHandle");
PELK_NWRFC_ASSERT(offsetof(RFC_PARAMETER_DESC, defaultValue) == 96, "RFC_PARAMETER_DESC.defaultValue");
PELK_NWRFC_ASSERT(offsetof(RFC_PARAMETER_DESC, parameterText) == 158, "RFC_PARAMETER_DESC.parameterText");
PELK_NWRFC_ASSERT(offsetof(RFC_PARAMETER_DESC, optional) == 318, "RFC_PARAMETER_DESC.optional");
PELK_NWRFC_ASSERT(offsetof(RFC_PARAMETER_DESC, extendedDescription) == 320, "RFC_PARAMETER_DESC.extendedDescription");

PELK_NWRFC_ASSERT(sizeof(RFC_UNIT_IDENTIFIER) == 68, "RFC_UNIT_IDENTIFIER size");
PELK_NWRFC_ASSERT(sizeof(RFC_UNIT_ATTRIBUTES) == 278, "RFC_UNIT_ATTRIBUTES size");
#undef PELK_NWRFC_ASSERT
#endif /* __x86_64__ */

#endif /* PELK_ZQNWRFCAPI_H */
