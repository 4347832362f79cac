#pragma once
// Field definitions and field objects of the data-set engine (zqDataSet.h).
//
// A field definition (TFieldDef) describes one column that a data set offers: name, type, size,
// field number, attributes and, for an object (ADT) column, child definitions. A field (TField)
// is the object through which code reads and writes one column of the current record. Fields
// hold no value: every read asks the data set for the value in the field's native layout
// (TDataSet::GetFieldData) and every write hands such a buffer to TDataSet::SetFieldData, so a
// data set is free to keep its records in any form.
//
// Native layouts (DataSize bytes, little-endian; a data set's GetFieldData writes all of them,
// unused bytes zero):
//   ftWideString  Size + 1 UTF-16 code units, the text ends at the first 0 (Size characters at most);
//                 Size 0: a text of any length, the buffer holds a pointer to a QString with the
//                 value (valid while the call that handed it over runs)
//   ftSmallint    int16        ftInteger  int32        ftLargeint  int64
//   ftFloat       IEEE double
//   ftBCD         __int128 unscaled value; Size is the number of decimal places (exact decimal)
//   ftDate        int32 day number, day 1 = 0001-01-01 (693594 = 1899-12-30)
//   ftTime        int32 milliseconds since midnight
//   ftVarBytes    uint16 length, then up to Size bytes; Size 0: bytes of any length, the buffer
//                 holds a pointer to a QByteArray with the value (as for ftWideString)
//   ftADT         no data of its own: its child fields carry the values
//   ftUnknown     no data; a data set creates no default field for such a definition
//
// Conversions: a Null field reads as "" (AsString), 0 (numbers), 0.0 (AsDateTime) and an invalid
// QVariant (AsVariant). Setting "" through AsString on a non-text field, or an invalid QVariant,
// clears the field. A text that does not convert raises zq::EConvertError naming the value (a long
// one by its start, zq::MessageValue) and the field; a read as a type the field cannot give raises EDatabaseError "Cannot access field '%s' as
// type %s".
//
// Thread rule: as the data set that owns the field.

#include <QByteArray>
#include <QDate>
#include <QFlags>
#include <QString>
#include <QTime>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "host/zqHostExceptions.h"
#include "host/zqHostObject.h"

#pragma GCC visibility push(default)

class TDataSet;
class TField;
class TObjectField;

/// Days since 1899-12-30; the fraction is the time of day (the same type as the run-time's).
using TDateTime = double;

namespace zq {
/// A data-set error: an operation in the wrong state, a read-only data set or field, an unknown
/// field name. The message starts with the data set's name and ": " when the data set has a name.
class EDatabaseError : public Exception
{
public:
    using Exception::Exception;
};
} // namespace zq

enum TFieldType {
    ftUnknown,
    ftWideString,
    ftSmallint,
    ftInteger,
    ftLargeint,
    ftFloat,
    ftBCD,
    ftDate,
    ftTime,
    ftVarBytes,
    ftADT,
};

/// fkData: a column of the data set's records; fkCalculated: computed by OnCalcFields into the
/// record's calculated-fields part; fkInternalCalc: computed by the data set itself.
enum TFieldKind { fkData, fkCalculated, fkInternalCalc };

enum TFieldAttributeFlag : std::uint8_t {
    faReadonly = 0x01,
    faRequired = 0x02,
    faHiddenCol = 0x04,
};
Q_DECLARE_FLAGS(TFieldAttributes, TFieldAttributeFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TFieldAttributes)

class TFieldDefs;

/// One column a data set offers. Child definitions belong to an ftADT definition.
class TFieldDef final : public TObject
{
public:
    TFieldDef(TFieldDefs* owner, int fieldNo);
    ~TFieldDef() override;
    TFieldDef(const TFieldDef&) = delete;
    TFieldDef& operator=(const TFieldDef&) = delete;

    [[nodiscard]] const QString& Name() const { return m_name; }
    void SetName(const QString& value) { m_name = value; }
    [[nodiscard]] TFieldType DataType() const { return m_dataType; }
    void SetDataType(TFieldType value) { m_dataType = value; }
    /// Characters (wide string), bytes (variable bytes), decimal places (BCD); 0 otherwise.
    [[nodiscard]] int Size() const { return m_size; }
    void SetSize(int value) { m_size = value; }
    /// The number the data set knows the column by (GetFieldData); 1-based. A new definition gets
    /// one more than the highest number given so far in its whole tree.
    [[nodiscard]] int FieldNo() const { return m_fieldNo; }
    void SetFieldNo(int value);
    [[nodiscard]] TFieldAttributes Attributes() const { return m_attributes; }
    void SetAttributes(TFieldAttributes value) { m_attributes = value; }
    [[nodiscard]] bool Required() const { return m_attributes.testFlag(faRequired); }

