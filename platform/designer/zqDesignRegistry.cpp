#include "designer/zqDesignRegistry_p.h"

namespace {
// Registrations run on the thread that loads a package; another thread registering meanwhile
// stays in its own group.
thread_local zq::designer::TRegistrationGroup currentGroup = nullptr;
} // namespace

zq::designer::TRegistrationGroup zq::designer::CurrentRegistrationGroup()
{
    return currentGroup;
}

zq::designer::TRegistrationGroupScope::TRegistrationGroupScope(TRegistrationGroup group) : FPrevious(currentGroup)
{
    currentGroup = group;
}

zq::designer::TRegistrationGroupScope::~TRegistrationGroupScope()
{
    currentGroup = FPrevious;
}

int zq::designer::ClassDistance(const QMetaObject& derived, const QMetaObject& base)
{
    int distance = 0;
    for (const QMetaObject* c = &derived; c; c = c->superClass(), ++distance)
        if (c == &base)
            return distance;
    return -1;
}
