/*
 * Test control of the stand-in libsapnwrfc.so: functions of the stand-in's own, exported beside
 * SAP's entry points with the prefix PelkStandin. SAP's library has none of them and the run-time
 * binding never resolves them; tests find them with dlsym.
 *
 * Every function may be called from any thread. Texts are terminated UTF-16 (SAP_UC); names of
 * entry points are compared exactly ("RfcInvoke"), names of function modules and program ids
 * without regard to case.
 *
 * Usable from C11 and C++.
 */
#ifndef PELK_ZQSTANDINCONTROL_H
#define PELK_ZQSTANDINCONTROL_H

#include "zqNwRfcApi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Replaces the simulated systems with those of a definition file (JSON, described in
 * zqStandinSystems.h); a null path brings back the systems the library starts with (the file
 * named by PELK_STANDIN_SYSTEMS, else the built-in demo systems). A file that cannot be read or
 * is not a valid definition changes nothing and answers RFC_INVALID_PARAMETER with a message that
 * names the file and the place (line and column, or the JSON path of the faulty value).
 * Connections already open keep the system they were opened on. */
PELK_NWRFC_EXPORT RFC_RC PelkStandinLoadSystems(const SAP_UC* path, RFC_ERROR_INFO* errorInfo);

/* Back to the start: the systems the library starts with, no pending faults, every counter zero,
 * every hold released, the simulated systems' and programs' records of transactions and units
 * forgotten. Open connections, registrations and installed server functions stay. */
PELK_NWRFC_EXPORT void PelkStandinReset(void);

/* The next call of the entry point named `entryPoint` (from any thread) fails with the given code,
 * group, key and message (null texts are empty) and does nothing else: no connection closes, no
 * handle is created. Several faults for one entry point are used in the order they were set.
 * RfcGetVersion and RfcGetRcAsString, which report no errors, cannot fail. Answers
 * RFC_INVALID_PARAMETER for an unknown name, for those two, or for code RFC_OK. */
PELK_NWRFC_EXPORT RFC_RC PelkStandinFailNextCall(const SAP_UC* entryPoint, RFC_RC code, RFC_ERROR_GROUP group,
                                                 const SAP_UC* key, const SAP_UC* message);

/* The next run of the function module `functionName`, in a simulated system (RfcInvoke,
 * transactions, units) or at a registered program, fails with the given code, group, key and
 * message instead of running. The caller's connection then fares as after a real failure of that
 * code: RFC_ABAP_MESSAGE, RFC_ABAP_RUNTIME_FAILURE, RFC_COMMUNICATION_FAILURE and
 * RFC_EXTERNAL_FAILURE close it. Answers RFC_INVALID_PARAMETER for an empty name or RFC_OK. */
PELK_NWRFC_EXPORT RFC_RC PelkStandinFailNextFunction(const SAP_UC* functionName, RFC_RC code,
                                                     RFC_ERROR_GROUP group, const SAP_UC* key,
                                                     const SAP_UC* message);

/* Breaks a connection as a network failure would. A client connection's next call answers
 * RFC_COMMUNICATION_FAILURE and closes it; a registered server's waiting or next
 * RfcListenAndDispatch answers RFC_CLOSED and closes it (its registration is gone at once).
 * RFC_INVALID_HANDLE for a handle that is not an open connection. */
PELK_NWRFC_EXPORT RFC_RC PelkStandinDropConnection(RFC_CONNECTION_HANDLE connection);

/* Drops every registration of the program id at every gateway, as PelkStandinDropConnection does
 * for each; returns how many there were. */
PELK_NWRFC_EXPORT unsigned PelkStandinDropRegistrations(const SAP_UC* programId);

/* Calls of an entry point since the library was loaded or last reset (0 for an unknown name). */
PELK_NWRFC_EXPORT unsigned long long PelkStandinCallCount(const SAP_UC* entryPoint);

/* Runs of a function module since the library was loaded or last reset: calls that reached a
 * simulated system or a registered program, each function of a transaction or unit counted when
 * it runs (a resubmitted transaction that ran already adds nothing), failed runs included. */
PELK_NWRFC_EXPORT unsigned long long PelkStandinFunctionCount(const SAP_UC* functionName);

/* The text an import parameter had in the latest run of the function module in a simulated system
 * since the library was loaded or last reset (failed runs included): trailing blanks removed;
 * structures and tables are not kept. Copies at most bufferLength - 1 characters and a terminator
 * into buffer (nothing when bufferLength is 0) and answers the length of the whole text, or -1 when
 * the module has not run or has no such import. */
PELK_NWRFC_EXPORT int PelkStandinLastImport(const SAP_UC* functionName, const SAP_UC* parameterName,
                                            SAP_UC* buffer, unsigned bufferLength);

/* Holds the program id's registrations: calls for it stay queued at the gateway and
 * RfcListenAndDispatch of its servers sees none (answering RFC_RETRY at its time-out) until
 * PelkStandinReleaseRegistrations. Holding a program that has no registration yet is allowed. */
PELK_NWRFC_EXPORT void PelkStandinHoldRegistrations(const SAP_UC* programId);
PELK_NWRFC_EXPORT void PelkStandinReleaseRegistrations(const SAP_UC* programId);

/* Registrations of the program id that are waiting in RfcListenAndDispatch right now: lets a test
 * wait until its servers listen. */
PELK_NWRFC_EXPORT unsigned PelkStandinListeningCount(const SAP_UC* programId);

/* Holds the runs of the function module at registered programs: a run chooses its server function
 * (the callback installed for the name at that moment) and builds its container, then waits before
 * calling the callback until PelkStandinReleaseServerFunction (or a reset). Lets a test change the
 * installed functions while a call is between dispatch and callback. */
PELK_NWRFC_EXPORT void PelkStandinHoldServerFunction(const SAP_UC* functionName);
PELK_NWRFC_EXPORT void PelkStandinReleaseServerFunction(const SAP_UC* functionName);

/* Runs of the function module waiting at its hold right now. */
PELK_NWRFC_EXPORT unsigned PelkStandinHeldServerFunctionCount(const SAP_UC* functionName);

/* Type and function descriptions alive right now, whoever made them (the C API, the simulated
 * systems' dictionaries, a reset does not change them): lets a test see that descriptions are
 * freed. */
PELK_NWRFC_EXPORT unsigned long long PelkStandinLiveTypeDescriptions(void);
PELK_NWRFC_EXPORT unsigned long long PelkStandinLiveFunctionDescriptions(void);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* PELK_ZQSTANDINCONTROL_H */
