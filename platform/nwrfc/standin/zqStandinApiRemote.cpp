// Entry points that talk to an SAP system: connections, servers, metadata look-up, calls,
// transactions and units. The simulated systems are not in the library yet: handle-taking calls
// answer RFC_INVALID_HANDLE (no connection, transaction or unit handle is ever live) and the
// others RFC_NOT_SUPPORTED, each with a filled error record. Only local id generation works.

#include "zqStandinRemote.h"

#include "zqStandinErrors.h"

#include <QRandomGenerator>
#include <QString>

using namespace zq::standin;

namespace zq::standin {

void generateHexId(SAP_UC* target, std::size_t digits)
{
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    QRandomGenerator* random = QRandomGenerator::system();
    quint64 bits = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        if (i % 16 == 0)
            bits = random->generate64();
        target[i] = kDigits[bits & 0x0F];
        bits >>= 4;
    }
    target[digits] = 0;
}

RFC_RC failNoConnection(RFC_ERROR_INFO* errorInfo)
{
    return failInvalidHandle(errorInfo, u"connection");
}

} // namespace zq::standin

namespace {

RFC_RC failNotSupported(RFC_ERROR_INFO* errorInfo, QStringView what)
{
    return fail(errorInfo, RFC_NOT_SUPPORTED,
                QStringLiteral("%1 is not supported by this stand-in library yet").arg(what));
}

} // namespace

