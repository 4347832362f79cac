#pragma once
// Client functions whose interface is declared here instead of fetched from the SAP system: SAP's
// modules for function interfaces, Unicode structure layouts, function and group search, table
// reading and system information. Each marks itself fixed static, so preparing it only makes the
// function container and keeps the declared layout.

#include "zqDruvClientFunction.h"

#include <memory>

#pragma GCC visibility push(default)

/// RFC_GET_FUNCTION_INTERFACE: imports FUNCNAME, LANGUAGE, NONE_UNICODE_LENGTH; table PARAMS.
class TDruvGetFunctionInterfaceZQ : public TDruvClientFunctionZQ
{
public:
    /// PARAMS rows (RFC_FUNINT).
    class TFUNINTTable : public TDruvTableZQ
    {
    public:
        TFUNINTTable(const TDruvHandleProviderRefZQ& handleProvider,
                     const TDruvDataFormatProviderRefZQ& dataFormatProvider, const TDruvErrorHandlerRefZQ& errorHandler);
    };

    TDruvGetFunctionInterfaceZQ();
};

/// RFC_GET_FUNCTION_INTERFACE_US, the same interface for systems with two or four bytes per
/// character.
class TDruvGetFunctionInterfaceUSZQ : public TDruvClientFunctionZQ
{
public:
    /// PARAMS rows (RFC_FUNINT).
    class TFUNINTTable : public TDruvTableZQ
    {
    public:
        TFUNINTTable(const TDruvHandleProviderRefZQ& handleProvider,
                     const TDruvDataFormatProviderRefZQ& dataFormatProvider, const TDruvErrorHandlerRefZQ& errorHandler);
    };

    TDruvGetFunctionInterfaceUSZQ();
};

/// RFC_GET_UNICODE_STRUCTURE: the layout of a dictionary structure for one, two and four bytes per
/// character; table FIELDS.
class TDruvGetUnicodeStructureZQ : public TDruvClientFunctionZQ
{
public:
    /// FIELDS rows (RFC_FLDS_U).
    class TFLDS_UTable : public TDruvTableZQ
    {
    public:
        TFLDS_UTable(const TDruvHandleProviderRefZQ& handleProvider,
                     const TDruvDataFormatProviderRefZQ& dataFormatProvider, const TDruvErrorHandlerRefZQ& errorHandler);
    };

    TDruvGetUnicodeStructureZQ();
};

/// RFC_FUNCTION_SEARCH: function modules by name and group pattern; table FUNCTIONS.
class TDruvFunctionSearchZQ : public TDruvClientFunctionZQ
{
public:
    /// FUNCTIONS rows (RFCFUNC).
    class TRFCFUNCTable : public TDruvTableZQ
    {
    public:
        TRFCFUNCTable(const TDruvHandleProviderRefZQ& handleProvider,
                      const TDruvDataFormatProviderRefZQ& dataFormatProvider, const TDruvErrorHandlerRefZQ& errorHandler);
    };

    TDruvFunctionSearchZQ();
};

/// RFC_GROUP_SEARCH: function groups by name pattern; table GROUPS.
class TDruvGroupSearchZQ : public TDruvClientFunctionZQ
{
public:
    /// GROUPS rows (RFCGROUP).
    class TGROUPTable : public TDruvTableZQ
    {
    public:
        TGROUPTable(const TDruvHandleProviderRefZQ& handleProvider,
                    const TDruvDataFormatProviderRefZQ& dataFormatProvider, const TDruvErrorHandlerRefZQ& errorHandler);
    };

    TDruvGroupSearchZQ();
};

/// RFC_READ_TABLE: rows of a database table as text lines; tables OPTIONS, FIELDS and DATA.
class TDruvReadTableZQ : public TDruvClientFunctionZQ
{
public:
    /// OPTIONS rows (RFC_DB_OPT): the lines of the selection condition.
    class TDB_OPTTable : public TDruvTableZQ
    {
    public:
        TDB_OPTTable(const TDruvHandleProviderRefZQ& handleProvider,
                     const TDruvDataFormatProviderRefZQ& dataFormatProvider, const TDruvErrorHandlerRefZQ& errorHandler);
    };
    /// FIELDS rows (RFC_DB_FLD): the fields to read, then their layout in DATA.
    class TDB_FLDTable : public TDruvTableZQ
    {
    public:
        TDB_FLDTable(const TDruvHandleProviderRefZQ& handleProvider,
                     const TDruvDataFormatProviderRefZQ& dataFormatProvider, const TDruvErrorHandlerRefZQ& errorHandler);
    };
    /// DATA rows (TAB512): one WA line of 512 characters per table row.
    class TTAB512Table : public TDruvTableZQ
    {
    public:
        TTAB512Table(const TDruvHandleProviderRefZQ& handleProvider,
                     const TDruvDataFormatProviderRefZQ& dataFormatProvider, const TDruvErrorHandlerRefZQ& errorHandler);
    };

    TDruvReadTableZQ();
};

/// RFC_SYSTEM_INFO: the partner's system information (RFCSI_EXPORT) and its resources.
class TDruvSystemInfoZQ : public TDruvClientFunctionZQ
{
public:
    /// The RFCSI_EXPORT parameter: a structure RFCSI with its 19 fields declared.
    class TSIStr : public TDruvParameterZQ
    {
    public:
        TSIStr(TDruvParameterTypeZQ parameterType, IDruvValueAdapterFactoryZQ* factory,
               const TDruvDataFormatProviderRefZQ& provider);
    };

    TDruvSystemInfoZQ();
};

/// Creates the wrappers; each answer belongs to the caller.
struct TDruvClientFunctionFactoryZQ
{
    [[nodiscard]] static std::unique_ptr<TDruvGetUnicodeStructureZQ> CreateGetStructure();
    [[nodiscard]] static std::unique_ptr<TDruvReadTableZQ> CreateReadTable();
    [[nodiscard]] static std::unique_ptr<TDruvSystemInfoZQ> CreateSystemInfo();
    [[nodiscard]] static std::unique_ptr<TDruvGroupSearchZQ> CreateGroupSearch();
    [[nodiscard]] static std::unique_ptr<TDruvFunctionSearchZQ> CreateFunctionSearch();
    /// The function-interface wrapper for the connection's character width, bound to it: for one
    /// byte per character RFC_GET_FUNCTION_INTERFACE, prepared; for two or four bytes
    /// RFC_GET_FUNCTION_INTERFACE_US, prepared with NONE_UNICODE_LENGTH "Y" only when
    /// defineNucLength is set (otherwise unprepared).
    [[nodiscard]] static std::unique_ptr<TDruvClientFunctionZQ> CreateGetFunctionInterface(
        TDruvCustomConnectionZQ* connection, bool defineNucLength);
};

#pragma GCC visibility pop
