#pragma once
// Small fixtures shared by the object-model tests: readable QString failures, RFC descriptions
// built through the environment, containers and providers that tests hand to collections.

#include "zqDruvCore.h"
#include "zqDruvCoreUtils.h"
#ifdef PELK_STANDIN_DIR
#include "support/Standin.h"
#endif

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>

/// Readable failures: texts as UTF-8.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace pelk::test::core {

#ifdef PELK_STANDIN_DIR
/// The environment over the stand-in library, loaded once for the whole test program.
inline TDruvEnvironmentZQ* Env()
{
    static pelk::test::UseStandin standin;
    return TDruvEnvironmentZQ::Instance();
}
#endif

/// Runs the statement and answers the message of the exception of class E it raises (a failure
/// when it raises nothing or another class).
template <class E, class F>
QString MessageOf(F&& statement)
{
    try {
        statement();
    } catch (const E& error) {
        return error.message();
    } catch (const std::exception& other) {
        ADD_FAILURE() << "unexpected exception: " << other.what();
        return {};
    }
    ADD_FAILURE() << "no exception";
    return {};
}

/// A field description; offsets are laid out by TypeBuilder.
struct TField
{
    const char16_t* Name;
    RFCTYPE Type;
    unsigned UcLength;
    unsigned Decimals = 0;
    RFC_TYPE_DESC_HANDLE SubType = nullptr;
};

/// Builds a type description field after field (offsets packed, lengths derived) through the
/// environment's wrappers.
inline RFC_TYPE_DESC_HANDLE MakeType(TDruvEnvironmentZQ* environment, const QString& name,
                                     std::initializer_list<TField> fields)
{
    RFC_TYPE_DESC_HANDLE type = environment->RfcCreateTypeDesc(name);
    unsigned ucOffset = 0;
    unsigned nucOffset = 0;
    for (const TField& field : fields) {
        RFC_FIELD_DESC desc{};
        for (std::size_t i = 0; field.Name[i] && i < 30; ++i)
            desc.name[i] = field.Name[i];
        desc.type = field.Type;
        desc.ucLength = field.UcLength;
        const bool characters = field.Type == RFCTYPE_CHAR || field.Type == RFCTYPE_NUM ||
                                field.Type == RFCTYPE_DATE || field.Type == RFCTYPE_TIME;
        desc.nucLength = characters ? field.UcLength / 2 : field.UcLength;
        desc.ucOffset = ucOffset;
        desc.nucOffset = nucOffset;
        desc.decimals = field.Decimals;
        desc.typeDescHandle = field.SubType;
        environment->RfcAddTypeField(type, desc);
        ucOffset += desc.ucLength;
        nucOffset += desc.nucLength;
    }
    environment->RfcSetTypeLength(type, nucOffset, ucOffset);
    return type;
}

inline RFC_PARAMETER_DESC ParameterDesc(const char16_t* name, RFCTYPE type, RFC_DIRECTION direction, unsigned ucLength,
                                        RFC_TYPE_DESC_HANDLE typeDesc = nullptr, unsigned decimals = 0)
{
    RFC_PARAMETER_DESC desc{};
    for (std::size_t i = 0; name[i] && i < 30; ++i)
        desc.name[i] = name[i];
    desc.type = type;
    desc.direction = direction;
    const bool characters = type == RFCTYPE_CHAR || type == RFCTYPE_NUM || type == RFCTYPE_DATE || type == RFCTYPE_TIME;
    desc.ucLength = ucLength;
    desc.nucLength = characters ? ucLength / 2 : ucLength;
    desc.decimals = decimals;
    desc.typeDescHandle = typeDesc;
    return desc;
}

/// A function description with the table parameter ROWS of the row type, its length the type's.
inline RFC_FUNCTION_DESC_HANDLE MakeRowsFunctionDesc(TDruvEnvironmentZQ* environment, const QString& name,
                                                     RFC_TYPE_DESC_HANDLE rowType)
{
    RFC_FUNCTION_DESC_HANDLE description = environment->RfcCreateFunctionDesc(name);
    environment->RfcAddParameter(description, ParameterDesc(u"ROWS", RFCTYPE_TABLE, RFC_TABLES,
                                                            environment->RfcGetTypeLength(rowType, true), rowType));
    return description;
}