    /// The child definitions of an object column (created on first use).
    [[nodiscard]] TFieldDefs& ChildDefs();
    [[nodiscard]] bool HasChildDefs() const;
    /// The object definition this one is a child of; null at the top level.
    [[nodiscard]] TFieldDef* ParentDef() const;
    [[nodiscard]] int Index() const;

    /// Creates the field object for this definition (and, for an object column, its child
    /// fields), owned by the data set, with parent as object field when given. Null for ftUnknown.
    TField* CreateField(TDataSet* dataSet, TObjectField* parent = nullptr) const;

private:
    friend class TFieldDefs;
    TFieldDefs* m_owner;
    QString m_name;
    TFieldType m_dataType = ftUnknown;
    int m_size = 0;
    int m_fieldNo = 0;
    TFieldAttributes m_attributes;
    std::unique_ptr<TFieldDefs> m_childDefs;
};

/// An ordered, owning list of field definitions (the data set's top level or an object's
/// children). Names are looked up without regard to case.
class TFieldDefs final
{
public:
    /// dataSet: whose definitions these are; parent: the object definition for child lists.
    TFieldDefs(TDataSet* dataSet, TFieldDef* parent = nullptr);
    ~TFieldDefs();
    TFieldDefs(const TFieldDefs&) = delete;
    TFieldDefs& operator=(const TFieldDefs&) = delete;

    [[nodiscard]] int Count() const { return int(m_items.size()); }
    /// Raises zq::EListError outside 0 .. Count() - 1.
    [[nodiscard]] TFieldDef* Items(int index) const;
    /// Appends a definition; its FieldNo is one more than the highest in the whole tree.
    TFieldDef* AddFieldDef();
    /// Appends a definition with the values given.
    TFieldDef* Add(const QString& name, TFieldType dataType, int size = 0, bool required = false);
    [[nodiscard]] TFieldDef* Find(const QString& name) const;
    [[nodiscard]] int IndexOf(const QString& name) const;
    void Clear();

    [[nodiscard]] TDataSet* DataSet() const { return m_dataSet; }
    [[nodiscard]] TFieldDef* ParentDef() const { return m_parent; }

    /// False once something changed the layout the data set reports; Update() then asks the data
    /// set again (TDataSet::InternalInitFieldDefs through the field-information query when it is
    /// closed) and marks the list up to date.
    [[nodiscard]] bool Updated() const { return m_updated; }
    void SetUpdated(bool value) { m_updated = value; }
    void Update();

private:
    friend class TFieldDef;
    int HighestFieldNo() const;
    TDataSet* m_dataSet;
    TFieldDef* m_parent;
    std::vector<std::unique_ptr<TFieldDef>> m_items;
    bool m_updated = false;
};

/// An ordered, non-owning list of fields (the data set's top level, or an object field's
/// children). Names are looked up without regard to case.
class TFields final
{
public:
    [[nodiscard]] int Count() const { return int(m_items.size()); }
    /// Raises zq::EListError outside 0 .. Count() - 1.
    [[nodiscard]] TField* Fields(int index) const;
    [[nodiscard]] TField* FindField(const QString& name) const;
    [[nodiscard]] int IndexOf(const TField* field) const;
    [[nodiscard]] auto begin() const { return m_items.begin(); }
    [[nodiscard]] auto end() const { return m_items.end(); }

    void Add(TField* field) { m_items.push_back(field); }
    void Remove(TField* field);
    void Clear() { m_items.clear(); }

private:
    std::vector<TField*> m_items;
};

using TFieldNotifyEvent = std::function<void(TField* sender)>;

/// The object through which code reads and writes one column of the current record. Owned by
/// its data set (TDataSet::AddField); created from a definition at open (default fields) or by
/// code before open (declared fields, including calculated ones).
class TField : public TObject
{
public:
    TField(TFieldType dataType, int size);
    ~TField() override;
    TField(const TField&) = delete;
    TField& operator=(const TField&) = delete;

