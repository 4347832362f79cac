// The about box.
#include "zqFAbout.h"

#include "zqAppl.h"
#include "zqApplLight.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Layout of the dialog's client area, in pixels; widgets are placed by setGeometry, so the fixed
// sizes set in FormCreate and btnVersionInfoClick are built from these same numbers.
constexpr int BorderWidth = 9;
constexpr int ClientWidth = 524;
constexpr int BackgroundHeight = 224;
constexpr int ButtonRowHeight = 25;
constexpr int ButtonRowGap = 6;
constexpr int VersionPanelGap = 15;
constexpr int VersionPanelHeight = 200;
constexpr int RightPartWidth = 205;

// A frameWidth of 0 or less leaves the panel without a box; autoFillBackground is what makes the
// Window colour of the palette actually get painted.
QFrame* NewPanel(QWidget* parent, const QColor& color, int frameWidth = 0)
{
    auto* panel = new QFrame(parent);
    panel->setAutoFillBackground(true);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, color);
    panel->setPalette(palette);
    if (frameWidth > 0) {
        panel->setFrameShape(QFrame::Box);
        panel->setLineWidth(frameWidth);
    }
    return panel;
}

// A read-only, frameless line edit on a white base, so it looks like a label but its text can
// still be selected and copied.
QLineEdit* NewTextLine(QWidget* parent, int pointSize, bool bold, TColor color)
{
    auto* edit = new QLineEdit(parent);
    edit->setReadOnly(true);
    edit->setFrame(false);
    QFont font(QStringLiteral("Tahoma"), pointSize);
    font.setBold(bold);
    edit->setFont(font);
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Text, ColorToQColor(color));
    palette.setColor(QPalette::Base, Qt::white);
    edit->setPalette(palette);
    return edit;
}

// The fields of a row "group";"key";"value": split at ";" outside double quotes, quotes removed,
// doubled quotes inside quotes kept once.
QStringList SplitDelimited(const QString& row)
{
    // Example: "x";"a""b";c gives the fields x, a"b and c. A row without ";" gives one field, and
    // an empty row gives one empty field, because the last field is always appended after the
    // loop.
    QStringList fields;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < row.size(); ++i) {
        const QChar ch = row[i];
        if (quoted) {
            if (ch == u'"') {
                // A doubled quote inside quotes stands for one quote character; skipping the
                // second one keeps it from ending the quoted part.
                if (i + 1 < row.size() && row[i + 1] == u'"') {
                    field.append(u'"');
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field.append(ch);
            }
        } else if (ch == u'"') {
            quoted = true;
        } else if (ch == u';') {
            // std::exchange hands the collected field to the list and leaves an empty string for
            // the next field.
            fields.append(std::exchange(field, QString()));
        } else {
            field.append(ch);
        }
    }
    fields.append(field);
    return fields;
}

QString BuildToolText()
{
    // Built only from compiler macros, so this needs a compiler that defines __GNUC__,
    // __GNUC_MINOR__ and __VERSION__.
    return QStringLiteral("GCC %1.%2 (Compiler version %3)")
        .arg(__GNUC__)
        .arg(__GNUC_MINOR__)
        .arg(QStringLiteral(__VERSION__));
}

} // namespace