extern "C" {

// ---- Connections and servers --------------------------------------------------------------------

RFC_CONNECTION_HANDLE RfcOpenConnection(const RFC_CONNECTION_PARAMETER* /*connectionParams*/,
                                        unsigned /*paramCount*/, RFC_ERROR_INFO* errorInfo)
{
    failNotSupported(errorInfo, u"Opening a connection");
    return nullptr;
}

RFC_RC RfcCloseConnection(RFC_CONNECTION_HANDLE /*rfcHandle*/, RFC_ERROR_INFO* errorInfo)
{
    return failNoConnection(errorInfo);
}

RFC_RC RfcPing(RFC_CONNECTION_HANDLE /*rfcHandle*/, RFC_ERROR_INFO* errorInfo)
{
    return failNoConnection(errorInfo);
}

RFC_RC RfcIsConnectionHandleValid(RFC_CONNECTION_HANDLE /*rfcHandle*/, int* isValid, RFC_ERROR_INFO* errorInfo)
{
    if (isValid)
        *isValid = 0;
    return failNoConnection(errorInfo);
}

RFC_RC RfcGetConnectionAttributes(RFC_CONNECTION_HANDLE /*rfcHandle*/, RFC_ATTRIBUTES* /*attr*/,
                                  RFC_ERROR_INFO* errorInfo)
{
    return failNoConnection(errorInfo);
}

RFC_CONNECTION_HANDLE RfcRegisterServer(const RFC_CONNECTION_PARAMETER* /*connectionParams*/,
                                        unsigned /*paramCount*/, RFC_ERROR_INFO* errorInfo)
{
    failNotSupported(errorInfo, u"Registering a server");
    return nullptr;
}

RFC_CONNECTION_HANDLE RfcStartServer(int /*argc*/, SAP_UC** /*argv*/,
                                     const RFC_CONNECTION_PARAMETER* /*connectionParams*/,
                                     unsigned /*paramCount*/, RFC_ERROR_INFO* errorInfo)
{
    failNotSupported(errorInfo, u"Starting a server");
    return nullptr;
}

RFC_RC RfcListenAndDispatch(RFC_CONNECTION_HANDLE /*rfcHandle*/, int /*timeout*/, RFC_ERROR_INFO* errorInfo)
{
    return failNoConnection(errorInfo);
}

RFC_RC RfcInstallServerFunction(const SAP_UC* /*sysId*/, RFC_FUNCTION_DESC_HANDLE /*funcDescHandle*/,
                                RFC_SERVER_FUNCTION /*serverFunction*/, RFC_ERROR_INFO* errorInfo)
{
    return failNotSupported(errorInfo, u"Installing a server function");
}

RFC_RC RfcInstallTransactionHandlers(const SAP_UC* /*sysId*/, RFC_ON_CHECK_TRANSACTION /*onCheckFunction*/,
                                     RFC_ON_COMMIT_TRANSACTION /*onCommitFunction*/,
                                     RFC_ON_ROLLBACK_TRANSACTION /*onRollbackFunction*/,
                                     RFC_ON_CONFIRM_TRANSACTION /*onConfirmFunction*/,
                                     RFC_ERROR_INFO* errorInfo)
{
    return failNotSupported(errorInfo, u"Installing transaction handlers");
}

// ---- Metadata look-up and calls -----------------------------------------------------------------

RFC_TYPE_DESC_HANDLE RfcGetTypeDesc(RFC_CONNECTION_HANDLE /*rfcHandle*/, const SAP_UC* /*typeName*/,
                                    RFC_ERROR_INFO* errorInfo)
{
    failNoConnection(errorInfo);
    return nullptr;
}

RFC_FUNCTION_DESC_HANDLE RfcGetFunctionDesc(RFC_CONNECTION_HANDLE /*rfcHandle*/, const SAP_UC* /*funcName*/,
                                            RFC_ERROR_INFO* errorInfo)
{
    failNoConnection(errorInfo);
    return nullptr;
}

RFC_RC RfcInvoke(RFC_CONNECTION_HANDLE /*rfcHandle*/, RFC_FUNCTION_HANDLE /*funcHandle*/,
                 RFC_ERROR_INFO* errorInfo)
{
    return failNoConnection(errorInfo);
}

// ---- tRFC / qRFC --------------------------------------------------------------------------------

RFC_RC RfcGetTransactionID(RFC_CONNECTION_HANDLE rfcHandle, RFC_TID tid, RFC_ERROR_INFO* errorInfo)
{
    if (rfcHandle)
        return failNoConnection(errorInfo);
    if (!tid)
        return failNullArgument(errorInfo, u"tid");
    generateHexId(tid, RFC_TID_LN);
    return succeed(errorInfo);
}

RFC_TRANSACTION_HANDLE RfcCreateTransaction(RFC_CONNECTION_HANDLE /*rfcHandle*/, RFC_TID /*tid*/,
                                            const SAP_UC* /*queueName*/, RFC_ERROR_INFO* errorInfo)
{
    failNoConnection(errorInfo);
    return nullptr;
}

RFC_RC RfcInvokeInTransaction(RFC_TRANSACTION_HANDLE /*tHandle*/, RFC_FUNCTION_HANDLE /*funcHandle*/,
                              RFC_ERROR_INFO* errorInfo)
{
    return failInvalidHandle(errorInfo, u"transaction");
}

RFC_RC RfcSubmitTransaction(RFC_TRANSACTION_HANDLE /*tHandle*/, RFC_ERROR_INFO* errorInfo)
{
    return failInvalidHandle(errorInfo, u"transaction");
}

RFC_RC RfcConfirmTransaction(RFC_TRANSACTION_HANDLE /*tHandle*/, RFC_ERROR_INFO* errorInfo)
{
    return failInvalidHandle(errorInfo, u"transaction");
}

RFC_RC RfcDestroyTransaction(RFC_TRANSACTION_HANDLE /*tHandle*/, RFC_ERROR_INFO* errorInfo)
{
    return failInvalidHandle(errorInfo, u"transaction");
}

// ---- bgRFC --------------------------------------------------------------------------------------

RFC_RC RfcGetUnitID(RFC_CONNECTION_HANDLE rfcHandle, RFC_UNITID uid, RFC_ERROR_INFO* errorInfo)
{
    if (rfcHandle)
        return failNoConnection(errorInfo);
    if (!uid)
        return failNullArgument(errorInfo, u"uid");
    generateHexId(uid, RFC_UNITID_LN);
    return succeed(errorInfo);
}

RFC_UNIT_HANDLE RfcCreateUnit(RFC_CONNECTION_HANDLE /*rfcHandle*/, RFC_UNITID /*uid*/,
                              const SAP_UC* /*queueNames*/[], unsigned /*queueNameCount*/,
                              const RFC_UNIT_ATTRIBUTES* /*unitAttr*/, RFC_UNIT_IDENTIFIER* /*identifier*/,
                              RFC_ERROR_INFO* errorInfo)
{
    failNoConnection(errorInfo);
    return nullptr;
}

RFC_RC RfcInvokeInUnit(RFC_UNIT_HANDLE /*unitHandle*/, RFC_FUNCTION_HANDLE /*funcHandle*/,
                       RFC_ERROR_INFO* errorInfo)
{
    return failInvalidHandle(errorInfo, u"unit");
}

RFC_RC RfcSubmitUnit(RFC_UNIT_HANDLE /*unitHandle*/, RFC_ERROR_INFO* errorInfo)
{
    return failInvalidHandle(errorInfo, u"unit");
}

RFC_RC RfcConfirmUnit(RFC_CONNECTION_HANDLE /*rfcHandle*/, RFC_UNIT_IDENTIFIER* /*identifier*/,
                      RFC_ERROR_INFO* errorInfo)
{
    return failNoConnection(errorInfo);
}

RFC_RC RfcDestroyUnit(RFC_UNIT_HANDLE /*unitHandle*/, RFC_ERROR_INFO* errorInfo)
{
    return failInvalidHandle(errorInfo, u"unit");
}

} // extern "C"
