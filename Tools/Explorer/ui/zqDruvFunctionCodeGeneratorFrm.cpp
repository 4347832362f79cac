/*
 * Builds and runs the dialog that turns one function's interface into generated wrapper units.
 * Execute creates the form with no parent, hands it the connection, function name and wait events,
 * and runs it modally. The first showEvent queues a single deferred LoadTypes and FillGrid:
 * LoadTypes reads the interface into FTypes, and FillGrid turns each entry into a grid row using
 * the template and base-class edits. btnGenerateClick reads the rows back into INI sections and
 * runs the generator over the connection. It then writes the units, prompting before each existing
 * file. FInitialized records whether FTypes comes from a completed load, so Refresh reads the
 * server again only after a failed load.
 */
#include "zqDruvFunctionCodeGeneratorFrm.h"

#include "zqDruvClientComp.h"
#include "zqDruvClientFunction.h"
#include "zqDruvCore.h"
#include "zqDruvFunctionCodeGenerator.h"
#include "zqDruvFunctionInterface.h"
#include "zqGuiGuard.h"
#include "zqGuiPrompts.h"

#include "inifile/zqIniFile.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <memory>
#include <vector>

namespace {

// Used as both the minimum and the default section height, so rows stay this compact.
constexpr int kGridRowHeight = 18;
// Starting widths in TColumnZQ order, one per column. FitGrid later resizes the columns to their
// contents anyway.
constexpr std::array<int, TfrmDruvFunctionCodeGeneratorZQ::colCount> kColumnWidths{100, 35, 100, 100, 100, 100};

// Puts the label in column 0 and the edit in column 1 of a new row. The label is the edit's buddy,
// so its & mnemonic moves focus to the edit.
QLineEdit* AddEdit(QGroupBox* box, QGridLayout* layout, const QString& caption, const char* name, const QString& text)
{
    auto* edit = new QLineEdit(text, box);
    edit->setObjectName(QString::fromLatin1(name));
    auto* label = new QLabel(caption, box);
    label->setBuddy(edit);
    const int row = layout->rowCount();
    layout->addWidget(label, row, 0);
    layout->addWidget(edit, row, 1);
    return edit;
}

/// One edit of a group: its caption, object name, first text and the member that keeps it.
struct TGroupEdit
{
    QString Caption;
    const char* Name;
    QString Text;
    // Address of the dialog's member pointer, so AddEditGroup can store each edit it creates
    // there.
    QLineEdit** Edit;
};

/// A group box of captioned edits, one per row.
QGroupBox* AddEditGroup(QWidget* parent, const QString& title, const char* name, std::initializer_list<TGroupEdit> edits)
{
    auto* box = new QGroupBox(title, parent);
    box->setObjectName(QString::fromLatin1(name));
    auto* layout = new QGridLayout(box);
    // Edits are added in list order, each on its own row.
    for (const TGroupEdit& edit : edits)
        *edit.Edit = AddEdit(box, layout, edit.Caption, edit.Name, edit.Text);
    return box;
}

} // namespace

// ---- Creation ------------------------------------------------------------------------------------------

