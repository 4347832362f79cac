#pragma once
// Part of the core unit (include zqDruvCore.h): the object model's interfaces, named items and the
// error handler, the value-adapter contract, data items (fields, parameters) and the generic
// owning item collections.
//
// Interfaces: the reference-counted ones (value adapters, handle providers, the error handler,
// data-format providers) are held as std::shared_ptr; objects that count no references but
// implement such an interface (a connection, a connected object, a table) hand out a non-owning
// pointer (DruvUncounted). Interfaces that are never counted (name providers, containers, adapter
// factories) are raw pointers. Asking for an interface is dynamic_cast.
//
// Threads: items, collections, formats and adapters belong to the thread that owns their
// container (the UI thread for client functions, a server worker thread for server calls).

#include "zqDruvCoreDataFormats.h"
#include "zqDruvCoreValues.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <vector>

#pragma GCC visibility push(default)

class TDruvItemCollectionZQ;
class TDruvStructureBaseZQ;
class TDruvFieldCollectionZQ;
class TDruvParameterCollectionZQ;
class TDruvDataItemZQ;
class TDruvDataFormatZQ;

/// A pointer to an object that counts no references, in the shape of a counted one: it never
/// keeps the object alive and never frees it.
template <class I>
[[nodiscard]] std::shared_ptr<I> DruvUncounted(I* object)
{
    return std::shared_ptr<I>(std::shared_ptr<I>(), object);
}

/// Whether two item names are the same ignoring case, as QString::compare with
/// Qt::CaseInsensitive says; names are ASCII nearly always, and those are compared here without
/// the general case folding.
[[nodiscard]] inline bool DruvSameName(QStringView a, QStringView b) noexcept
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x == y)
            continue;
        if ((x | y) >= 0x80)
            return a.compare(b, Qt::CaseInsensitive) == 0;
        if ((x | 0x20) != (y | 0x20) || char16_t(x | 0x20) < u'a' || char16_t(x | 0x20) > u'z')
            return false;
    }
    return true;
}

// ---- Interfaces ----------------------------------------------------------------------------------

/// The name path of an item, written "%s[%s]" by collections. The asking object may be null.
class IDruvNameProviderZQ
{
public:
    virtual ~IDruvNameProviderZQ() = default;
    [[nodiscard]] virtual QString GetName(TObject* asker) = 0;
};

/// Turns an index error inside a collection into a library exception naming the collection.
class IDruvErrorHandlerZQ
{
public:
    virtual ~IDruvErrorHandlerZQ() = default;
    /// True: dealt with (the caller answers null); false: the caller re-raises the error.
    virtual bool OnListError(const std::exception& error, TDruvItemCollectionZQ* collection,
                             IDruvNameProviderZQ* containerNameProvider) = 0;
};
using TDruvErrorHandlerRefZQ = std::shared_ptr<IDruvErrorHandlerZQ>;

/// The RFC data container a value lives in (null when there is none).
class IDruvContainerHandleProviderZQ
{
public:
    virtual ~IDruvContainerHandleProviderZQ() = default;
    [[nodiscard]] virtual DATA_CONTAINER_HANDLE GetHandle() = 0;
};
using TDruvHandleProviderRefZQ = std::shared_ptr<IDruvContainerHandleProviderZQ>;

class IDruvNamedValueAdapterZQ;

/// Typed access to one value over a cached variant, with an update bracket. Getters may read the
/// RFC library and fill the cache, so none of them is const.
class IDruvValueAdapterZQ
{
public:
    virtual ~IDruvValueAdapterZQ() = default;

    /// The structure value, owned by the adapter.
    virtual TDruvStructureBaseZQ* GetAsStruct() = 0;
    virtual void SetAsStruct(TDruvStructureBaseZQ* value) = 0;
    virtual double GetAsDouble() = 0;
    virtual void SetAsDouble(double value) = 0;
    virtual Currency GetAsCurrency() = 0;
    virtual TBcd GetAsBCD() = 0;
    virtual QByteArray GetAsBytes() = 0;
    virtual TDateTime GetAsDate() = 0;
    virtual std::int32_t GetAsInteger() = 0;
    virtual QString GetAsString() = 0;
    virtual TDateTime GetAsTime() = 0;
    virtual QVariant GetAsVariant() = 0;
    virtual void SetAsCurrency(Currency value) = 0;
    virtual void SetAsBCD(const TBcd& value) = 0;
    virtual void SetAsBytes(const QByteArray& value) = 0;
    virtual void SetAsDate(TDateTime value) = 0;
    virtual void SetAsInteger(std::int32_t value) = 0;
    virtual void SetAsString(const QString& value) = 0;
    virtual void SetAsTime(TDateTime value) = 0;
    virtual void SetAsVariant(const QVariant& value) = 0;
    virtual int GetDecimals() = 0;
    virtual void SetDecimals(int value) = 0;
    virtual std::uint64_t GetAsNumber() = 0;
    virtual void SetAsNumber(std::uint64_t value) = 0;
    /// INT1 values are unsigned (0 to 255), as SAP's.
    virtual std::uint8_t GetAsByte() = 0;
    virtual void SetAsByte(std::uint8_t value) = 0;
    virtual std::int16_t GetAsWord() = 0;
    virtual void SetAsWord(std::int16_t value) = 0;
    virtual void SetAsVarString(const QString& value) = 0;
    virtual void SetAsVarBytes(const QByteArray& value) = 0;
    virtual QString GetAsVarString() = 0;
    virtual QByteArray GetAsVarBytes() = 0;
    virtual void SetDataSize(std::uint32_t value) = 0;
    virtual std::uint32_t GetDataSize() = 0;
    virtual std::uint32_t GetNonUnicodeDataSize() = 0;
    virtual void SetCharacterSize(std::uint32_t value) = 0;
    virtual std::uint32_t GetCharacterSize() = 0;
    virtual void SetDataType(TDruvDataTypeZQ value) = 0;
    virtual TDruvDataTypeZQ GetDataType() = 0;
    virtual bool GetReadOnly() = 0;
    virtual void SetReadOnly(bool value) = 0;
    virtual bool IsInitialized() = 0;
    virtual void Erase() = 0;
    /// Type, size and decimals of the source, then its value. A null source copies nothing.
    virtual void Assign(IDruvValueAdapterZQ* source) = 0;
    virtual void AssignValue(IDruvValueAdapterZQ* source) = 0;
    virtual void BeginUpdate() = 0;
    virtual void EndUpdate() = 0;
    virtual void CancelUpdate() = 0;
    virtual bool IsUpdating() = 0;

