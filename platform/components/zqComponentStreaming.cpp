/*
 * Turns a component and its owned components into a FormObject of named properties and back,
 * driven by Qt meta-properties. Per-class metadata (property kind, Stored test, default value,
 * legacy names) is built once per QMetaObject and cached. Both directions reach properties through
 * a Target, which covers a QObject, a gadget and nested Object properties addressed by dotted
 * paths. Loading creates each child through the class registry, owned by the root, assigns its
 * values and queues component references until every component exists. It then clears csReading,
 * calls Loaded, clears csLoading and applies owed opens, and any failure before that frees the
 * created components. Saving writes only stored, writable properties whose value differs from the
 * default, plus DefineProperties data.
 */
#include "components/zqComponentStreaming.h"

#include <QHash>
#include <QMetaEnum>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QMetaType>
#include <QSet>
#include <QVariant>

#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "components/zqComponentClasses.h"
#include "forms/zqFormText.h"

namespace zq::platform {

// The loader's access to the component's state and its protected Loaded.
struct ComponentStreamAccess
{
    static void include(TComponent& component, TComponentState flags) { component.SetState(flags, true); }
    static void exclude(TComponent& component, TComponentState flags) { component.SetState(flags, false); }
    static void loaded(TComponent& component) { component.Loaded(); }
    // Set in finish right after csLoading is cleared, before ApplyLoadedOpen runs for any
    // component.
    static void oweOpen(TComponent& component) { component.m_openOwed = true; }
};

namespace {

// The case-folded key used for every property-name lookup, so names in a form match declared names
// regardless of case.
[[nodiscard]] QString folded(QStringView text)
{
    return text.toString().toCaseFolded();
}

// ---- Per-class metadata -----------------------------------------------------------------------

enum class PropKind { Bool, Integer, Double, Float, String, StringList, Bytes, Enum, Flags, Reference, Object, Unsupported };

// Everything the streamer needs for one meta-property, computed once per class by buildClassMeta.
// An empty defaultValue means every stored value of the property is written.
struct PropInfo
{
    QMetaProperty property;
    QString name;
    PropKind kind = PropKind::Unsupported;
    QMetaMethod storedTest; // invalid when the property has none
    std::optional<FormValue> defaultValue;
    bool gadget = false; // Object: the pointer is to a Q_GADGET, not to a QObject
};

// properties is filled by buildClassMeta and never resized afterwards, so the pointers that find
// returns, including those kept in PendingReference, stay valid.
struct ClassMeta
{
    std::vector<PropInfo> properties; // declaration order
    QHash<QString, std::size_t> byName; // folded name -> index in properties
    // Names come from the ReadOnlyLegacyProperties class info; readProperty accepts them and
    // discards their values.
    QSet<QString> legacy; // folded names read and dropped