TfrmDruvFunctionCodeGeneratorZQ::TfrmDruvFunctionCodeGeneratorZQ()
{
    setObjectName(QStringLiteral("frmDruvFunctionCodeGenerator"));
    setWindowTitle(QStringLiteral("Generate Source Code"));
    setMinimumSize(415, 455);
    resize(471, 495);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(7, 7, 7, 7);

    auto* outputLayout = new QHBoxLayout;
    edtOutputDir = new QLineEdit(DefaultOutputDir(), this);
    edtOutputDir->setObjectName(QStringLiteral("edtOutputDir"));
    edtOutputDir->setToolTip(QStringLiteral("<specify directory>"));
    auto* lblOutputDir = new QLabel(QStringLiteral("&Output Directory:"), this);
    lblOutputDir->setBuddy(edtOutputDir);
    outputLayout->addWidget(lblOutputDir);
    outputLayout->addWidget(edtOutputDir, 1);
    layout->addLayout(outputLayout);

    // The templates keep a %s that FillGrid passes, together with each object name, to
    // FormatTemplate to build the proposed class name.
    layout->addWidget(AddEditGroup(
        this, QStringLiteral("Name Templates"), "pnlNameTemplates",
        {{QStringLiteral("&Function:"), "edtFunctionName", QStringLiteral("TDruv%sFunctionZQ"), &edtFunctionName},
         {QStringLiteral("Ta&ble:"), "edtTableName", QStringLiteral("TDruv%sTableZQ"), &edtTableName},
         {QStringLiteral("&Structure:"), "edtStructureName", QStringLiteral("TDruv%sStructureZQ"), &edtStructureName}}));
    layout->addWidget(AddEditGroup(
        this, QStringLiteral("Base Classes"), "pnlBaseClasses",
        {{QStringLiteral("F&unction:"), "edtFunctionClass", QStringLiteral("TDruvClientFunctionZQ"), &edtFunctionClass},
         {QStringLiteral("T&able:"), "edtTableClass", QStringLiteral("TDruvTableZQ"), &edtTableClass},
         {QStringLiteral("S&tructure:"), "edtStructureClass", QStringLiteral("TDruvParameterZQ"), &edtStructureClass}}));

    auto* types = new QGroupBox(QStringLiteral("Structured Data Types"), this);
    types->setObjectName(QStringLiteral("pnlStructuredTypes"));
    grdStructuredType = new QTableWidget(types);
    grdStructuredType->setObjectName(QStringLiteral("grdStructuredType"));
    grdStructuredType->setColumnCount(colCount);
    grdStructuredType->setHorizontalHeaderLabels({QStringLiteral("Object"), QStringLiteral("Type"),
                                                  QStringLiteral("Class Name"), QStringLiteral("Base Class Name"),
                                                  QStringLiteral("Unit"), QStringLiteral("Generate")});
    for (int c = 0; c < colCount; ++c)
        grdStructuredType->setColumnWidth(c, kColumnWidths[std::size_t(c)]);
    grdStructuredType->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grdStructuredType->verticalHeader()->hide();
    grdStructuredType->verticalHeader()->setMinimumSectionSize(kGridRowHeight);
    grdStructuredType->verticalHeader()->setDefaultSectionSize(kGridRowHeight);
    grdStructuredType->setWordWrap(false);
    // Every cell can be edited, including Unit and Generate. btnGenerateClick reads the cell texts
    // as typed, not the values FillGrid proposed.
    grdStructuredType->setEditTriggers(QAbstractItemView::AllEditTriggers);
    auto* typesLayout = new QVBoxLayout(types);
    typesLayout->addWidget(grdStructuredType);
    layout->addWidget(types, 1);

    auto* buttons = new QHBoxLayout;
    btnReloadMap = new QPushButton(QStringLiteral("&Refresh Structured Data Types"), this);
    btnReloadMap->setObjectName(QStringLiteral("btnReloadMap"));
    btnReloadMap->setAutoDefault(false);
    btnGenerate = new QPushButton(QStringLiteral("&Generate"), this);
    btnGenerate->setObjectName(QStringLiteral("btnGenerate"));
    // Enter triggers Generate. The other buttons have autoDefault off, so focusing them does not
    // take over the default role.
    btnGenerate->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setAutoDefault(false);
    buttons->addWidget(btnReloadMap);
    buttons->addStretch(1);
    buttons->addWidget(btnGenerate);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);

    // Every handler runs inside GuardGuiHandler, like the deferred load in showEvent, so
    // exceptions from the click code go there and not out of the slot.
    connect(btnReloadMap, &QPushButton::clicked, this,
            [this] { GuardGuiHandler(this, [this] { btnReloadMapClick(); }); });
    connect(btnGenerate, &QPushButton::clicked, this,
            [this] { GuardGuiHandler(this, [this] { btnGenerateClick(); }); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { GuardGuiHandler(this, [this] { reject(); }); });
}

TfrmDruvFunctionCodeGeneratorZQ::~TfrmDruvFunctionCodeGeneratorZQ() = default;

QString TfrmDruvFunctionCodeGeneratorZQ::DefaultOutputDir()
{
    // canonicalFilePath resolves links and returns empty for a path that does not exist. Two
    // spellings of the same folder therefore compare equal, and a missing working folder falls
    // back to home.
    const QString current = QFileInfo(QDir::currentPath()).canonicalFilePath();
    const QString temp = QFileInfo(QDir::tempPath()).canonicalFilePath();
    // The added '/' keeps a sibling from counting as inside. With temp "/tmp", "/tmp/build" gives
    // home, but "/tmpdata" keeps the working folder.
    if (current.isEmpty() || current == temp || current.startsWith(temp + u'/'))
        return QDir::toNativeSeparators(QDir::homePath());
    // The working folder as Qt reports it, not the canonical form used for the test.
    return QDir::toNativeSeparators(QDir::currentPath());
}