TfrmAboutZQ::TfrmAboutZQ(QWidget* parent) : QDialog(parent)
{
    setFont(QFont(QStringLiteral("Tahoma"), 8));

    pnlBackground = NewPanel(this, QColor(Qt::gray), 1);
    // Starts 9 pixels in from the top-left corner and is 524 - 2*9 = 506 pixels wide and 224 high.
    // It is the upper part of the collapsed dialog.
    pnlBackground->setGeometry(BorderWidth, BorderWidth, ClientWidth - 2 * BorderWidth, BackgroundHeight);
    auto* backgroundLayout = new QHBoxLayout(pnlBackground);
    backgroundLayout->setContentsMargins(1, 1, 1, 1);
    backgroundLayout->setSpacing(0);

    QFrame* leftPart = NewPanel(pnlBackground, Qt::white);
    auto* leftLayout = new QVBoxLayout(leftPart);
    leftLayout->setContentsMargins(10, 10, 10, 10);
    QFrame* topPanel = NewPanel(leftPart, Qt::white);
    // The fixed height holds the three text lines; the address pane below gets the rest of the
    // left column through its stretch factor of 1.
    topPanel->setFixedHeight(87);
    auto* topLayout = new QVBoxLayout(topPanel);
    topLayout->setContentsMargins(0, 0, 0, 0);
    edProductName = NewTextLine(topPanel, 18, true, 5855577);
    edVersion = NewTextLine(topPanel, 10, true, 6710886);
    edCopyright = NewTextLine(topPanel, 8, false, 0);
    topLayout->addWidget(edProductName);
    topLayout->addWidget(edVersion);
    topLayout->addWidget(edCopyright);
    leftLayout->addWidget(topPanel);
    rtfAddress = new QTextEdit(leftPart);
    rtfAddress->setReadOnly(true);
    rtfAddress->setFrameShape(QFrame::NoFrame);
    leftLayout->addWidget(rtfAddress, 1);
    backgroundLayout->addWidget(leftPart, 1);

    QFrame* rightPart = NewPanel(pnlBackground, Qt::white);
    // The right column keeps its width, while the left column (stretch 1) takes what is left of
    // the 506 pixels.
    rightPart->setFixedWidth(RightPartWidth);
    auto* rightLayout = new QVBoxLayout(rightPart);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    imgUserImage = new QLabel(rightPart);
    imgUserImage->setAlignment(Qt::AlignCenter);
    imgUserImage->setScaledContents(false);
    rightLayout->addWidget(imgUserImage, 1);
    pnlOrmvaleImage = NewPanel(rightPart, Qt::white);
    // Three squares, each over its shadow.
    const TColor squares[] = {11519469, 9893625, 14796182};
    for (int i = 0; i < 3; ++i) {
        // The squares step down to the right: i=0 is at (30,40), i=1 at (80,80) and i=2 at
        // (130,120). The last one ends at x 130+48+4 = 182, inside the 205-pixel column.
        const int left = 30 + i * 50;
        const int top = 40 + i * 40;
        // The shadow is created first and offset by 4 pixels. Sibling widgets created later are
        // drawn above earlier ones, so each square covers its shadow except for that offset.
        NewPanel(pnlOrmvaleImage, ColorToQColor(13157832))->setGeometry(left + 4, top + 4, 48, 48);
        NewPanel(pnlOrmvaleImage, ColorToQColor(squares[i]))->setGeometry(left, top, 48, 48);
    }
    rightLayout->addWidget(pnlOrmvaleImage, 1);
    backgroundLayout->addWidget(rightPart);

    pnlButtons = new QWidget(this);
    // The button row sits ButtonRowGap below the background panel, at y = 9+224+6 = 239.
    pnlButtons->setGeometry(BorderWidth, BorderWidth + BackgroundHeight + ButtonRowGap, ClientWidth - 2 * BorderWidth,
                            ButtonRowHeight);
    auto* buttonLayout = new QHBoxLayout(pnlButtons);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    btnVersionInfo = new QToolButton(pnlButtons);
    btnVersionInfo->setText(QStringLiteral("Version Info..."));
    // Checkable, so its checked state records whether the version panel is open. clicked fires
    // after the state has toggled, and btnVersionInfoClick relies on that.
    btnVersionInfo->setCheckable(true);
    btnVersionInfo->setAutoRaise(true);
    btnOk = new QPushButton(QStringLiteral("OK"), pnlButtons);
    btnOk->setDefault(true);
    buttonLayout->addWidget(btnVersionInfo);
    buttonLayout->addStretch(1);
    buttonLayout->addWidget(btnOk);
    connect(btnVersionInfo, &QToolButton::clicked, this, [this] { btnVersionInfoClick(); });
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);

    pnlVersionInfo = NewPanel(this, palette().color(QPalette::Window), 1);
    // geometry().bottom() is top + height - 1 = 239+25-1 = 263, so the panel starts at 263+1+15 =
    // 279 and ends at 479. This lies outside the collapsed height, and the panel stays hidden
    // until btnVersionInfoClick widens the dialog.
    pnlVersionInfo->setGeometry(BorderWidth, pnlButtons->geometry().bottom() + 1 + VersionPanelGap,
                                ClientWidth - 2 * BorderWidth, VersionPanelHeight);
    auto* versionLayout = new QVBoxLayout(pnlVersionInfo);
    versionLayout->setContentsMargins(1, 1, 1, 1);
    lvVersionInfo = new QTreeWidget(pnlVersionInfo);
    lvVersionInfo->setColumnCount(2);
    lvVersionInfo->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Value")});
    lvVersionInfo->setColumnWidth(0, 120);
    // 120 + 380 = 500 pixels, which fits inside the panel's 506 pixels less its 1-pixel margins.
    lvVersionInfo->setColumnWidth(1, 380);
    lvVersionInfo->setRootIsDecorated(false);
    lvVersionInfo->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvVersionInfo->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvVersionInfo->setSelectionMode(QAbstractItemView::SingleSelection);
    // The tree emits customContextMenuRequested instead of showing a menu of its own; the lambda
    // below opens mnuVersionInfo.
    lvVersionInfo->setContextMenuPolicy(Qt::CustomContextMenu);
    versionLayout->addWidget(lvVersionInfo);

    mnuVersionInfo = new QMenu(this);
    mnuCopyVersionInfoValue = mnuVersionInfo->addAction(QStringLiteral("Copy Value"));
    mnuCopyVersionInfo = mnuVersionInfo->addAction(QStringLiteral("Copy Version-Info"));
    connect(mnuCopyVersionInfoValue, &QAction::triggered, this, [this] { mnuCopyVersionInfoValueClick(); });
    connect(mnuCopyVersionInfo, &QAction::triggered, this, [this] { mnuCopyVersionInfoClick(); });
    connect(lvVersionInfo, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { mnuVersionInfo->popup(lvVersionInfo->viewport()->mapToGlobal(at)); });

    // Must run last, since it hides and sizes widgets that are created above.
    FormCreate();
}