    [[nodiscard]] const PropInfo* find(QStringView name) const
    {
        const auto found = byName.constFind(folded(name));
        return found == byName.cend() ? nullptr : &properties[*found];
    }
};

// True for TComponent and its subclasses; this separates a component reference from a plain
// QObject sub-object.
[[nodiscard]] bool isComponentClass(const QMetaObject* meta)
{
    return meta && meta->inherits(&TComponent::staticMetaObject);
}

[[nodiscard]] PropKind kindOf(const QMetaProperty& property, bool& gadget)
{
    // Enum and flag properties are tested first, so they are saved by key names rather than as
    // numbers.
    if (property.isEnumType())
        return property.isFlagType() ? PropKind::Flags : PropKind::Enum;
    const QMetaType type = property.metaType();
    switch (type.id()) {
    case QMetaType::Bool:
        return PropKind::Bool;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return PropKind::Integer;
    case QMetaType::Double:
        return PropKind::Double;
    case QMetaType::Float:
        return PropKind::Float;
    case QMetaType::QString:
        return PropKind::String;
    case QMetaType::QStringList:
        return PropKind::StringList;
    case QMetaType::QByteArray:
        return PropKind::Bytes;
    default:
        break;
    }
    // A pointer to a component is a reference saved by name. A pointer to any other QObject is a
    // sub-object whose own properties are saved under a dotted prefix.
    if (type.flags().testFlag(QMetaType::PointerToQObject))
        return isComponentClass(type.metaObject()) ? PropKind::Reference : PropKind::Object;
    if (type.flags().testFlag(QMetaType::PointerToGadget)) {
        // Gadget pointers are sub-objects too; the gadget flag tells readers to use readOnGadget
        // and invokeOnGadget.
        gadget = true;
        return PropKind::Object;
    }
    return PropKind::Unsupported;
}

// Declared ahead because parseDefault passes enum and flag defaults through it.
FormValue toFormValue(const PropInfo& info, const QVariant& value, const QMetaObject& meta);

// A declared default, as the saver would write that value.
[[nodiscard]] FormValue parseDefault(const PropInfo& info, const QString& text, const QMetaObject& meta)
{
    // Builds the error only when a default fails to parse; every kind that has no text form also
    // ends here.
    const auto bad = [&] {
        return zq::EComponentError(QStringLiteral("Default '%1' of %2.%3 is not a value of its type")
                                       .arg(text, QString::fromLatin1(meta.className()), info.name));
    };
    bool ok = true;
    switch (info.kind) {
    // Booleans accept True or False in any case, so "true" gives boolean(true).
    case PropKind::Bool:
        if (text.compare(u"True", Qt::CaseInsensitive) == 0)
            return FormValue::boolean(true);
        if (text.compare(u"False", Qt::CaseInsensitive) == 0)
            return FormValue::boolean(false);
        throw bad();
    case PropKind::Integer: {
        const qlonglong value = text.toLongLong(&ok);
        if (!ok)
            throw bad();
        return FormValue::integer(value);
    }
    // A Double default is stored as extended, the same form toFormValue produces for a Double
    // property, so the saver's equality test can match it.
    case PropKind::Double: {
        const double value = text.toDouble(&ok);
        if (!ok)
            throw bad();
        return FormValue::extended(static_cast<long double>(value));
    }
    case PropKind::Float: {
        const float value = text.toFloat(&ok);
        if (!ok)
            throw bad();
        return FormValue::single(value);
    }
    case PropKind::String:
        return FormValue::string(text);
    // Enum takes one key, while Flags takes a '|'-separated key list as keysToValue reads it. The
    // number is converted to the property's own type and passed through toFormValue, so the
    // default compares equal to what the saver produces; for example, Flags "B|A" becomes the set
    // of single-bit keys in declaration order.
    case PropKind::Enum:
    case PropKind::Flags: {
        const QMetaEnum enumerator = info.property.enumerator();
        const QByteArray keys = text.toLatin1();
        const int value = info.kind == PropKind::Enum ? enumerator.keyToValue(keys.constData(), &ok)
                                                      : enumerator.keysToValue(keys.constData(), &ok);
        if (!ok)
            throw bad();
        QVariant variant(qlonglong{value});
        if (!variant.convert(info.property.metaType()))
            throw bad();
        return toFormValue(info, variant, meta);
    }
    // Lists, bytes, references and objects cannot have declared defaults; naming one throws.
    case PropKind::StringList:
    case PropKind::Bytes:
    case PropKind::Reference:
    case PropKind::Object:
    case PropKind::Unsupported:
        break;
    }
    throw bad();
}

// The defaults assumed when a class declares none are empty or zero values. Bool, Integer and the
// enum kinds get none, so every stored value of those kinds is written.
[[nodiscard]] std::optional<FormValue> implicitDefault(PropKind kind)
{
    switch (kind) {
    case PropKind::String:
        return FormValue::string(QString());
    case PropKind::Double:
        return FormValue::extended(0.0L);
    case PropKind::Float:
        return FormValue::single(0.0F);
    case PropKind::Bytes:
        return FormValue::binary(QByteArray());
    case PropKind::StringList:
        return FormValue::list({});
    case PropKind::Bool:
    case PropKind::Integer:
    case PropKind::Enum:
    case PropKind::Flags:
    case PropKind::Reference:
    case PropKind::Object:
    case PropKind::Unsupported:
        break;
    }
    return std::nullopt;
}

std::unique_ptr<ClassMeta> buildClassMeta(const QMetaObject& meta)
{
    auto result = std::make_unique<ClassMeta>();
    // For QObject classes the properties inherited from QObject are skipped; for gadgets every
    // property is taken.
    const int first = meta.inherits(&QObject::staticMetaObject) ? QObject::staticMetaObject.propertyCount() : 0;
    for (int i = first; i < meta.propertyCount(); ++i) {
        PropInfo info;
        info.property = meta.property(i);
        info.name = QString::fromLatin1(info.property.name());
        info.kind = kindOf(info.property, info.gadget);
        // The index is taken before push_back, so it equals the new element's position.
        result->byName.insert(folded(info.name), result->properties.size());
        result->properties.push_back(std::move(info));
    }
    // Class infos of derived classes come later and override those of their bases.
    QHash<QString, QString> defaults;
    for (int i = 0; i < meta.classInfoCount(); ++i) {
        const QMetaClassInfo classInfo = meta.classInfo(i);
        const QString name = QString::fromLatin1(classInfo.name());
        const QString value = QString::fromLatin1(classInfo.value());
        // A comma-separated list; " Ctl3D, OldFont" gives the two folded names ctl3d and oldfont,
        // and empty items are dropped.
        if (name == u"ReadOnlyLegacyProperties") {
            for (const QString& legacy : value.split(u',', Qt::SkipEmptyParts))
                result->legacy.insert(folded(legacy.trimmed()));
        } else if (name.endsWith(u".Stored")) {
            const auto found = result->byName.constFind(folded(name.chopped(7)));
            const int method = meta.indexOfMethod(QByteArray(classInfo.value()) + "()");
            if (found == result->byName.cend() || method < 0 || meta.method(method).returnType() != QMetaType::Bool)
                throw zq::EComponentError(QStringLiteral("%1 of %2 names no property or no Q_INVOKABLE bool method")
                                              .arg(name, QString::fromLatin1(meta.className())));
            result->properties[*found].storedTest = meta.method(method);
        } else if (name.endsWith(u".Default")) {
            // Defaults are collected rather than parsed at once, so only the last entry for a name
            // is parsed, and a base default that a derived class replaces cannot raise a parse
            // error.
            defaults.insert(name.chopped(8), value);
        }
    }
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it) {
        const auto found = result->byName.constFind(folded(it.key()));
        if (found == result->byName.cend())
            throw zq::EComponentError(QStringLiteral("%1.Default of %2 names no property")
                                          .arg(it.key(), QString::fromLatin1(meta.className())));
        PropInfo& info = result->properties[*found];
        info.defaultValue = parseDefault(info, it.value(), meta);
    }
    // Explicit defaults win; only properties still without one get the implicit default of their
    // kind.
    for (PropInfo& info : result->properties) {
        if (!info.defaultValue)
            info.defaultValue = implicitDefault(info.kind);
    }
    return result;
}

// Metadata is built on first use under the lock and every entry is kept for the life of the
// process, so the returned reference stays valid after the lock is released. If buildClassMeta
// throws, the entry stays null and the next call builds it again.
const ClassMeta& classMeta(const QMetaObject& meta)
{
    static std::mutex lock;
    static auto* cache = new std::unordered_map<const QMetaObject*, std::unique_ptr<ClassMeta>>;
    std::lock_guard guard(lock);
    auto& entry = (*cache)[&meta];
    if (!entry)
        entry = buildClassMeta(meta);
    return *entry;
}

// ---- Objects whose properties are read and written ----------------------------------------------

struct Target
{
    // Exactly one of object and gadget is set, and meta describes whichever it is. persistent is
    // non-null only when the object also takes part in DefineProperties.
    QObject* object = nullptr;
    void* gadget = nullptr;
    const QMetaObject* meta = nullptr;
    TPersistent* persistent = nullptr;
};

[[nodiscard]] Target componentTarget(TComponent& component)
{
    // A component is its own QObject and its own TPersistent.
    return {&component, nullptr, component.metaObject(), &component};
}

[[nodiscard]] QVariant readValue(const Target& target, const PropInfo& info)
{
    // Every property access below goes through these two helpers, which choose between the QObject
    // and gadget calls.
    return target.object ? info.property.read(target.object) : info.property.readOnGadget(target.gadget);
}

[[nodiscard]] bool writeValue(const Target& target, const PropInfo& info, const QVariant& value)
{
    return target.object ? info.property.write(target.object, value)
                         : info.property.writeOnGadget(target.gadget, value);
}

[[nodiscard]] bool isStored(const Target& target, const PropInfo& info)
{
    // STORED false always hides the property. Otherwise a registered X.Stored method decides, and
    // an invoke that fails counts as not stored.
    if (!info.property.isStored())
        return false;
    if (!info.storedTest.isValid())
        return true;
    bool stored = false;
    const bool called = target.object
        ? info.storedTest.invoke(target.object, Qt::DirectConnection, Q_RETURN_ARG(bool, stored))
        : info.storedTest.invokeOnGadget(target.gadget, Q_RETURN_ARG(bool, stored));
    return called && stored;
}

// The sub-object a property of kind Object holds; empty when the pointer is null.
[[nodiscard]] std::optional<Target> subTarget(const Target& owner, const PropInfo& info)
{
    const QVariant value = readValue(owner, info);
    if (!info.gadget) {
        // The variant holds the pointer itself, so constData points at a QObject* that is
        // dereferenced once.
        QObject* object = *static_cast<QObject* const*>(value.constData());
        if (!object)
            return std::nullopt;
        // dynamic_cast leaves persistent null for sub-objects that are not TPersistent, so their
        // DefineProperties data is neither read nor written.
        return Target{object, nullptr, object->metaObject(), dynamic_cast<TPersistent*>(object)};
    }
    void* gadget = *static_cast<void* const*>(value.constData());
    if (!gadget)
        return std::nullopt;
    // A gadget pointer's meta type carries the gadget's QMetaObject. TPersistent is reached only
    // if a conversion to TPersistent* is registered for that pointer type.
    Target target{nullptr, gadget, value.metaType().metaObject(), nullptr};
    const QMetaType persistentType = QMetaType::fromType<TPersistent*>();
    if (QMetaType::canConvert(value.metaType(), persistentType)) {
        TPersistent* persistent = nullptr;
        if (QMetaType::convert(value.metaType(), value.constData(), persistentType, &persistent))
            target.persistent = persistent;
    }
    return target;
}

struct Definition
{
    // One entry from DefineProperties: the name it is stored under and the callbacks that read and
    // write it. hasData tells the saver whether there is anything to write.
    QString name;
    TFiler::TReaderProc reader;
    TFiler::TWriterProc writer;
    bool hasData = false;
};

// This filer only records definitions, so the loader and the saver can look at a persistent's
// custom properties without any callback running.
class CollectingFiler final : public TFiler
{
public:
    explicit CollectingFiler(std::vector<Definition>& definitions) : m_definitions(definitions) {}

