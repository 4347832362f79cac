#pragma once
// Internal: the registration group that the designer's registries stamp on every entry, so that a
// design-time package's registrations can be withdrawn together (zqDesignPackage.h).

#include <QMetaObject>

namespace zq::designer {

/// Who made a registration: a package's token, or null for registrations made outside a package.
using TRegistrationGroup = const void*;

/// The group of registrations made on this thread now.
[[nodiscard]] TRegistrationGroup CurrentRegistrationGroup();

/// Makes group the current group of this thread until the scope ends.
class TRegistrationGroupScope final
{
public:
    explicit TRegistrationGroupScope(TRegistrationGroup group);
    ~TRegistrationGroupScope();
    TRegistrationGroupScope(const TRegistrationGroupScope&) = delete;
    TRegistrationGroupScope& operator=(const TRegistrationGroupScope&) = delete;

private:
    TRegistrationGroup FPrevious;
};

/// Withdraw every registration of the group from one registry.
void UnregisterPaletteGroup(TRegistrationGroup group);
void UnregisterEditorGroup(TRegistrationGroup group);

/// How many classes lie between derived and base (0 for the same class); -1 when derived does not
/// descend from base.
[[nodiscard]] int ClassDistance(const QMetaObject& derived, const QMetaObject& base);

} // namespace zq::designer
