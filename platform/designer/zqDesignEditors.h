#pragma once
// The designer's editors: property editors, which show and change one property of the selected
// components in the object inspector, and component editors, which add verbs to a component's
// context menu. A design-time package registers its editors (normally from its Register, see
// zqDesignPackage.h); the host asks for the editor of a property or a component.
//
// Property editor look-up. A registration names the property type (the Q_PROPERTY's meta type),
// optionally a component class (null: any class) and optionally a property name (empty: any name,
// compared without regard to case). Among the registrations that match a component's property:
//   1. the one for the most derived component class wins (a descendant class uses its ancestor's
//      editor; a registration for any class comes last);
//   2. then one that names the property wins over one for any name;
//   3. then the later registration wins.
// A property that no registration matches has no editor here; the host shows it its own way.
//
// Component editor look-up: the registration for the most derived class of the component wins,
// the later one among equals; without one a component gets TDefaultEditor.
//
// Thread rule: the registries are process-wide and locked; editors belong to the host's main
// thread, like the components they edit.

#include <QFlags>
#include <QList>
#include <QMetaObject>
#include <QMetaType>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <typeinfo>

#include "components/zqComponent.h"

#pragma GCC visibility push(default)

/// The host's side of one edited form.
class IDesigner
{
public:
    virtual ~IDesigner() = default;
    /// The form was changed by an editor: the host marks it modified and refreshes its views.
    virtual void Modified() = 0;
};

/// What the object inspector offers for a property.
enum TPropertyAttribute : std::uint8_t {
    paValueList = 0x01,   // GetValues lists the values to choose from
    paDialog = 0x02,      // Edit opens a dialog (the "..." button)
    paMultiSelect = 0x04, // shown when several components are selected
    paReadOnly = 0x08,    // the value cannot be typed in
    paRevertable = 0x10,  // may be reverted to the inherited value
};
Q_DECLARE_FLAGS(TPropertyAttributes, TPropertyAttribute)
Q_DECLARE_OPERATORS_FOR_FLAGS(TPropertyAttributes)

/// Receives the values of a value list, one call per value.
using TGetStrProc = std::function<void(const QString&)>;

/// Edits one property, by name, of the selected components (the first one is the edited one; all
/// of them are written). The base shows no value and offers nothing; descendants fill in.
class TPropertyEditor : public TObject
{
public:
    /// components: the selection, not empty; designer may be null (then Modified tells nobody).
    TPropertyEditor(IDesigner* designer, QList<TComponent*> components, QString propertyName);

    [[nodiscard]] virtual TPropertyAttributes GetAttributes() const;
    /// The value as the inspector shows it; the base answers "(unknown)".
    [[nodiscard]] virtual QString GetValue() const;
    /// The value typed by the user; the base ignores it.
    virtual void SetValue(const QString& value);
    /// The dialog of paDialog; the base does nothing.
    virtual void Edit();
    /// The values of paValueList, in the order to show; the base offers none.
    virtual void GetValues(const TGetStrProc& proc);

    /// The property's name as declared.
    [[nodiscard]] const QString& GetName() const { return FPropertyName; }
    [[nodiscard]] int PropCount() const { return int(FComponents.size()); }
    /// Raises zq::EListError outside 0 .. PropCount() - 1.
    [[nodiscard]] TComponent* GetComponent(int index) const;
    [[nodiscard]] IDesigner* Designer() const { return FDesigner; }
    /// Tells the designer that the form changed.
    void Modified();

protected:
    /// The property of the first component as text.
    [[nodiscard]] QString GetStrValue() const;
    /// Writes the text into the property of every selected component, then Modified. A component
    /// without the property, or whose property is read-only, raises zq::EConvertError naming the
    /// property and component before anything is written; a write that fails later still tells
    /// the designer of the components already written.
    void SetStrValue(const QString& value);

private:
    IDesigner* FDesigner;
    QList<TComponent*> FComponents;
    QString FPropertyName;
};

/// The editor of a string property: its text, typed in.
class TStringProperty : public TPropertyEditor
{
public:
    using TPropertyEditor::TPropertyEditor;

    [[nodiscard]] QString GetValue() const override;
    void SetValue(const QString& value) override;
};

/// A registered editor class: its name and how to create one.
template <class TEditor, class... TArgs>
class TEditorClassOf final
{
public:
    using TFactory = std::function<std::unique_ptr<TEditor>(TArgs...)>;

    TEditorClassOf(QString name, TFactory factory) : FName(std::move(name)), FFactory(std::move(factory)) {}