    void DefineProperty(const QString& name, TReaderProc reader, TWriterProc writer, bool hasData) override
    {
        m_definitions.push_back({name, std::move(reader), std::move(writer), hasData});
    }

private:
    std::vector<Definition>& m_definitions;
};

[[nodiscard]] std::vector<Definition> definitionsOf(TPersistent& persistent)
{
    std::vector<Definition> definitions;
    CollectingFiler filer(definitions);
    persistent.DefineProperties(filer);
    return definitions;
}

// ---- Values -------------------------------------------------------------------------------------

[[nodiscard]] zq::EComponentError unsavable(const PropInfo& info, const QMetaObject& meta, const QString& why)
{
    return zq::EComponentError(QStringLiteral("Property %1 of %2 cannot be saved: %3")
                                   .arg(info.name, QString::fromLatin1(meta.className()), why));
}

// Converts a property value that has been read into its form value. It throws for values with no
// faithful form instead of writing a lossy one.
FormValue toFormValue(const PropInfo& info, const QVariant& value, const QMetaObject& meta)
{
    switch (info.kind) {
    case PropKind::Bool:
        return FormValue::boolean(value.toBool());
    case PropKind::Integer:
        // Unsigned values above the signed 64-bit maximum, such as 2^63, cannot be held by
        // FormValue::integer, so they are refused.
        if (value.metaType().id() == QMetaType::ULongLong || value.metaType().id() == QMetaType::ULong) {
            const qulonglong unsignedValue = value.toULongLong();
            if (unsignedValue > qulonglong(std::numeric_limits<qint64>::max()))
                throw unsavable(info, meta, QStringLiteral("the value exceeds 64 signed bits"));
        }
        return FormValue::integer(value.toLongLong());
    case PropKind::Double:
        return FormValue::extended(static_cast<long double>(value.toDouble()));
    case PropKind::Float:
        return FormValue::single(value.toFloat());
    case PropKind::String:
        return FormValue::string(value.toString());
    case PropKind::StringList: {
        std::vector<FormValue> items;
        for (const QString& line : value.toStringList())
            items.push_back(FormValue::string(line));
        return FormValue::list(std::move(items));
    }
    case PropKind::Bytes:
        return FormValue::binary(value.toByteArray());
    case PropKind::Enum: {
        const qlonglong number = value.toLongLong();
        // valueToKey returns null for a number that has no key, so such a value cannot be written
        // by name.
        const char* key = info.property.enumerator().valueToKey(int(number));
        if (!key)
            throw unsavable(info, meta, QStringLiteral("%1 has no name").arg(number));
        return FormValue::identifier(QString::fromLatin1(key));
    }
    case PropKind::Flags: {
        const QMetaEnum enumerator = info.property.enumerator();
        const qlonglong number = value.toLongLong();
        qlonglong covered = 0;
        QStringList keys;
        // Only single-bit keys count, so keys that combine bits are never written. With keys A=1,
        // B=2, C=4, the number 5 gives the set A, C, the number 8 leaves a bit uncovered and
        // throws, and 0 saves as an empty set.
        for (int i = 0; i < enumerator.keyCount(); ++i) {
            const qlonglong bit = enumerator.value(i);
            if (bit != 0 && (bit & (bit - 1)) == 0 && (number & bit) == bit) {
                keys.append(QString::fromLatin1(enumerator.key(i)));
                covered |= bit;
            }
        }
        if (covered != number)
            throw unsavable(info, meta, QStringLiteral("%1 has bits without a name").arg(number));
        return FormValue::set(keys);
    }
    // Callers handle references and sub-objects themselves, so reaching here with either kind
    // throws.
    case PropKind::Reference:
    case PropKind::Object:
        break;
    case PropKind::Unsupported:
        throw unsavable(info, meta, QStringLiteral("its type %1 has no form").arg(QString::fromLatin1(info.property.typeName())));
    }
    throw unsavable(info, meta, QStringLiteral("not a plain value"));
}

// Reads the element keys of an enumeration without regard to case; -1 when unknown.
[[nodiscard]] std::optional<int> enumValue(const QMetaEnum& enumerator, const QString& key)
{
    // A linear case-insensitive scan, so "alleft" matches a key AlLeft; the value of the first
    // matching key is returned.
    for (int i = 0; i < enumerator.keyCount(); ++i) {
        if (key.compare(QLatin1StringView(enumerator.key(i)), Qt::CaseInsensitive) == 0)
            return enumerator.value(i);
    }
    return std::nullopt;
}

// Checks a form integer against the property's C++ type: 300 fails for UChar and -1 fails for
// UInt. The unsigned 64-bit types accept any non-negative value, and types not listed accept
// everything.
[[nodiscard]] bool integerFits(QMetaType type, std::int64_t value)
{
    switch (type.id()) {
    case QMetaType::Int:
        return value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max();
    case QMetaType::UInt:
        return value >= 0 && value <= std::int64_t(std::numeric_limits<unsigned>::max());
    case QMetaType::Short:
        return value >= std::numeric_limits<short>::min() && value <= std::numeric_limits<short>::max();
    case QMetaType::UShort:
        return value >= 0 && value <= std::numeric_limits<unsigned short>::max();
    case QMetaType::Char:
    case QMetaType::SChar:
        return value >= std::numeric_limits<signed char>::min() && value <= std::numeric_limits<signed char>::max();
    case QMetaType::UChar:
        return value >= 0 && value <= std::numeric_limits<unsigned char>::max();
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return value >= 0;
    default:
        return true;
    }
}

// The property value a form value stands for; empty when it does not fit the property.
[[nodiscard]] std::optional<QVariant> fromFormValue(const PropInfo& info, const FormValue& value)
{
    switch (info.kind) {
    case PropKind::Bool:
        if (value.isBoolean())
            return QVariant(value.toBoolean());
        break;
    case PropKind::Integer:
        // The range is checked here, so an out-of-range number fails as an invalid value instead
        // of reaching convert.
        if (value.isInteger() && integerFits(info.property.metaType(), value.toInteger()))
            return QVariant(qlonglong{value.toInteger()});
        break;
    case PropKind::Double:
    case PropKind::Float:
        // A floating property also accepts an integer literal, so 3 reads as 3.0.
        if (value.isFloat())
            return QVariant(static_cast<double>(value.toFloat()));
        if (value.isInteger())
            return QVariant(static_cast<double>(value.toInteger()));
        break;
    case PropKind::String:
        if (value.isString())
            return QVariant(value.toString());
        break;
    case PropKind::StringList:
        // Any item that is not a string rejects the whole list.
        if (value.kind() == FormValueKind::List) {
            QStringList lines;
            for (const FormValue& item : value.toList()) {
                if (!item.isString())
                    return std::nullopt;
                lines.append(item.toString());
            }
            return QVariant(lines);
        }
        break;
    case PropKind::Bytes:
        if (value.kind() == FormValueKind::Binary)
            return QVariant(value.toBinary());
        break;
    case PropKind::Enum:
        if (value.kind() == FormValueKind::Identifier) {
            if (const auto number = enumValue(info.property.enumerator(), value.toIdentifier()))
                return QVariant(qlonglong{*number});
        }
        break;
    case PropKind::Flags:
        // Every key must be known; an empty set gives 0.
        if (value.kind() == FormValueKind::Set) {
            qlonglong bits = 0;
            for (const QString& key : value.toSet()) {
                const auto number = enumValue(info.property.enumerator(), key);
                if (!number)
                    return std::nullopt;
                bits |= *number;
            }
            return QVariant(bits);
        }
        break;
    case PropKind::Reference:
    case PropKind::Object:
    case PropKind::Unsupported:
        break;
    }
    return std::nullopt;
}

// ---- Loading ---------------------------------------------------------------------------------------

// An error that already names its place; passes the per-property handlers unchanged.
class LocatedReadError final : public zq::EReadError
{
public:
    using zq::EReadError::EReadError;
};

// Where the value being read sits. object is the object's ordinal in the form (root 0, children
// numbered depth-first in document order) and property is the index within that object's
// properties; textFormLine maps both back to a source line.
struct Place
{
    int object = 0;
    int property = -1; // -1: the object's header
    QString subject; // "<Component>.<Property>" or "<Component>"
};

// A reference read before its component may exist. resolveReferences handles it after the whole
// form is read, and info points into the permanent metadata cache.
struct PendingReference
{
    Target target;
    const PropInfo* info = nullptr;
    QString name;
    Place place;
};

[[noreturn]] void failAt(QStringView text, const Place& place, const QString& reason)
{
    // Without source text, as in readComponentForm and createComponentFromForm, the message
    // carries no line, and a line of 0 from textFormLine also omits it.
    const int line = text.isEmpty() ? 0 : textFormLine(text, place.object, place.property);
    const QString where = line > 0 ? QStringLiteral(" at line %1").arg(line) : QString();
    throw LocatedReadError(QStringLiteral("Error reading %1%2: %3").arg(place.subject, where, reason), line);
}

// Follows the components of a load through free notification: an entry of the list whose
// component is freed meanwhile (a Loaded that frees another component) becomes null, so the
// loader never reaches freed memory.
class LoadWatcher final : public TComponent
{
public:
    LoadWatcher(TComponent* owner, std::vector<TComponent*>& components) : TComponent(owner), m_components(components) {}

