#pragma once
// Internal: the error both writers raise for a form their form cannot hold, and where a writer
// stands for it.

#include "zqFormObject.h"

#include <QStringView>

#include <vector>

namespace zq::platform::formdetail {

// The objects a writer is inside (innermost last) and the property it writes, if any; names are
// copied, as the events' views may not outlive a child object.
class WritePlace final
{
public:
    void enter(QStringView name, QStringView className)
    {
        if (m_depth == m_objects.size())
            m_objects.emplace_back();
        Object &object = m_objects[m_depth++];
        object.name.resize(0);
        object.name.append(name);
        object.className.resize(0);
        object.className.append(className);
        m_property = {};
        m_hasProperty = false;
    }
    void leave()
    {
        --m_depth;
        m_hasProperty = false;
    }
    // The view must stay valid while the property's value is written (the events' views do).
    void property(QStringView name)
    {
        m_property = name;
        m_hasProperty = true;
    }
    void endProperties() { m_hasProperty = false; }

    // form is "text" or "binary".
    [[noreturn]] void fail(const char *form, const QString &reason) const
    {
        QString where;
        if (m_depth > 0) {
            const Object &object = m_objects[m_depth - 1];
            where = QStringLiteral(" (object \"%1: %2\"%3)")
                        .arg(object.name, object.className,
                             m_hasProperty ? QStringLiteral(", property \"%1\"").arg(m_property) : QString());
        }
        throw FormError(QStringLiteral("Cannot write the %1 form: %2%3").arg(QLatin1StringView(form), reason, where));
    }

private:
    struct Object
    {
        QString name;
        QString className;
    };
    std::vector<Object> m_objects; // kept for their capacity: m_depth of them are in use
    size_t m_depth = 0;
    QStringView m_property;
    bool m_hasProperty = false;
};

} // namespace zq::platform::formdetail
