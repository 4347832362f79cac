#pragma once
// Shared pieces of the component tests: the component classes registered, the form fixtures of
// this folder, a linked data set double, and a form root.

#include "client/ClientConnectionSupport.h"
#include "components/zqComponentClasses.h"
#include "components/zqComponentStreaming.h"
#include "zqDruvClientComp.h"
#include "zqDruvServerComp.h"

#include <QFile>

#include <string>
#include <vector>

namespace pelk::test::components {

inline void RegisterComponentClasses()
{
    RegisterClass<TComponent>();
    RegisterClass<TDruvClientCompConnectionZQ>();
    RegisterClass<TDruvClientCompFunctionZQ>();
    RegisterClass<TDruvClientCompTableZQ>();
    RegisterClass<TDruvClientCompParametersZQ>();
    RegisterClass<TDruvClientCompServerTableZQ>();
    RegisterClass<TDruvServerCompConnectionZQ>();
    RegisterClass<TDruvServerCompFunctionZQ>();
}

/// The text of a form fixture of this folder.
inline QString FormFixture(const char* name)
{
    QFile file(QStringLiteral(PELK_COMPONENT_FORMS_DIR "/") + QString::fromUtf8(name));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "missing fixture " << name;
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

/// A root component (the form) that the test owns.
inline TComponentPtr<TComponent> NewRoot()
{
    TComponentPtr<TComponent> root(CreateComponent<TComponent>(nullptr));
    root->SetName(QStringLiteral("DataModule1"));
    return root;
}

inline TComponentPtr<TComponent> LoadFixture(const char* name)
{
    RegisterComponentClasses();
    TComponentPtr<TComponent> root = NewRoot();
    zq::platform::readComponentText(*root, FormFixture(name));
    return root;
}

template <class T>
T* Find(TComponent& root, const char* name)
{
    auto* component = dynamic_cast<T*>(root.FindComponent(QString::fromUtf8(name)));
    EXPECT_NE(component, nullptr) << name;
    return component;
}

/// A linked data set that records what the function component asks of it, and whether the
/// component's remote object was still prepared when it was closed.
class TFakeDataSet final : public IDruvClientCompLinkedDataSetZQ
{
public:
    TFakeDataSet(std::string name, std::vector<std::string>& log, const TDruvClientCompRemoteObjectZQ* owner = nullptr)
        : FName(std::move(name)), FLog(log), FOwner(owner)
    {
    }

    bool Active = true;
    bool ClosedWhilePrepared = false;

    [[nodiscard]] bool LinkedDataSetActive() const override { return Active; }
    void LinkedDataSetCheckBrowseMode() override { FLog.push_back(FName + ":post"); }
    void LinkedDataSetRefresh() override { FLog.push_back(FName + ":refresh"); }
    void LinkedDataSetClose() override
    {
        if (Active && FOwner && FOwner->Prepared())
            ClosedWhilePrepared = true;
        if (Active)
            FLog.push_back(FName + ":close");
        Active = false;
    }

private:
    std::string FName;
    std::vector<std::string>& FLog;
    const TDruvClientCompRemoteObjectZQ* FOwner;
};

} // namespace pelk::test::components