int TfrmAboutZQ::CollapsedClientHeight() const
{
    // 9 + 224 + 6 + 25 + 9 = 273 pixels: the background panel and the button row, with a border
    // above and below.
    return BorderWidth + BackgroundHeight + ButtonRowGap + ButtonRowHeight + BorderWidth;
}

void TfrmAboutZQ::FormCreate()
{
    pnlVersionInfo->hide();
    setFixedSize(ClientWidth, CollapsedClientHeight());
    // Starts with the logo panel shown in place of the user image.
    SetShowUserImage(false);
}

void TfrmAboutZQ::SetShowUserImage(bool value)
{
    FShowUserImage = value;
    // The user image and the logo panel share the right column; exactly one of them is visible.
    imgUserImage->setVisible(value);
    pnlOrmvaleImage->setVisible(!value);
}

void TfrmAboutZQ::Init(TApplFileVersionInfoZQ& fileVersionInfo, const QString& address)
{
    // Only the address is kept, so the reader must outlive the dialog; mnuCopyVersionInfoClick
    // reads it again later.
    FFileVersionInfo = &fileVersionInfo;
    setWindowTitle(fileVersionInfo.ProductName());
    edProductName->setText(fileVersionInfo.ProductName());
    edVersion->setText(fileVersionInfo.LongFileVersion());
    edCopyright->setText(fileVersionInfo.LegalCopyright().isEmpty() ? QString() : fileVersionInfo.Copyright());
    rtfAddress->setPlainText(address);
    FillVersionList();
}

void TfrmAboutZQ::FillVersionList()
{
    // The leading blank sorts the group before every product group.
    const QString framework = QStringLiteral(" Framework");
    FFileVersionInfo->RegisterVersionInfoForAboutBox(framework, QStringLiteral("Ormvale version"),
                                                     QStringLiteral("20.00.00"));
    FFileVersionInfo->RegisterVersionInfoForAboutBox(framework, QStringLiteral("GNU C++ version"), BuildToolText());
    FFileVersionInfo->RegisterVersionInfoForAboutBox(framework, QStringLiteral("Target platform"),
                                                     QStringLiteral("%1-bit Linux").arg(QT_POINTER_SIZE * 8));

    // Clearing first lets the list be rebuilt from the reader's complete row list, which now
    // includes the rows registered just above.
    lvVersionInfo->clear();
    QHash<QString, QTreeWidgetItem*> groups;
    for (const QString& row : FFileVersionInfo->VersionInfoForAboutBox()) {
        const QStringList fields = SplitDelimited(row);
        // Rows with fewer than three fields are skipped; fields beyond the third are ignored.
        if (fields.size() < 3)
            continue;
        const QString header = fields[0].isEmpty() ? QStringLiteral("xx - no group") : fields[0];
        // operator[] inserts a null entry for a new header. Through the reference the new group
        // item is stored in the hash, so later rows with that header reuse it.
        QTreeWidgetItem*& group = groups[header];
        if (!group) {
            group = new QTreeWidgetItem(lvVersionInfo, {header});
            // Enabled but not selectable, so only value rows can be selected;
            // mnuCopyVersionInfoValueClick also checks for a parent.
            group->setFlags(Qt::ItemIsEnabled);
            group->setFirstColumnSpanned(true);
            QFont font = group->font(0);
            font.setBold(true);
            group->setFont(0, font);
            group->setExpanded(true);
        }
        new QTreeWidgetItem(group, {fields[1], fields[2]});
    }
    // Only the rows inside each group are sorted by name. The groups keep the order in which their
    // headers first occur.
    for (QTreeWidgetItem* group : std::as_const(groups))
        group->sortChildren(0, Qt::AscendingOrder);
}

void TfrmAboutZQ::btnVersionInfoClick()
{
    const bool down = btnVersionInfo->isChecked();
    pnlVersionInfo->setVisible(down);
    // Collapsed gives 273 pixels, expanded gives 273 + 15 + 200 = 488, which is just below the
    // panel's bottom at 479 plus the 9-pixel border. The width stays 524.
    setFixedSize(ClientWidth, CollapsedClientHeight() + (down ? VersionPanelGap + VersionPanelHeight : 0));
}

void TfrmAboutZQ::mnuCopyVersionInfoValueClick()
{
    const QList<QTreeWidgetItem*> selected = lvVersionInfo->selectedItems();
    // Nothing is copied when no row is selected or when the selected item is a group header, which
    // has no parent.
    if (selected.isEmpty() || !selected.front()->parent())
        return;
    QGuiApplication::clipboard()->setText(selected.front()->text(1));
}

void TfrmAboutZQ::mnuCopyVersionInfoClick()
{
    // Before Init there is no reader, and the action does nothing.
    if (!FFileVersionInfo)
        return;
    // Copies the raw rows as registered, quotes and ";" included, one per line, not the texts
    // shown in the tree.
    QGuiApplication::clipboard()->setText(FFileVersionInfo->VersionInfoForAboutBox().join(u'\n'));
}