    [[nodiscard]] TDataSet* DataSet() const { return m_dataSet; }
    [[nodiscard]] const QString& FieldName() const { return m_fieldName; }
    void SetFieldName(const QString& value);
    /// "Parent.Child" for a child of an object field, else FieldName.
    [[nodiscard]] QString FullName() const;
    [[nodiscard]] const QString& DisplayLabel() const;
    void SetDisplayLabel(const QString& value) { m_displayLabel = value; }
    /// The display label, or the full name when none is set.
    [[nodiscard]] QString DisplayName() const;
    [[nodiscard]] TFieldType DataType() const { return m_dataType; }
    [[nodiscard]] int Size() const { return m_size; }
    /// Bytes of the native buffer.
    [[nodiscard]] int DataSize() const { return m_dataSize; }
    /// The data set's number for the column: 1-based for data fields bound to a definition, 0 for
    /// calculated fields.
    [[nodiscard]] int FieldNo() const { return m_fieldNo; }
    [[nodiscard]] TFieldKind FieldKind() const { return m_fieldKind; }
    void SetFieldKind(TFieldKind value);
    [[nodiscard]] bool Calculated() const { return m_fieldKind != fkData; }
    [[nodiscard]] bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool value) { m_readOnly = value; }
    [[nodiscard]] bool Visible() const { return m_visible; }
    void SetVisible(bool value) { m_visible = value; }
    /// Offset of a calculated field's slot within the calculated-fields part of a record buffer:
    /// one flag byte (1 = has a value), then DataSize bytes of value.
    [[nodiscard]] int Offset() const { return m_offset; }
    /// The object field this field is a child of; null at the top level.
    [[nodiscard]] TObjectField* ParentField() const { return m_parent; }
    /// The position in the data set's Fields (or the parent's Fields).
    [[nodiscard]] int Index() const;

    /// Joins the data set, which owns the field from then on (create it with new), as a child of
    /// parent when given; null leaves the data set and hands the field back to the caller. Only
    /// while the data set is closed. A data set with declared fields creates no default fields.
    void SetDataSet(TDataSet* dataSet, TObjectField* parent = nullptr);

    // ---- Values ----------------------------------------------------------------------------
    /// Asks the data set for the native value: false when the field is Null. buffer may be null
    /// to ask only whether there is a value.
    bool GetData(void* buffer) const;
    /// Hands a native value (null: Null) to the data set.
    void SetData(const void* buffer);

    [[nodiscard]] bool IsNull() const;
    void Clear() { SetData(nullptr); }
    [[nodiscard]] QString AsString() const;
    void SetAsString(const QString& value);
    [[nodiscard]] int AsInteger() const;
    void SetAsInteger(int value);
    [[nodiscard]] qint64 AsLargeInt() const;
    void SetAsLargeInt(qint64 value);
    [[nodiscard]] double AsFloat() const;
    void SetAsFloat(double value);
    [[nodiscard]] TDateTime AsDateTime() const;
    void SetAsDateTime(TDateTime value);
    [[nodiscard]] QVariant AsVariant() const;
    void SetAsVariant(const QVariant& value);

    /// Runs OnValidate for a value about to be written (buffer: native, null for Null); while it
    /// runs, the field reads as that value. A descendant's SetFieldData calls it. Raises as the
    /// data set's operations do after a handler (TDataSet::Recheck) when the handler closed the
    /// data set or changed its state; the field may then be gone (a default field of the closed
    /// cursor) and is not to be touched.
    void Validate(const void* buffer);
    /// Runs OnChange; the data set calls it after a value changed. When the handler closed the
    /// data set the field may be gone afterwards (TDataSet::DataEvent checks before it goes on).
    void Change();

    TFieldNotifyEvent OnValidate;
    TFieldNotifyEvent OnChange;

