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
    /// Fills the list of SAP GUI connections. The landscape reader is not part of the node yet: the
    /// list stays empty (and disabled), and so does the import.
    void UpdateSapGuiList();
};