    /// The adapter's naming interface while it can still take a name; null otherwise (an adapter
    /// is named once).
    [[nodiscard]] virtual std::shared_ptr<IDruvNamedValueAdapterZQ> QueryNamedValueAdapter() = 0;
};
using TDruvValueAdapterRefZQ = std::shared_ptr<IDruvValueAdapterZQ>;

class IDruvNamedValueAdapterZQ : public IDruvValueAdapterZQ
{
public:
    virtual void InitializeName(const QString& name) = 0;
};

/// Creates the value adapter of a data item: the item's container decides where values live.
class IDruvValueAdapterFactoryZQ
{
public:
    virtual ~IDruvValueAdapterFactoryZQ() = default;
    [[nodiscard]] virtual TDruvValueAdapterRefZQ CreateAdapter(TDruvDataItemZQ* item) = 0;
};

/// The container of a field collection: fills it from the RFC description and reads its values.
class IDruvFieldsContainerZQ : public IDruvNameProviderZQ
{
public:
    virtual void FillList(TDruvFieldCollectionZQ* collection) = 0;
    virtual void RefreshLayout(TDruvFieldCollectionZQ* collection) = 0;
    virtual void RefreshValues(TDruvFieldCollectionZQ* collection) = 0;
};

/// The container of a parameter collection (the client and server functions).
class IDruvParametersContainerZQ : public IDruvNameProviderZQ
{
public:
    virtual void FillList(TDruvParameterCollectionZQ* collection) = 0;
    virtual void RefreshLayout(TDruvParameterCollectionZQ* collection) = 0;
    virtual void RefreshValues(TDruvParameterCollectionZQ* collection) = 0;
};

// ---- Items and the error handler -----------------------------------------------------------------

/// A named element of a collection. Items count no references: the collection that holds an item
/// owns and frees it, so references to an item must not outlive its collection.
class TDruvItemZQ : public TDruvObjectZQ, public IDruvNameProviderZQ
{
public:
    TDruvItemZQ() = default;
    ~TDruvItemZQ() override = default;
    TDruvItemZQ(const TDruvItemZQ&) = delete;
    TDruvItemZQ& operator=(const TDruvItemZQ&) = delete;

    [[nodiscard]] const QString& Description() const { return FDescription; }
    void SetDescription(const QString& value) { FDescription = value; }
    /// The stored name; empty for an unnamed item (reading it never raises).
    [[nodiscard]] const QString& Name() const { return FName; }
    /// Calls NameChanging and NameChanged around the change; an equal text (case-sensitive)
    /// changes nothing.
    void SetName(const QString& value);
    /// The collection that owns the item, or null.
    [[nodiscard]] TDruvItemCollectionZQ* List() const { return FList; }

    /// The name-provider answer: the name; raises "Object must have a name" when it is empty.
    [[nodiscard]] QString GetName(TObject* asker) override;
    /// The item type of the class (its class name here).
    [[nodiscard]] static QString StaticItemTypeName();
    [[nodiscard]] virtual QString ItemTypeName() const { return ClassName(); }
    /// Copies description, then the name through SetName; a null source changes nothing.
    virtual void Assign(TDruvItemZQ* source);

protected:
    virtual void NameChanging() {}
    virtual void NameChanged() {}

private:
    friend class TDruvItemCollectionZQ;
    QString FDescription;
    QString FName;
    TDruvItemCollectionZQ* FList = nullptr;
};

/// The error handler a client or server function hands to its collections, tables and adapters.
/// After Dispose it answers every list error with false, so the caught error passes unchanged.
class TDruvErrorHandlerZQ final : public TObject, public IDruvErrorHandlerZQ, public IDruvDisposableZQ
{
public:
    using TGetPreparedCB = std::function<bool()>;

