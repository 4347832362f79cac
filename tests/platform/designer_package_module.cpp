// A design-time package for test_designer: puts TComponent on the page "Test Package" and an
// editor on its Name. With PELK_TEST_PACKAGE_FAIL set, Register raises after registering; built
// with PELK_TEST_PACKAGE_NO_REGISTER, the module has no Register at all.

#include "designer/zqDesignEditors.h"
#include "designer/zqDesignPalette.h"

#ifndef PELK_TEST_PACKAGE_NO_REGISTER

class TTestPackageEditor : public TStringProperty
{
public:
    using TStringProperty::TStringProperty;
};

extern "C" __attribute__((visibility("default"))) void Register()
{
    RegisterComponents<TComponent>(QStringLiteral("Test Package"));
    RegisterPropertyEditor<TTestPackageEditor>(QMetaType::fromType<QString>(), &TComponent::staticMetaObject,
                                               QStringLiteral("Name"));
    if (qEnvironmentVariableIsSet("PELK_TEST_PACKAGE_FAIL"))
        throw zq::Exception(QStringLiteral("Register failed"));
}

#else

extern "C" __attribute__((visibility("default"))) int zq_test_package_probe()
{
    return 1;
}

#endif