protected:
    // Per class: the non-Null value of the native buffer, and the native buffer of a value.
    // The defaults refuse ("Cannot access field '%s' as type %s").
    virtual QString GetAsString(const void* buffer) const;
    virtual void SetAsStringTo(const QString& value, void* buffer) const;
    virtual qint64 GetAsLargeInt(const void* buffer) const;
    virtual void SetAsLargeIntTo(qint64 value, void* buffer) const;
    virtual double GetAsFloat(const void* buffer) const;
    virtual void SetAsFloatTo(double value, void* buffer) const;
    virtual TDateTime GetAsDateTime(const void* buffer) const;
    virtual void SetAsDateTimeTo(TDateTime value, void* buffer) const;
    virtual QVariant GetAsVariant(const void* buffer) const = 0;
    virtual void SetAsVariantTo(const QVariant& value, void* buffer) const;

    [[noreturn]] void AccessError(const char* typeName) const;
    [[noreturn]] void ConvertError(const QString& value, const char* typeName) const;
    /// zq::EConvertError "Value of field '%s' is too long: %d <unit>, at most %d.".
    [[noreturn]] void TooLongError(qsizetype length, qsizetype limit, const char* unit) const;
    /// The text as a 64-bit integer or a double (invariant digits, blanks around ignored); a text
    /// that does not convert raises ConvertError.
    [[nodiscard]] qint64 ParseLargeInt(const QString& text) const;
    [[nodiscard]] double ParseFloat(const QString& text) const;

    void SetDataSize(int value) { m_dataSize = value; }

private:
    friend class TDataSet;
    friend class TFieldDef;
    // Reads the value into the scratch buffer; null when the field is Null.
    const std::uint8_t* ReadValue() const;
    template <class F>
    void WriteWith(F&& fill);
    /// Counts a running handler; the last one out frees an orphaned field.
    class THandlerScope;

    TDataSet* m_dataSet = nullptr;
    TObjectField* m_parent = nullptr;
    QString m_fieldName;
    QString m_displayLabel;
    TFieldType m_dataType;
    int m_size;
    int m_dataSize = 0;
    int m_fieldNo = 0;
    int m_offset = 0;
    TFieldKind m_fieldKind = fkData;
    bool m_readOnly = false;
    bool m_visible = true;
    const void* m_validating = nullptr; // the value under validation
    bool m_validatingNull = false;
    int m_handlerDepth = 0; // OnValidate or OnChange running
    bool m_orphaned = false; // its data set let it go while a handler ran: it goes after that
    mutable std::vector<std::uint8_t> m_scratch;
};

/// ftWideString. A text longer than Size raises TooLongError; Size 0 takes texts of any length.
class TWideStringField final : public TField
{
public:
    explicit TWideStringField(int size = 20);

protected:
    QString GetAsString(const void* buffer) const override;
    void SetAsStringTo(const QString& value, void* buffer) const override;
    qint64 GetAsLargeInt(const void* buffer) const override;
    void SetAsLargeIntTo(qint64 value, void* buffer) const override;
    double GetAsFloat(const void* buffer) const override;
    void SetAsFloatTo(double value, void* buffer) const override;
    QVariant GetAsVariant(const void* buffer) const override;

private:
    mutable QString m_value; // the value written by Size 0, which the buffer points to
};

/// ftSmallint, ftInteger and ftLargeint: a signed integer of 2, 4 or 8 bytes. Writing a value
/// outside the type's range raises zq::EConvertError.
class TIntegerFieldBase : public TField
{
public:
    explicit TIntegerFieldBase(TFieldType dataType);

protected:
    QString GetAsString(const void* buffer) const override;
    void SetAsStringTo(const QString& value, void* buffer) const override;
    qint64 GetAsLargeInt(const void* buffer) const override;
    void SetAsLargeIntTo(qint64 value, void* buffer) const override;
    double GetAsFloat(const void* buffer) const override;
    void SetAsFloatTo(double value, void* buffer) const override;
    QVariant GetAsVariant(const void* buffer) const override;
    void SetAsVariantTo(const QVariant& value, void* buffer) const override;
};

class TSmallintField final : public TIntegerFieldBase
{
public:
    TSmallintField() : TIntegerFieldBase(ftSmallint) {}
};
class TIntegerField final : public TIntegerFieldBase
{
public:
    TIntegerField() : TIntegerFieldBase(ftInteger) {}
};
class TLargeintField final : public TIntegerFieldBase
{
public:
    TLargeintField() : TIntegerFieldBase(ftLargeint) {}
};

/// ftFloat. Text is written and read with QLocale::c() (shortest exact digits).
class TFloatField final : public TField
{
public:
    TFloatField();

protected:
    QString GetAsString(const void* buffer) const override;
    void SetAsStringTo(const QString& value, void* buffer) const override;
    qint64 GetAsLargeInt(const void* buffer) const override;
    void SetAsLargeIntTo(qint64 value, void* buffer) const override;
    double GetAsFloat(const void* buffer) const override;
    void SetAsFloatTo(double value, void* buffer) const override;
    QVariant GetAsVariant(const void* buffer) const override;
    void SetAsVariantTo(const QVariant& value, void* buffer) const override;
};

