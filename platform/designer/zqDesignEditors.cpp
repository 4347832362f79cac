/*
 * Keeps process-wide lists of property editor and component editor registrations and answers
 * look-ups against them. Each registration is appended under one mutex, together with the
 * registration group current at that time. Look-ups walk a list newest-first and keep the entry
 * nearest by ClassDistance, so among equal matches the later registration wins. Property editors
 * reach component properties through Qt's meta-object system, matching names without regard to
 * case. SetStrValue checks the whole selection before it writes any of it.
 */
#include "designer/zqDesignEditors.h"

#include "designer/zqDesignRegistry_p.h"

#include <QMetaProperty>
#include <QVariant>

#include <limits>
#include <mutex>
#include <vector>

using zq::designer::ClassDistance;
using zq::designer::TRegistrationGroup;

namespace {

// One property editor registration; identical entries may coexist, and the look-up then prefers
// the newest.
struct TPropertyEditorEntry
{
    QMetaType PropertyType;
    const QMetaObject* ComponentClass; // null: any class
    QString PropertyName;              // empty: any name
    TPropertyEditorClass EditorClass;
    TRegistrationGroup Group;
};

struct TComponentEditorEntry
{
    const QMetaObject* ComponentClass;
    TComponentEditorClass EditorClass;
    TRegistrationGroup Group;
};

// Lock guards both vectors; every function here that reads or changes them holds it for the whole
// access.
struct TEditorRegistry
{
    std::mutex Lock;
    std::vector<TPropertyEditorEntry> PropertyEditors;   // in registration order
    std::vector<TComponentEditorEntry> ComponentEditors; // likewise
};

// A function-local static is built on first call, and the language makes that initialisation
// thread-safe.
TEditorRegistry& Registry()
{
    static TEditorRegistry registry;
    return registry;
}

/// The property of that name, found without regard to case; nothing when the class has none.
std::optional<QMetaProperty> FindProperty(const QMetaObject& metaObject, QStringView name)
{
    // Scans every property the meta object reports, including inherited ones, and returns the
    // lowest index whose name matches.
    for (int i = 0; i < metaObject.propertyCount(); ++i) {
        const QMetaProperty property = metaObject.property(i);
        if (QLatin1StringView(property.name()).compare(name, Qt::CaseInsensitive) == 0)
            return property;
    }
    return std::nullopt;
}

// Shared by GetStrValue and SetStrValue so that a missing property raises zq::EConvertError
// instead of yielding an invalid QMetaProperty.
QMetaProperty RequireProperty(const TComponent* component, const QString& name)
{
    std::optional<QMetaProperty> property = FindProperty(*component->metaObject(), name);
    if (!property)
        throw zq::EConvertError(QStringLiteral("%1 has no property %2").arg(component->ClassName(), name));
    return *property;
}

/// The editor registered for that property of componentClass (the header's rules), if any.
std::optional<TPropertyEditorClass> EditorClassOf(const QMetaObject& componentClass, const QMetaProperty& property)
{
    const QLatin1StringView name(property.name());

    TEditorRegistry& registry = Registry();
    std::lock_guard guard(registry.Lock);
    const TPropertyEditorEntry* best = nullptr;
    int bestDistance = 0;
    // Later registrations come first, so a strictly better match is needed to replace the best.
    for (auto entry = registry.PropertyEditors.rbegin(); entry != registry.PropertyEditors.rend(); ++entry) {
        // The meta types must be equal; an editor for one type is never used for a type
        // convertible to it.
        if (entry->PropertyType != property.metaType())
            continue;
        if (!entry->PropertyName.isEmpty() && entry->PropertyName.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        int distance = std::numeric_limits<int>::max(); // any class matches last
        if (entry->ComponentClass) {
            distance = ClassDistance(componentClass, *entry->ComponentClass);
            // A negative distance means the property's class does not match this registration's
            // class, so the entry is skipped.
            if (distance < 0)
                continue;
        }
        // Example: the newest entry, for any name at distance 1, is taken first; an older entry
        // naming the property at distance 1 then replaces it, but an older one for any name at
        // distance 1 does not.
        const bool better = !best || distance < bestDistance
                            || (distance == bestDistance && best->PropertyName.isEmpty() && !entry->PropertyName.isEmpty());
        if (better) {
            // The pointer into the vector is only used while the guard is held; the editor class
            // is copied out before the lock is released.
            best = &*entry;
            bestDistance = distance;
        }
    }
    if (!best)
        return std::nullopt;
    return best->EditorClass;
}

} // namespace

// ---- Property editors -------------------------------------------------------------------------

TPropertyEditor::TPropertyEditor(IDesigner* designer, QList<TComponent*> components, QString propertyName)
    : FDesigner(designer), FComponents(std::move(components)), FPropertyName(std::move(propertyName))
{
}

TPropertyAttributes TPropertyEditor::GetAttributes() const
{
    return paMultiSelect | paRevertable;
}

QString TPropertyEditor::GetValue() const
{
    return QStringLiteral("(unknown)");
}

void TPropertyEditor::SetValue(const QString&) {}

void TPropertyEditor::Edit() {}

void TPropertyEditor::GetValues(const TGetStrProc&) {}

TComponent* TPropertyEditor::GetComponent(int index) const
{
    // Converts a bad index into zq::EListError; with an empty selection, even index 0 raises.
    if (index < 0 || index >= FComponents.size())
        throw zq::EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return FComponents[index];
}

void TPropertyEditor::Modified()
{
    if (FDesigner)
        FDesigner->Modified();
}

QString TPropertyEditor::GetStrValue() const
{
    // The first component stands for the selection; an empty selection raises zq::EListError here.
    const TComponent* component = GetComponent(0);
    // QVariant::toString gives an empty string for a value it cannot convert to text.
    return RequireProperty(component, FPropertyName).read(component).toString();
}

void TPropertyEditor::SetStrValue(const QString& value)
{
    // Builds, but does not throw, the error naming the property and the refusing component.
    auto refused = [this](const TComponent* component) {
        return zq::EConvertError(
            QStringLiteral("Property %1 of %2 does not take the value").arg(FPropertyName, component->Name()));
    };
    // Every component is checked before the first is written, so a refusal leaves the selection as
    // it was rather than changed in part without the designer being told.
    QList<QMetaProperty> properties;
    properties.reserve(FComponents.size());
    for (const TComponent* component : FComponents) {
        properties.append(RequireProperty(component, FPropertyName));
        if (!properties.constLast().isWritable())
            throw refused(component);
    }
    for (qsizetype i = 0; i < FComponents.size(); ++i) {
        // write converts the QString to the property's type and answers false when it cannot.
        // Example: with three components, if the second refuses, the first is already changed, so
        // Modified runs before the throw.
        if (!properties[i].write(FComponents[i], value)) {
            if (i > 0)
                Modified();
            throw refused(FComponents[i]);
        }
    }
    Modified();
}

QString TStringProperty::GetValue() const
{
    return GetStrValue();
}

void TStringProperty::SetValue(const QString& value)
{
    SetStrValue(value);
}

void RegisterPropertyEditor(QMetaType propertyType, const QMetaObject* componentClass, const QString& propertyName,
                            const TPropertyEditorClass& editorClass)
{
    // A default-constructed QMetaType is invalid and could never equal a property's type.
    if (!propertyType.isValid())
        throw zq::EComponentError(
            QStringLiteral("Property editor %1 is registered for an invalid property type").arg(editorClass.Name()));
    TEditorRegistry& registry = Registry();
    std::lock_guard guard(registry.Lock);
    // The group is taken at registration time, so UnregisterEditorGroup can later remove exactly
    // these entries.
    registry.PropertyEditors.push_back(
        {propertyType, componentClass, propertyName, editorClass, zq::designer::CurrentRegistrationGroup()});
}

std::optional<TPropertyEditorClass> FindPropertyEditorClass(const QMetaObject& componentClass, QStringView propertyName)
{
    const std::optional<QMetaProperty> property = FindProperty(componentClass, propertyName);
    if (!property)
        return std::nullopt;
    return EditorClassOf(componentClass, *property);
}

std::unique_ptr<TPropertyEditor> CreatePropertyEditor(IDesigner* designer, const QList<TComponent*>& components,
                                                      QStringView propertyName)
{
    if (components.isEmpty())
        return nullptr;
    // Only the first component's class chooses the editor; the others are checked for the property
    // when SetStrValue writes.
    const QMetaObject& componentClass = *components.first()->metaObject();
    const std::optional<QMetaProperty> property = FindProperty(componentClass, propertyName);
    if (!property)
        return nullptr;
    std::optional<TPropertyEditorClass> editorClass = EditorClassOf(componentClass, *property);
    if (!editorClass)
        return nullptr;
    // The editor gets the name as declared, whatever case the host asked in.
    return editorClass->Create(designer, components, QLatin1StringView(property->name()).toString());
}

// ---- Component editors ------------------------------------------------------------------------

void TComponentEditor::Edit()
{
    // With the base's zero verbs this does nothing; a descendant that adds verbs gets its first
    // verb as the double-click action.
    if (GetVerbCount() > 0)
        ExecuteVerb(0);
}

void TComponentEditor::ExecuteVerb(int index)
{
    // The base has no verbs, so every index is out of bounds.
    VerbIndexError(index);
}

QString TComponentEditor::GetVerb(int index) const
{
    // VerbIndexError is [[noreturn]], so no return value is needed here.
    VerbIndexError(index);
}

int TComponentEditor::GetVerbCount() const
{
    return 0;
}

void TComponentEditor::VerbIndexError(int index)
{
    throw zq::EListError(QStringLiteral("Verb index out of bounds (%1)").arg(index));
}

void TDefaultEditor::Edit() {}

void RegisterComponentEditor(const QMetaObject& componentClass, const TComponentEditorClass& editorClass)
{
    TEditorRegistry& registry = Registry();
    std::lock_guard guard(registry.Lock);
    // The entry keeps the address of componentClass, which must therefore outlive the
    // registration.
    registry.ComponentEditors.push_back({&componentClass, editorClass, zq::designer::CurrentRegistrationGroup()});
}

std::optional<TComponentEditorClass> FindComponentEditorClass(const QMetaObject& componentClass)
{
    TEditorRegistry& registry = Registry();
    std::lock_guard guard(registry.Lock);
    const TComponentEditorEntry* best = nullptr;
    int bestDistance = 0;
    // Newest first with a strict comparison, so among entries at equal distance the later
    // registration wins.
    for (auto entry = registry.ComponentEditors.rbegin(); entry != registry.ComponentEditors.rend(); ++entry) {
        const int distance = ClassDistance(componentClass, *entry->ComponentClass);
        if (distance >= 0 && (!best || distance < bestDistance)) {
            best = &*entry;
            bestDistance = distance;
        }
    }
    if (!best)
        return std::nullopt;
    return best->EditorClass;
}

std::unique_ptr<TComponentEditor> GetComponentEditor(TComponent* component, IDesigner* designer)
{
    if (std::optional<TComponentEditorClass> editorClass = FindComponentEditorClass(*component->metaObject()))
        return editorClass->Create(component, designer);
    // Every component gets an editor; without a matching registration it is the verb-less
    // TDefaultEditor.
    return std::make_unique<TDefaultEditor>(component, designer);
}

// ---- Registration groups ----------------------------------------------------------------------

void zq::designer::UnregisterEditorGroup(TRegistrationGroup group)
{
    TEditorRegistry& registry = Registry();
    std::lock_guard guard(registry.Lock);
    // Both lists are purged under one lock, so a look-up never sees only half of a group removed.
    std::erase_if(registry.PropertyEditors, [group](const TPropertyEditorEntry& e) { return e.Group == group; });
    std::erase_if(registry.ComponentEditors, [group](const TComponentEditorEntry& e) { return e.Group == group; });
}