    [[nodiscard]] const QString& Name() const { return FName; }
    [[nodiscard]] std::unique_ptr<TEditor> Create(TArgs... args) const { return FFactory(std::move(args)...); }

private:
    QString FName;
    TFactory FFactory;
};

/// Creates a property editor for (designer, selection, property name).
using TPropertyEditorClass = TEditorClassOf<TPropertyEditor, IDesigner*, QList<TComponent*>, QString>;

template <class T>
[[nodiscard]] TPropertyEditorClass PropertyEditorClassOf()
{
    static_assert(std::is_base_of_v<TPropertyEditor, T>);
    return TPropertyEditorClass(zq::ClassNameOf(typeid(T)),
                                [](IDesigner* designer, QList<TComponent*> components, QString propertyName) {
                                    return std::unique_ptr<TPropertyEditor>(
                                        new T(designer, std::move(components), std::move(propertyName)));
                                });
}

/// Registers an editor for properties of propertyType, of componentClass and its descendants
/// (null: any class), named propertyName (empty: any name). Raises zq::EComponentError for an
/// invalid property type.
void RegisterPropertyEditor(QMetaType propertyType, const QMetaObject* componentClass, const QString& propertyName,
                            const TPropertyEditorClass& editorClass);

template <class TEditor>
void RegisterPropertyEditor(QMetaType propertyType, const QMetaObject* componentClass, const QString& propertyName)
{
    RegisterPropertyEditor(propertyType, componentClass, propertyName, PropertyEditorClassOf<TEditor>());
}

/// The editor registered for that property of components of componentClass (the header's rules);
/// nothing when the class has no such property or no registration matches.
[[nodiscard]] std::optional<TPropertyEditorClass> FindPropertyEditorClass(const QMetaObject& componentClass,
                                                                          QStringView propertyName);

/// A new editor of that property for the selection, found by the class of the first component;
/// null when the selection is empty or FindPropertyEditorClass finds nothing.
[[nodiscard]] std::unique_ptr<TPropertyEditor> CreatePropertyEditor(IDesigner* designer,
                                                                    const QList<TComponent*>& components,
                                                                    QStringView propertyName);

/// Edits one component: verbs for its context menu and the double-click action (Edit). The base
/// has no verbs; its Edit executes the first verb when there is one.
class TComponentEditor : public TObject
{
public:
    /// designer may be null.
    TComponentEditor(TComponent* component, IDesigner* designer) : FComponent(component), FDesigner(designer) {}

    virtual void Edit();
    /// Runs the verb of that index; raises zq::EListError outside 0 .. GetVerbCount() - 1.
    virtual void ExecuteVerb(int index);
    /// The verb's caption; raises zq::EListError outside 0 .. GetVerbCount() - 1.
    [[nodiscard]] virtual QString GetVerb(int index) const;
    [[nodiscard]] virtual int GetVerbCount() const;

    [[nodiscard]] TComponent* Component() const { return FComponent; }
    [[nodiscard]] IDesigner* Designer() const { return FDesigner; }

protected:
    /// Raises zq::EListError "Verb index out of bounds (<index>)".
    [[noreturn]] static void VerbIndexError(int index);

private:
    TComponent* FComponent;
    IDesigner* FDesigner;
};

/// The editor of a component without a registered one. Double-clicking does nothing: our
/// components' events are plain callables, there is no handler source to jump to.
class TDefaultEditor : public TComponentEditor
{
public:
    using TComponentEditor::TComponentEditor;

    void Edit() override;
};

/// Creates a component editor for (component, designer).
using TComponentEditorClass = TEditorClassOf<TComponentEditor, TComponent*, IDesigner*>;

template <class T>
[[nodiscard]] TComponentEditorClass ComponentEditorClassOf()
{
    static_assert(std::is_base_of_v<TComponentEditor, T>);
    return TComponentEditorClass(zq::ClassNameOf(typeid(T)), [](TComponent* component, IDesigner* designer) {
        return std::unique_ptr<TComponentEditor>(new T(component, designer));
    });
}

void RegisterComponentEditor(const QMetaObject& componentClass, const TComponentEditorClass& editorClass);

template <class TEditor>
void RegisterComponentEditor(const QMetaObject& componentClass)
{
    RegisterComponentEditor(componentClass, ComponentEditorClassOf<TEditor>());
}

/// The editor registered for componentClass or its nearest registered ancestor; nothing when none.
[[nodiscard]] std::optional<TComponentEditorClass> FindComponentEditorClass(const QMetaObject& componentClass);

/// A new editor for the component: the registered one, else a TDefaultEditor.
[[nodiscard]] std::unique_ptr<TComponentEditor> GetComponentEditor(TComponent* component, IDesigner* designer);

#pragma GCC visibility pop