/// A data-format provider without formats: items resolve to the defaults.
class TNoFormatProvider final : public IDruvDataFormatProviderZQ
{
public:
    [[nodiscard]] TDruvDataFormatZQ* GetDataFormat() const override { return nullptr; }
    [[nodiscard]] TDruvDataFormatZQ* GetParentDataFormat() const override { return nullptr; }
    [[nodiscard]] IDruvConnectionDataFormatZQ* GetConnectionDataFormat() const override { return nullptr; }
};

inline TDruvDataFormatProviderRefZQ NoFormat()
{
    return std::make_shared<TNoFormatProvider>();
}

inline TDruvErrorHandlerRefZQ ErrorHandler(bool prepared = true)
{
    return std::make_shared<TDruvErrorHandlerZQ>([prepared] { return prepared; });
}

/// A function object in miniature: it names its collections ("<name>.<collection type>"), fills
/// its parameter and table collections from a function container and makes import-export
/// adapters over that container, so values live in the RFC container.
class TTestFunction final : public IDruvParametersContainerZQ,
                            public IDruvTablesContainerZQ,
                            public IDruvValueAdapterFactoryZQ
{
public:
    TTestFunction(QString name, DATA_CONTAINER_HANDLE container)
        : FName(std::move(name)), FContainer(container),
          FHandles(std::make_shared<TDruvContainerHandleProviderZQ>([this] { return FContainer; }))
    {
    }
    ~TTestFunction() override { FHandles->Dispose(); }

    [[nodiscard]] QString GetName(TObject* asker) override
    {
        if (auto* collection = dynamic_cast<TDruvItemCollectionZQ*>(asker))
            return FName + u'.' + collection->CollectionTypeName();
        return FName;
    }
    void FillList(TDruvParameterCollectionZQ* collection) override
    {
        RefreshLayout(collection);
        RefreshValues(collection);
    }
    void RefreshLayout(TDruvParameterCollectionZQ* collection) override
    {
        TDruvRfcDataReaderZQ::GetParams(collection, FContainer);
    }
    void RefreshValues(TDruvParameterCollectionZQ* collection) override
    {
        TDruvRfcDataReaderZQ::GetParamValues(collection, FContainer, collection->ErrorHandler());
    }
    void FillList(TDruvTableCollectionZQ* collection) override { TDruvRfcDataReaderZQ::GetTables(collection, FContainer); }
    [[nodiscard]] TDruvValueAdapterRefZQ CreateAdapter(TDruvDataItemZQ* item) override
    {
        return std::make_shared<TDruvImportExportValueAdapterZQ>(item->Name(), FHandles, item->DataFormatProvider(),
                                                                 FErrorHandler);
    }

    [[nodiscard]] TDruvHandleProviderRefZQ Handles() const { return FHandles; }
    void SetContainer(DATA_CONTAINER_HANDLE container) { FContainer = container; }

private:
    QString FName;
    DATA_CONTAINER_HANDLE FContainer;
    std::shared_ptr<TDruvContainerHandleProviderZQ> FHandles;
    TDruvErrorHandlerRefZQ FErrorHandler = ErrorHandler();
};

/// The first table of a function container through a TTestFunction, open and filled.
struct TOpenFirstTable
{
    TOpenFirstTable(const QString& name, DATA_CONTAINER_HANDLE container)
        : Function(name, container), Tables(Function.Handles(), &Function, NoFormat(), ErrorHandler())
    {
        Tables.Refresh();
        Table = Tables.GetItems(0);
        Table->Open();
        Table->Refresh();
    }

    TTestFunction Function;
    TDruvTableCollectionZQ Tables;
    TDruvTableZQ* Table = nullptr;
};