    explicit TDruvErrorHandlerZQ(TGetPreparedCB getPreparedCB) : FGetPreparedCB(std::move(getPreparedCB)) {}

    void Dispose() override { FGetPreparedCB = nullptr; }
    bool OnListError(const std::exception& error, TDruvItemCollectionZQ* collection,
                     IDruvNameProviderZQ* containerNameProvider) override;
    /// Raises "Cannot access %s due to error '%s'." (with the hint line while unprepared) for a
    /// list index error of a collection with a path; answers false for anything else.
    static bool DefaultListErrorHandler(const std::exception& error, TDruvItemCollectionZQ* collection,
                                        IDruvNameProviderZQ* containerNameProvider, bool prepared);

private:
    TGetPreparedCB FGetPreparedCB;
};

/// Base of fields, parameters and tables: an item whose format comes from its provider, which
/// the library always gives.
class TDruvDataFormatItemZQ : public TDruvItemZQ
{
public:
    explicit TDruvDataFormatItemZQ(TDruvDataFormatProviderRefZQ provider) : FDataFormatProvider(std::move(provider)) {}

    [[nodiscard]] TDruvDataFormatZQ* GetDataFormat() const override { return Provider().GetDataFormat(); }
    [[nodiscard]] TDruvDataFormatZQ* GetParentDataFormat() const override { return Provider().GetParentDataFormat(); }
    [[nodiscard]] const TDruvDataFormatProviderRefZQ& DataFormatProvider() const { return FDataFormatProvider; }

private:
    /// Raises the argument error for an item made without a provider (the library always gives one).
    [[nodiscard]] const IDruvDataFormatProviderZQ& Provider() const
    {
        if (!FDataFormatProvider)
            RaiseArgumentNotAssigned(QStringLiteral("Data Format Provider"), QStringLiteral("TDruvDataFormatItemZQ.GetDataFormat"));
        return *FDataFormatProvider;
    }

    TDruvDataFormatProviderRefZQ FDataFormatProvider;
};

// ---- Item class references -----------------------------------------------------------------------

enum TDruvParameterTypeZQ { ptOutZQ, ptInZQ, ptVarZQ };

/// A class reference for items: the class name and the constructors that collections call. A
/// constructor the class does not have is missing (creating through it answers null).
class TDruvItemClassZQ
{
public:
    template <class C>
    [[nodiscard]] static TDruvItemClassZQ Of();

    [[nodiscard]] QString ClassName() const { return zq::ClassNameOf(*FType); }
    /// True when the class is T or derives from it.
    template <class T>
    [[nodiscard]] bool InheritsFrom() const
    {
        // Matching a thrown C* against T* performs exactly the derived-to-base test.
        try {
            FThrowNull();
        } catch (T*) {
            return true;
        } catch (...) {
        }
        return false;
    }

    [[nodiscard]] std::unique_ptr<TDruvItemZQ> Create() const { return FCreate ? FCreate() : nullptr; }
    [[nodiscard]] std::unique_ptr<TDruvItemZQ> CreateDataFormatItem(const TDruvDataFormatProviderRefZQ& provider) const
    {
        return FCreateDataFormatItem ? FCreateDataFormatItem(provider) : nullptr;
    }
    [[nodiscard]] std::unique_ptr<TDruvItemZQ> CreateDataItem(IDruvValueAdapterFactoryZQ* factory,
                                                              const TDruvDataFormatProviderRefZQ& provider) const
    {
        return FCreateDataItem ? FCreateDataItem(factory, provider) : nullptr;
    }
    [[nodiscard]] std::unique_ptr<TDruvItemZQ> CreateParameter(TDruvParameterTypeZQ parameterType,
                                                               IDruvValueAdapterFactoryZQ* factory,
                                                               const TDruvDataFormatProviderRefZQ& provider) const
    {
        return FCreateParameter ? FCreateParameter(parameterType, factory, provider) : nullptr;
    }
    [[nodiscard]] std::unique_ptr<TDruvItemZQ> CreateTable(const TDruvHandleProviderRefZQ& handleProvider,
                                                           const TDruvDataFormatProviderRefZQ& provider,
                                                           const TDruvErrorHandlerRefZQ& errorHandler) const
    {
        return FCreateTable ? FCreateTable(handleProvider, provider, errorHandler) : nullptr;
    }

private:
    const std::type_info* FType = nullptr;
    void (*FThrowNull)() = nullptr;
    std::unique_ptr<TDruvItemZQ> (*FCreate)() = nullptr;
    std::unique_ptr<TDruvItemZQ> (*FCreateDataFormatItem)(const TDruvDataFormatProviderRefZQ&) = nullptr;
    std::unique_ptr<TDruvItemZQ> (*FCreateDataItem)(IDruvValueAdapterFactoryZQ*,
                                                    const TDruvDataFormatProviderRefZQ&) = nullptr;
    std::unique_ptr<TDruvItemZQ> (*FCreateParameter)(TDruvParameterTypeZQ, IDruvValueAdapterFactoryZQ*,
                                                     const TDruvDataFormatProviderRefZQ&) = nullptr;
    std::unique_ptr<TDruvItemZQ> (*FCreateTable)(const TDruvHandleProviderRefZQ&, const TDruvDataFormatProviderRefZQ&,
                                                 const TDruvErrorHandlerRefZQ&) = nullptr;
};

