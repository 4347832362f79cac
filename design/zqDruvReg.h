#pragma once
// The design-time package: Register puts the streamable components on the palette and installs
// the property editors of the client connection's alias file and alias name and of the table data
// set's table name, and the function component's editor with its "Execute" verb.
//
// The editors run on the designer's main thread; errors of the components they call (opening the
// alias file, preparing or executing the function) pass on to the designer, which shows them.

#include "designer/zqDesignEditors.h"

/// AliasFileName of a client connection component: "..." opens an open-file dialog on INI files.
class TDruvDsgnAliasFileNameEditorZQ : public TStringProperty
{
public:
    using TStringProperty::TStringProperty;

    void Edit() override;
    [[nodiscard]] TPropertyAttributes GetAttributes() const override;
};

/// AliasName of a client connection component: the aliases of its alias file.
class TDruvDsgnAliasNameEditorZQ : public TStringProperty
{
public:
    using TStringProperty::TStringProperty;

    [[nodiscard]] TPropertyAttributes GetAttributes() const override;
    void GetValues(const TGetStrProc& proc) override;
};

/// TableName of a table data set: the tables of its function component's function.
class TDruvDsgnTableNameEditorZQ : public TStringProperty
{
public:
    using TStringProperty::TStringProperty;

    [[nodiscard]] TPropertyAttributes GetAttributes() const override;
    /// Prepares the function component to read its tables and leaves it prepared only when it was
    /// prepared before.
    void GetValues(const TGetStrProc& proc) override;
};

/// The function component's editor: the inherited verbs, then "Execute".
class TDruvDsgnFunctionEditorZQ : public TDefaultEditor
{
public:
    using TDefaultEditor::TDefaultEditor;

    void ExecuteVerb(int index) override;
    [[nodiscard]] QString GetVerb(int index) const override;
    [[nodiscard]] int GetVerbCount() const override;
};

/// Called once by the designer when it loads the package.
extern "C" __attribute__((visibility("default"))) void Register();