    // Records the component's slot and asks to be told when it is freed, so a later opRemove can
    // null that slot.
    void watch(TComponent& component)
    {
        m_index.insert(&component, m_components.size());
        m_components.push_back(&component);
        FreeNotification(&component);
    }

    void BeforeDestruction() override
    {
        // Unlinked first, so that the components are not told of the watcher's end.
        for (TComponent* component : m_components) {
            if (component)
                RemoveFreeNotification(component);
        }
        TComponent::BeforeDestruction();
    }

protected:
    // Slots are nulled rather than removed, so the indices of later entries in m_index keep their
    // meaning.
    void Notification(TComponent* component, TOperation operation) override
    {
        TComponent::Notification(component, operation);
        if (operation != opRemove)
            return;
        const auto found = m_index.constFind(component);
        if (found == m_index.cend())
            return;
        m_components[*found] = nullptr;
        m_index.erase(found);
    }

private:
    std::vector<TComponent*>& m_components;
    QHash<const TComponent*, std::size_t> m_index;
};

class Loader
{
public:
    // The watcher has no owner, so it is not among the root's components and the saver never sees
    // it.
    Loader(TComponent& root, QStringView text)
        : m_root(root), m_text(text), m_watcher(CreateComponent<LoadWatcher>(nullptr, m_loaded))
    {
    }