// ---- Running -------------------------------------------------------------------------------------------

bool TfrmDruvFunctionCodeGeneratorZQ::Execute(QWidget* parent, TDruvClientCompConnectionZQ* connection,
                                               const QString& functionName, const TDruvWaitEventZQ& beginWait,
                                               const TDruvWaitEventZQ& endWait)
{
    // The form has no parent, and the unique_ptr deletes it on every way out, including an
    // exception from GuiExecDialog.
    std::unique_ptr<TfrmDruvFunctionCodeGeneratorZQ> form(new TfrmDruvFunctionCodeGeneratorZQ);
    // A QPointer to the caller's top-level window, used only for centring. It reads null if that
    // window is destroyed while the dialog runs.
    form->FOwner = parent ? parent->window() : nullptr;
    form->setWindowTitle(QStringLiteral("Generate Source Code - %1").arg(functionName.toUpper()));
    form->FConnection = connection;
    form->FFunctionName = functionName;
    form->FBeginWait = beginWait;
    form->FEndWait = endWait;
    // In this dialog, Accepted is reached only through the accept() at the end of
    // btnGenerateClick, after the units were written.
    const bool generated = GuiExecDialog(*form) == QDialog::Accepted;
    // The caller's callbacks are dropped before the form is destroyed.
    form->FBeginWait = {};
    form->FEndWait = {};
    return generated;
}

void TfrmDruvFunctionCodeGeneratorZQ::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only the first show centres; later centring comes from FitGrid, and a re-shown dialog keeps
    // its place.
    if (!FLoadQueued)
        CenterOverOwner();
    // The types are read once, after the dialog is on screen; a failed read is reported once and
    // Refresh reads again.
    if (FLoadQueued)
        return;
    FLoadQueued = true;
    // A zero timer runs after control returns to the event loop, so the dialog is painted before
    // the blocking interface read. FInitialized is set only if both steps finish without throwing.
    QTimer::singleShot(0, this, [this] {
        GuardGuiHandler(this, [this] {
            LoadTypes();
            FillGrid();
            FInitialized = true;
        });
    });
}

// Checks the component's active state, then returns the RFC connection the component wraps.
TDruvClientConnectionZQ* TfrmDruvFunctionCodeGeneratorZQ::ActiveConnection() const
{
    // The connection belongs to the alias node, which connects and disconnects it: a closed one is
    // never opened here.
    if (!FConnection || !FConnection->GetActive())
        throw EDruvExceptionZQ(QStringLiteral("To perform this operation the connection must be active."));
    return FConnection->RfcConnection();
}

namespace {

/// Runs an RFC step; a connection that the error shows broken is disconnected, so that the alias
/// node drops what it showed for it.
template <typename F>
void RunOnConnection(TDruvClientConnectionZQ* connection, F&& step)
{
    try {
        // Only errors derived from std::exception are examined. Any other exception passes through
        // untouched.
        step();
    } catch (const std::exception& error) {
        // The forced disconnect is tried only while the connection is still active and
        // IsConnectionInvalid judges the error fatal for its handle.
        if (connection->Active() && TDruvClientFunctionZQ::IsConnectionInvalid(connection->Handle(), error)) {
            try {
                connection->ForceDisconnect();
            } catch (...) {
                // the error of the step is the one to report
            }
        }
        // A bare throw rethrows the step's own exception object, with its type kept.
        throw;
    }
}

} // namespace

