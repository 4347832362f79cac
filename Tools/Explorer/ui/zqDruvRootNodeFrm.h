#pragma once
// The page of the alias storage node: the file name, the default alias file kept in the registry
// value CfgFile, new aliases, and the import from SAP GUI's landscape file.

#include "zqDruvBaseNodeFrm.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;
class QWidget;
class TDruvRootNodeZQ;

class TfrmDruvRootNodeZQ final : public TfrmDruvBaseNodeZQ
{
    Q_OBJECT

public:
    explicit TfrmDruvRootNodeZQ(TDruvRootNodeZQ* node, QWidget* parent = nullptr);
    ~TfrmDruvRootNodeZQ() override;

    [[nodiscard]] TDruvRootNodeZQ* RootNode() const;

    void LoadData() override;
    void UpdateControls() override;
    [[nodiscard]] QMenu* GetPopup() override;
    void UpdateActions() override;

    QLineEdit* edtFileName;
    QToolButton* btnOpenDefault;
    QToolButton* btnSetDefault;
    QToolButton* btnResetDefault;
    QWidget* pnlDefaultHint;
    QLabel* lblIsDefault;
    QToolButton* btnConnectionNew;
    QComboBox* cboSapGuiConnections;
    QToolButton* btnConnectionImport;
    QLabel* lblSapGuiConnectionFilename;
    QLabel* lblSapGuiConnectionFileHint;
    QMenu* pmStorageMenu;

    QAction* actConnectionNew;
    QAction* acFileOpenDefault;
    QAction* acFileSetDefault;
    QAction* acFileResetDefault;
    QAction* actConnectionImport;

private:
    /// The landscape's services into cboSapGuiConnections (the first chosen; the list enabled only
    /// with entries), its file name into lblSapGuiConnectionFilename, and the hint that the file
    /// was not found.
    void UpdateSapGuiList();
    /// Lets the user choose another landscape file; the list is refreshed also when that fails.
    void lblSapGuiConnectionFilenameClick();
};