    void load(const FormObject& form)
    {
        // Reading and reference resolution are all-or-nothing: a failure frees the created
        // components and clears the root's loading flags before rethrowing. finish runs outside
        // the try, so an exception from Loaded or ApplyLoadedOpen leaves every component in place.
        try {
            read(form);
            resolveReferences();
        } catch (...) {
            abandon();
            throw;
        }
        finish();
    }

private:
    [[noreturn]] void fail(const Place& place, const QString& reason) const { failAt(m_text, place, reason); }

    void read(const FormObject& form)
    {
        // The root is flagged and watched before anything else, so it takes slot 0 of m_loaded,
        // which abandon relies on to tell the root apart from created components.
        ComponentStreamAccess::include(m_root, csLoading | csReading);
        m_watcher->watch(m_root);
        int ordinal = 0;
        readObject(form, m_root, ordinal);
        readChildren(form, ordinal);
    }

    // Children are created in document order, each owned by the root at whatever depth it is
    // nested, so nesting in the form does not become ownership. ordinal advances once per object
    // to match failAt's line lookup.
    void readChildren(const FormObject& parent, int& ordinal)
    {
        for (const FormObject& child : parent.children) {
            ++ordinal;
            const QString subject = child.name.isEmpty() ? child.className : child.name;
            const Place header{ordinal, -1, subject};
            // Only plain object entries are handled; inherited and inline entries are rejected
            // with their kind named.
            if (child.kind != FormObjectKind::Object)
                fail(header, QStringLiteral("%1 objects are not supported")
                                 .arg(child.kind == FormObjectKind::Inherited ? QStringLiteral("Inherited")
                                                                              : QStringLiteral("Inline")));
            const TComponentClass* componentClass = GetClass(child.className);
            if (!componentClass)
                fail(header, QStringLiteral("Class %1 not found").arg(child.className));
            TComponent* component = componentClass->Create(&m_root);
            // The component is watched right after creation, so abandon can free it even if
            // SetName or a property fails below.
            m_watcher->watch(*component);
            ComponentStreamAccess::include(*component, csLoading | csReading);
            readObject(child, *component, ordinal);
            readChildren(child, ordinal);
        }
    }

