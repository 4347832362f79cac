#pragma once
// The stand-in for SAP's NetWeaver RFC library: our own libsapnwrfc.so, exporting SAP's 87 entry
// points (zqNwRfcEntryPoints.h) with SAP's signatures and, wherever SAP publishes it, SAP's
// behaviour, and simulating SAP systems and their gateways in the process. Everything inside lives
// in namespace zq::standin and is hidden; only the entry points and the test control
// (zqStandinControl.h) are exported (CMake gives the library hidden visibility and a version
// script).
//
// Files
//   zqStandinErrors       error records, names of codes and types, the no-throw guard
//   zqStandinHandles      the registry of live handles
//   zqStandinText         UTF-16 helpers, case-insensitive names
//   zqStandinDescriptions type and function descriptions, the type repository
//   zqStandinContainers   functions, structures, tables and their row cursor
//   zqStandinDecimal      exact decimal numbers: packed (BCD) and decimal floating point
//   zqStandinConversion   every getter's and setter's conversion rules
//   zqStandinApi.h        handle and field-name resolution shared by the entry points
//   zqStandinApi*.cpp     the entry points; zqStandinApiRemote.cpp holds connections, servers,
//                         transactions and units, zqStandinApiUnitState.cpp RfcGetUnitState alone
//                         (a library variant leaves it out); zqStandinRemote.h what they share
//   zqStandinSystems      the simulated systems: the definition file (format in its header), the
//                         built-in definitions (definitions/*.json, compiled in), the landscape
//   zqStandinDictionary   layouts for one-, two- and four-byte characters, descriptions from it
//   zqStandinConnections  connections, logon checks, sapnwrfc.ini destinations, attributes
//   zqStandinModules      running a function module in a system: the standard modules and the
//                         generic behaviours of defined ones
//   zqStandinReadTable    RFC_READ_TABLE's core: WHERE clause, FIELDS and DATA rows
//   zqStandinGateway      registered programs, the call queue, server function tables
//   zqStandinLuw          transactions and units: handles and the records of their ids
//   zqStandinHooks        counting and fault injection at every entry point
//   zqStandinControl      the test control (C header, exported PelkStandin* functions)
//
// Choices where SAP's behaviour is not published (each is tested)
//   Handles       A null, destroyed or wrong-kind handle answers RFC_INVALID_HANDLE; SAP's library
//                 may crash instead. The message is SAP's, naming the handle's type ("An invalid
//                 handle 'RFC_CONNECTION_HANDLE' was passed to the API call"; published for
//                 connections and data containers, the other types worded alike); a closed
//                 connection's handle is invalid too. Destroying a description that a container,
//                 another description or the type repository still uses is refused with
//                 RFC_ILLEGAL_STATE (SAP: crash); containers share ownership of their description.
//                 Destroying a child structure or a row handle is refused with RFC_ILLEGAL_STATE.
//   Descriptions  Names have 1 to 30 characters. Fixed-size types need their exact ucLength
//                 (INT 4, INT2 2, INT1 1, INT8/FLOAT/DECF16/UTCLONG 8, DECF34 16, DATE 16,
//                 TIME 12), CHAR and NUM an even one, BCD 1 to 16 bytes and at most 2n-1
//                 decimals; anything else is RFC_INVALID_PARAMETER (a description that SAP's
//                 library would lay out wrongly fails early rather than corrupting values).
//                 Types no getter or setter reads (CDAY, UTCSECOND, ...) are kept as opaque bytes.
//   Names         Field and parameter names are found without regard to case.
//   Type lists    Each getter and setter accepts exactly the field types of SAP's 7.50 lists
//                 (INTx includes INT8). So RfcSetInt/Int1/Int2 on NUM, BCD or FLOAT fields and
//                 RfcSetNum on DATE, TIME or BCD fields are refused with RFC_CONVERSION_FAILURE,
//                 as is any other field type a list lacks ("RfcGetDate cannot be used for the
//                 field X of type RFCTYPE_CHAR"). RfcGetStructure/RfcGetTable/RfcSetStructure on
//                 a field of another type answer RFC_INVALID_PARAMETER.
//   Numbers       Text is read and written with "." as decimal separator whatever the locale
//                 (SAP follows LC_NUMERIC); blanks around numeric and hexadecimal text are
//                 ignored; blank text is zero. A number that does not fit its target fails with
//                 RFC_CONVERSION_FAILURE, never truncated. Integer text is strict ("12.0" fails);
//                 RfcSetNum takes digits only. Infinity and NaN fit no target but FLOAT and
//                 DECF16/34; these take back the text their getters write ("NaN", "Infinity",
//                 "-Infinity", any case, also "Inf").
//                 BYTE/XSTRING read as integers are big-endian: up to 4 bytes for RfcGetInt,
//                 exactly 1 for RfcGetInt1, 1 or 2 for RfcGetInt2; as many bytes as the target
//                 has are its two's complement, fewer are unsigned.
//   CHAR          Text longer than the field fails with RFC_CONVERSION_FAILURE unless only
//                 blanks are cut off (no silent loss as with ABAP's MOVE). A CHAR field reads as
//                 text without its trailing blanks (ABAP's CHAR-to-STRING rule), padded with
//                 blanks again by RfcGetChars. Integers written into CHAR are left-aligned, the
//                 way RfcGetChars shows them.
//   BCD           Stored as packed decimal (sign nibble C or D), converted from and to text
//                 without binary floating point. Read as text with exactly `decimals` digits after
//                 the ".", a leading "-" for negatives, no "-" for zero. More decimals than the
//                 field has are rounded half away from zero (ABAP's rule); so are FLOAT and BCD
//                 values read as integers. FLOAT goes to BCD through its shortest exact text
//                 (-2.675 becomes -2.68 with two decimals).
//   DECF16/34     IEEE 754 decimal64/decimal128 in binary-integer (BID) encoding, host byte
//                 order; text in the IEEE "to-scientific-string" form ("1.50", "1E+3"); more
//                 digits than fit are rounded half away from zero. The initial value is 0.
//   FLOAT         Written into CHAR or STRING as "1.2300000000000000E+00" (17 significant
//                 digits, exact round trip).
//   DATE/TIME     RfcSetDate/RfcSetTime copy the characters unchecked (as SAP). Text written
//                 through RfcSetChars/RfcSetString must be 8 (6) digits or blank (initial).
//   UTCLONG       Text "YYYY-MM-DDThh:mm:ss[.fffffff]", checked; RfcSetNum takes the digits
//                 "YYYYMMDDhhmmss[fffffff]". Stored as 100 ns ticks since 0001-01-01 plus one,
//                 0 being the initial value "0000-00-00T00:00:00.0000000".
//   Buffers       RFC_BUFFER_TOO_SMALL fills the buffer with as much as fits (SAP: "data
//                 truncated"); RfcGetString/RfcGetXString report the needed length, the message of
//                 RfcGetChars/RfcGetNum/RfcGetBytes names it.
//   Table cursor  Row i of n: RfcMoveTo(i >= n) answers RFC_TABLE_MOVE_EOF and keeps the cursor.
//                 A table has a current row exactly when it is not empty; on an empty table
//                 RfcGetCurrentRow, RfcDeleteCurrentRow and every getter and setter answer
//                 RFC_TABLE_MOVE_BOF ("No current row"). RfcInsertNewRow on an empty table
//                 appends. Each row keeps its own handle until it is deleted.
//   RfcAddTypeDesc A type of a name already in the repository replaces it (a cache keeps the
//                 newest). RfcGetTypeDesc caches what it reads from a dictionary under the system
//                 id, as SAP's library does; loading other systems forgets those. RfcRemoveTypeDesc
//                 of an unknown name answers RFC_NOT_FOUND.
//   RfcGetVersion 7500 / 0 / 1 and a text naming the stand-in.
//   RfcGetRcAsString  A value outside RFC_RC answers "RFC_UNKNOWN_ERROR".
//   RfcSetTraceLevel  Keeps the global level (no connection, no destination) or a destination's
//                 level; a connection handle must be live.
//   Errors        On success every entry point that takes an error record leaves it as code
//                 RFC_OK, group OK and empty texts. Failures of the library itself have group
//                 EXTERNAL_RUNTIME_FAILURE and the code's name as key.
//
// Choices of the simulated systems where SAP's behaviour is not published (each is tested)
//   Definitions   A broken file (env. PELK_STANDIN_SYSTEMS or PelkStandinLoadSystems) is reported
//                 as "<file>: line L, column C: ..." for JSON syntax and "<file>: <JSON path>:
//                 ..." for content; RfcOpenConnection and RfcRegisterServer answer it with
//                 RFC_INVALID_PARAMETER while the start-up file is broken. Dictionary types nest
//                 at most 100 levels deep.
//   Parameters    Names any case; a later parameter of a name wins; DEST's ini section fills in
//                 what the array lacks. Unknown names are ignored. Values checked: TRACE 0-4,
//                 USE_SAPGUI and ON_CCE 0-2, PCS 1-2, SNC_MODE 0-1, SNC_QOP 1 2 3 8 9, SNC_SSO and
//                 LCHECK 0-1, LANG 1-2 characters, CLIENT 3 digits: "Invalid value 'v' of
//                 parameter P" (RFC_INVALID_PARAMETER); SNC_MODE=1 needs SNC_PARTNERNAME (SNC
//                 itself is not simulated: the logon still checks user and password).
//   Addressing    ASHOST first, then MSHOST, then GWHOST. ASHOST without SYSNR: "Parameter SYSNR
//                 is missing."; an unknown DEST gives the missing-address error. A host is an
//                 application server's name, full name or IP address; with a wrong system number
//                 the partner 'host:33nn' is not reached. MSSERV is the service name or port;
//                 R3NAME (else SYSID, else DEST) must be the system id ("service 'sapms<R3NAME>'
//                 unknown"); an unknown GROUP is "Group G not found"; a group logs on to its
//                 first server. Without CLIENT the system's first client is used (SAP's default
//                 logon client); without LANG the system's first language.
//   Logon         Order: client ("Client nnn is not available in this system"), user and password
//                 (missing ones too: "Name or password is incorrect (repeat logon)"), lock
//                 ("User is locked. Please notify the person responsible"), language ("Language
//                 XX is not installed in this system"), all RFC_LOGON_FAILURE. LCHECK=0 checks
//                 parameters and the address at once, the rest at the first call (then closed).
//   Closing       A failure that closes a connection (ABAP message, runtime, communication,
//                 system failure, logon failure) keeps the handle as closed: RfcCloseConnection
//                 frees it with RFC_OK, every other call answers RFC_INVALID_HANDLE and
//                 RfcIsConnectionHandleValid 0.
//   Metadata      RfcGetTypeDesc looks in the repository of the system id, then the default
//                 repository, then the dictionary; an unknown type is RFC_NOT_FOUND "Type X not
//                 found". Parameter texts of descriptions are in the system's first language.
//                 Tables parameters report their row's length; STRING, XSTRING and table-type
//                 fields 8 bytes.
//   Calls         Parameters are copied in and out by name where the shapes match; an import left
//                 initial takes its default (the stand-in does not track which ones a caller set).
//                 A module the system lacks is the short dump CALL_FUNCTION_NOT_FOUND.
//                 Transactions and units of a system run at once, also queued ones ('Q'), except
//                 a 'Q' unit with the lock attribute, which stays in process. A failing function
//                 ends the transaction with its error (the id may run again), a unit rolled back.
//                 A unit confirmed stays CONFIRMED; a rolled-back one may run again. A transaction or
//                 unit submitted with success refuses further functions with RFC_ILLEGAL_STATE.
//   Code pages    Text sent to a one-byte system (code page 1100) must fit U+0000 to U+00FF:
//                 otherwise RFC_CONVERSION_FAILURE "Could not convert from 4103 codepage to 1100
//                 codepage" (ON_CCE 0, the default), '#' in its place (ON_CCE 2), or unchanged
//                 (ON_CCE 1, SAP's round-trip copy). CFIT is not simulated.
//   Standard      RFC_SYSTEM_INFO's exports in alphabetical order; CURRENT_RESOURCES is
//                 MAXIMAL_RESOURCES less the calls in process. RFC_GET_FUNCTION_INTERFACE and _US
//   modules       are the same: PARAMS rows in the interface's order with POSITION 1.., OFFSET 0,
//                 exceptions last (class X); a one-byte system has only one-byte lengths.
//                 RFC_GET_UNICODE_STRUCTURE: top-level fields, CHAR_LENGTH = B1 length, UUID the
//                 MD5 of the name, NOT_FOUND without message. RFCFUNC lengths 30/26/1/32/74 with
//                 APPL the group's application and HOST the caller's application server, the
//                 group search's RFCGROUP 26/40; both searches take * and + and raise
//                 NO_FUNCTION_FOUND for no match, the function search NOTHING_SPECIFIED for two
//                 blank patterns. RFC_READ_TABLE: client-dependent tables (first field MANDT)
//                 show the logon client's rows; column lengths C/N their length, D 8, T 6, P its
//                 digits, X its bytes, I 10, INT2 5, INT1 3, F 16, INT8 19.
//   Gateway       A client of a program needs a registration at open and at each call; a call
//                 waits without limit for a listener (held programs included) and fails with
//                 RFC_COMMUNICATION_FAILURE when the program's last registration goes.
//                 RfcGetFunctionDesc answers from the installed functions (sysId of the gateway's
//                 system, then null), else FU_NOT_FOUND as a system. A server function's ABAP
//                 exception reaches the client as one; an ABAP message with its text as key;
//                 anything else (system failure, no handler) as RFC_EXTERNAL_FAILURE with the
//                 server's key. A handler's failure without group, key or message gets the code's
//                 group and name and a message naming the function (in both records).
//                 RfcListenAndDispatch: a negative time-out is 0; after anything
//                 but RFC_OK and RFC_ABAP_EXCEPTION the registration is closed; a dropped one
//                 answers RFC_CLOSED. A transaction's check, functions and commit or rollback run
//                 in one dispatch, confirm in another; a failed check reaches the client as
//                 RFC_EXTERNAL_FAILURE, and so does a failed commit, after the rollback handler ran. Units at a program run its functions (no unit handlers
//                 among the 87), the stand-in keeping their states. RfcStartServer without the
//                 gateway's -g/-x arguments is RFC_INVALID_PARAMETER, with them a communication
//                 failure (the simulated gateways start no programs). RfcInstallServerFunction
//                 holds the description (RfcDestroyFunctionDesc refuses it while installed).
//   Attributes    Own: type 'E', release 750, code page 4103. To a system: partner type '3',
//                 progName SAPMSSY1. To a program or as a server: partner type 'E', the partner's
//                 release and code page those of this library.
//
// Thread rule: descriptions may be read by several threads at once once in use (they no longer
// change then); a container, a connection, a transaction and a unit belong to one thread at a
// time; the handle registry, the type repository, the trace settings, the tables of connections,
// transactions and units, the systems' caches and records, the gateway and the test control are
// locked. These process-wide objects are freed when the library is unloaded with dlclose while no
// thread is inside it, and left to the end of the process at exit (zqStandinLifetime.h).

#include "zqNwRfcApi.h"

#include <QHash>
#include <QString>

#include <mutex>

namespace zq::standin {

// What RfcGetVersion reports: SAP's numbering for release 7.50.
inline constexpr unsigned kVersionMajor = 7500;
inline constexpr unsigned kVersionMinor = 0;
inline constexpr unsigned kVersionPatchLevel = 1;

// Trace settings kept by RfcSetTraceDir and RfcSetTraceLevel. The stand-in writes no trace files;
// connections report their level in their attributes.
class TraceSettings final
{
public:
    static TraceSettings& instance();

    static constexpr unsigned kMaxLevel = 4;

    void setDirectory(const QString& directory);
    void setGlobalLevel(unsigned level);
    void setDestinationLevel(const QString& destination, unsigned level);

    [[nodiscard]] QString directory() const;
    [[nodiscard]] unsigned globalLevel() const;
    // The level set for the destination (case-insensitive), else the global level.
    [[nodiscard]] unsigned levelFor(const QString& destination) const;

private:
    mutable std::mutex mutex_;
    QString directory_;
    unsigned globalLevel_ = 0;
    QHash<QString, unsigned> destinationLevels_; // keys upper case
};

} // namespace zq::standin