/// A formatter that writes integers as four little-endian bytes, NUM and DATE values as their
/// UTF-16 digits, and places items by a table of offsets (an item without an entry has no place
/// when Placed is set).
class TTestFormatter : public TDruvValueFormatterZQ
{
public:
    std::map<QString, std::uint32_t> Offsets;
    bool Placed = false;

    [[nodiscard]] std::unique_ptr<TDruvValueFormatterZQ> Clone() const override
    {
        return std::make_unique<TTestFormatter>();
    }
    bool GetItemOffset(const QString& itemName, IDruvValueAdapterZQ* adapter, std::uint32_t& offset,
                       std::uint32_t& size) override
    {
        const auto entry = Offsets.find(itemName);
        if (entry == Offsets.end()) {
            if (Placed)
                return false;
            return TDruvValueFormatterZQ::GetItemOffset(itemName, adapter, offset, size);
        }
        offset = entry->second;
        size = GetDataSize(adapter);
        return true;
    }

protected:
    void InternalWriteInt(zq::TStream& stream, std::uint32_t, IDruvValueAdapterZQ* adapter, TDruvDataFormatZQ*) override
    {
        const std::int32_t value = adapter->GetAsInteger();
        SetRawData(stream, &value, 4);
    }
    void InternalReadInt(const void* buffer, std::uint32_t, std::uint32_t, IDruvValueAdapterZQ* adapter,
                         TDruvDataFormatZQ*) override
    {
        std::int32_t value = 0;
        std::memcpy(&value, buffer, 4);
        adapter->SetAsInteger(value);
    }
    void InternalWriteDate(zq::TStream& stream, IDruvValueAdapterZQ* adapter) override
    {
        SetFixedLengthString(stream, 16, QStringLiteral("%1 %2"), true, QChar(u'0'),
                             TDruvDateTimeUtilsZQ::DateToStr(adapter->GetAsDate()));
    }
    void InternalWriteNumber(zq::TStream& stream, std::uint32_t size, IDruvValueAdapterZQ* adapter) override
    {
        SetFixedLengthString(stream, size, QStringLiteral("%1 %2"), false, QChar(u'0'),
                             QString::number(adapter->GetAsNumber()));
    }
    // The other types are not used by the tests.
    void InternalWriteTime(zq::TStream&, IDruvValueAdapterZQ*) override { Unused(); }
    void InternalWriteFloat(zq::TStream&, std::uint32_t, IDruvValueAdapterZQ*, TDruvDataFormatZQ*) override { Unused(); }
    void InternalWriteInt1(zq::TStream&, std::uint32_t, IDruvValueAdapterZQ*, TDruvDataFormatZQ*) override { Unused(); }
    void InternalWriteInt2(zq::TStream&, std::uint32_t, IDruvValueAdapterZQ*, TDruvDataFormatZQ*) override { Unused(); }
    void InternalWriteBCD(zq::TStream&, std::uint32_t, IDruvValueAdapterZQ*) override { Unused(); }
    void InternalReadBCD(const void*, std::uint32_t, std::uint32_t, IDruvValueAdapterZQ*) override { Unused(); }
    void InternalReadNumber(const void*, std::uint32_t, std::uint32_t, IDruvValueAdapterZQ*) override { Unused(); }
    void InternalReadFloat(const void*, std::uint32_t, std::uint32_t, IDruvValueAdapterZQ*, TDruvDataFormatZQ*) override
    {
        Unused();
    }
    void InternalReadInt1(const void*, std::uint32_t, std::uint32_t, IDruvValueAdapterZQ*, TDruvDataFormatZQ*) override
    {
        Unused();
    }
    void InternalReadInt2(const void*, std::uint32_t, std::uint32_t, IDruvValueAdapterZQ*, TDruvDataFormatZQ*) override
    {
        Unused();
    }
    void InternalReadDate(const void*, std::uint32_t, std::uint32_t, IDruvValueAdapterZQ*) override { Unused(); }
    void InternalReadTime(const void*, std::uint32_t, std::uint32_t, IDruvValueAdapterZQ*) override { Unused(); }

private:
    [[noreturn]] static void Unused() { throw std::logic_error("not used by these tests"); }
};

} // namespace pelk::test::core