    void readObject(const FormObject& form, TComponent& component, int ordinal)
    {
        const QString subject = form.name.isEmpty() ? form.className : form.name;
        if (!form.name.isEmpty()) {
            // SetName errors are reported at the object's header line; every property error is
            // reported at that property's place.
            try {
                component.SetName(form.name);
            } catch (const zq::EComponentError& error) {
                fail({ordinal, -1, subject}, error.message());
            }
        }
        const Target target = componentTarget(component);
        for (std::size_t i = 0; i < form.properties.size(); ++i) {
            const FormProperty& property = form.properties[i];
            const Place place{ordinal, int(i), subject + u'.' + property.name};
            try {
                readProperty(target, property.name, property.value, place);
            } catch (const LocatedReadError&) {
                throw;
            } catch (const zq::EReadError& error) {
                fail(place, error.message());
            } catch (const zq::EComponentError& error) {
                fail(place, error.message());
            }
        }
    }

    // Resolves a dotted path one segment at a time. A declared property either ends the path or,
    // if it is an Object property, reads the rest on the sub-object, so "Font.Size" reads Size on
    // the Font object; "Lines.Strings" assigns a string list. Anything else is tried against
    // DefineProperties names on the whole remaining path, then against legacy names, and otherwise
    // fails.
    void readProperty(const Target& target, QStringView path, const FormValue& value, const Place& place)
    {
        const ClassMeta& meta = classMeta(*target.meta);
        const qsizetype dot = path.indexOf(u'.');
        if (const PropInfo* info = meta.find(dot < 0 ? path : path.left(dot))) {
            if (dot < 0) {
                assign(target, *info, value, place);
                return;
            }
            const QStringView rest = path.mid(dot + 1);
            if (info->kind == PropKind::Object) {
                // A null sub-object falls through to the definitions and then to the not-found
                // error.
                if (const auto sub = subTarget(target, *info)) {
                    readProperty(*sub, rest, value, place);
                    return;
                }
            } else if (info->kind == PropKind::StringList && rest.compare(u"Strings", Qt::CaseInsensitive) == 0) {
                assign(target, *info, value, place);
                return;
            }
        }
        if (target.persistent) {
            for (const Definition& definition : definitions(*target.persistent)) {
                if (path.compare(definition.name, Qt::CaseInsensitive) == 0) {
                    // A definition without a reader still takes up the value, so no error is
                    // raised.
                    if (definition.reader) {
                        TReader reader(value);
                        definition.reader(reader);
                    }
                    return;
                }
            }
        }
        if (meta.legacy.contains(folded(path)))
            return;
        fail(place, QStringLiteral("Property %1 does not exist").arg(path));
    }

    void assign(const Target& target, const PropInfo& info, const FormValue& value, const Place& place)
    {
        // References are queued rather than written, because the named component may come later in
        // the form. Nil clears the reference at once by writing a default-constructed value, a
        // null pointer, of the property's type.
        if (info.kind == PropKind::Object || info.kind == PropKind::Unsupported)
            fail(place, QStringLiteral("Invalid property value"));
        if (!info.property.isWritable())
            fail(place, QStringLiteral("Property %1 is read-only").arg(info.name));
        if (info.kind == PropKind::Reference) {
            if (value.kind() == FormValueKind::Nil) {
                if (!writeValue(target, info, QVariant(info.property.metaType())))
                    fail(place, QStringLiteral("Invalid property value"));
            } else if (value.kind() == FormValueKind::Identifier) {
                m_references.push_back({target, &info, value.toIdentifier(), place});
            } else {
                fail(place, QStringLiteral("Invalid property value"));
            }
            return;
        }
        std::optional<QVariant> converted = fromFormValue(info, value);
        // Three failures are reported alike: no matching form shape, no conversion to the exact
        // property type, or a write that is refused.
        if (!converted || !converted->convert(info.property.metaType()) || !writeValue(target, info, *converted))
            fail(place, QStringLiteral("Invalid property value"));
    }

