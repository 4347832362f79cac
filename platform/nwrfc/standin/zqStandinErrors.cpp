/*
 * Fills RFC_ERROR_INFO records and names return codes and RFC types. succeed empties a record; the
 * general fail calls succeed first and then sets code, group, key and message, so no text from an
 * earlier call survives. The shorter fail derives the group from defaultGroup and the key from
 * rcName, and failInvalidHandle and failNullArgument add fixed messages. Every function is
 * noexcept and accepts a null record, in which case only the code is returned.
 */
#include "zqStandinErrors.h"

#include <QString>

#include <algorithm>

namespace zq::standin {

namespace {

template <std::size_t N>
void copyText(QStringView text, SAP_UC (&target)[N]) noexcept
{
    // Cuts the text to N - 1 units and always terminates it, e.g. "ABCDE" into a four-unit field
    // gives "ABC" and a zero.
    const auto count = std::min<std::size_t>(std::size_t(text.size()), N - 1);
    std::copy_n(text.utf16(), count, target);
    target[count] = 0;
}

} // namespace

const SAP_UC* rcName(RFC_RC rc) noexcept
{
    // Each known code returns its own name, which fail uses as the error key.
    switch (rc) {
    case RFC_OK: return u"RFC_OK";
    case RFC_COMMUNICATION_FAILURE: return u"RFC_COMMUNICATION_FAILURE";
    case RFC_LOGON_FAILURE: return u"RFC_LOGON_FAILURE";
    case RFC_ABAP_RUNTIME_FAILURE: return u"RFC_ABAP_RUNTIME_FAILURE";
    case RFC_ABAP_MESSAGE: return u"RFC_ABAP_MESSAGE";
    case RFC_ABAP_EXCEPTION: return u"RFC_ABAP_EXCEPTION";
    case RFC_CLOSED: return u"RFC_CLOSED";
    case RFC_CANCELED: return u"RFC_CANCELED";
    case RFC_TIMEOUT: return u"RFC_TIMEOUT";
    case RFC_MEMORY_INSUFFICIENT: return u"RFC_MEMORY_INSUFFICIENT";
    case RFC_VERSION_MISMATCH: return u"RFC_VERSION_MISMATCH";
    case RFC_INVALID_PROTOCOL: return u"RFC_INVALID_PROTOCOL";
    case RFC_SERIALIZATION_FAILURE: return u"RFC_SERIALIZATION_FAILURE";
    case RFC_INVALID_HANDLE: return u"RFC_INVALID_HANDLE";
    case RFC_RETRY: return u"RFC_RETRY";
    case RFC_EXTERNAL_FAILURE: return u"RFC_EXTERNAL_FAILURE";
    case RFC_EXECUTED: return u"RFC_EXECUTED";
    case RFC_NOT_FOUND: return u"RFC_NOT_FOUND";
    case RFC_NOT_SUPPORTED: return u"RFC_NOT_SUPPORTED";
    case RFC_ILLEGAL_STATE: return u"RFC_ILLEGAL_STATE";
    case RFC_INVALID_PARAMETER: return u"RFC_INVALID_PARAMETER";
    case RFC_CODEPAGE_CONVERSION_FAILURE: return u"RFC_CODEPAGE_CONVERSION_FAILURE";
    case RFC_CONVERSION_FAILURE: return u"RFC_CONVERSION_FAILURE";
    case RFC_BUFFER_TOO_SMALL: return u"RFC_BUFFER_TOO_SMALL";
    case RFC_TABLE_MOVE_BOF: return u"RFC_TABLE_MOVE_BOF";
    case RFC_TABLE_MOVE_EOF: return u"RFC_TABLE_MOVE_EOF";
    case RFC_START_SAPGUI_FAILURE: return u"RFC_START_SAPGUI_FAILURE";
    case RFC_ABAP_CLASS_EXCEPTION: return u"RFC_ABAP_CLASS_EXCEPTION";
    case RFC_UNKNOWN_ERROR: return u"RFC_UNKNOWN_ERROR";
    case RFC_AUTHORIZATION_FAILURE: return u"RFC_AUTHORIZATION_FAILURE";
    case RFC_AUTHENTICATION_FAILURE: return u"RFC_AUTHENTICATION_FAILURE";
    case RFC_CRYPTOLIB_FAILURE: return u"RFC_CRYPTOLIB_FAILURE";
    case RFC_IO_FAILURE: return u"RFC_IO_FAILURE";
    case RFC_LOCKING_FAILURE: return u"RFC_LOCKING_FAILURE";
    // Listed so the switch names every enumerator; it falls through to the unknown text below.
    case _RFC_RC_max_value: break;
    }
    // Callers compare the text with the names of the codes they know: any other value is an
    // unknown error to them.
    return u"RFC_UNKNOWN_ERROR";
}

const SAP_UC* typeName(RFCTYPE type) noexcept
{
    switch (type) {
    case RFCTYPE_CHAR: return u"RFCTYPE_CHAR";
    case RFCTYPE_DATE: return u"RFCTYPE_DATE";
    case RFCTYPE_BCD: return u"RFCTYPE_BCD";
    case RFCTYPE_TIME: return u"RFCTYPE_TIME";
    case RFCTYPE_BYTE: return u"RFCTYPE_BYTE";
    case RFCTYPE_TABLE: return u"RFCTYPE_TABLE";
    case RFCTYPE_NUM: return u"RFCTYPE_NUM";
    case RFCTYPE_FLOAT: return u"RFCTYPE_FLOAT";
    case RFCTYPE_INT: return u"RFCTYPE_INT";
    case RFCTYPE_INT2: return u"RFCTYPE_INT2";
    case RFCTYPE_INT1: return u"RFCTYPE_INT1";
    case RFCTYPE_NULL: return u"RFCTYPE_NULL";
    case RFCTYPE_ABAPOBJECT: return u"RFCTYPE_ABAPOBJECT";
    case RFCTYPE_STRUCTURE: return u"RFCTYPE_STRUCTURE";
    case RFCTYPE_DECF16: return u"RFCTYPE_DECF16";
    case RFCTYPE_DECF34: return u"RFCTYPE_DECF34";
    case RFCTYPE_XMLDATA: return u"RFCTYPE_XMLDATA";
    case RFCTYPE_STRING: return u"RFCTYPE_STRING";
    case RFCTYPE_XSTRING: return u"RFCTYPE_XSTRING";
    case RFCTYPE_INT8: return u"RFCTYPE_INT8";
    case RFCTYPE_UTCLONG: return u"RFCTYPE_UTCLONG";
    case RFCTYPE_UTCSECOND: return u"RFCTYPE_UTCSECOND";
    case RFCTYPE_UTCMINUTE: return u"RFCTYPE_UTCMINUTE";
    case RFCTYPE_DTDAY: return u"RFCTYPE_DTDAY";
    case RFCTYPE_DTWEEK: return u"RFCTYPE_DTWEEK";
    case RFCTYPE_DTMONTH: return u"RFCTYPE_DTMONTH";
    case RFCTYPE_TSECOND: return u"RFCTYPE_TSECOND";
    case RFCTYPE_TMINUTE: return u"RFCTYPE_TMINUTE";
    case RFCTYPE_CDAY: return u"RFCTYPE_CDAY";
    case RFCTYPE_BOX: return u"RFCTYPE_BOX";
    case RFCTYPE_GENERIC_BOX: return u"RFCTYPE_GENERIC_BOX";
    case _RFCTYPE_max_value: break;
    }
    // Any value that no case names comes here, and isKnownType relies on this exact text.
    return u"RFCTYPE_UNKNOWN";
}

bool isKnownType(int type) noexcept
{
    // The range check comes before the cast. The comparison goes through u16string_view, so text
    // is compared rather than pointers, and a value in range that no case names is still refused.
    return type >= 0 && type < int(_RFCTYPE_max_value)
           && typeName(RFCTYPE(type)) != std::u16string_view(u"RFCTYPE_UNKNOWN");
}

RFC_ERROR_GROUP defaultGroup(RFC_RC rc) noexcept
{
    // Codes are grouped as the cases list them; every other code, and any unlisted value, becomes
    // EXTERNAL_RUNTIME_FAILURE.
    switch (rc) {
    case RFC_OK:
        return OK;
    case RFC_ABAP_EXCEPTION:
    case RFC_ABAP_CLASS_EXCEPTION:
        return ABAP_APPLICATION_FAILURE;
    case RFC_ABAP_RUNTIME_FAILURE:
    case RFC_ABAP_MESSAGE:
        return ABAP_RUNTIME_FAILURE;
    case RFC_LOGON_FAILURE:
        return LOGON_FAILURE;
    case RFC_COMMUNICATION_FAILURE:
    case RFC_CLOSED:
    case RFC_CANCELED:
    case RFC_TIMEOUT:
        return COMMUNICATION_FAILURE;
    case RFC_EXTERNAL_FAILURE:
        return EXTERNAL_APPLICATION_FAILURE;
    case RFC_AUTHORIZATION_FAILURE:
        return EXTERNAL_AUTHORIZATION_FAILURE;
    case RFC_AUTHENTICATION_FAILURE:
        return EXTERNAL_AUTHENTICATION_FAILURE;
    case RFC_CRYPTOLIB_FAILURE:
        return CRYPTOLIB_FAILURE;
    case RFC_LOCKING_FAILURE:
        return LOCKING_FAILURE;
    case RFC_MEMORY_INSUFFICIENT:
    case RFC_VERSION_MISMATCH:
    case RFC_INVALID_PROTOCOL:
    case RFC_SERIALIZATION_FAILURE:
    case RFC_INVALID_HANDLE:
    case RFC_RETRY:
    case RFC_EXECUTED:
    case RFC_NOT_FOUND:
    case RFC_NOT_SUPPORTED:
    case RFC_ILLEGAL_STATE:
    case RFC_INVALID_PARAMETER:
    case RFC_CODEPAGE_CONVERSION_FAILURE:
    case RFC_CONVERSION_FAILURE:
    case RFC_BUFFER_TOO_SMALL:
    case RFC_TABLE_MOVE_BOF:
    case RFC_TABLE_MOVE_EOF:
    case RFC_START_SAPGUI_FAILURE:
    case RFC_UNKNOWN_ERROR:
    case RFC_IO_FAILURE:
    case _RFC_RC_max_value:
        break;
    }
    return EXTERNAL_RUNTIME_FAILURE;
}

RFC_RC succeed(RFC_ERROR_INFO* errorInfo) noexcept
{
    // A null record is allowed; only RFC_OK is returned.
    if (errorInfo) {
        // Terminating each text is enough for "empty"; clearing all 1752 bytes would cost more
        // than many a getter.
        errorInfo->code = RFC_OK;
        errorInfo->group = OK;
        errorInfo->key[0] = 0;
        errorInfo->message[0] = 0;
        errorInfo->abapMsgClass[0] = 0;
        errorInfo->abapMsgType[0] = 0;
        errorInfo->abapMsgNumber[0] = 0;
        errorInfo->abapMsgV1[0] = 0;
        errorInfo->abapMsgV2[0] = 0;
        errorInfo->abapMsgV3[0] = 0;
        errorInfo->abapMsgV4[0] = 0;
    }
    return RFC_OK;
}

RFC_RC fail(RFC_ERROR_INFO* errorInfo, RFC_RC code, QStringView message) noexcept
{
    // The group comes from defaultGroup and the key is the code's name, e.g. RFC_NOT_FOUND gives
    // EXTERNAL_RUNTIME_FAILURE with key "RFC_NOT_FOUND".
    return fail(errorInfo, code, defaultGroup(code), QStringView(rcName(code)), message);
}

RFC_RC fail(RFC_ERROR_INFO* errorInfo, RFC_RC code, RFC_ERROR_GROUP group, QStringView key,
            QStringView message) noexcept
{
    if (errorInfo) {
        // Clears the ABAP message fields first so that none of an earlier call's text remains
        // beside the new code.
        succeed(errorInfo);
        errorInfo->code = code;
        errorInfo->group = group;
        copyText(key, errorInfo->key);
        copyText(message, errorInfo->message);
    }
    return code;
}

RFC_RC failInvalidHandle(RFC_ERROR_INFO* errorInfo, HandleType type) noexcept
{
    // A handle type matching no case leaves the message empty while the code is still
    // RFC_INVALID_HANDLE.
    const char16_t* message = u"";
    switch (type) {
    case HandleType::Connection:
        message = u"An invalid handle 'RFC_CONNECTION_HANDLE' was passed to the API call";
        break;
    case HandleType::DataContainer:
        message = u"An invalid handle 'DATA_CONTAINER_HANDLE' was passed to the API call";
        break;
    case HandleType::TypeDescription:
        message = u"An invalid handle 'RFC_TYPE_DESC_HANDLE' was passed to the API call";
        break;
    case HandleType::FunctionDescription:
        message = u"An invalid handle 'RFC_FUNCTION_DESC_HANDLE' was passed to the API call";
        break;
    case HandleType::Transaction:
        message = u"An invalid handle 'RFC_TRANSACTION_HANDLE' was passed to the API call";
        break;
    case HandleType::Unit:
        message = u"An invalid handle 'RFC_UNIT_HANDLE' was passed to the API call";
        break;
    }
    return fail(errorInfo, RFC_INVALID_HANDLE, message);
}

RFC_RC failNullArgument(RFC_ERROR_INFO* errorInfo, QStringView argument) noexcept
{
    // Formatting the message allocates and may throw; the fixed text below keeps the function
    // noexcept at the cost of the argument's name.
    try {
        return fail(errorInfo, RFC_INVALID_PARAMETER,
                    QStringLiteral("The argument %1 is null").arg(argument));
    } catch (...) {
        return fail(errorInfo, RFC_INVALID_PARAMETER, u"An argument is null");
    }
}

} // namespace zq::standin