template <class C>
TDruvItemClassZQ TDruvItemClassZQ::Of()
{
    static_assert(std::is_base_of_v<TDruvItemZQ, C>);
    TDruvItemClassZQ result;
    result.FType = &typeid(C);
    result.FThrowNull = [] { throw static_cast<C*>(nullptr); };
    if constexpr (std::is_constructible_v<C>)
        result.FCreate = [] { return std::unique_ptr<TDruvItemZQ>(new C()); };
    if constexpr (std::is_constructible_v<C, const TDruvDataFormatProviderRefZQ&>)
        result.FCreateDataFormatItem = [](const TDruvDataFormatProviderRefZQ& provider) {
            return std::unique_ptr<TDruvItemZQ>(new C(provider));
        };
    if constexpr (std::is_constructible_v<C, IDruvValueAdapterFactoryZQ*, const TDruvDataFormatProviderRefZQ&>)
        result.FCreateDataItem = [](IDruvValueAdapterFactoryZQ* factory, const TDruvDataFormatProviderRefZQ& provider) {
            return std::unique_ptr<TDruvItemZQ>(new C(factory, provider));
        };
    if constexpr (std::is_constructible_v<C, TDruvParameterTypeZQ, IDruvValueAdapterFactoryZQ*,
                                          const TDruvDataFormatProviderRefZQ&>)
        result.FCreateParameter = [](TDruvParameterTypeZQ type, IDruvValueAdapterFactoryZQ* factory,
                                     const TDruvDataFormatProviderRefZQ& provider) {
            return std::unique_ptr<TDruvItemZQ>(new C(type, factory, provider));
        };
    if constexpr (std::is_constructible_v<C, const TDruvHandleProviderRefZQ&, const TDruvDataFormatProviderRefZQ&,
                                          const TDruvErrorHandlerRefZQ&>)
        result.FCreateTable = [](const TDruvHandleProviderRefZQ& handles, const TDruvDataFormatProviderRefZQ& provider,
                                 const TDruvErrorHandlerRefZQ& errorHandler) {
            return std::unique_ptr<TDruvItemZQ>(new C(handles, provider, errorHandler));
        };
    return result;
}

// ---- Data items ----------------------------------------------------------------------------------

/// An item with a data type and sizes.
class TDruvSizedItemZQ : public TDruvDataFormatItemZQ
{
public:
    using TDruvDataFormatItemZQ::TDruvDataFormatItemZQ;

    virtual std::uint32_t GetCharacterSize() = 0;
    virtual void SetCharacterSize(std::uint32_t value) = 0;
    virtual void SetDataSize(std::uint32_t value) = 0;
    virtual std::uint32_t GetDataSize() = 0;
    virtual std::uint32_t GetNonUnicodeDataSize() = 0;
    virtual TDruvDataTypeZQ GetDataType() = 0;
    virtual void SetDataType(TDruvDataTypeZQ value) = 0;
};

/// A named value of a data type. The item stores no value: every access goes to the value
/// adapter that its factory (the container) creates on first use.
class TDruvDataItemZQ : public TDruvSizedItemZQ
{
public:
    TDruvDataItemZQ(IDruvValueAdapterFactoryZQ* factory, const TDruvDataFormatProviderRefZQ& provider)
        : TDruvSizedItemZQ(provider), FVAFactory(factory)
    {
    }
    ~TDruvDataItemZQ() override = default;

    /// The adapter, created on first access.
    const TDruvValueAdapterRefZQ& ValueAdapter() { return FValueAdapter ? FValueAdapter : MakeValueAdapter(); }
    [[nodiscard]] bool HasValueAdapter() const { return FValueAdapter != nullptr; }

    std::uint32_t GetCharacterSize() override { return ValueAdapter()->GetCharacterSize(); }
    void SetCharacterSize(std::uint32_t value) override { ValueAdapter()->SetCharacterSize(value); }
    void SetDataSize(std::uint32_t value) override { ValueAdapter()->SetDataSize(value); }
    std::uint32_t GetDataSize() override { return ValueAdapter()->GetDataSize(); }
    std::uint32_t GetNonUnicodeDataSize() override { return ValueAdapter()->GetNonUnicodeDataSize(); }
    TDruvDataTypeZQ GetDataType() override { return ValueAdapter()->GetDataType(); }
    void SetDataType(TDruvDataTypeZQ value) override { ValueAdapter()->SetDataType(value); }

    bool ReadOnly() { return ValueAdapter()->GetReadOnly(); }
    void SetReadOnly(bool value) { ValueAdapter()->SetReadOnly(value); }
    int Decimals() { return ValueAdapter()->GetDecimals(); }
    void SetDecimals(int value) { ValueAdapter()->SetDecimals(value); }
    bool IsInitialized() { return ValueAdapter()->IsInitialized(); }