    // Collected once per persistent per load and cached, because readProperty may consult them for
    // every property of the object.
    const std::vector<Definition>& definitions(TPersistent& persistent)
    {
        auto& entry = m_definitions[&persistent];
        if (!entry)
            entry = std::make_unique<std::vector<Definition>>(definitionsOf(persistent));
        return *entry;
    }

    // The root, one of its components, or "<Form>.<Component>": a component of another live
    // root (FindRootComponent), as the saver writes it.
    [[nodiscard]] TComponent* referenced(const PendingReference& reference) const
    {
        const QString& name = reference.name;
        if (name.compare(m_root.Name(), Qt::CaseInsensitive) == 0)
            return &m_root;
        if (TComponent* component = m_root.FindComponent(name))
            return component;
        // "Form2.Button1" finds Form2 through FindRootComponent, or takes the root when the names
        // match, and then looks up Button1 among its components. A leading dot skips this step.
        const qsizetype dot = name.indexOf(u'.');
        if (dot > 0) {
            const QStringView formName = QStringView(name).left(dot);
            TComponent* form = formName.compare(m_root.Name(), Qt::CaseInsensitive) == 0 ? &m_root
                                                                                          : FindRootComponent(formName);
            if (!form)
                fail(reference.place, QStringLiteral("Component %1 not found: no form named %2 exists")
                                          .arg(name, formName.toString()));
            if (TComponent* component = form->FindComponent(QStringView(name).mid(dot + 1)))
                return component;
        }
        fail(reference.place, QStringLiteral("Component %1 not found").arg(name));
    }

    void resolveReferences()
    {
        // This runs only after every object is read, so references to components later in the form
        // work. The found component is wrapped as a QObject* and converted to the property's
        // pointer type.
        for (const PendingReference& reference : m_references) {
            QVariant value = QVariant::fromValue(static_cast<QObject*>(referenced(reference)));
            if (!value.convert(reference.info->property.metaType()) || !writeValue(reference.target, *reference.info, value))
                fail(reference.place, QStringLiteral("Invalid property value"));
        }
    }

    void abandon()
    {
        // Newest first; freeing one may free others, whose entries are null by then.
        for (std::size_t i = m_loaded.size(); i-- > 1;) {
            if (TComponent* component = m_loaded[i])
                component->Free();
        }
        // An empty list means the root was flagged but never watched, so its flags are still
        // cleared; a null slot 0 means the root was freed meanwhile.
        if (m_loaded.empty() || m_loaded.front())
            ComponentStreamAccess::exclude(m_root, csLoading | csReading);
    }

    // Runs step on every component still alive, in creation order; the first exception is kept.
    template <class F>
    void forEachLoaded(F&& step, std::exception_ptr& first)
    {
        for (std::size_t i = 0; i < m_loaded.size(); ++i) {
            TComponent* component = m_loaded[i];
            if (!component)
                continue;
            try {
                step(*component);
            } catch (...) {
                if (!first)
                    first = std::current_exception();
            }
        }
    }

    void finish()
    {
        // Each phase finishes for every component before the next begins. All lose csReading, then
        // all get Loaded, which can see every component's properties and resolved references; then
        // all lose csLoading and owe an open. An exception in one component stops neither its
        // phase nor later ones.
        std::exception_ptr first;
        forEachLoaded([](TComponent& component) { ComponentStreamAccess::exclude(component, csReading); }, first);
        forEachLoaded([](TComponent& component) { ComponentStreamAccess::loaded(component); }, first);
        forEachLoaded([](TComponent& component) {
            ComponentStreamAccess::exclude(component, csLoading);
            ComponentStreamAccess::oweOpen(component);
        }, first);
        // The opens the form asks for, once every component is loaded; a component that needs
        // another one open runs that one's open first (ApplyLoadedOpen).
        forEachLoaded([](TComponent& component) { component.ApplyLoadedOpen(); }, first);
        if (first)
            std::rethrow_exception(first);
    }

    TComponent& m_root;
    QStringView m_text;
    std::vector<TComponent*> m_loaded; // the root, then the created components; null once freed
    TComponentPtr<LoadWatcher> m_watcher; // after m_loaded, which it refers to
    // Filled by assign and used by resolveReferences.
    std::vector<PendingReference> m_references;
    std::unordered_map<const TPersistent*, std::unique_ptr<std::vector<Definition>>> m_definitions;
};

TComponent* createAndLoad(const FormObject& form, TComponent* owner, QStringView text)
{
    // A root class that is unknown is reported at object 0, before anything is created.
    const TComponentClass* componentClass = GetClass(form.className);
    if (!componentClass)
        failAt(text, {0, -1, form.name.isEmpty() ? form.className : form.name},
               QStringLiteral("Class %1 not found").arg(form.className));
    // The root stays in TComponentPtr until load returns, and release hands it to the caller only
    // on success.
    TComponentPtr<TComponent> root(componentClass->Create(owner));
    Loader(*root, text).load(form);
    return root.release();
}

// ---- Saving ----------------------------------------------------------------------------------------

class Saver
{
public:
    explicit Saver(TComponent& root) : m_root(root) {}

