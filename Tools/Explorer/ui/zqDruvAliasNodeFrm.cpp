/*
 * Builds the page that edits one connection alias and moves the alias's parameters between its
 * controls and the alias. The constructor first creates the actions, then the name row, the
 * destination list and the tabs General, Advanced and Info. It fills the fixed lists while
 * FLoading is set. LoadData and LoadAlias put the alias's values into the controls, also under
 * FLoading, so that no change signal counts as an edit of the user's. Every control reports
 * changes through WatchChange to ControlChanged, and UpdateControls then enables controls and
 * switches pages from what is chosen. SaveData and SaveAlias write the controls back, and GetPopup
 * and UpdateActions serve the connection menu.
 */
#include "zqDruvAliasNodeFrm.h"

#include "zqDruvAliasNode.h"
#include "zqDruvClientComp.h"
#include "zqDruvClientConnection.h"
#include "zqDruvClientUtils.h"
#include "zqDruvCore.h"
#include "zqDruvExplorerImages.h"
#include "zqDruvExplorerOptions.h"
#include "zqGuiBusy.h"
#include "zqGuiPrompts.h"

#include "textfile/zqTextFile.h"

#include <QAction>
#include <QCheckBox>
#include <QCollator>
#include <QComboBox>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QTabWidget>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>
#include <utility>

using zqDruvExplorerImages::ConnectionPageImage;
using zqDruvExplorerImages::SetupAction;

namespace {

// Placeholder text that NewEdit puts into an empty edit of a required parameter.
const QString kRequired = QStringLiteral("<Required parameter>");
// Tool tip for the edits and check box of seldom used parameters; the hint image next to each
// still carries that parameter's own hint.
const QString kRareParameter = QStringLiteral("The use cases for this parameter are not very frequent");

// The hints of the hint images, by image name.
const std::pair<const char*, QString> kHints[] = {
    {"imgDestinationHint",
     QStringLiteral("The destination parameter points to an entry in the SAPNWRFC.INI file.\r\n"
                    "\r\n"
                    "The sapnwrfc.ini file must be in the same directory as the RFC client/server program,\r\n"
                    "or you can define it with full path and file name by the environment variable RFC_INI.")},
    {"imgClientHint", QStringLiteral("Client number (or mandant) to which to logon")},
    {"imgLanguageHint",
     QStringLiteral("Logon Language\r\n"
                    "Either specify the two-character ISO code fron the list \r\n"
                    "(like 'EN' for English, 'KO' for Korean) or type the one-character SAP-specific code (like 'E' for "
                    "English, '3' for Korean)")},
    {"imgTypeHint",
     QStringLiteral("The connection type defines connection parameters required to open the connection.\r\n"
                    "Usually to connect to a SAP R/3 server Connection Type is set to \"Application server\"")},
    {"imgASHostHint", QStringLiteral("Host name of a specific SAP application server")},
    {"imgSysNrHint", QStringLiteral("SAP system number")},
    {"imgASGWHostHint",
     QStringLiteral("Optional\r\n"
                    "Default: gateway on application server")},
    {"imgASGWServiceHint",
     QStringLiteral("Optional\r\n"
                    "Default: gateway service on application server")},
    {"imgMSHostHint", QStringLiteral("Host name of the message server")},
    {"imgMSServiceHint",
     QStringLiteral("Defines a service (port) the message server listens on.\r\n"
                    "Optional.\r\n"
                    "Default: standard service defined in the services file.")},
    {"imgMSNameHint",
     QStringLiteral("Name of SAP system\r\n"
                    "Optional\r\n"
                    "Default: destination")},
    {"imgMSGroupHint",
     QStringLiteral("Group name of the application servers\r\n"
                    "Optional\r\n"
                    "Default: PUBLIC")},
    {"imgGWHostHint",
     QStringLiteral("Host name of the Gateway\r\n"
                    "In an SAP system, the program ID and the Gateway must be specified in the Destination entry defined "
                    "with transaction SM59: use connection type T and register mode")},
    {"imgGWServiceHint", QStringLiteral("Service name of the Gateway")},
    {"imgTPNameHint",
     QStringLiteral("In an SAP system, the program ID and the Gateway must be specified in the Destination entry defined "
                    "with transaction SM59: use connection type T and register mode.\r\n"
                    "Optional.\r\n"
                    "Default: destination")},
    {"imgUseSAPGuiHint",
     QStringLiteral("Specifies whether a SAPGUI should be attached to the connection. Some (old) BAPIs need this, "
                    "because they try to send screen output to the client while executing")},
    {"imgCodepageHint",
     QStringLiteral("During the initial handshake the RFC library obtains the correct value from the backend and uses it "
                    "from then on.\r\n"
                    "One rare use case: \r\n"
                    "you know that the backend is Unicode and want to use a non-ISO-Latin-1 user name or password for "
                    "the initial logon")},
    {"imgSapRouterHint",
     QStringLiteral("If the connection needs to be made through a firewall via a SAPRouter,\r\n"
                    "specify the SAPRouter parameters in the following format: /H/hostname/S/portnumber/H/")},
    {"imgPcsHint",
     QStringLiteral("Partner character size.\r\n"
                    "During the initial handshake the RFC library obtains the correct value from the backend and uses it "
                    "from then on.\r\n"
                    "One rare usecase is as follows: you know that the backend is Unicode and want to use a "
                    "non-ISO-Latin-1 username or password for the initial logon.\r\n"
                    "As the initial handshake is done with ISO-Latin-1, the characters in username/passwd would break, "
                    "resulting in a refused logon.\r\n"
                    "In that case set PCS=2 and the RFC library will use Unicode for the initial handshake.")},
    {"imgABAPDebugHint",
     QStringLiteral("Can be used for SAP systems with release < 6.20, where external breakpoints are not yet "
                    "availble.\r\n"
                    "The connection is opened in debug mode and the invoked function module can be stepped through in "
                    "the debugger")},
    {"imgNoCompressionHint",
     QStringLiteral("By default the RFC protocol compresses tables, when they reach a size of 8 KB or more.\r\n"
                    "In very special situations it may be useful to turn this off, for example if you are transporting "
                    "very large integer/binary tables with \"random\" data,\r\n"
                    "where compression would have no effect, while consuming CPU resources.")},
    {"imgLoginCheckHint",
     QStringLiteral("If you set this to False, RfcOpenConnection() only opens a network connection but does not perform "
                    "the logon procedure.\r\n"
                    "I.e. no user session will be created inside the backend system.\r\n"
                    "Note that such a connection is not particularly useful: the only function module you can execute "
                    "over it is RFC_PING...")},
    {"imgIntegerTypeHint", QStringLiteral("Defines what format is used by server to represent integer data types")},
    {"imgFloatTypeHint",
     QStringLiteral("Defines what format is used by server to represent float point data types")},
    {"imgBytesPerCharHint", QStringLiteral("Defines how many bytes a server uses for one character")},
    {"imgSNCEnabledHint", QStringLiteral("Activates Security Network Communications mode")},
    {"imgSNCPartnerNameHint", QStringLiteral("SNC name of the communication partner (application server)")},
    {"imgSNCLibHint", QStringLiteral("Full path and file name of the gssapi cryptographic library")},
    {"imgSNCQopHint", QStringLiteral("Quality of protection (protection level)")},
    {"imgSNCMyNameHint", QStringLiteral("SNC name of the user sending the RFC")},
    {"imgSNCSsoHint", QStringLiteral("Uncheck the flag if you need to logon with user/password")},
};

/// A tool tip that shows the text's CR LF breaks as line breaks (as rich text, which Qt also
/// wraps when a line is too long for the screen).
QString ToolTipOf(const QString& text)
{
    QString plain = text;
    // Qt::convertFromPlainText breaks lines at "\n", so each CR LF pair is first made a single
    // "\n" and the text gives one break per line.
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return Qt::convertFromPlainText(plain, Qt::WhiteSpaceNormal);
}

/// The 16 by 16 information picture of a hint, named like the hint.
QLabel* NewHintImage(QWidget* parent, const char* name)
{
    // Names are compared by content with qstrcmp, not by pointer, because each caller passes its
    // own string literal.
    const auto* hint = std::find_if(std::begin(kHints), std::end(kHints),
                                    [name](const auto& entry) { return qstrcmp(entry.first, name) == 0; });
    // Every name passed here must be a key of kHints; the assertion checks this in debug builds.
    Q_ASSERT(hint != std::end(kHints));
    auto* image = new QLabel(parent);
    image->setObjectName(QString::fromLatin1(name));
    // The icon comes from the parent's style, so the picture follows the style in use.
    image->setPixmap(parent->style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(16, 16));
    // A fixed 16 by 16 size keeps the hint column of each grid at the width of the picture.
    image->setFixedSize(16, 16);
    image->setToolTip(ToolTipOf(hint->second));
    return image;
}

// The object name lets findChild and ShowHintImages find the control; a required edit shows
// kRequired only while it is empty.
QLineEdit* NewEdit(QWidget* parent, const char* name, bool required = false)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    if (required)
        edit->setPlaceholderText(kRequired);
    return edit;
}

