#pragma once
// Part of the core unit (include zqDruvCore.h): data formats. A data format says how the binary
// values of an item, a function or a connection are laid out; it holds only the values set on it
// and takes the others from its parent format, up a chain that ends at the connection.
// Self-contained (Qt's meta-object compiler reads it alone).

#include "host/zqHostObject.h"
#include "zqDruvCoreDataTypes.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>

#pragma GCC visibility push(default)

class TDruvDataFormatZQ;

/// The host's notify event: one handler, given the sender.
using TNotifyEvent = std::function<void(TObject* sender)>;

/// The enumerations of data formats, with Qt metadata so the form streaming can name them.
namespace zqDruvDataFormat {
Q_NAMESPACE

enum TDruvIntTypeZQ : std::uint8_t { itAutoDetect, itLittleEndian, itBigEndian };
Q_ENUM_NS(TDruvIntTypeZQ)
enum TDruvFloatTypeZQ : std::uint8_t { ftAutoDetect, ftIEEE, ftIBM370 };
Q_ENUM_NS(TDruvFloatTypeZQ)
enum TDruvBytesPerCharZQ : std::uint8_t { bcAutoDetect, bcOne, bcTwo, bcFour };
Q_ENUM_NS(TDruvBytesPerCharZQ)
enum TDruvReadTableFormatZQ : std::uint8_t { rtAutoDetect, rtBinary, rtText };
Q_ENUM_NS(TDruvReadTableFormatZQ)
enum TDruvDataFormatValueZQ : std::uint8_t { fvIntType, fvFloatType, fvBytesPerChar, fvReadTable };
Q_ENUM_NS(TDruvDataFormatValueZQ)

} // namespace zqDruvDataFormat

using zqDruvDataFormat::TDruvBytesPerCharZQ;
using zqDruvDataFormat::TDruvDataFormatValueZQ;
using zqDruvDataFormat::TDruvFloatTypeZQ;
using zqDruvDataFormat::TDruvIntTypeZQ;
using zqDruvDataFormat::TDruvReadTableFormatZQ;
using enum zqDruvDataFormat::TDruvIntTypeZQ;
using enum zqDruvDataFormat::TDruvFloatTypeZQ;
using enum zqDruvDataFormat::TDruvBytesPerCharZQ;
using enum zqDruvDataFormat::TDruvReadTableFormatZQ;
using enum zqDruvDataFormat::TDruvDataFormatValueZQ;

/// A set of data-format values (bit n for the n-th value).
class TDruvDataFormatValuesZQ
{
public:
    constexpr TDruvDataFormatValuesZQ() = default;
    constexpr TDruvDataFormatValuesZQ(std::initializer_list<TDruvDataFormatValueZQ> values)
    {
        for (TDruvDataFormatValueZQ value : values)
            Include(value);
    }
    [[nodiscard]] constexpr bool Contains(TDruvDataFormatValueZQ value) const { return (FBits >> value) & 1u; }
    constexpr void Include(TDruvDataFormatValueZQ value) { FBits = std::uint8_t(FBits | (1u << value)); }
    [[nodiscard]] constexpr std::uint8_t Bits() const { return FBits; }
    friend constexpr bool operator==(TDruvDataFormatValuesZQ, TDruvDataFormatValuesZQ) = default;

private:
    std::uint8_t FBits = 0;
};

class IDruvConnectionDataFormatZQ
{
public:
    virtual ~IDruvConnectionDataFormatZQ() = default;
    [[nodiscard]] virtual TDruvIntTypeZQ GetDetectedIntType() const = 0;
    [[nodiscard]] virtual TDruvFloatTypeZQ GetDetectedFloatType() const = 0;
    [[nodiscard]] virtual TDruvBytesPerCharZQ GetDetectedBytesPerChar() const = 0;
};

/// Which format is the parent, and what the connection detected (null without connection).
class IDruvHierarchyDataFormatProviderZQ
{
public:
    virtual ~IDruvHierarchyDataFormatProviderZQ() = default;
    [[nodiscard]] virtual TDruvDataFormatZQ* GetParentDataFormat() const = 0;
    [[nodiscard]] virtual IDruvConnectionDataFormatZQ* GetConnectionDataFormat() const = 0;
};

/// Also the format that governs the asking item (may be null).
class IDruvDataFormatProviderZQ : public IDruvHierarchyDataFormatProviderZQ
{
public:
    [[nodiscard]] virtual TDruvDataFormatZQ* GetDataFormat() const = 0;
};
using TDruvDataFormatProviderRefZQ = std::shared_ptr<IDruvDataFormatProviderZQ>;

