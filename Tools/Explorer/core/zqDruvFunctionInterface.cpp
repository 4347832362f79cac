#include "zqDruvFunctionInterface.h"

#include "zqDruvClientFunctions.h"

#include <memory>
#include <utility>

namespace {

/// A CHAR value without the trailing blanks that pad it.
QString TrimRight(QString value)
{
    qsizetype end = value.size();
    while (end > 0 && value[end - 1] == u' ')
        --end;
    value.truncate(end);
    return value;
}

/// The PARAMS fields the grids show, looked up by name once per pass.
struct TParamsFields
{
    explicit TParamsFields(TDruvTableZQ* params)
        : ParamClass(params->FieldByName(QStringLiteral("PARAMCLASS"))),
          Parameter(params->FieldByName(QStringLiteral("PARAMETER"))),
          ExId(params->FieldByName(QStringLiteral("EXID"))),
          TabName(params->FieldByName(QStringLiteral("TABNAME"))),
          FieldName(params->FieldByName(QStringLiteral("FIELDNAME"))),
          Position(params->FieldByName(QStringLiteral("POSITION"))),
          IntLength(params->FieldByName(QStringLiteral("INTLENGTH"))),
          Decimals(params->FieldByName(QStringLiteral("DECIMALS"))),
          Default(params->FieldByName(QStringLiteral("DEFAULT"))),
          Optional(params->FieldByName(QStringLiteral("OPTIONAL"))),
          ParamText(params->FieldByName(QStringLiteral("PARAMTEXT")))
    {
    }

    /// The first letter of the row's class; an empty class counts as a blank.
    [[nodiscard]] QChar Class() const
    {
        const QString text = ParamClass->AsString();
        return text.isEmpty() ? QChar(u' ') : text.front();
    }

    TDruvFieldZQ* ParamClass;
    TDruvFieldZQ* Parameter;
    TDruvFieldZQ* ExId;
    TDruvFieldZQ* TabName;
    TDruvFieldZQ* FieldName;
    TDruvFieldZQ* Position;
    TDruvFieldZQ* IntLength;
    TDruvFieldZQ* Decimals;
    TDruvFieldZQ* Default;
    TDruvFieldZQ* Optional;
    TDruvFieldZQ* ParamText;
};

QString Text(TDruvFieldZQ* field)
{
    return TrimRight(field->AsString());
}

/// The Length cell: the length doubled for the character types, as the library holds them.
QString LengthText(const TParamsFields& fields)
{
    if (fields.IntLength->AsString().trimmed().isEmpty())
        return QString();
    const TDruvDataTypeZQ type = TDruvDataTypeHelperZQ::FromExID(fields.ExId->AsString(), nullptr, false);
    return QString::number(TDruvDataFormatZQ::AdjustIntLength(fields.IntLength->AsInteger(), type));
}

} // namespace

QString ExIdToDisplayText(const QString& exId, const TDruvCustomConnectionZQ* connection)
{
    // "<???>", escaped: "??>" is a trigraph to the compiler's warnings.
    const QString unknown = QStringLiteral("<\?\?\?>");
    if (exId.trimmed().isEmpty())
        return unknown;
    // A letter that is not a blank never asks the connection whether it is old.
    if (exId == u"h" || TDruvDataTypeHelperZQ::FromExID(exId, connection, false) != dtNullZQ)
        return exId;
    return exId + u' ' + unknown;
}

// ---- The interface -------------------------------------------------------------------------------------

void TDruvFunctionInterfaceZQ::Clear()
{
    FParameters.clear();
    FTables.clear();
    FExceptions.clear();
    FStructureParameters.clear();
}

