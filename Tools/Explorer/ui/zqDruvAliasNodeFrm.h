#pragma once
// The page of a connection alias node: its name and the connection commands (Connect, Disconnect,
// Delete, Rename) at the top; the editor of the logon parameters fills the area below.

#include "zqDruvBaseNodeFrm.h"

class QLineEdit;
class QToolButton;
class QVBoxLayout;
class TDruvAliasNodeZQ;

class TfrmDruvAliasNodeZQ final : public TfrmDruvBaseNodeZQ
{
    Q_OBJECT

public:
    explicit TfrmDruvAliasNodeZQ(TDruvAliasNodeZQ* node, QWidget* parent = nullptr);
    ~TfrmDruvAliasNodeZQ() override;

    [[nodiscard]] TDruvAliasNodeZQ* AliasNode() const;

    void LoadData() override;
    /// The node's Name from edtName (raises "Name of %s cannot be empty." and "Connection alias %s
    /// already exists"), then the base.
    void SaveData() override;
    [[nodiscard]] QMenu* GetPopup() override;
    void UpdateActions() override;

    QLineEdit* edtName;
    QToolButton* btnConnectionOpen;
    QToolButton* btnConnectionClose;
    /// The area below the name, where the editor of the logon parameters goes.
    QVBoxLayout* pnlEditor;
    QMenu* pmConnectionMenu;

    QAction* actConnectionOpen;
    QAction* actConnectionClose;
    QAction* actConnectionDelete;
    QAction* actConnectionRename;
};