/// How the binary values of an item, function or connection are laid out. A format holds only
/// the values set on it and takes the others from its parent, up to the connection; the Actual*
/// values resolve auto-detect to what the connection detected, or to the defaults (little
/// endian, IEEE, two bytes per character, text tables). Streamable: a value is stored only while
/// it is set here. The legacy property "MapBCDToType" of old streams is read and ignored.
class TDruvDataFormatZQ : public TObject
{
    Q_GADGET
    Q_PROPERTY(zqDruvDataFormat::TDruvIntTypeZQ IntType READ IntType WRITE SetIntType)
    Q_PROPERTY(zqDruvDataFormat::TDruvFloatTypeZQ FloatType READ FloatType WRITE SetFloatType)
    Q_PROPERTY(zqDruvDataFormat::TDruvBytesPerCharZQ BytesPerChar READ BytesPerChar WRITE SetBytesPerChar)
    Q_PROPERTY(zqDruvDataFormat::TDruvReadTableFormatZQ ReadTable READ ReadTable WRITE SetReadTable)
    // Qt 6 takes no function for STORED: the stored-tests are named here for the streaming.
    Q_CLASSINFO("IntType.Stored", "IsITS")
    Q_CLASSINFO("FloatType.Stored", "IsFTS")
    Q_CLASSINFO("BytesPerChar.Stored", "IsBPCS")
    Q_CLASSINFO("ReadTable.Stored", "IsRTS")
    Q_CLASSINFO("ReadOnlyLegacyProperties", "MapBCDToType")

public:
    explicit TDruvDataFormatZQ(std::shared_ptr<IDruvHierarchyDataFormatProviderZQ> provider = {});
    ~TDruvDataFormatZQ() override = default;
    TDruvDataFormatZQ(const TDruvDataFormatZQ&) = delete;
    TDruvDataFormatZQ& operator=(const TDruvDataFormatZQ&) = delete;

    /// No value set, all auto-detect; fires no event.
    void RestoreDefaults();
    [[nodiscard]] bool IsValueOwn(TDruvDataFormatValueZQ value) const;

    [[nodiscard]] TDruvIntTypeZQ IntType() const;
    [[nodiscard]] TDruvFloatTypeZQ FloatType() const;
    [[nodiscard]] TDruvBytesPerCharZQ BytesPerChar() const;
    [[nodiscard]] TDruvReadTableFormatZQ ReadTable() const;
    /// Each setter fires OnChanging on every call, then stores and fires OnChanged unless the
    /// value was already set to the same value here.
    void SetIntType(TDruvIntTypeZQ value);
    void SetFloatType(TDruvFloatTypeZQ value);
    void SetBytesPerChar(TDruvBytesPerCharZQ value);
    void SetReadTable(TDruvReadTableFormatZQ value);

    [[nodiscard]] TDruvDataFormatValuesZQ AssignedValues() const { return FAssignedValues; }
    [[nodiscard]] TDruvIntTypeZQ ActualIntType() const;
    [[nodiscard]] TDruvFloatTypeZQ ActualFloatType() const;
    [[nodiscard]] TDruvBytesPerCharZQ ActualBytesPerChar() const;
    [[nodiscard]] TDruvReadTableFormatZQ ActualReadTable() const;

    /// Copies the values set on another format; raises zq::EConvertError "Cannot assign a %s to
    /// a %s" for any other source (also null, named "nil").
    void Assign(const TObject* source);
    void OverrideBy(const TDruvDataFormatZQ* format) { Assign(format); }
    /// Twice the length for the character-based types (CHAR, DATE, TIME, NUM).
    [[nodiscard]] static int AdjustIntLength(int intLength, TDruvDataTypeZQ dataType);

    [[nodiscard]] const TNotifyEvent& OnChanging() const { return FOnChanging; }
    void SetOnChanging(TNotifyEvent handler) { FOnChanging = std::move(handler); }
    [[nodiscard]] const TNotifyEvent& OnChanged() const { return FOnChanged; }
    void SetOnChanged(TNotifyEvent handler) { FOnChanged = std::move(handler); }

    Q_INVOKABLE [[nodiscard]] bool IsITS() const { return FAssignedValues.Contains(fvIntType); }
    Q_INVOKABLE [[nodiscard]] bool IsFTS() const { return FAssignedValues.Contains(fvFloatType); }
    Q_INVOKABLE [[nodiscard]] bool IsBPCS() const { return FAssignedValues.Contains(fvBytesPerChar); }
    Q_INVOKABLE [[nodiscard]] bool IsRTS() const { return FAssignedValues.Contains(fvReadTable); }

private:
    [[nodiscard]] const TDruvDataFormatZQ* Parent() const;
    [[nodiscard]] IDruvConnectionDataFormatZQ* Connection() const;
    template <class TValue>
    void SetValue(TValue& field, TValue value, TDruvDataFormatValueZQ flag);

    std::shared_ptr<IDruvHierarchyDataFormatProviderZQ> FDataFormatProvider;
    TDruvDataFormatValuesZQ FAssignedValues;
    TNotifyEvent FOnChanging;
    TNotifyEvent FOnChanged;
    TDruvIntTypeZQ FIntType = itAutoDetect;
    TDruvFloatTypeZQ FFloatType = ftAutoDetect;
    TDruvBytesPerCharZQ FBytesPerChar = bcAutoDetect;
    TDruvReadTableFormatZQ FReadTable = rtAutoDetect;
};

struct TDruvIntTypeHelperZQ
{
    /// "Auto Detect", "Little Endian", "Big Endian".
    [[nodiscard]] static QString ToString(TDruvIntTypeZQ value);
};
struct TDruvFloatTypeHelperZQ
{
    /// "Auto Detect", "IEEE", "IBM/370".
    [[nodiscard]] static QString ToString(TDruvFloatTypeZQ value);
};
struct TDruvBytesPerCharHelperZQ
{
    /// "Auto Detect", "One", "Two", "Four".
    [[nodiscard]] static QString ToString(TDruvBytesPerCharZQ value);
};

#pragma GCC visibility pop
