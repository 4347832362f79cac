#pragma once
// What the explorer's window plugs into the node model: the page factory (alias storage node ->
// storage page, alias node -> alias page, function list or group -> list page, function ->
// function page) and the prompter over the shared prompts. The window installs both for its
// lifetime.

#include "zqDruvBaseNode.h"

class QWidget;

class TDruvExplorerPageFactoryZQ final : public IDruvPageFactoryZQ
{
public:
    [[nodiscard]] TfrmDruvBaseNodeZQ* CreateFrame(TDruvBaseNodeZQ& node) override;
};

/// The node operations' questions, shown over the given window.
class TDruvExplorerPrompterZQ final : public IDruvExplorerPrompterZQ
{
public:
    explicit TDruvExplorerPrompterZQ(QWidget* parent) : FParent(parent) {}

    void ShowError(const QString& message) override;
    bool ChooseOpenFile(const QString& title, const QString& initialFolder, const QString& filter,
                        QString& fileName) override;

private:
    QWidget* FParent;
};

/// Installs a page factory and a prompter with TDruvExplorerUiZQ for its lifetime; at its end each
/// is uninstalled unless another one has replaced it meanwhile.
class TDruvExplorerUiInstallZQ final
{
public:
    explicit TDruvExplorerUiInstallZQ(QWidget* parent);
    ~TDruvExplorerUiInstallZQ();
    TDruvExplorerUiInstallZQ(const TDruvExplorerUiInstallZQ&) = delete;
    TDruvExplorerUiInstallZQ& operator=(const TDruvExplorerUiInstallZQ&) = delete;

private:
    TDruvExplorerPageFactoryZQ FFactory;
    TDruvExplorerPrompterZQ FPrompter;
};