void TfrmDruvFunctionCodeGeneratorZQ::LoadTypes()
{
    // The wait events and busy state bracket the whole read, and end when LoadTypes returns or
    // throws.
    const TDruvWaitBracketZQ wait(FBeginWait, FEndWait);
    // State is cleared before the read, so a failure leaves FInitialized false, FTypes empty and
    // the grid without rows.
    FInitialized = false;
    FTypes.clear();
    grdStructuredType->setRowCount(0);
    TDruvClientConnectionZQ* connection = ActiveConnection();
    TDruvFunctionInterfaceZQ functionInterface;
    RunOnConnection(connection, [&] { functionInterface.Read(connection, FFunctionName); });

    // Each entry is a name plus a kind suffix. A function "Z_F" whose parameter uses structure
    // "S1" and whose table uses "T1" yields "Z_F_fnc", "S1_str" and "T1_tab".
    QStringList types{FFunctionName + QStringLiteral("_fnc")};
    const TDruvGridRowsZQ& parameters = functionInterface.Parameters();
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const QString table = functionInterface.ParameterStructure(i);
        // Parameters with an empty structure name add no entry.
        if (!table.isEmpty())
            types << table + QStringLiteral("_str");
    }
    for (std::size_t i = 0; i < functionInterface.Tables().size(); ++i) {
        const QString table = functionInterface.TableStructure(i);
        if (!table.isEmpty())
            types << table + QStringLiteral("_tab");
    }
    // Sorted without regard to case, each name and type once.
    std::stable_sort(types.begin(), types.end(), [](const QString& a, const QString& b) {
        // Both sides are lowered, so names differing only in case compare equal. stable_sort keeps
        // them in reading order and next to each other.
        return QString::localeAwareCompare(a.toLower(), b.toLower()) < 0;
    });
    // Only the previous entry is compared, which is enough because equal names are adjacent after
    // the sort. For "ADDR_str" then "addr_str", only "ADDR_str" stays. "ADDR_str" and "ADDR_tab"
    // both stay, because the suffix is part of the name.
    for (const QString& type : types)
        if (FTypes.isEmpty() || FTypes.constLast().compare(type, Qt::CaseInsensitive) != 0)
            FTypes << type;
}

void TfrmDruvFunctionCodeGeneratorZQ::FillGrid()
{
    // Links a lowercase suffix to the Type column text and to the template and base-class edits
    // used for that kind.
    struct TKind
    {
        const char16_t* Suffix;
        const char16_t* Type;
        QLineEdit* Template;
        QLineEdit* Base;
    };
    const TKind kinds[] = {
        {u"fnc", u"Fnc", edtFunctionName, edtFunctionClass},
        {u"tab", u"Tab", edtTableName, edtTableClass},
        {u"str", u"Str", edtStructureName, edtStructureClass},
    };
    std::vector<QStringList> rows;
    for (const QString& entry : FTypes) {
        // An entry whose last three characters match no kind gets no row.
        const QString suffix = entry.right(3).toLower();
        const auto kind = std::find_if(std::begin(kinds), std::end(kinds),
                                       [&](const TKind& k) { return suffix == QString::fromUtf16(k.Suffix); });
        if (kind == std::end(kinds))
            continue;
        // Drops the underscore and the suffix: "BAPIRET2_tab" gives object "BAPIRET2", type "Tab",
        // base class from edtTableClass and Generate "Y". All rows share the unit "zqDruv" plus
        // the function name.
        const QString object = entry.left(entry.size() - 4);
        rows.push_back({object, QString::fromUtf16(kind->Type),
                        TDruvFunctionCodeGeneratorZQ::FormatTemplate(kind->Template->text(), object),
                        kind->Base->text(), QStringLiteral("zqDruv") + FFunctionName, QStringLiteral("Y")});
    }
    // All rows are computed before the grid is touched. Any texts the user typed into cells are
    // replaced.
    grdStructuredType->clearContents();
    grdStructuredType->setRowCount(int(rows.size()));
    // Each row list holds colCount strings in TColumnZQ order. The table takes ownership of each
    // new item.
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (int c = 0; c < colCount; ++c)
            grdStructuredType->setItem(int(r), c, new QTableWidgetItem(rows[r][c]));
    FitGrid();
}

// The dialog only grows here, never shrinks. The width a full view needs is the header length, two
// frame widths and the scroll bar when it shows. With a 600-pixel header, a 1-pixel frame and no
// scroll bar that is 602, so a 440-pixel grid asks for 162 more and a 471-pixel dialog becomes
// 633.
void TfrmDruvFunctionCodeGeneratorZQ::FitGrid()
{
    grdStructuredType->resizeColumnsToContents();
    const QScrollBar* scrollBar = grdStructuredType->verticalScrollBar();
    const int wanted = grdStructuredType->horizontalHeader()->length() + 2 * grdStructuredType->frameWidth()
                       + (scrollBar->isVisible() ? scrollBar->width() : 0);
    const int grow = wanted - grdStructuredType->width();
    if (grow <= 0)
        return;
    const QRect available = screen()->availableGeometry();
    // The width is capped at the screen's available width minus the window decoration, which is
    // the frame width less the client width.
    resize(std::min(width() + grow, available.width() - (frameGeometry().width() - width())), height());
    // Widening moves the right edge, so the dialog is centred again.
    CenterOverOwner();
}