/// ftBCD: an exact decimal of up to 38 digits with Size decimal places. AsString gives and takes
/// every digit ("-123.45", "." as separator); AsFloat and AsVariant give the nearest double.
/// A text with more decimal places than Size, or too many digits, raises zq::EConvertError.
class TBCDField final : public TField
{
public:
    explicit TBCDField(int decimals = 2);

protected:
    QString GetAsString(const void* buffer) const override;
    void SetAsStringTo(const QString& value, void* buffer) const override;
    qint64 GetAsLargeInt(const void* buffer) const override;
    void SetAsLargeIntTo(qint64 value, void* buffer) const override;
    double GetAsFloat(const void* buffer) const override;
    void SetAsFloatTo(double value, void* buffer) const override;
    QVariant GetAsVariant(const void* buffer) const override;
    void SetAsVariantTo(const QVariant& value, void* buffer) const override;
};

/// A date as SAP writes it ("20240229") or in ISO form ("2024-02-29"), blanks around ignored;
/// an invalid QDate for any other text.
[[nodiscard]] QDate ParseDateText(const QString& text);
/// A time as SAP writes it ("134530") or in ISO form ("13:45:30", "13:45:30.250"), blanks around
/// ignored; an invalid QTime for any other text.
[[nodiscard]] QTime ParseTimeText(const QString& text);

/// ftDate and ftTime. AsVariant gives a QDate or a QTime; AsString gives ISO text
/// ("2024-02-29", "13:45:30.250" with milliseconds only when there are any) and takes it back, as
/// it takes SAP's form ("20240229", "134530"); other text raises a message naming both forms.
class TDateTimeFieldBase : public TField
{
public:
    explicit TDateTimeFieldBase(TFieldType dataType);

protected:
    QString GetAsString(const void* buffer) const override;
    void SetAsStringTo(const QString& value, void* buffer) const override;
    double GetAsFloat(const void* buffer) const override;
    void SetAsFloatTo(double value, void* buffer) const override;
    TDateTime GetAsDateTime(const void* buffer) const override;
    void SetAsDateTimeTo(TDateTime value, void* buffer) const override;
    QVariant GetAsVariant(const void* buffer) const override;
    void SetAsVariantTo(const QVariant& value, void* buffer) const override;
};

class TDateField final : public TDateTimeFieldBase
{
public:
    TDateField() : TDateTimeFieldBase(ftDate) {}
};
class TTimeField final : public TDateTimeFieldBase
{
public:
    TTimeField() : TDateTimeFieldBase(ftTime) {}
};

/// ftVarBytes. AsVariant gives a QByteArray; AsString gives and takes upper-case hexadecimal.
/// More than Size bytes raise TooLongError; Size 0 takes bytes of any length.
class TVarBytesField final : public TField
{
public:
    explicit TVarBytesField(int size = 16);

    /// The bytes a text stands for as the field reads it (hexadecimal, blanks around ignored);
    /// false when it is no such text.
    [[nodiscard]] static bool BytesOfText(const QString& text, QByteArray& bytes);

protected:
    QString GetAsString(const void* buffer) const override;
    void SetAsStringTo(const QString& value, void* buffer) const override;
    QVariant GetAsVariant(const void* buffer) const override;
    void SetAsVariantTo(const QVariant& value, void* buffer) const override;

private:
    mutable QByteArray m_value; // the value written by Size 0, which the buffer points to
};

/// ftADT: an object column whose child fields carry the values. It has no value of its own:
/// it is Null when every child is, AsString reads "(ADT)", writing raises the access error.
class TObjectField : public TField
{
public:
    TObjectField();
    /// The child fields, in definition order.
    [[nodiscard]] TFields& Fields() { return m_fields; }
    [[nodiscard]] const TFields& Fields() const { return m_fields; }

protected:
    QVariant GetAsVariant(const void* buffer) const override;

private:
    TFields m_fields;
};

class TADTField final : public TObjectField
{
};

/// A new field object of the class for dataType (null for ftUnknown); size as in TFieldDef.
[[nodiscard]] std::unique_ptr<TField> CreateFieldOfType(TFieldType dataType, int size);

/// The bytes of the native layout of dataType with size as in TFieldDef (0 for ftADT and
/// ftUnknown).
[[nodiscard]] int NativeDataSize(TFieldType dataType, int size);

#pragma GCC visibility pop