// An editable list gets NoInsert, so a typed value stays as the edit's text only and is never
// added to the list's items; SaveAlias reads it through currentText.
QComboBox* NewCombo(QWidget* parent, const char* name, bool editable)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    combo->setEditable(editable);
    if (editable)
        combo->setInsertPolicy(QComboBox::NoInsert);
    return combo;
}

// The caption is empty when a grid row's label names the box, and set when the box stands in a
// wide row or on its own.
QCheckBox* NewCheckBox(QWidget* parent, const char* name, const QString& caption = QString())
{
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

/// A grid of labelled rows: the caption (its mnemonic focuses the control), the control, and its
/// hint image in a column of its own, so controls with and without hint end at the same edge.
class TFormGrid
{
public:
    // This form makes a new grid the parent's layout, with no margins, so the rows line up with
    // the layout around the parent widget.
    explicit TFormGrid(QWidget* parent) : FParent(parent), FGrid(new QGridLayout(parent))
    {
        FGrid->setContentsMargins(0, 0, 0, 0);
        // Column 1, the controls, takes all extra width; the caption column and the hint column
        // keep their natural widths.
        FGrid->setColumnStretch(1, 1);
    }
    // This form uses a grid the caller made, such as a group box's layout, and keeps that grid's
    // margins.
    TFormGrid(QWidget* parent, QGridLayout* grid) : FParent(parent), FGrid(grid) { FGrid->setColumnStretch(1, 1); }

    QGridLayout* Layout() const { return FGrid; }

    /// A row "caption control [hint]"; answers the caption's label.
    QLabel* AddRow(const QString& caption, QWidget* control, const char* hint = nullptr)
    {
        auto* label = new QLabel(caption, FParent);
        // The buddy makes the caption's "&" mnemonic move the focus to the control.
        label->setBuddy(control);
        // rowCount is the row after those used so far, so rows are added top to bottom in call
        // order.
        const int row = FGrid->rowCount();
        FGrid->addWidget(label, row, 0);
        FGrid->addWidget(control, row, 1);
        if (hint)
            FGrid->addWidget(NewHintImage(FParent, hint), row, 2);
        // Only AddRow captions are kept here; AlignCaptions measures them.
        FLabels << label;
        return label;
    }
    /// A row of a new edit; answers the edit.
    QLineEdit* AddEdit(const QString& caption, const char* name, const char* hint, bool required = false)
    {
        QLineEdit* edit = NewEdit(FParent, name, required);
        AddRow(caption, edit, hint);
        return edit;
    }
    /// The rows stay at the top of a taller container.
    void EndRows() { FGrid->setRowStretch(FGrid->rowCount(), 1); }
    /// A control with a caption of its own (a check box) across the caption and control columns.
    void AddWideRow(QWidget* control, const char* hint = nullptr)
    {
        const int row = FGrid->rowCount();
        // Row span 1 and column span 2 let the control's own caption start at the caption column;
        // its hint still goes into column 2.
        FGrid->addWidget(control, row, 0, 1, 2);
        if (hint)
            FGrid->addWidget(NewHintImage(FParent, hint), row, 2);
    }

    const QList<QLabel*>& Labels() const { return FLabels; }

private:
    QWidget* FParent;
    QGridLayout* FGrid;
    QList<QLabel*> FLabels;
};

/// Gives the caption columns of the grids one width, so that their controls line up.
void AlignCaptions(std::initializer_list<const TFormGrid*> grids)
{
    // The widest caption size hint over all the given grids. For example, captions of 90 and 120
    // pixels give every grid a caption column at least 120 pixels wide.
    int width = 0;
    for (const TFormGrid* grid : grids)
        for (const QLabel* label : grid->Labels())
            width = std::max(width, label->sizeHint().width());
    // A minimum width is set, not a fixed one, so a grid whose own captions are wider can still
    // grow.
    for (const TFormGrid* grid : grids)
        grid->Layout()->setColumnMinimumWidth(0, width);
}

/// A tab's content in a frameless scroll area, so that a small window scrolls instead of
/// squeezing the rows.
QWidget* Scrolled(QWidget* content, QWidget* parent)
{
    auto* area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    // A resizable widget follows the viewport's size until the viewport is smaller than the
    // content's minimum size; only then do scroll bars appear.
    area->setWidgetResizable(true);
    area->setWidget(content);
    // Without auto fill on the content or the viewport, the tab's own background shows through the
    // scroll area.
    content->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    return area;
}

/// The values of the lines "DEST=<value>" of the RFC library's INI file: the name in any letter
/// case and nothing around "=" (a line "DEST = X" is not one); sorted without regard to case. A
/// file that cannot be read lists nothing: the destination can still be typed.
QStringList ReadDestinations()
{
    // No file name, or a name that is not an existing regular file, gives an empty list without
    // trying to read anything.
    const QString fileName = DruvGetSAPRFCINIFileName();
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile())
        return {};
    QStringList lines;
    // Any TextFileError while reading gives an empty list, so loading the page never fails on this
    // file.
    try {
        zq::platform::TextFile file(fileName);
        lines = zq::platform::TextFile::splitLines(file.read());
    } catch (const zq::platform::TextFileError&) {
        return {};
    }
    QStringList destinations;
    for (const QString& line : lines) {
        // The line is split at its first "=". For example, "dest=ABC" gives "ABC" and "DEST=A=B"
        // gives "A=B"; the value is taken as it stands, untrimmed.
        const qsizetype equal = line.indexOf(u'=');
        if (equal >= 0 && QStringView(line).left(equal).compare(QLatin1String("DEST"), Qt::CaseInsensitive) == 0)
            destinations << line.mid(equal + 1);
    }
    // QCollator compares as the locale does, with case ignored.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // stable_sort keeps duplicates, and names that differ only in case, in file order.
    std::stable_sort(destinations.begin(), destinations.end(),
                     [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    return destinations;
}

// The edit's text without leading and trailing white space; SaveAlias writes every edit's value
// this way.
QString Trimmed(const QLineEdit* edit)
{
    return edit->text().trimmed();
}

/// The value at the list's index; the first one when nothing is chosen.
template <class T>
T ValueAt(const QComboBox* list)
{
    // A list's index and its value are the same number, because FillLists adds the items in order
    // of value and LoadAlias chooses them by int(value). An index of -1 reads as 0, the first
    // value.
    return T(std::max(list->currentIndex(), 0));
}

} // namespace

TfrmDruvAliasNodeZQ::TfrmDruvAliasNodeZQ(TDruvAliasNodeZQ* node, QWidget* parent)
    : TfrmDruvBaseNodeZQ(node, parent)
{
    // The object names of the page and its controls are what findChild and ShowHintImages look up.
    setObjectName(QStringLiteral("frmDruvAliasNode"));
    setMinimumWidth(470);
    // The actions must exist before the name row is built, because CreateActionButton makes the
    // buttons from actConnectionOpen and actConnectionClose.
    CreateActions();

    auto* layout = new QVBoxLayout(this);

    auto* nameRow = new QHBoxLayout;
    auto* lblName = new QLabel(QStringLiteral("Alias &Name:"), this);
    edtName = NewEdit(this, "edtName");
    lblName->setBuddy(edtName);
    // The name edit reports its changes like the edits registered through WatchChange.
    connect(edtName, &QLineEdit::textChanged, this, [this] { ControlChanged(false); });
    // The buttons are built from the actions, so UpdateActions enables and disables them together
    // with the menu entries.
    btnConnectionOpen = CreateActionButton(actConnectionOpen, QStringLiteral("btnConnectionOpen"));
    btnConnectionClose = CreateActionButton(actConnectionClose, QStringLiteral("btnConnectionClose"));
    nameRow->addWidget(lblName);
    nameRow->addWidget(edtName, 1);
    nameRow->addWidget(btnConnectionOpen);
    nameRow->addWidget(btnConnectionClose);
    layout->addLayout(nameRow);

    auto* titleRow = new QHBoxLayout;
    auto* lblParameters = new QLabel(QStringLiteral("Parameters"), this);
    QFont titleFont = lblParameters->font();
    titleFont.setBold(true);
    lblParameters->setFont(titleFont);
    auto* titleLine = new QFrame(this);
    titleLine->setFrameShape(QFrame::HLine);
    titleLine->setFrameShadow(QFrame::Sunken);
    titleRow->addWidget(lblParameters);
    titleRow->addWidget(titleLine, 1);
    layout->addSpacing(4);
    layout->addLayout(titleRow);

    auto* destinationRow = new QHBoxLayout;
    auto* lblDestination = new QLabel(QStringLiteral("&Destination:"), this);
    cbDestination = NewCombo(this, "cbDestination", true);
    lblDestination->setBuddy(cbDestination);
    WatchChange(cbDestination);
    imgDestinationHint = NewHintImage(this, "imgDestinationHint");
    destinationRow->addWidget(lblDestination);
    destinationRow->addWidget(cbDestination, 1);
    destinationRow->addWidget(imgDestinationHint);
    layout->addLayout(destinationRow);
    // The two captions above the tabs line up with each other.
    const int captionWidth = std::max(lblName->sizeHint().width(), lblDestination->sizeHint().width());
    lblName->setMinimumWidth(captionWidth);
    lblDestination->setMinimumWidth(captionWidth);

    pcMainPages = new QTabWidget(this);
    pcMainPages->setObjectName(QStringLiteral("pcMainPages"));
    // The General and Advanced tabs scroll when space is short; the Info tab is added as it is,
    // because its text edit has its own scroll bars.
    pcMainPages->addTab(Scrolled(CreateGeneralTab(), pcMainPages), QStringLiteral("General"));
    pcMainPages->addTab(Scrolled(CreateAdvancedTab(), pcMainPages), QStringLiteral("Advanced"));
    pcMainPages->addTab(CreateInfoTab(), QStringLiteral("Info"));
    // Changing the tab only rebuilds the report when the Info tab becomes current
    // (pcMainPageChange); the call runs inside Guarded.
    connect(pcMainPages, &QTabWidget::currentChanged, this, [this] { Guarded([this] { pcMainPageChange(); }); });
    layout->addWidget(pcMainPages, 1);

    {
        // Filling the lists chooses their first entries: no edit of the user's.
        const QScopedValueRollback loading(FLoading, true);
        // FLoading goes back to its earlier value when this block ends, so the constructor leaves
        // it as it found it.
        FillLists();
    }
}

TfrmDruvAliasNodeZQ::~TfrmDruvAliasNodeZQ() = default;

void TfrmDruvAliasNodeZQ::CreateActions()
{
    // All four actions share this category.
    const QString category = QStringLiteral("Connection");
    // Logging on and off block in RFC calls: what the user does meanwhile is dropped.
    actConnectionOpen = CreateAction([this] {
        // Unsaved edits are written to the alias before the node is made active, so the alias
        // holds what the page shows.
        if (Modified())
            SaveData();
        // The busy scope lasts until the lambda returns and covers only the blocking call.
        const TGuiBusyScopeZQ busy;
        AliasNode()->SetActive(true);
    });
    SetupAction(*actConnectionOpen, QStringLiteral("Connect"), QStringLiteral("Open the connection"),
                ConnectionPageImage(2), 2, category);
    actConnectionClose = CreateAction([this] {
        const TGuiBusyScopeZQ busy;
        TDruvAliasNodeZQ* aliasNode = AliasNode();
        aliasNode->SetActive(false);
        aliasNode->Clear();
    });
    SetupAction(*actConnectionClose, QStringLiteral("Disconnect"), QStringLiteral("Close the connection"),
                ConnectionPageImage(3), 3, category);
    actConnectionDelete = CreateAction([this] {
        TDruvAliasNodeZQ* aliasNode = AliasNode();
        const TDruvExplorerOptionsZQ* options = aliasNode->ExplorerOptions();
        // The question is asked only when options exist and ask for confirmations; with no options
        // the alias is deleted at once. Any answer other than Yes cancels.
        if (options && options->ShowConfirmations()
            && GuiAskYesNo(this, QStringLiteral("Do you want to delete %1?").arg(aliasNode->Name()))
                   != TGuiAnswerZQ::Yes)
            return;
        // Delete comes before Free, and after Free the handler touches neither the node nor any
        // member of this page.
        aliasNode->Delete();
        // The node's tree item goes with it and the window replaces (and releases) this page; the
        // page itself is deleted only once this handler has returned.
        aliasNode->Free();
    });
    SetupAction(*actConnectionDelete, QStringLiteral("Delete"), QStringLiteral("Delete selected connection alias"),
                ConnectionPageImage(0), 0, category);
    // Delete and F2 become the shortcuts of deleting and renaming an alias.
    actConnectionDelete->setShortcut(QKeySequence(Qt::Key_Delete));
    actConnectionRename = CreateAction([this] { AliasNode()->Rename(); });
    SetupAction(*actConnectionRename, QStringLiteral("Rename"), QStringLiteral("Rename selected connection alias"),
                ConnectionPageImage(1), 1, category);
    actConnectionRename->setShortcut(QKeySequence(Qt::Key_F2));

    // The popup that GetPopup hands out. A separator keeps connecting and disconnecting apart from
    // deleting and renaming.
    pmConnectionMenu = new QMenu(this);
    pmConnectionMenu->setObjectName(QStringLiteral("pmConnectionMenu"));
    pmConnectionMenu->addAction(actConnectionOpen);
    pmConnectionMenu->addAction(actConnectionClose);
    pmConnectionMenu->addSeparator();
    pmConnectionMenu->addAction(actConnectionDelete);
    pmConnectionMenu->addAction(actConnectionRename);
}

QWidget* TfrmDruvAliasNodeZQ::CreateGeneralTab()
{
    // The tab is created without a parent; Scrolled and addTab give it one.
    tsGeneral = new QWidget;
    tsGeneral->setObjectName(QStringLiteral("tsGeneral"));
    auto* layout = new QVBoxLayout(tsGeneral);

    auto* logon = new QWidget(tsGeneral);
    // TFormGrid objects are local helpers. The layouts they fill belong to their widgets and
    // outlive them, so AlignCaptions must run before this function returns.
    TFormGrid logonGrid(logon);
    edtClient = logonGrid.AddEdit(QStringLiteral("&Client:"), "edtClient", "imgClientHint", true);
    // The client hint is kept because UpdateControls reads whether hints are currently shown from
    // whether this one image is hidden.
    imgClientHint = logon->findChild<QLabel*>(QStringLiteral("imgClientHint"));
    edtUser = logonGrid.AddEdit(QStringLiteral("&User Name:"), "edtUser", nullptr, true);
    cbLanguage = NewCombo(logon, "cbLanguage", true);
    logonGrid.AddRow(QStringLiteral("&Language:"), cbLanguage, "imgLanguageHint");
    cbType = NewCombo(logon, "cbType", false);
    logonGrid.AddRow(QStringLiteral("Connection &Type:"), cbType, "imgTypeHint");
    layout->addWidget(logon);
    WatchChange(edtClient);
    WatchChange(edtUser);
    WatchChange(cbLanguage);
    // Changing the connection type also runs the update, because UpdateControls switches the page
    // of connection type parameters.
    WatchChange(cbType, true);

    // The pages of the connection types, without tabs: cbType chooses.
    pcConnectionTypes = new QStackedWidget(tsGeneral);
    pcConnectionTypes->setObjectName(QStringLiteral("pcConnectionTypes"));

    // The three pages go into the stack in the same order as the types in cbType: application
    // server, message server, gateway. UpdateControls relies on this order.
    tsAppServer = new QWidget(pcConnectionTypes);
    tsAppServer->setObjectName(QStringLiteral("tsAppServer"));
    TFormGrid appServer(tsAppServer);
    edtASHost = appServer.AddEdit(QStringLiteral("&Application Server:"), "edtASHost", "imgASHostHint", true);
    edtSysNr = appServer.AddEdit(QStringLiteral("&System Number:"), "edtSysNr", "imgSysNrHint", true);
    edtASGWHost = appServer.AddEdit(QStringLiteral("&Gateway Host:"), "edtASGWHost", "imgASGWHostHint");
    edtASGWService = appServer.AddEdit(QStringLiteral("Gat&eway Service:"), "edtASGWService", "imgASGWServiceHint");
    appServer.EndRows();

    tsLoadBalance = new QWidget(pcConnectionTypes);
    tsLoadBalance->setObjectName(QStringLiteral("tsLoadBalance"));
    TFormGrid loadBalance(tsLoadBalance);
    edtMSHost = loadBalance.AddEdit(QStringLiteral("&Message Server:"), "edtMSHost", "imgMSHostHint", true);
    edtMSService = loadBalance.AddEdit(QStringLiteral("&Service:"), "edtMSService", "imgMSServiceHint");
    edtMSService->setToolTip(kRareParameter);
    edtR3Name = loadBalance.AddEdit(QStringLiteral("&R/3 Name:"), "edtR3Name", "imgMSNameHint");
    edtGroup = loadBalance.AddEdit(QStringLiteral("&Group:"), "edtGroup", "imgMSGroupHint");
    loadBalance.EndRows();

    tsExternalServer = new QWidget(pcConnectionTypes);
    tsExternalServer->setObjectName(QStringLiteral("tsExternalServer"));
    TFormGrid externalServer(tsExternalServer);
    edtGWHost = externalServer.AddEdit(QStringLiteral("&Gateway Host:"), "edtGWHost", "imgGWHostHint", true);
    edtGWService =
        externalServer.AddEdit(QStringLiteral("&Gateway Service:"), "edtGWService", "imgGWServiceHint", true);
    edtTPName = externalServer.AddEdit(QStringLiteral("&Program ID:"), "edtTPName", "imgTPNameHint");
    externalServer.EndRows();

    for (QLineEdit* edit : {edtASHost, edtSysNr, edtASGWHost, edtASGWService, edtMSHost, edtMSService, edtR3Name,
                            edtGroup, edtGWHost, edtGWService, edtTPName})
        WatchChange(edit);
    // Stack indexes 0, 1 and 2 follow the order in which the pages are added here.
    pcConnectionTypes->addWidget(tsAppServer);
    pcConnectionTypes->addWidget(tsLoadBalance);
    pcConnectionTypes->addWidget(tsExternalServer);
    layout->addWidget(pcConnectionTypes);
    layout->addStretch(1);

    // One caption width for the logon rows and all three pages, so switching the type does not
    // move the controls sideways.
    AlignCaptions({&logonGrid, &appServer, &loadBalance, &externalServer});
    return tsGeneral;
}

QWidget* TfrmDruvAliasNodeZQ::CreateAdvancedTab()
{
    tsAdvanced = new QWidget;
    tsAdvanced->setObjectName(QStringLiteral("tsAdvanced"));
    // The options on the left, the sections Data Format and SNC on the right.
    auto* columns = new QHBoxLayout(tsAdvanced);
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    columns->addLayout(left, 1);
    columns->addSpacing(8);
    columns->addLayout(right, 1);

    auto* options = new QWidget(tsAdvanced);
    TFormGrid optionGrid(options);
    cbUseSAPGUI = NewCombo(options, "cbUseSAPGUI", false);
    optionGrid.AddRow(QStringLiteral("Use SAP&GUI:"), cbUseSAPGUI, "imgUseSAPGuiHint");
    cbTracing = NewCombo(options, "cbTracing", false);
    optionGrid.AddRow(QStringLiteral("&Tracing:"), cbTracing);
    edtCodepage = optionGrid.AddEdit(QStringLiteral("C&ode Page:"), "edtCodepage", "imgCodepageHint");
    edtCodepage->setToolTip(kRareParameter);
    edtSapRouter = optionGrid.AddEdit(QStringLiteral("SAP &Router:"), "edtSapRouter", "imgSapRouterHint");
    edtSapRouter->setToolTip(kRareParameter);
    edtPCS = optionGrid.AddEdit(QStringLiteral("P&CS:"), "edtPCS", "imgPcsHint");
    edtPCS->setToolTip(kRareParameter);
    cbxABAPDebug = NewCheckBox(options, "cbxABAPDebug");
    optionGrid.AddRow(QStringLiteral("ABAP deb&ug:"), cbxABAPDebug, "imgABAPDebugHint");
    cbxNoCompression = NewCheckBox(options, "cbxNoCompression");
    optionGrid.AddRow(QStringLiteral("No compre&ssion:"), cbxNoCompression, "imgNoCompressionHint");
    cbxLoginCheck = NewCheckBox(options, "cbxLoginCheck");
    cbxLoginCheck->setToolTip(kRareParameter);
    optionGrid.AddRow(QStringLiteral("Log&in check:"), cbxLoginCheck, "imgLoginCheckHint");
    left->addWidget(options);
    left->addStretch(1);

    auto* dataFormat = new QGroupBox(QStringLiteral("Data Format"), tsAdvanced);
    dataFormat->setObjectName(QStringLiteral("grpDataFormat"));
    // The group box gets a grid of its own and keeps its margins inside the frame.
    TFormGrid formatGrid(dataFormat, new QGridLayout(dataFormat));
    cbIntegerType = NewCombo(dataFormat, "cbIntegerType", false);
    formatGrid.AddRow(QStringLiteral("&Integer As:"), cbIntegerType, "imgIntegerTypeHint");
    cbFloatType = NewCombo(dataFormat, "cbFloatType", false);
    formatGrid.AddRow(QStringLiteral("&Float As:"), cbFloatType, "imgFloatTypeHint");
    cbBytesPerChar = NewCombo(dataFormat, "cbBytesPerChar", false);
    formatGrid.AddRow(QStringLiteral("&Bytes per Char:"), cbBytesPerChar, "imgBytesPerCharHint");
    right->addWidget(dataFormat);

    auto* snc = new QGroupBox(QStringLiteral("SNC"), tsAdvanced);
    snc->setObjectName(QStringLiteral("grpSNC"));
    auto* sncLayout = new QVBoxLayout(snc);
    auto* sncSwitch = new QHBoxLayout;
    // The switch carries its own caption and sits outside the grid, above the panel that it
    // enables.
    cbxSNCEnabled = NewCheckBox(snc, "cbxSNCEnabled", QStringLiteral("&Enable SNC mode"));
    sncSwitch->addWidget(cbxSNCEnabled, 1);
    sncSwitch->addWidget(NewHintImage(snc, "imgSNCEnabledHint"));
    sncLayout->addLayout(sncSwitch);
    pnlSNCContent = new QWidget(snc);
    pnlSNCContent->setObjectName(QStringLiteral("pnlSNCContent"));
    TFormGrid sncGrid(pnlSNCContent);
    edtSNCPartnerName =
        sncGrid.AddEdit(QStringLiteral("&Partner Name:"), "edtSNCPartnerName", "imgSNCPartnerNameHint", true);
    edtSNCLib = sncGrid.AddEdit(QStringLiteral("&Library:"), "edtSNCLib", "imgSNCLibHint", true);
    cbSNCQop = NewCombo(pnlSNCContent, "cbSNCQop", false);
    sncGrid.AddRow(QStringLiteral("&Quality of Service:"), cbSNCQop, "imgSNCQopHint");
    edtSNCMyName = sncGrid.AddEdit(QStringLiteral("&My Name:"), "edtSNCMyName", "imgSNCMyNameHint");
    cbxSNCSso = NewCheckBox(pnlSNCContent, "cbxSNCSso", QStringLiteral("&Single Sign-On"));
    sncGrid.AddWideRow(cbxSNCSso, "imgSNCSsoHint");
    sncLayout->addWidget(pnlSNCContent);
    right->addWidget(snc);
    right->addStretch(1);

    // Only the two sections on the right share a caption width; the options grid on the left keeps
    // its own.
    AlignCaptions({&formatGrid, &sncGrid});
    for (QComboBox* list : {cbUseSAPGUI, cbTracing, cbIntegerType, cbFloatType, cbBytesPerChar, cbSNCQop})
        WatchChange(list);
    for (QLineEdit* edit : {edtCodepage, edtSapRouter, edtPCS, edtSNCPartnerName, edtSNCLib, edtSNCMyName})
        WatchChange(edit);
    for (QCheckBox* box : {cbxABAPDebug, cbxNoCompression, cbxLoginCheck})
        WatchChange(box);
    // These two boxes also run the update, which enables the SNC panel and chooses a protection
    // level.
    WatchChange(cbxSNCEnabled, true);
    WatchChange(cbxSNCSso, true);
    return tsAdvanced;
}

QWidget* TfrmDruvAliasNodeZQ::CreateInfoTab()
{
    tsConnectionInfo = new QWidget;
    tsConnectionInfo->setObjectName(QStringLiteral("tsConnectionInfo"));
    auto* layout = new QVBoxLayout(tsConnectionInfo);
    mmConnectionInfo = new QPlainTextEdit(tsConnectionInfo);
    mmConnectionInfo->setObjectName(QStringLiteral("mmConnectionInfo"));
    mmConnectionInfo->setReadOnly(true);
    // A fixed-width font and no wrapping keep the columns of the report lined up; long lines
    // scroll sideways.
    mmConnectionInfo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    mmConnectionInfo->setLineWrapMode(QPlainTextEdit::NoWrap);
    mmConnectionInfo->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mmConnectionInfo->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    layout->addWidget(mmConnectionInfo);
    return tsConnectionInfo;
}

void TfrmDruvAliasNodeZQ::FillLists()
{
    // The languages are added in the order in which EnumLanguages reports them.
    TDruvClientConnectionZQ::EnumLanguages([this](const QString& language) { cbLanguage->addItem(language); });
    // Each list gets its values in ascending order, so an item's index equals its value; ValueAt,
    // LoadAlias and UpdateControls all depend on this.
    for (TDruvConnectionTypeZQ type : {ctApplicationServerZQ, ctMessageServerZQ, ctGatewayZQ})
        cbType->addItem(TDruvConnectionTypeHelperZQ::ToString(type));
    // Items of lists that have a code read "code - text".
    const auto coded = [](const QString& code, const QString& text) {
        return QStringLiteral("%1 - %2").arg(code, text);
    };
    for (TDruvUseSapGUIZQ mode : {usgOffZQ, usgInvisibleZQ, usgOnZQ})
        cbUseSAPGUI->addItem(coded(TDruvUseSapGUIHelperZQ::ToSAPCode(mode), TDruvUseSapGUIHelperZQ::ToString(mode)));
    for (TDruvSapTraceZQ level : {stNoTraceZQ, stBriefZQ, stVerboseZQ, stFullTraceZQ})
        cbTracing->addItem(coded(TDruvSapTraceHelperZQ::ToSapCode(level), TDruvSapTraceHelperZQ::ToString(level)));
    for (TDruvIntTypeZQ type : {itAutoDetect, itLittleEndian, itBigEndian})
        cbIntegerType->addItem(TDruvIntTypeHelperZQ::ToString(type));
    for (TDruvFloatTypeZQ type : {ftAutoDetect, ftIEEE, ftIBM370})
        cbFloatType->addItem(TDruvFloatTypeHelperZQ::ToString(type));
    for (TDruvBytesPerCharZQ width : {bcAutoDetect, bcOne, bcTwo, bcFour})
        cbBytesPerChar->addItem(TDruvBytesPerCharHelperZQ::ToString(width));
    // The SNC list begins with qopInvalidZQ, so that every value, including the invalid one, keeps
    // its index.
    for (TDruvSncQopZQ level : {qopInvalidZQ, qopOpenZQ, qopIntegrityZQ, qopPrivacyZQ, qopDefaultZQ, qopMaxSecurityZQ})
        cbSNCQop->addItem(coded(TDruvSncQopHelperZQ::ToSAPCode(level), TDruvSncQopHelperZQ::ToString(level)));
    // Loading chooses every list's entry; until then the languages' edit stays empty.
    cbLanguage->setCurrentIndex(-1);
}

TDruvAliasNodeZQ* TfrmDruvAliasNodeZQ::AliasNode() const
{
    // The page's object node is always taken to be an alias node; the result may be null, and the
    // callers check it.
    return static_cast<TDruvAliasNodeZQ*>(ObjectNode());
}

void TfrmDruvAliasNodeZQ::WatchChange(QLineEdit* control)
{
    // Every text change counts, typing as well as setText, unless FLoading is set.
    connect(control, &QLineEdit::textChanged, this, [this] { ControlChanged(false); });
}

void TfrmDruvAliasNodeZQ::WatchChange(QComboBox* control, bool update)
{
    // An editable list reports text changes, so that typing a value not in the list also counts as
    // an edit; a fixed list reports index changes.
    if (control->isEditable())
        connect(control, &QComboBox::currentTextChanged, this, [this, update] { ControlChanged(update); });
    else
        connect(control, &QComboBox::currentIndexChanged, this, [this, update] { ControlChanged(update); });
}

void TfrmDruvAliasNodeZQ::WatchChange(QCheckBox* control, bool update)
{
    // toggled fires when the box is clicked and when setChecked changes its state.
    connect(control, &QCheckBox::toggled, this, [this, update] { ControlChanged(update); });
}

void TfrmDruvAliasNodeZQ::ControlChanged(bool update)
{
    // LoadData ends with the base's LoadData, which clears Modified and updates the controls once.
    if (FLoading)
        return;
    // With update set the change also refreshes the controls; otherwise the change is only
    // recorded.
    Guarded([this, update] {
        if (update)
            OnChangeAndUpdateControl();
        else
            OnChangeControl();
    });
}

void TfrmDruvAliasNodeZQ::LoadData()
{
    if (const TDruvAliasNodeZQ* node = AliasNode()) {
        // FLoading stays set until the block ends, which is before the base's LoadData runs.
        const QScopedValueRollback loading(FLoading, true);
        edtName->setText(node->Name());
        // The destinations are read from the INI file again at each load, so the list follows
        // changes to the file.
        cbDestination->clear();
        cbDestination->addItems(ReadDestinations());
        // A node without an alias keeps whatever the controls last held, and only its name is
        // loaded.
        if (const TDruvClientAliasZQ* alias = node->Alias())
            LoadAlias(*alias);
    }
    TfrmDruvBaseNodeZQ::LoadData();
}

void TfrmDruvAliasNodeZQ::LoadAlias(const TDruvClientAliasZQ& alias)
{
    // On an editable list setCurrentText sets the edit's text, whether or not the list has that
    // value.
    cbDestination->setCurrentText(alias.DEST());
    edtClient->setText(alias.CLIENT());
    edtUser->setText(alias.USER());
    cbLanguage->setCurrentText(alias.LANG());

    // Only the chosen connection type's and (with SNC on) the SNC parameters are loaded: the
    // other edits start empty, so that none of them shows a value of an earlier load.
    for (QLineEdit* edit : {edtASHost, edtSysNr, edtASGWHost, edtASGWService, edtMSHost, edtMSService, edtR3Name,
                            edtGroup, edtGWHost, edtGWService, edtTPName, edtSNCMyName, edtSNCPartnerName, edtSNCLib})
        edit->clear();
    // The box starts unchecked and is only checked again below when SNC is on.
    cbxSNCSso->setChecked(false);
    const TDruvConnectionTypeZQ type = TDruvClientAliasHelperZQ::GetOptimalConnectionType(alias);
    // The type's value is the index of its item in cbType.
    cbType->setCurrentIndex(int(type));
    switch (type) {
    case ctMessageServerZQ:
        edtR3Name->setText(alias.R3NAME());
        edtMSHost->setText(alias.MSHOST());
        edtGroup->setText(alias.GROUP());
        edtMSService->setText(alias.MSSERV());
        break;
    case ctGatewayZQ:
        edtGWHost->setText(alias.GWHOST());
        edtGWService->setText(alias.GWSERV());
        edtTPName->setText(alias.TPNAME());
        break;
    case ctApplicationServerZQ:
        edtASHost->setText(alias.ASHOST());
        edtSysNr->setText(alias.SYSNR());
        // The application server page shows the gateway through the same alias fields, GWHOST and
        // GWSERV, as the gateway page.
        edtASGWHost->setText(alias.GWHOST());
        edtASGWService->setText(alias.GWSERV());
        break;
    }

    // Each enumerated value becomes the index of its list item, as FillLists ordered them.
    cbUseSAPGUI->setCurrentIndex(int(alias.USE_SAPGUI()));
    cbTracing->setCurrentIndex(int(alias.TRACE()));
    edtCodepage->setText(alias.CODEPAGE());
    edtSapRouter->setText(alias.SAPROUTER());
    edtPCS->setText(alias.PCS());
    cbxABAPDebug->setChecked(alias.ABAP_DEBUG());
    cbxNoCompression->setChecked(alias.NO_COMPRESSION());
    cbxLoginCheck->setChecked(alias.LCHECK());
    cbxSNCEnabled->setChecked(alias.SNC_MODE());
    if (alias.SNC_MODE()) {
        cbSNCQop->setCurrentIndex(int(alias.SNC_QOP()));
        edtSNCMyName->setText(alias.SNC_MYNAME());
        edtSNCPartnerName->setText(alias.SNC_PARTNERNAME());
        edtSNCLib->setText(alias.SNC_LIB());
        cbxSNCSso->setChecked(alias.SNC_SSO());
    } else {
        // With SNC off no protection level is chosen, and UpdateControls keeps it that way.
        cbSNCQop->setCurrentIndex(-1);
    }

    const TDruvDataFormatZQ* format = alias.DataFormat();
    // The data format lists are chosen by value like the other lists.
    cbIntegerType->setCurrentIndex(int(format->IntType()));
    cbFloatType->setCurrentIndex(int(format->FloatType()));
    cbBytesPerChar->setCurrentIndex(int(format->BytesPerChar()));
}

void TfrmDruvAliasNodeZQ::SaveData()
{
    if (TDruvAliasNodeZQ* node = AliasNode()) {
        // The name is written even when the node has no alias; the base's SaveData runs last in
        // every case.
        node->SetName(edtName->text());
        if (TDruvClientAliasZQ* alias = node->Alias())
            SaveAlias(*alias);
    }
    TfrmDruvBaseNodeZQ::SaveData();
}

void TfrmDruvAliasNodeZQ::SaveAlias(TDruvClientAliasZQ& alias) const
{
    // Exactly the parameters that the page edits are written; the alias's others (ON_CCE) stay
    // as they are, where clearing the alias first would drop them on any edit. A stored password
    // goes, as it always has when the page saves: the login dialog asks for it at every connect.
    alias.SetPasswordMode(pmNotSaveZQ);
    alias.SetPASSWD(QString());

    // currentText of the editable list is what was typed or chosen, trimmed here.
    alias.SetDEST(cbDestination->currentText().trimmed());
    alias.SetCLIENT(Trimmed(edtClient));
    alias.SetUSER(Trimmed(edtUser));
    alias.SetLANG(cbLanguage->currentText().trimmed());

    // With no type chosen, ValueAt reads index 0, the application server.
    const auto type = ValueAt<TDruvConnectionTypeZQ>(cbType);
    // The parameters of the other connection types are cleared before the chosen type's parameters
    // are written.
    TDruvClientAliasHelperZQ::ClearUnusedParameters(alias, type);
    switch (type) {
    case ctMessageServerZQ:
        alias.SetR3NAME(Trimmed(edtR3Name));
        alias.SetMSHOST(Trimmed(edtMSHost));
        alias.SetGROUP(Trimmed(edtGroup));
        alias.SetMSSERV(Trimmed(edtMSService));
        break;
    case ctGatewayZQ:
        alias.SetGWHOST(Trimmed(edtGWHost));
        alias.SetGWSERV(Trimmed(edtGWService));
        alias.SetTPNAME(Trimmed(edtTPName));
        break;
    case ctApplicationServerZQ:
        alias.SetASHOST(Trimmed(edtASHost));
        alias.SetSYSNR(Trimmed(edtSysNr));
        // The gateway edits of the application server page write GWHOST and GWSERV, the fields
        // LoadAlias reads them from.
        alias.SetGWHOST(Trimmed(edtASGWHost));
        alias.SetGWSERV(Trimmed(edtASGWService));
        break;
    }

    // Lists are saved as the value at their index, the reverse of LoadAlias.
    alias.SetUSE_SAPGUI(ValueAt<TDruvUseSapGUIZQ>(cbUseSAPGUI));
    alias.SetTRACE(ValueAt<TDruvSapTraceZQ>(cbTracing));
    alias.SetCODEPAGE(Trimmed(edtCodepage));
    alias.SetSAPROUTER(Trimmed(edtSapRouter));
    alias.SetPCS(Trimmed(edtPCS));
    alias.SetABAP_DEBUG(cbxABAPDebug->isChecked());
    alias.SetNO_COMPRESSION(cbxNoCompression->isChecked());
    alias.SetLCHECK(cbxLoginCheck->isChecked());
    alias.SetSNC_MODE(cbxSNCEnabled->isChecked());
    // Without SNC the SNC parameters go, as they are not shown either.
    const bool snc = alias.SNC_MODE();
    // Without SNC the level saved is qopDefaultZQ, not the invalid value at index 0.
    alias.SetSNC_QOP(snc ? ValueAt<TDruvSncQopZQ>(cbSNCQop) : qopDefaultZQ);
    alias.SetSNC_MYNAME(snc ? Trimmed(edtSNCMyName) : QString());
    alias.SetSNC_PARTNERNAME(snc ? Trimmed(edtSNCPartnerName) : QString());
    alias.SetSNC_LIB(snc ? Trimmed(edtSNCLib) : QString());
    // SSO is saved only when SNC is on and the box is checked.
    alias.SetSNC_SSO(snc && cbxSNCSso->isChecked());

    TDruvDataFormatZQ* format = alias.DataFormat();
    // The data format lists are read back through ValueAt; an unchosen list gives its first value.
    format->SetIntType(ValueAt<TDruvIntTypeZQ>(cbIntegerType));
    format->SetFloatType(ValueAt<TDruvFloatTypeZQ>(cbFloatType));
    format->SetBytesPerChar(ValueAt<TDruvBytesPerCharZQ>(cbBytesPerChar));
}

void TfrmDruvAliasNodeZQ::UpdateControls()
{
    // The base class updates first, and then this page's own rules apply.
    TfrmDruvBaseNodeZQ::UpdateControls();
    const bool ro = ReadOnly();
    cbDestination->setEnabled(!ro);
    // A read-only node disables both editable tabs, and with them every control of theirs.
    EnableControls(!ro, tsGeneral, true);
    EnableControls(!ro, tsAdvanced, true);

    // Index 1 shows the message server page, index 2 the gateway page; index 0, and -1 when
    // nothing is chosen, show the application server page.
    switch (cbType->currentIndex()) {
    case 1:
        pcConnectionTypes->setCurrentWidget(tsLoadBalance);
        break;
    case 2:
        pcConnectionTypes->setCurrentWidget(tsExternalServer);
        break;
    default:
        pcConnectionTypes->setCurrentWidget(tsAppServer);
        break;
    }

    const bool snc = cbxSNCEnabled->isChecked();
    // The SNC parameters can be edited only when the node can be edited and SNC is on.
    EnableControls(!ro && snc, pnlSNCContent, false);
    {
        // Choosing the level here is no edit of the user's.
        const QScopedValueRollback loading(FLoading, true);
        // Turning SNC on with no level chosen chooses qopDefaultZQ, and turning it off clears the
        // choice. FLoading keeps either change from counting as an edit or from calling
        // ControlChanged again.
        if (snc && cbSNCQop->currentIndex() < 0)
            cbSNCQop->setCurrentIndex(int(qopDefaultZQ));
        else if (!snc)
            cbSNCQop->setCurrentIndex(-1);
    }

    const TDruvAliasNodeZQ* node = AliasNode();
    const TDruvExplorerOptionsZQ* options = node ? node->ExplorerOptions() : nullptr;
    // Hints are shown only on an editable page, and then when there are no options or the options
    // ask for hints.
    const bool hints = !ro && (!options || options->ShowHints());
    // The client hint's hidden state stands for all hint images, so the children are walked only
    // when the state changes. For example, hints on while that image is hidden shows them all.
    if (hints == imgClientHint->isHidden())
        ShowHintImages(hints);
    imgDestinationHint->setVisible(hints);

    const TDruvClientCompConnectionZQ* connection = node ? node->Connection() : nullptr;
    // The Info tab is visible only while the node has an active connection.
    pcMainPages->setTabVisible(pcMainPages->indexOf(tsConnectionInfo), connection && connection->GetActive());
}

void TfrmDruvAliasNodeZQ::ShowHintImages(bool visible)
{
    // Every label descendant whose object name contains "Hint" is a hint image made by
    // NewHintImage; captions are created without an object name.
    for (QLabel* image : findChildren<QLabel*>()) {
        if (image->objectName().contains(QLatin1String("Hint")))
            image->setVisible(visible);
    }
}

void TfrmDruvAliasNodeZQ::pcMainPageChange()
{
    // The report is rebuilt each time the Info tab becomes current, so it reflects the connection
    // at that moment.
    if (pcMainPages->currentWidget() != tsConnectionInfo)
        return;
    const TDruvAliasNodeZQ* node = AliasNode();
    const TDruvClientCompConnectionZQ* connection = node ? node->Connection() : nullptr;
    QStringList report;
    const TDruvInfoReportProviderBaseZQ provider{};
    // Without a connection the report is asked for with no RFC connection; every report kind is
    // requested.
    TDruvClientInfoZQ::GetReport(report, connection ? connection->RfcConnection() : nullptr,
                                 TDruvReportKindsZQ::All(), &provider);
    // The report's lines are joined with "\n" into one plain text.
    mmConnectionInfo->setPlainText(report.join(u'\n'));
}

QMenu* TfrmDruvAliasNodeZQ::GetPopup()
{
    // The menu built in CreateActions; the page keeps it as its child.
    return pmConnectionMenu;
}

void TfrmDruvAliasNodeZQ::UpdateActions()
{
    const TDruvAliasNodeZQ* node = AliasNode();
    // Without a node the actions keep the state they already had.
    if (!node)
        return;
    // Connecting is offered only while the node is inactive, and disconnecting only while it is
    // active.
    actConnectionOpen->setEnabled(!node->Active());
    actConnectionClose->setEnabled(node->Active());
    actConnectionDelete->setEnabled(node->CanDelete());
    actConnectionRename->setEnabled(node->CanRename());
}
