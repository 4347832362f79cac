#pragma once
// Getters and setters of field values with SAP's conversion rules: one function per entry point,
// working on a field already found, so that the library (a simulated system filling a call's
// parameters) reaches a field by index without the C API's name look-up.
//
// Each function accepts the field types of SAP's published list for its entry point and refuses
// the others with RFC_CONVERSION_FAILURE (zqStandin.h lists the rules chosen where SAP publishes
// none). A failed setter leaves the field unchanged.

#include "zqStandinContainers.h"

#include "zqNwRfcApi.h"

#include <string>
#include <string_view>

namespace zq::standin {

// One field of a function or structure.
class FieldRef final
{
public:
    FieldRef(FieldContainer& container, unsigned index) noexcept
        : container_(&container)
        , def_(&container.layout()[index])
    {
    }
    [[nodiscard]] FieldContainer& container() const noexcept { return *container_; }
    [[nodiscard]] const FieldDef& def() const noexcept { return *def_; }

private:
    FieldContainer* container_;
    const FieldDef* def_;
};

RFC_RC getChars(FieldRef field, RFC_CHAR* buffer, unsigned bufferLength, RFC_ERROR_INFO* errorInfo);
RFC_RC setChars(FieldRef field, const RFC_CHAR* value, unsigned valueLength, RFC_ERROR_INFO* errorInfo);
RFC_RC getNum(FieldRef field, RFC_NUM* buffer, unsigned bufferLength, RFC_ERROR_INFO* errorInfo);
RFC_RC setNum(FieldRef field, const RFC_NUM* value, unsigned valueLength, RFC_ERROR_INFO* errorInfo);
RFC_RC getString(FieldRef field, SAP_UC* buffer, unsigned bufferLength, unsigned* stringLength,
                 RFC_ERROR_INFO* errorInfo);
RFC_RC setString(FieldRef field, const SAP_UC* value, unsigned valueLength, RFC_ERROR_INFO* errorInfo);
RFC_RC getStringLength(FieldRef field, unsigned* stringLength, RFC_ERROR_INFO* errorInfo);
RFC_RC getBytes(FieldRef field, SAP_RAW* buffer, unsigned bufferLength, RFC_ERROR_INFO* errorInfo);
RFC_RC setBytes(FieldRef field, const SAP_RAW* value, unsigned valueLength, RFC_ERROR_INFO* errorInfo);
RFC_RC getXString(FieldRef field, SAP_RAW* buffer, unsigned bufferLength, unsigned* xstringLength,
                  RFC_ERROR_INFO* errorInfo);
RFC_RC setXString(FieldRef field, const SAP_RAW* value, unsigned valueLength, RFC_ERROR_INFO* errorInfo);
RFC_RC getInt(FieldRef field, RFC_INT* value, RFC_ERROR_INFO* errorInfo);
RFC_RC setInt(FieldRef field, RFC_INT value, RFC_ERROR_INFO* errorInfo);
RFC_RC getInt1(FieldRef field, RFC_INT1* value, RFC_ERROR_INFO* errorInfo);
RFC_RC setInt1(FieldRef field, RFC_INT1 value, RFC_ERROR_INFO* errorInfo);
RFC_RC getInt2(FieldRef field, RFC_INT2* value, RFC_ERROR_INFO* errorInfo);
RFC_RC setInt2(FieldRef field, RFC_INT2 value, RFC_ERROR_INFO* errorInfo);
RFC_RC getFloat(FieldRef field, RFC_FLOAT* value, RFC_ERROR_INFO* errorInfo);
RFC_RC setFloat(FieldRef field, RFC_FLOAT value, RFC_ERROR_INFO* errorInfo);
RFC_RC getDate(FieldRef field, RFC_CHAR* date, RFC_ERROR_INFO* errorInfo);
RFC_RC setDate(FieldRef field, const RFC_CHAR* date, RFC_ERROR_INFO* errorInfo);
RFC_RC getTime(FieldRef field, RFC_CHAR* time, RFC_ERROR_INFO* errorInfo);
RFC_RC setTime(FieldRef field, const RFC_CHAR* time, RFC_ERROR_INFO* errorInfo);

// The value as text (what RfcGetString gives) and text into the field (RfcSetString's rules),
// for the library's own use.
RFC_RC readText(FieldRef field, std::u16string& text, RFC_ERROR_INFO* errorInfo);
RFC_RC writeText(FieldRef field, std::u16string_view text, RFC_ERROR_INFO* errorInfo);

} // namespace zq::standin
