#pragma once
// The class registry: component classes known by name, so that a form can create its
// components from the class names it stores.
//
//   RegisterClass<TMyComponent>();                       // once, before loading forms
//   const TComponentClass& cls = FindClass(u"TMyComponent");
//   TComponent* c = cls.Create(owner);                   // constructor, then AfterConstruction
//
// A class is registered under its C++ class name without namespaces (TObject::ClassName), looked
// up without regard to case. Registering the same class again does nothing; another class of the
// same name raises zq::EComponentError. A class needs a constructor taking the owner alone.
//
// Thread rule: the registry is process-wide and locked; registering, looking up and creating may
// happen on any thread.

#include <QMetaObject>
#include <QString>
#include <QStringView>

#include "components/zqComponent.h"

#pragma GCC visibility push(default)

namespace zq {

/// A class name that the registry does not know.
class EClassNotFound : public EComponentError
{
public:
    using EComponentError::EComponentError;
};

} // namespace zq

/// A registered component class: its name, its Qt metadata and how to create it.
class TComponentClass final
{
public:
    using TFactory = TComponent* (*)(TComponent* owner);

    TComponentClass(QString name, const QMetaObject& metaObject, TFactory factory)
        : m_name(std::move(name)), m_metaObject(&metaObject), m_factory(factory)
    {
    }

    [[nodiscard]] const QString& Name() const { return m_name; }
    [[nodiscard]] const QMetaObject& MetaObject() const { return *m_metaObject; }
    /// A new component of this class owned by owner (may be null), made as CreateComponent does.
    [[nodiscard]] TComponent* Create(TComponent* owner) const { return m_factory(owner); }

private:
    QString m_name;
    const QMetaObject* m_metaObject;
    TFactory m_factory;
};

template <class T>
[[nodiscard]] TComponentClass ComponentClassOf()
{
    static_assert(std::is_base_of_v<TComponent, T>);
    return TComponentClass(zq::ClassNameOf(typeid(T)), T::staticMetaObject,
                           [](TComponent* owner) -> TComponent* { return CreateComponent<T>(owner); });
}

void RegisterComponentClass(const TComponentClass& componentClass);
void UnRegisterComponentClass(QStringView name);

template <class T>
void RegisterClass()
{
    RegisterComponentClass(ComponentClassOf<T>());
}

/// The registered class of that name; null when none.
[[nodiscard]] const TComponentClass* GetClass(QStringView name);
/// The registered class of that name; raises zq::EClassNotFound "Class <name> not found".
[[nodiscard]] const TComponentClass& FindClass(QStringView name);

#pragma GCC visibility pop
