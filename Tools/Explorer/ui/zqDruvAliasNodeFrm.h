#pragma once
// The page of a connection alias node, the alias editor: its name and the connection commands
// (Connect, Disconnect, Delete, Rename) at the top, the destination, and the logon parameters on
// the tabs General and Advanced; while connected the page is read-only and the tab Info shows the
// connection's report. UI thread only.

#include "zqDruvBaseNodeFrm.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QStackedWidget;
class QTabWidget;
class QToolButton;
class TDruvAliasNodeZQ;
class TDruvClientAliasZQ;

class TfrmDruvAliasNodeZQ final : public TfrmDruvBaseNodeZQ
{
    Q_OBJECT

public:
    /// Builds the page and fills its lists (languages, connection types, SAP GUI modes, trace
    /// levels, data formats, SNC protection levels: item index = the value's position in its
    /// enumeration).
    explicit TfrmDruvAliasNodeZQ(TDruvAliasNodeZQ* node, QWidget* parent = nullptr);
    ~TfrmDruvAliasNodeZQ() override;

    [[nodiscard]] TDruvAliasNodeZQ* AliasNode() const;

    /// The controls from the node's name and alias; the destinations from the RFC library's INI
    /// file. Loading marks nothing modified.
    void LoadData() override;
    /// The node's Name from edtName (raises "Name of %s cannot be empty." and "Connection alias %s
    /// already exists"), then the parameters the page edits into the alias; the alias's other
    /// parameters stay, a stored password goes. Then the base.
    void SaveData() override;
    /// Read-only while connected; the page of the chosen connection type; the SNC panel; the hint
    /// images (explorer option ShowHints, hidden while connected); the tab Info while connected.
    void UpdateControls() override;
    [[nodiscard]] QMenu* GetPopup() override;
    void UpdateActions() override;

    QLineEdit* edtName;
    QToolButton* btnConnectionOpen;
    QToolButton* btnConnectionClose;
    QComboBox* cbDestination;
    QLabel* imgDestinationHint;
    QTabWidget* pcMainPages;
    QMenu* pmConnectionMenu;

    // General
    QWidget* tsGeneral;
    QLineEdit* edtClient;
    QLabel* imgClientHint;
    QLineEdit* edtUser;
    QComboBox* cbLanguage;
    QComboBox* cbType;
    QStackedWidget* pcConnectionTypes;
    QWidget* tsAppServer;
    QLineEdit* edtASHost;
    QLineEdit* edtSysNr;
    QLineEdit* edtASGWHost;
    QLineEdit* edtASGWService;
    QWidget* tsLoadBalance;
    QLineEdit* edtMSHost;
    QLineEdit* edtMSService;
    QLineEdit* edtR3Name;
    QLineEdit* edtGroup;
    QWidget* tsExternalServer;
    QLineEdit* edtGWHost;
    QLineEdit* edtGWService;
    QLineEdit* edtTPName;

    // Advanced
    QWidget* tsAdvanced;
    QComboBox* cbUseSAPGUI;
    QComboBox* cbTracing;
    QLineEdit* edtCodepage;
    QLineEdit* edtSapRouter;
    QLineEdit* edtPCS;
    QCheckBox* cbxABAPDebug;
    QCheckBox* cbxNoCompression;
    QCheckBox* cbxLoginCheck;
    QComboBox* cbIntegerType;
    QComboBox* cbFloatType;
    QComboBox* cbBytesPerChar;
    QCheckBox* cbxSNCEnabled;
    QWidget* pnlSNCContent;
    QLineEdit* edtSNCPartnerName;
    QLineEdit* edtSNCLib;
    QComboBox* cbSNCQop;
    QLineEdit* edtSNCMyName;
    QCheckBox* cbxSNCSso;

    // Info
    QWidget* tsConnectionInfo;
    QPlainTextEdit* mmConnectionInfo;

    QAction* actConnectionOpen;
    QAction* actConnectionClose;
    QAction* actConnectionDelete;
    QAction* actConnectionRename;

private:
    void CreateActions();
    QWidget* CreateGeneralTab();
    QWidget* CreateAdvancedTab();
    QWidget* CreateInfoTab();
    void FillLists();
    /// The change handlers: OnChangeControl, or OnChangeAndUpdateControl for controls on which
    /// others depend; neither runs while the page loads.
    void WatchChange(QLineEdit* control);
    void WatchChange(QComboBox* control, bool update = false);
    void WatchChange(QCheckBox* control, bool update = false);
    void ControlChanged(bool update);

    void LoadAlias(const TDruvClientAliasZQ& alias);
    void SaveAlias(TDruvClientAliasZQ& alias) const;
    void ShowHintImages(bool visible);
    /// Fills mmConnectionInfo when the tab Info becomes the current one.
    void pcMainPageChange();

    bool FLoading = false;
};
