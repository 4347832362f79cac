#include "zqDruvReg.h"

#include "designer/zqDesignPalette.h"
#include "designer/zqOpenDialog.h"
#include "zqDruvClientComp.h"
#include "zqDruvServerComp.h"

#include <exception>

namespace {

/// The edited component as a T; another class raises zq::EInvalidCast.
template <class T>
T* EditedAs(TComponent* component)
{
    auto* edited = dynamic_cast<T*>(component);
    if (!edited)
        throw zq::EInvalidCast(QStringLiteral("Invalid class typecast"));
    return edited;
}

} // namespace

// ---- TDruvDsgnAliasFileNameEditorZQ -----------------------------------------------------------

void TDruvDsgnAliasFileNameEditorZQ::Edit()
{
    TOpenDialog dialog;
    dialog.SetFileName(GetValue());
    dialog.SetFilter(QStringLiteral("Ini files (*.ini)|*.INI|All files (*.*)|*.*"));
    dialog.SetOptions(ofPathMustExist | ofFileMustExist);
    if (dialog.Execute())
        SetValue(dialog.FileName());
}

TPropertyAttributes TDruvDsgnAliasFileNameEditorZQ::GetAttributes() const
{
    return paDialog | paRevertable;
}

// ---- TDruvDsgnAliasNameEditorZQ ---------------------------------------------------------------

TPropertyAttributes TDruvDsgnAliasNameEditorZQ::GetAttributes() const
{
    return paValueList | paRevertable;
}

void TDruvDsgnAliasNameEditorZQ::GetValues(const TGetStrProc& proc)
{
    auto* connection = EditedAs<TDruvClientCompConnectionZQ>(GetComponent(0));
    std::unique_ptr<TDruvClientCustomAliasListZQ> list = connection->GetAliasList();
    list->Open();
    for (int i = 0; i < list->Count(); ++i)
        proc(list->GetName(i));
}

// ---- TDruvDsgnTableNameEditorZQ ---------------------------------------------------------------

TPropertyAttributes TDruvDsgnTableNameEditorZQ::GetAttributes() const
{
    return paValueList | paRevertable;
}

void TDruvDsgnTableNameEditorZQ::GetValues(const TGetStrProc& proc)
{
    auto* table = EditedAs<TDruvClientCompTableZQ>(GetComponent(0));
    TDruvClientCompFunctionZQ* function = table->GetFunc();
    if (!function || !function->Connection())
        return;
    // Listing the names must not leave behind a prepared function (an RFC function held on the
    // connection, its tables allocated) that the form did not have.
    const bool wasPrepared = function->Prepared();
    // Only a prepare done here is undone: an unprepare of an unprepared function would also give
    // up a prepare that waits for its connection.
    auto restore = [&] {
        if (!wasPrepared && function->Prepared())
            function->SetPrepared(false);
    };
    QStringList names;
    try {
        function->SetPrepared(true);
        TDruvTableCollectionZQ* tables = function->Tables();
        for (int i = 0; i < tables->Count(); ++i)
            names.append(tables->GetItems(i)->Name());
    } catch (...) {
        try {
            restore();
        } catch (const std::exception&) {
            // The first error is the one the designer shows.
        }
        throw;
    }
    restore();
    // Offered only once the function is back as it was: a value list callback may raise too.
    for (const QString& name : names)
        proc(name);
}

// ---- TDruvDsgnFunctionEditorZQ ----------------------------------------------------------------

void TDruvDsgnFunctionEditorZQ::ExecuteVerb(int index)
{
    if (index == TDefaultEditor::GetVerbCount())
        EditedAs<TDruvClientCompFunctionZQ>(Component())->ExecFunction(true);
    else
        TDefaultEditor::ExecuteVerb(index);
}

QString TDruvDsgnFunctionEditorZQ::GetVerb(int index) const
{
    if (index == TDefaultEditor::GetVerbCount())
        return QStringLiteral("Execute");
    return TDefaultEditor::GetVerb(index);
}

int TDruvDsgnFunctionEditorZQ::GetVerbCount() const
{
    return TDefaultEditor::GetVerbCount() + 1;
}

// ---- Register ---------------------------------------------------------------------------------

void Register()
{
    RegisterComponents<TDruvClientCompConnectionZQ, TDruvClientCompFunctionZQ, TDruvClientCompTableZQ,
                       TDruvClientCompParametersZQ, TDruvClientCompServerTableZQ, TDruvServerCompConnectionZQ,
                       TDruvServerCompFunctionZQ>(QStringLiteral("Tolvane Pelk NW RFC"));
    const QMetaType string = QMetaType::fromType<QString>();
    RegisterPropertyEditor<TDruvDsgnAliasFileNameEditorZQ>(string, &TDruvClientCompConnectionZQ::staticMetaObject,
                                                           QStringLiteral("AliasFileName"));
    RegisterPropertyEditor<TDruvDsgnAliasNameEditorZQ>(string, &TDruvClientCompConnectionZQ::staticMetaObject,
                                                       QStringLiteral("AliasName"));
    RegisterPropertyEditor<TDruvDsgnTableNameEditorZQ>(string, &TDruvClientCompTableZQ::staticMetaObject,
                                                       QStringLiteral("TableName"));
    RegisterComponentEditor<TDruvDsgnFunctionEditorZQ>(TDruvClientCompFunctionZQ::staticMetaObject);
}
