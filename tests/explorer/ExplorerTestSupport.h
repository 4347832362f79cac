#pragma once
// Shared pieces of the explorer core's tests: clean registry hives, a node kind of the tests'
// own, and a listener that records the seven node events.

#include "zqDruvBaseNode.h"

#include "host/zqHostExceptions.h"
#include "registry/zqRegistryStore.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace pelk::test::explorer {

/// Both hive files of the test's registry folder removed: every key is missing.
inline void ClearHives()
{
    using zq::platform::Registry;
    using zq::platform::RegistryHive;
    for (RegistryHive hive : {RegistryHive::CurrentUser, RegistryHive::LocalMachine}) {
        const QString file = Registry::hiveFilePath(hive);
        if (QFile::exists(file)) {
            QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
            ASSERT_TRUE(QFile::remove(file)) << file.toStdString();
        }
    }
}

/// The message of the zq::Exception (or descendant E) that the statement raises; a failure when it
/// raises nothing or anything else.
template <class E = zq::Exception, class F>
QString MessageOf(F&& statement)
{
    try {
        statement();
    } catch (const E& error) {
        return error.message();
    } catch (const std::exception& error) {
        ADD_FAILURE() << "unexpected exception: " << error.what();
        return {};
    }
    ADD_FAILURE() << "no exception";
    return {};
}

/// A node kind of the tests: active by a flag of its own; DoOpen and DoClose may fail or run a
/// step of the test (adding children while being activated, for instance); saves are counted.
class TTestNode : public TDruvBaseNodeZQ
{
public:
    explicit TTestNode(const QString& name) : TDruvBaseNodeZQ(name) {}

    [[nodiscard]] bool Active() const override { return FActive; }

    bool FailOpen = false;
    bool FailClose = false;
    std::function<void(TTestNode&)> WhileOpening;
    std::function<void(TTestNode&)> WhileClosing;
    int Saves = 0;

    using TDruvBaseNodeZQ::AddChildNode;
    using TDruvBaseNodeZQ::RemoveChildNode;

protected:
    void DoOpen() override
    {
        TDruvBaseNodeZQ::DoOpen();
        if (FailOpen)
            throw zq::Exception(QStringLiteral("open failed"));
        if (WhileOpening)
            WhileOpening(*this);
        FActive = true;
    }
    void DoClose() override
    {
        TDruvBaseNodeZQ::DoClose();
        if (FailClose)
            throw zq::Exception(QStringLiteral("close failed"));
        if (WhileClosing)
            WhileClosing(*this);
        FActive = false;
    }
    void InternalSave() override
    {
        ++Saves;
        TDruvBaseNodeZQ::InternalSave();
    }

private:
    bool FActive = false;
};

/// A new test node under parent (null: none); the parent owns it.
inline TTestNode* NewTestNode(const char* name, TDruvBaseNodeZQ* parent = nullptr)
{
    TTestNode* node = CreateNode<TTestNode>(QString::fromUtf8(name));
    if (parent)
        node->SetParent(parent);
    return node;
}

/// The names of the node's children, in order.
inline QStringList ChildNames(const TDruvBaseNodeZQ* node)
{
    QStringList names;
    for (int i = 0; i < node->Count(); ++i)
        names << node->GetNode(i)->Name();
    return names;
}

/// Records the events of the nodes it listens to as "<label>.<event> <node name>".
class TNodeRecorder
{
public:
    std::vector<std::string> Log;

    void Listen(TDruvBaseNodeZQ* node, const char* label)
    {
        const std::string prefix = std::string(label) + ".";
        auto handler = [this, prefix](const char* event) {
            return [this, prefix, event](TDruvBaseNodeZQ* about) {
                Log.push_back(prefix + event + " " + (about ? about->Name().toStdString() : std::string("<null>")));
            };
        };
        node->SetOnAddNode(handler("AddNode"));
        node->SetOnDeleteNode(handler("DeleteNode"));
        node->SetOnRenaming(handler("Renaming"));
        node->SetOnChangeName(handler("ChangeName"));
        node->SetOnChangeActive(handler("ChangeActive"));
        node->SetOnBeginWait(handler("BeginWait"));
        node->SetOnEndWait(handler("EndWait"));
    }

    std::vector<std::string> Take() { return std::exchange(Log, {}); }
};

} // namespace pelk::test::explorer