    TDruvStructureBaseZQ* AsStruct() { return ValueAdapter()->GetAsStruct(); }
    void SetAsStruct(TDruvStructureBaseZQ* value) { ValueAdapter()->SetAsStruct(value); }
    double AsDouble() { return ValueAdapter()->GetAsDouble(); }
    void SetAsDouble(double value) { ValueAdapter()->SetAsDouble(value); }
    std::int32_t AsInteger() { return ValueAdapter()->GetAsInteger(); }
    void SetAsInteger(std::int32_t value) { ValueAdapter()->SetAsInteger(value); }
    std::uint8_t AsByte() { return ValueAdapter()->GetAsByte(); }
    void SetAsByte(std::uint8_t value) { ValueAdapter()->SetAsByte(value); }
    std::int16_t AsWord() { return ValueAdapter()->GetAsWord(); }
    void SetAsWord(std::int16_t value) { ValueAdapter()->SetAsWord(value); }
    std::uint64_t AsNumber() { return ValueAdapter()->GetAsNumber(); }
    void SetAsNumber(std::uint64_t value) { ValueAdapter()->SetAsNumber(value); }
    QString AsVarString() { return ValueAdapter()->GetAsVarString(); }
    void SetAsVarString(const QString& value) { ValueAdapter()->SetAsVarString(value); }
    QByteArray AsVarBytes() { return ValueAdapter()->GetAsVarBytes(); }
    void SetAsVarBytes(const QByteArray& value) { ValueAdapter()->SetAsVarBytes(value); }
    QVariant AsVariant() { return ValueAdapter()->GetAsVariant(); }
    void SetAsVariant(const QVariant& value) { ValueAdapter()->SetAsVariant(value); }
    QString AsString() { return ValueAdapter()->GetAsString(); }
    void SetAsString(const QString& value) { ValueAdapter()->SetAsString(value); }
    TDateTime AsDate() { return ValueAdapter()->GetAsDate(); }
    void SetAsDate(TDateTime value) { ValueAdapter()->SetAsDate(value); }
    Currency AsCurrency() { return ValueAdapter()->GetAsCurrency(); }
    void SetAsCurrency(Currency value) { ValueAdapter()->SetAsCurrency(value); }
    TBcd AsBCD() { return ValueAdapter()->GetAsBCD(); }
    void SetAsBCD(const TBcd& value) { ValueAdapter()->SetAsBCD(value); }
    TDateTime AsTime() { return ValueAdapter()->GetAsTime(); }
    void SetAsTime(TDateTime value) { ValueAdapter()->SetAsTime(value); }
    QByteArray AsBytes() { return ValueAdapter()->GetAsBytes(); }
    void SetAsBytes(const QByteArray& value) { ValueAdapter()->SetAsBytes(value); }

    /// Clears the value through the adapter only when one exists.
    void Erase();
    /// The item part, then the adapters' Assign when the source is a data item.
    void Assign(TDruvItemZQ* source) override;
    void AssignValue(TDruvDataItemZQ* source);

protected:
    virtual TDruvValueAdapterRefZQ CreateValueAdapter();
    void NameChanging() override;
    void NameChanged() override;

private:
    const TDruvValueAdapterRefZQ& MakeValueAdapter();

    TDruvValueAdapterRefZQ FValueAdapter;
    std::shared_ptr<IDruvNamedValueAdapterZQ> FNamedValueAdapter;
    IDruvValueAdapterFactoryZQ* FVAFactory;
};

/// A field of a structure or table row, with an edit bracket over its adapter.
class TDruvFieldZQ : public TDruvDataItemZQ
{
public:
    using TDruvDataItemZQ::TDruvDataItemZQ;

    [[nodiscard]] static QString StaticItemTypeName() { return QStringLiteral("Field"); }
    [[nodiscard]] QString ItemTypeName() const override { return StaticItemTypeName(); }

    /// Raises "Field is already in progress of editing" while edited.
    void BeginUpdate();
    /// Raise "Field is not in progress of editing" unless edited. The mark is cleared also when
    /// the adapter fails to write, so a failed write never leaves the field half in its bracket.
    void EndUpdate();
    void CancelUpdate();
    [[nodiscard]] bool IsUpdating() const { return FIsUpdating; }

protected:
    TDruvValueAdapterRefZQ CreateValueAdapter() override;

private:
    bool FIsUpdating = false;
};

struct TDruvParameterTypeHelperZQ
{
    /// ptOutZQ 2 (export), ptInZQ 1 (import), ptVarZQ 3 (changing).
    [[nodiscard]] static int ToRfcDirection(TDruvParameterTypeZQ value);
    /// "Out", "In", "Var".
    [[nodiscard]] static QString ToString(TDruvParameterTypeZQ value);
};

/// A parameter of a function module with its direction.
class TDruvParameterZQ : public TDruvDataItemZQ
{
public:
    TDruvParameterZQ(TDruvParameterTypeZQ parameterType, IDruvValueAdapterFactoryZQ* factory,
                     const TDruvDataFormatProviderRefZQ& provider)
        : TDruvDataItemZQ(factory, provider), FParameterType(parameterType)
    {
    }

    [[nodiscard]] static QString StaticItemTypeName() { return QStringLiteral("Parameter"); }
    [[nodiscard]] QString ItemTypeName() const override { return StaticItemTypeName(); }