// Centres the frame on the owner's frame, or on the screen, then clamps it inside the available
// area.
void TfrmDruvFunctionCodeGeneratorZQ::CenterOverOwner()
{
    const QRect available = screen()->availableGeometry();
    QRect frame = frameGeometry();
    frame.moveCenter(FOwner ? FOwner->frameGeometry().center() : available.center());
    // max keeps the upper bound from falling below the lower one when the frame is wider than the
    // screen, which pins the frame to the left edge. With an area of 0..1919, a width of 700 and a
    // centre at 1800, left becomes min(1450, 1220) = 1220.
    frame.moveLeft(std::clamp(frame.left(), available.left(), std::max(available.left(), available.right() - frame.width() + 1)));
    frame.moveTop(std::clamp(frame.top(), available.top(), std::max(available.top(), available.bottom() - frame.height() + 1)));
    move(frame.topLeft());
}

void TfrmDruvFunctionCodeGeneratorZQ::btnReloadMapClick()
{
    // After a completed load, only the rows are rebuilt, so edited templates and base classes
    // apply without another server read. Cell edits are lost.
    if (FInitialized) {
        FillGrid();
        return;
    }
    LoadTypes();
    FillGrid();
    FInitialized = true;
}

void TfrmDruvFunctionCodeGeneratorZQ::btnGenerateClick()
{
    // The busy bracket covers both generation and writing. It also covers the replace prompts.
    const TDruvWaitBracketZQ wait(FBeginWait, FEndWait);
    // Throws before anything is built when the connection is not active. The dialog then stays
    // open.
    TDruvClientConnectionZQ* connection = ActiveConnection();
    const auto cell = [this](int row, int column) {
        const QTableWidgetItem* item = grdStructuredType->item(row, column);
        return item ? item->text() : QString();
    };
    zq::platform::IniFile params;
    QStringList units;
    for (int r = 0; r < grdStructuredType->rowCount(); ++r) {
        // The generator refuses a unit name that is no file of the output folder.
        const QString unit = cell(r, colUnit);
        // The section name matches the FTypes entry with a lowercase suffix, for example
        // "BAPIRET2_tab".
        const QString section = cell(r, colObject) + u'_' + cell(r, colType).toLower();
        params.writeString(section, QStringLiteral("Type"), cell(r, colType));
        params.writeString(section, QStringLiteral("Class"), cell(r, colClass));
        params.writeString(section, QStringLiteral("BaseClass"), cell(r, colBaseClass));
        params.writeString(section, QStringLiteral("Unit"), unit);
        // Upper-cased, so a typed "y" is passed as "Y".
        params.writeString(section, QStringLiteral("Gen"), cell(r, colGenerate).toUpper());
        // Each unit is passed once, in its first spelling, no matter its case.
        if (!units.contains(unit, Qt::CaseInsensitive))
            units << unit;
    }

    std::vector<TDruvGeneratedUnitZQ> generated;
    RunOnConnection(connection, [&] {
        generated = TDruvFunctionCodeGeneratorZQ::Generate(connection, params, units,
                                                           TDruvCodeGeneratorStampZQ::Current());
    });
    // Blanks are trimmed and native separators are turned into '/'. An empty field means the
    // working folder.
    QString folder = QDir::fromNativeSeparators(edtOutputDir->text().trimmed());
    if (folder.isEmpty())
        folder = QDir::currentPath();
    else if (!QFileInfo::exists(folder))
        QDir().mkdir(folder); // a failure shows when the files are written
    (void)TDruvFunctionCodeGeneratorZQ::WriteUnits(folder, generated, [this](const QString& path) {
        // Called for each target that already exists. Only a Yes answer replaces the file.
        return GuiAskYesNo(this, QStringLiteral("File %1 already exists. Replace it?")
                                     .arg(QDir::toNativeSeparators(path))) == TGuiAnswerZQ::Yes;
    });
    // Reached only when generation and writing did not throw. Otherwise the dialog stays open with
    // its rows.
    accept();
}
