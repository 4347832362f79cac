/*
 * Keeps a process-wide, mutex-guarded table from case-folded class name to a heap copy of each
 * registered TComponentClass. Registering the same QMetaObject again does nothing, while another
 * class under that name throws. Unregistering moves the entry to the retired list. GetClass
 * returns null on a miss, and FindClass turns that miss into EClassNotFound.
 */
#include "components/zqComponentClasses.h"

#include <QHash>

#include <mutex>
#include <vector>

namespace {

// Entries are never freed while the process runs (unregistered ones move to retired), so a
// class found stays valid after the lock is released even when it is unregistered later.
struct Registry
{
    std::mutex lock;
    QHash<QString, const TComponentClass*> classes;
    std::vector<const TComponentClass*> retired;
};

Registry& registry()
{
    // The registry is allocated once and never destroyed, so no exit-time destructor runs while it
    // may still be in use.
    static Registry* instance = new Registry;
    return *instance;
}

[[nodiscard]] QString classKey(QStringView name)
{
    // Case folding makes "TButton" and "tbutton" the same key.
    return name.toString().toCaseFolded();
}

} // namespace

void RegisterComponentClass(const TComponentClass& componentClass)
{
    Registry& reg = registry();
    std::lock_guard guard(reg.lock);
    const QString key = classKey(componentClass.Name());
    if (const TComponentClass* known = reg.classes.value(key, nullptr)) {
        // The identity of the QMetaObject decides whether this is the same class being registered
        // again.
        if (&known->MetaObject() == &componentClass.MetaObject())
            return;
        throw zq::EComponentError(QStringLiteral("A class named %1 already exists").arg(componentClass.Name()));
    }
    reg.classes.insert(key, new TComponentClass(componentClass));
}

void UnRegisterComponentClass(QStringView name)
{
    Registry& reg = registry();
    std::lock_guard guard(reg.lock);
    if (const TComponentClass* known = reg.classes.take(classKey(name)))
        reg.retired.push_back(known);
}

const TComponentClass* GetClass(QStringView name)
{
    Registry& reg = registry();
    std::lock_guard guard(reg.lock);
    return reg.classes.value(classKey(name), nullptr);
}

const TComponentClass& FindClass(QStringView name)
{
    if (const TComponentClass* found = GetClass(name))
        return *found;
    throw zq::EClassNotFound(QStringLiteral("Class %1 not found").arg(name));
}