    [[nodiscard]] TDruvParameterTypeZQ ParameterType() const { return FParameterType; }
    [[nodiscard]] const QString& StructName() const { return FStructName; }
    /// A new non-empty name also makes the parameter a structure; clearing keeps the type.
    void SetStructName(const QString& value);
    [[nodiscard]] const QString& DefaultValue() const { return FDefaultValue; }
    void SetDefaultValue(const QString& value) { FDefaultValue = value; }
    [[nodiscard]] bool Optional() const { return FOptional; }
    void SetOptional(bool value) { FOptional = value; }
    /// The fields of the structure value (the host's helper property SubFields).
    TDruvFieldCollectionZQ* SubFields();

    void Assign(TDruvItemZQ* source) override;

private:
    TDruvParameterTypeZQ FParameterType;
    QString FStructName;
    QString FDefaultValue;
    bool FOptional = false;
};

// ---- Item collections ----------------------------------------------------------------------------

/// The root of all item collections.
class TDruvItemCollectionZQ : public TObject
{
public:
    [[nodiscard]] virtual QString CollectionTypeName() const { return ClassName(); }

protected:
    static void SetItemList(TDruvItemZQ* item, TDruvItemCollectionZQ* list) { item->FList = list; }
    /// "Cannot add object of class '%s' to list of class '%s'.\r\nExpecting class '%s'."
    [[noreturn]] void RaiseWrongClass(const QString& className, const QString& expectedClassName) const;
    /// The host's list error "List index out of bounds (%d)".
    [[nodiscard]] static zq::EListError ListIndexError(int index);
};

/// The generic owning collection of items of class T, in insertion order. Names are looked up
/// without regard to case. Indexed access reports a bad index through the error handler, which
/// names the collection's path.
template <class T>
class TDruvItemCollectionOfZQ : public TDruvItemCollectionZQ
{
public:
    TDruvItemCollectionOfZQ(IDruvNameProviderZQ* container, TDruvErrorHandlerRefZQ errorHandler)
        : FContainerNameProvider(container), FErrorHandler(std::move(errorHandler))
    {
    }
    ~TDruvItemCollectionOfZQ() override { Clear(); }
    TDruvItemCollectionOfZQ(const TDruvItemCollectionOfZQ&) = delete;
    TDruvItemCollectionOfZQ& operator=(const TDruvItemCollectionOfZQ&) = delete;

    [[nodiscard]] QString CollectionTypeName() const override { return T::StaticItemTypeName() + u's'; }
    [[nodiscard]] int Count() const { return int(FList.size()); }
    /// The item at the index; a bad index goes to the error handler (null when it deals with
    /// the error) and is raised otherwise.
    [[nodiscard]] T* GetItems(int index) const
    {
        if (index >= 0 && index < Count())
            return FList[std::size_t(index)].get();
        const zq::EListError error = ListIndexError(index);
        if (FErrorHandler &&
            FErrorHandler->OnListError(error, const_cast<TDruvItemCollectionOfZQ*>(this), FContainerNameProvider))
            return nullptr;
        throw error;
    }

    /// A new item of the class, not yet in the collection; raises zq::EInvalidCast when the
    /// class cannot be made here or is no T.
    virtual std::unique_ptr<T> CreateItem(const TDruvItemClassZQ& itemClass)
    {
        return AsItem(itemClass.Create());
    }
    std::unique_ptr<T> CreateItem() { return CreateItem(TDruvItemClassZQ::Of<T>()); }

    T* Add() { return Add(CreateItem()); }
    T* Add(const TDruvItemClassZQ& itemClass)
    {
        if (!itemClass.InheritsFrom<T>())
            RaiseWrongClass(itemClass.ClassName(), zq::ClassNameOf(typeid(T)));
        return Add(CreateItem(itemClass));
    }
    /// Takes the item over (its List becomes this collection); a null item raises the
    /// wrong-class message naming "nil".
    virtual T* Add(std::unique_ptr<T> item)
    {
        if (!item)
            RaiseWrongClass(QStringLiteral("nil"), zq::ClassNameOf(typeid(T)));
        SetItemList(item.get(), this);
        FList.push_back(std::move(item));
        return FList.back().get();
    }
    /// Hands the item back to the caller; a bad index raises the list error directly.
    std::unique_ptr<T> Remove(int index)
    {
        if (index < 0 || index >= Count())
            throw ListIndexError(index);
        std::unique_ptr<T> item = std::move(FList[std::size_t(index)]);
        FList.erase(FList.begin() + index);
        SetItemList(item.get(), nullptr);
        return item;
    }
    void Delete(int index) { Remove(index); }
    void Clear()
    {
        while (!FList.empty())
            Delete(Count() - 1);
    }
    [[nodiscard]] int IndexOf(const TDruvItemZQ* item) const
    {
        for (std::size_t i = 0; i < FList.size(); ++i) {
            if (FList[i].get() == item)
                return int(i);
        }
        return -1;
    }
    /// Makes this collection a copy of the other's items (nothing when it is this one; a null
    /// list empties it). While the layout is the same (names and, for data items, types, in
    /// order) the items stay the same objects and take the other's values in place, so a caller
    /// may keep an item (a field of a structure read after every call) across refreshes; a
    /// different layout rebuilds the items.
    void Assign(const TDruvItemCollectionOfZQ* list)
    {
        if (list == this)
            return;
        if (!list) {
            Clear();
            return;
        }
        if (SameLayout(*list)) {
            for (std::size_t i = 0; i < FList.size(); ++i)
                FList[i]->Assign(list->FList[i].get());
        } else {
            Clear();
            for (const auto& source : list->FList)
                Add()->Assign(source.get());
        }
        InternalAssign(list);
    }
    [[nodiscard]] T* FindItem(const QString& name) const
    {
        for (const auto& item : FList) {
            if (DruvSameName(item->Name(), name))
                return item.get();
        }
        return nullptr;
    }
    /// Raises "Item with name '%s' was not found.".
    [[nodiscard]] T* ItemByName(const QString& name) const
    {
        if (T* item = FindItem(name))
            return item;
        throw EDruvExceptionZQ(QStringLiteral("Item with name '%1' was not found.").arg(name));
    }