void TDruvFunctionInterfaceZQ::Read(TDruvCustomConnectionZQ* connection, const QString& functionName)
{
    Clear();
    // One-byte lengths on every system: AdjustIntLength doubles them for the character types.
    const std::unique_ptr<TDruvClientFunctionZQ> function =
        TDruvClientFunctionFactoryZQ::CreateGetFunctionInterface(connection, true);
    function->InParameterByName(QStringLiteral("FUNCNAME"))->SetAsString(functionName);
    function->ExecFunction(true);
    TDruvTableZQ* params = function->TableByName(QStringLiteral("PARAMS"));
    const TParamsFields fields(params);

    // Filled aside, so that a failure leaves the object empty.
    TDruvGridRowsZQ parameters;
    std::vector<bool> structures;
    int number = 0;
    for (const auto& [letter, kind] : {std::pair{u'I', u"Import"}, std::pair{u'E', u"Export"}, std::pair{u'C', u"Var"}}) {
        for (params->First(); !params->GetEof(); params->Next()) {
            if (fields.Class() != letter)
                continue;
            const QString type = ExIdToDisplayText(Text(fields.ExId), connection);
            parameters.push_back({QString::number(++number), QString::fromUtf16(kind), Text(fields.Parameter), type,
                                  Text(fields.TabName), Text(fields.FieldName), Text(fields.Position), LengthText(fields),
                                  Text(fields.Decimals), Text(fields.Default), Text(fields.Optional),
                                  Text(fields.ParamText)});
            structures.push_back(DruvIsStructType(type, connection));
        }
    }
    TDruvGridRowsZQ tables;
    for (params->First(); !params->GetEof(); params->Next()) {
        if (fields.Class() == u'T')
            tables.push_back({QString::number(tables.size() + 1), Text(fields.Parameter), Text(fields.TabName),
                              Text(fields.IntLength), Text(fields.ParamText)});
    }
    TDruvGridRowsZQ exceptions;
    for (params->First(); !params->GetEof(); params->Next()) {
        if (fields.Class() == u'X')
            exceptions.push_back({QString::number(exceptions.size() + 1), Text(fields.Parameter), Text(fields.ParamText)});
    }
    FParameters = std::move(parameters);
    FStructureParameters = std::move(structures);
    FTables = std::move(tables);
    FExceptions = std::move(exceptions);
}

bool TDruvFunctionInterfaceZQ::IsStructureParameter(std::size_t row) const
{
    return row < FStructureParameters.size() && FStructureParameters[row];
}

QString TDruvFunctionInterfaceZQ::ParameterStructure(std::size_t row) const
{
    return IsStructureParameter(row) ? FParameters[row][ParameterTableColumn] : QString();
}

QString TDruvFunctionInterfaceZQ::TableStructure(std::size_t row) const
{
    return row < FTables.size() ? FTables[row][TableTableColumn] : QString();
}

// ---- The field pane ------------------------------------------------------------------------------------

QString TDruvStructureFieldsZQ::FieldTypeText(int rfcType, const TDruvCustomConnectionZQ* connection)
{
    // The partner described the field's type, so a structure or a table shows its own letter:
    // the letter-less ToExID of old partners would show nothing, or "<???>" on a newer one.
    QString letter;
    if (rfcType == RFCTYPE_TABLE) {
        letter = QStringLiteral("h");
    } else {
        const TDruvDataTypeZQ type = TDruvDataTypeHelperZQ::FromRfcType(rfcType, false);
        if (type == dtStructureZQ)
            letter = QStringLiteral("u");
        else if (type != dtNullZQ)
            letter = TDruvDataTypeHelperZQ::ToExID(type, nullptr);
    }
    return ExIdToDisplayText(letter, connection);
}

void TDruvStructureFieldsZQ::Clear()
{
    FCurrentName.clear();
    FRows.clear();
}

bool TDruvStructureFieldsZQ::Show(TDruvCustomConnectionZQ* connection, const QString& structureName)
{
    if (structureName.isEmpty() || structureName == FCurrentName)
        return false;
    Clear();
    TDruvGridRowsZQ rows;
    TDruvEnvironmentZQ* environment = TDruvEnvironmentZQ::Instance();
    const RFC_TYPE_DESC_HANDLE type = environment->RfcGetTypeDesc(connection->Handle(), structureName);
    const unsigned count = environment->RfcGetFieldCount(type);
    rows.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        RFC_FIELD_DESC field{};
        environment->RfcGetFieldDescByIndex(type, i, field);
        const QString number = QString::number(i + 1);
        rows.push_back({number, QString::fromUtf16(field.name), FieldTypeText(field.type, connection), number,
                        QString::number(field.ucOffset), QString::number(field.ucLength),
                        QString::number(field.decimals)});
    }
    // A structure without fields shows nothing and is not remembered: the next request reads again.
    if (!rows.empty()) {
        FRows = std::move(rows);
        FCurrentName = structureName;
    }
    return true;
}