    // Writes in declaration order. Unstored properties are skipped, and Object properties are
    // followed before the writability check, so a read-only pointer still has its sub-properties
    // saved under a prefix such as "Font.". Read-only plain properties are skipped, references are
    // written by name, and other values only when they differ from the default; DefineProperties
    // data comes last.
    void writeProperties(const Target& target, const QString& prefix, std::vector<FormProperty>& out)
    {
        const ClassMeta& meta = classMeta(*target.meta);
        for (const PropInfo& info : meta.properties) {
            if (!isStored(target, info))
                continue;
            if (info.kind == PropKind::Object) {
                if (const auto sub = subTarget(target, info))
                    writeProperties(*sub, prefix + info.name + u'.', out);
                continue;
            }
            if (!info.property.isWritable())
                continue;
            const QVariant value = readValue(target, info);
            if (info.kind == PropKind::Reference) {
                // Nil or unnamed references are left out, so loading the form keeps the property's
                // value as constructed.
                if (const QString name = referenceName(value); !name.isEmpty())
                    out.push_back({prefix + info.name, FormValue::identifier(name)});
                continue;
            }
            FormValue formValue = toFormValue(info, value, *target.meta);
            if (info.defaultValue && formValue == *info.defaultValue)
                continue;
            // String lists are written as Name.Strings, a form that readProperty accepts back.
            const QString suffix = info.kind == PropKind::StringList ? QStringLiteral(".Strings") : QString();
            out.push_back({prefix + info.name + suffix, std::move(formValue)});
        }
        if (target.persistent) {
            // Collected afresh on each call; a definition with no writer or with hasData false
            // saves nothing.
            for (const Definition& definition : definitionsOf(*target.persistent)) {
                if (!definition.writer || !definition.hasData)
                    continue;
                TWriter writer;
                definition.writer(writer);
                // A writer that produced no value adds nothing.
                if (auto value = writer.TakeValue())
                    out.push_back({prefix + definition.name, std::move(*value)});
            }
        }
    }

private:
    // The name a reference is saved under; empty for nil and unnamed components.
    [[nodiscard]] QString referenceName(const QVariant& value) const
    {
        // The variant holds a QObject pointer, and dynamic_cast gives null for anything that is
        // not a component.
        const auto* component = dynamic_cast<const TComponent*>(*static_cast<QObject* const*>(value.constData()));
        if (!component || component->Name().isEmpty())
            return {};
        // The root, its components and ownerless components are written by bare name. Others are
        // written as Owner.Name, which is the dotted form that referenced() splits, so a button
        // owned by Form2 is saved as Form2.Button1.
        if (component == &m_root || component->Owner() == &m_root || !component->Owner())
            return component->Name();
        return component->Owner()->Name() + u'.' + component->Name();
    }

    TComponent& m_root;
};

// Marks the root and its components csWriting for the duration of a save.
class WritingScope
{
public:
    explicit WritingScope(TComponent& root) : m_root(root) { set(true); }
    // The destructor clears the flag even when saving throws.
    ~WritingScope() { set(false); }
    WritingScope(const WritingScope&) = delete;
    WritingScope& operator=(const WritingScope&) = delete;

private:
    void set(bool on)
    {
        const auto apply = [on](TComponent& component) {
            if (on)
                ComponentStreamAccess::include(component, csWriting);
            else
                ComponentStreamAccess::exclude(component, csWriting);
        };
        apply(m_root);
        // Only the root's direct components are flagged, the same set that writeComponentForm
        // saves.
        for (int i = 0; i < m_root.ComponentCount(); ++i)
            apply(*m_root.Components(i));
    }

    TComponent& m_root;
};

} // namespace

void readComponentForm(TComponent& root, const FormObject& form)
{
    // There is no source text, so errors carry no line number.
    Loader(root, {}).load(form);
}

void readComponentText(TComponent& root, QStringView text)
{
    const FormObject form = readTextForm(text);
    // The same text is passed on, so errors can give their line in it.
    Loader(root, text).load(form);
}

TComponent* createComponentFromForm(const FormObject& form, TComponent* owner)
{
    return createAndLoad(form, owner, {});
}

TComponent* createComponentFromText(QStringView text, TComponent* owner)
{
    const FormObject form = readTextForm(text);
    return createAndLoad(form, owner, text);
}

// Produces a flat form: the root's own properties and one child entry per owned component, in
// Components order. Ownership decides the children, matching the loader, which makes every child
// owned by the root.
FormObject writeComponentForm(TComponent& root)
{
    WritingScope writing(root);
    Saver saver(root);
    FormObject form;
    form.name = root.Name();
    form.className = root.ClassName();
    saver.writeProperties(componentTarget(root), {}, form.properties);
    form.children.reserve(std::size_t(root.ComponentCount()));
    for (int i = 0; i < root.ComponentCount(); ++i) {
        TComponent& component = *root.Components(i);
        FormObject child;
        child.name = component.Name();
        child.className = component.ClassName();
        saver.writeProperties(componentTarget(component), {}, child.properties);
        form.children.push_back(std::move(child));
    }
    return form;
}

QString writeComponentText(TComponent& root, LineBreak lineBreak)
{
    return writeTextForm(writeComponentForm(root), lineBreak);
}

} // namespace zq::platform