    /// Iteration over the items in index order.
    class Iterator
    {
    public:
        explicit Iterator(typename std::vector<std::unique_ptr<T>>::const_iterator it) : FIt(it) {}
        T* operator*() const { return FIt->get(); }
        Iterator& operator++()
        {
            ++FIt;
            return *this;
        }
        bool operator==(const Iterator&) const = default;

    private:
        typename std::vector<std::unique_ptr<T>>::const_iterator FIt;
    };
    [[nodiscard]] Iterator begin() const { return Iterator(FList.begin()); }
    [[nodiscard]] Iterator end() const { return Iterator(FList.end()); }

    [[nodiscard]] IDruvNameProviderZQ* ContainerNameProvider() const { return FContainerNameProvider; }
    [[nodiscard]] const TDruvErrorHandlerRefZQ& ErrorHandler() const { return FErrorHandler; }

protected:
    /// Where a descendant copies its own settings after the items.
    virtual void InternalAssign(const TDruvItemCollectionOfZQ* /*list*/) {}
    /// The type-tested conversion of a new item.
    static std::unique_ptr<T> AsItem(std::unique_ptr<TDruvItemZQ> item)
    {
        T* typed = dynamic_cast<T*>(item.get());
        if (!typed)
            throw zq::EInvalidCast(QStringLiteral("Invalid class typecast"));
        item.release();
        return std::unique_ptr<T>(typed);
    }

private:
    [[nodiscard]] bool SameLayout(const TDruvItemCollectionOfZQ& other) const
    {
        if (other.FList.size() != FList.size())
            return false;
        for (std::size_t i = 0; i < FList.size(); ++i) {
            T* mine = FList[i].get();
            T* theirs = other.FList[i].get();
            if (mine->Name() != theirs->Name())
                return false;
            if constexpr (std::is_base_of_v<TDruvSizedItemZQ, T>) {
                if (mine->GetDataType() != theirs->GetDataType())
                    return false;
            }
        }
        return true;
    }

    std::vector<std::unique_ptr<T>> FList;
    IDruvNameProviderZQ* FContainerNameProvider;
    TDruvErrorHandlerRefZQ FErrorHandler;
};

/// A collection whose items share a data-format provider and which names its items by path:
/// "%s[%s]" of the container's path and the item's name (or, unnamed, its index).
template <class T>
class TDruvDataFormatItemCollectionZQ : public TDruvItemCollectionOfZQ<T>, public IDruvNameProviderZQ
{
public:
    TDruvDataFormatItemCollectionZQ(IDruvNameProviderZQ* container, TDruvDataFormatProviderRefZQ provider,
                                    TDruvErrorHandlerRefZQ errorHandler)
        : TDruvItemCollectionOfZQ<T>(container, std::move(errorHandler)), FDataFormatProvider(std::move(provider))
    {
    }

    /// Items of data-format classes get the collection's provider.
    std::unique_ptr<T> CreateItem(const TDruvItemClassZQ& itemClass) override
    {
        return this->AsItem(itemClass.CreateDataFormatItem(FDataFormatProvider));
    }
    using TDruvItemCollectionOfZQ<T>::CreateItem;

    /// The path of the asking item; an asker of another class raises zq::EInvalidCast.
    [[nodiscard]] QString GetName(TObject* asker) override
    {
        if (!asker)
            return {};
        auto* item = dynamic_cast<T*>(asker);
        if (!item)
            throw zq::EInvalidCast(QStringLiteral("Invalid class typecast"));
        IDruvNameProviderZQ* container = this->ContainerNameProvider();
        const QString path = container ? container->GetName(this) : QString();
        if (path.isEmpty())
            return {};
        QString key = item->Name();
        if (key.isEmpty()) {
            const int index = this->IndexOf(item);
            if (index < 0)
                return {};
            key = QString::number(index);
        }
        return path + u'[' + key + u']';
    }

    [[nodiscard]] const TDruvDataFormatProviderRefZQ& DataFormatProvider() const { return FDataFormatProvider; }

private:
    TDruvDataFormatProviderRefZQ FDataFormatProvider;
};

/// A collection of sized items with sums and byte offsets.
template <class T>
class TDruvSizedItemCollectionZQ : public TDruvDataFormatItemCollectionZQ<T>
{
public:
    using TDruvDataFormatItemCollectionZQ<T>::TDruvDataFormatItemCollectionZQ;

