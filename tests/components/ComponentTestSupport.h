#pragma once
// Shared pieces of the component tests: the component classes registered, the form fixtures of
// this folder, a linked data set double, and a form root.

#include "client/ClientConnectionSupport.h"
#include "components/zqComponentClasses.h"
#include "components/zqComponentStreaming.h"
#include "zqDruvClientComp.h"
#include "zqDruvServerComp.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>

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

/// A prepare event of a component over a connected object (a function or a server function) and
/// the operation that raises it: a prepare, or an unprepare.
struct TPrepareEventCase
{
    const char* Handler;
    void (*Set)(TDruvCoreCompObjectEventsZQ& component, TNotifyEvent handler);
    bool Prepare;
};

inline std::vector<TPrepareEventCase> PrepareEventCases()
{
    using TEvents = TDruvCoreCompObjectEventsZQ;
    return {
        {"BeforePrepare", [](TEvents& c, TNotifyEvent e) { c.SetBeforePrepare(std::move(e)); }, true},
        {"AfterPrepare", [](TEvents& c, TNotifyEvent e) { c.SetAfterPrepare(std::move(e)); }, true},
        {"BeforeUnPrepare", [](TEvents& c, TNotifyEvent e) { c.SetBeforeUnPrepare(std::move(e)); }, false},
        {"AfterUnPrepare", [](TEvents& c, TNotifyEvent e) { c.SetAfterUnPrepare(std::move(e)); }, false},
    };
}

/// Prepares or unprepares function (as c says) with c's handler freeing connection: the connection
/// stays whole while the function's operation runs and goes at the event loop, leaving the
/// function without a connection and unprepared. Needs the application object.
template <class TFunction>
void ExpectPrepareHandlerFreeingTheConnectionWaits(const TPrepareEventCase& c, TFunction& function, TComponent* connection)
{
    const QPointer<TComponent> connectionAlive(connection);
    c.Set(function, [connectionAlive](TObject*) {
        if (!connectionAlive.isNull())
            connectionAlive->Free();
    });
    function.SetPrepared(c.Prepare);
    ASSERT_FALSE(connectionAlive.isNull()) << "freed while the function's operation ran";
    EXPECT_TRUE(connectionAlive->FreeDeferred());
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(connectionAlive.isNull());
    EXPECT_EQ(function.Connection(), nullptr);
    EXPECT_FALSE(function.Prepared());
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
