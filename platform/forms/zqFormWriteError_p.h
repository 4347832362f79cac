#pragma once
// Internal: the error both writers raise for a tree their form cannot hold.

#include "zqFormObject.h"

namespace zq::platform::formdetail {

// form is "text" or "binary"; object and property, when set, are where the writer stands.
[[noreturn]] inline void throwWriteError(const char *form, const QString &reason, const FormObject *object,
                                         const QString *property)
{
    QString where;
    if (object)
        where = QStringLiteral(" (object \"%1: %2\"%3)")
                    .arg(object->name, object->className,
                         property ? QStringLiteral(", property \"%1\"").arg(*property) : QString());
    throw FormError(QStringLiteral("Cannot write the %1 form: %2%3").arg(QLatin1StringView(form), reason, where));
}

} // namespace zq::platform::formdetail