    [[nodiscard]] std::uint32_t DataSize() const { return Sum(&T::GetDataSize); }
    [[nodiscard]] std::uint32_t NonUnicodeDataSize() const { return Sum(&T::GetNonUnicodeDataSize); }
    [[nodiscard]] std::uint32_t CharacterSize() const { return Sum(&T::GetCharacterSize); }
    /// The byte offset of the item in a flat record of the items; -1 when absent.
    [[nodiscard]] int ItemDataOffset(const T* item) const
    {
        std::uint32_t offset = 0;
        for (T* each : *this) {
            if (each == item)
                return int(offset);
            offset += each->GetDataSize();
        }
        return -1;
    }

private:
    std::uint32_t Sum(std::uint32_t (T::*size)()) const
    {
        std::uint32_t total = 0;
        for (T* item : *this)
            total += (item->*size)();
        return total;
    }
};

/// A collection of data items that hands its adapter factory to every item it creates.
template <class T>
class TDruvDataItemCollectionZQ : public TDruvSizedItemCollectionZQ<T>
{
public:
    TDruvDataItemCollectionZQ(IDruvNameProviderZQ* container, IDruvValueAdapterFactoryZQ* factory,
                              TDruvDataFormatProviderRefZQ provider, TDruvErrorHandlerRefZQ errorHandler)
        : TDruvSizedItemCollectionZQ<T>(container, std::move(provider), std::move(errorHandler)), FVAFactory(factory)
    {
    }

    std::unique_ptr<T> CreateItem(const TDruvItemClassZQ& itemClass) override
    {
        return this->AsItem(itemClass.CreateDataItem(FVAFactory, this->DataFormatProvider()));
    }
    using TDruvItemCollectionOfZQ<T>::CreateItem;

    /// Clears every value (items without an adapter stay without).
    void Erase()
    {
        for (T* item : *this)
            item->Erase();
    }
    [[nodiscard]] IDruvValueAdapterFactoryZQ* ValueAdapterFactory() const { return FVAFactory; }

private:
    IDruvValueAdapterFactoryZQ* FVAFactory;
};

/// The fields of a structure or table row. The collection's edit bracket opens and closes the
/// brackets of all its fields; a field added while it is open joins it.
class TDruvFieldCollectionZQ : public TDruvDataItemCollectionZQ<TDruvFieldZQ>
{
public:
    TDruvFieldCollectionZQ(IDruvValueAdapterFactoryZQ* factory, IDruvFieldsContainerZQ* container,
                           TDruvDataFormatProviderRefZQ provider, TDruvErrorHandlerRefZQ errorHandler)
        : TDruvDataItemCollectionZQ<TDruvFieldZQ>(container, factory, std::move(provider), std::move(errorHandler)),
          FContainer(container)
    {
    }

    void Refresh() { FContainer->FillList(this); }
    void RefreshLayout() { FContainer->RefreshLayout(this); }
    void RefreshValues() { FContainer->RefreshValues(this); }

    /// Raises "Field List is already in progress of editing".
    void BeginUpdate();
    /// Raise "Field List is not in progress of editing". When a field fails to write, the
    /// others' brackets are cancelled and the list leaves its bracket before the error passes.
    void EndUpdate();
    void CancelUpdate();
    [[nodiscard]] bool IsUpdating() const { return FIsUpdating; }

    std::unique_ptr<TDruvFieldZQ> CreateItem(const TDruvItemClassZQ& itemClass) override;
    using TDruvItemCollectionOfZQ<TDruvFieldZQ>::CreateItem;

private:
    bool FIsUpdating = false;
    IDruvFieldsContainerZQ* FContainer;
};

/// The In, Out or Var parameters of a function.
class TDruvParameterCollectionZQ : public TDruvDataItemCollectionZQ<TDruvParameterZQ>
{
public:
    TDruvParameterCollectionZQ(IDruvValueAdapterFactoryZQ* factory, IDruvParametersContainerZQ* container,
                               TDruvParameterTypeZQ parameterType, TDruvDataFormatProviderRefZQ provider,
                               TDruvErrorHandlerRefZQ errorHandler)
        : TDruvDataItemCollectionZQ<TDruvParameterZQ>(container, factory, std::move(provider), std::move(errorHandler)),
          FContainer(container), FParameterType(parameterType)
    {
    }

    /// "InParameters", "OutParameters", "VarParameters".
    [[nodiscard]] QString CollectionTypeName() const override;
    [[nodiscard]] TDruvParameterTypeZQ ParameterType() const { return FParameterType; }
    void Refresh() { FContainer->FillList(this); }
    void RefreshLayout() { FContainer->RefreshLayout(this); }
    void RefreshValues() { FContainer->RefreshValues(this); }

    std::unique_ptr<TDruvParameterZQ> CreateItem(const TDruvItemClassZQ& itemClass) override;
    using TDruvItemCollectionOfZQ<TDruvParameterZQ>::CreateItem;

protected:
    void InternalAssign(const TDruvItemCollectionOfZQ<TDruvParameterZQ>* list) override;

private:
    IDruvParametersContainerZQ* FContainer;
    TDruvParameterTypeZQ FParameterType;
};

#pragma GCC visibility pop
