// The folder dialog component and the file and folder edit.

#include "zqDirSelect.h"

#include "zqGuiGuard.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QScreen>

namespace {

// The folder part of a path with its trailing "/" ("" when the text names no folder), and the rest.
QString FolderPart(const QString& path)
{
    // Without a "/", lastIndexOf gives -1 and left(0) gives ""; "/tmp/a.txt" gives "/tmp/".
    return path.left(path.lastIndexOf(u'/') + 1);
}

QString FileNamePart(const QString& path)
{
    // Everything after the last "/", or the whole text when there is none: "/tmp/a.txt" gives
    // "a.txt".
    return path.mid(path.lastIndexOf(u'/') + 1);
}

} // namespace

// ---- TDirSelectDialogZQ ----------------------------------------------------------------------------

TDirSelectDialogZQ::TDirSelectDialogZQ(QObject* parent)
    : QObject(parent), FTitle(QStringLiteral("Browse for Folder")), FUserText(QStringLiteral("Please select a folder")),
      FOptions(SelectFolderOption(sfoNewDialogStyle) | SelectFolderOption(sfoReturnOnlyFSDirs)
               | SelectFolderOption(sfoUAHint))
{
}

TDirSelectDialogZQ::~TDirSelectDialogZQ() = default;

bool TDirSelectDialogZQ::Execute()
{
    // The start folder is copied before FOnShow runs, so a SetDirectory inside that handler does
    // not move the dialog's start folder. FolderChanged may overwrite FDirectory while the dialog
    // is open.
    FFirstFolder = FDirectory;
    if (FOnShow)
        FOnShow(this);

    QWidget* owner = QApplication::activeWindow();
    QFileDialog dialog(owner);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    // Files are listed only when sfoBrowseIncludeFiles is in the set.
    dialog.setOption(QFileDialog::ShowDirsOnly, !(FOptions & SelectFolderOption(sfoBrowseIncludeFiles)));
    if (!FTitle.isEmpty())
        dialog.setWindowTitle(FTitle);
    if (!FFirstFolder.isEmpty())
        dialog.setDirectory(FFirstFolder);
    // The highlighted entry is copied into FDirectory only with sfoReturnOnlyFSDirs, which the
    // constructor puts in the set by default.
    if (FOptions & SelectFolderOption(sfoReturnOnlyFSDirs))
        connect(&dialog, &QFileDialog::currentChanged, this, &TDirSelectDialogZQ::FolderChanged);

    // The first run centres the dialog on the work area of its owner's screen; later runs reuse it.
    if (FLeft == 0 || FTop == 0) {
        // With no owner, the primary screen is used. Example: area 1920×1040 at (0,0) and a hint
        // of 600×400 give FLeft 660 and FTop 320. If either coordinate is 0, both are computed
        // again.
        const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
        const QRect area = screen ? screen->availableGeometry() : QRect();
        const QSize size = dialog.sizeHint();
        FLeft = area.x() + (area.width() - size.width()) / 2;
        FTop = area.y() + (area.height() - size.height()) / 2;
    }
    dialog.move(FLeft, FTop);

    // FDialog points at the stack dialog only during exec, so ActiveDialog and FolderChanged see
    // it only while it exists.
    FDialog = &dialog;
    const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    FDialog = nullptr;
    if (chosen)
        FDirectory = dialog.selectedFiles().first();
    if (FOnClose)
        FOnClose(this);
    return chosen;
}

void TDirSelectDialogZQ::FolderChanged(const QString& path)
{
    // Leading and trailing whitespace is dropped from the highlighted path.
    FDirectory = path.trimmed();
    // The handler runs through GuardGuiHandler with the open dialog.
    if (FOnFolderChange)
        GuardGuiHandler(FDialog, [this] { FOnFolderChange(this); });
}

QString TDirSelectDialogZQ::UNCDirectory() const
{
    // No fixed buffer: a folder name of any length comes back whole.
    const QString canonical = FDirectory.isEmpty() ? QString() : QFileInfo(FDirectory).canonicalFilePath();
    // canonicalFilePath is empty for a path that does not exist, so an empty Directory and a
    // missing folder both end as "Invalid path".
    return canonical.isEmpty() ? QStringLiteral("Invalid path") : canonical;
}

// ---- TCustomFileDirEditZQ --------------------------------------------------------------------------

TCustomFileDirEditZQ::TCustomFileDirEditZQ(QWidget* parent) : TCustomEditWithButtonZQ(parent)
{
    // The base colour is set at construction from the initial read-only state.
    ApplyColor();
}

TCustomFileDirEditZQ::~TCustomFileDirEditZQ() = default;

void TCustomFileDirEditZQ::SetColorEdit(TColor color)
{
    FColorEdit = color;
    // Each colour setter repaints at once through ApplyColor.
    ApplyColor();
}

void TCustomFileDirEditZQ::SetColorReadOnly(TColor color)
{
    FColorReadOnly = color;
    ApplyColor();
}

TColor TCustomFileDirEditZQ::ShownColor() const
{
    if (!isReadOnly())
        return FColorEdit;
    // A database application may override the default read-only colour for every edit.
    if (FColorReadOnly == clBtnFace && ApplicationKvAssigned()
        && ApplicationKv().OptionsZQ()[ogOverrideReadOnlyBtnFaceColor])
        return ApplicationKv().ColorReadOnly();
    return FColorReadOnly;
}

void TCustomFileDirEditZQ::ApplyColor()
{
    QPalette pal = palette();
    // Base is the palette role for the text field's background.
    pal.setColor(QPalette::Base, ColorToQColor(ShownColor()));
    setPalette(pal);
}

void TCustomFileDirEditZQ::changeEvent(QEvent* event)
{
    TCustomEditWithButtonZQ::changeEvent(event);
    // The colour follows each setReadOnly change; the base class relays out the button for the
    // same event.
    if (event->type() == QEvent::ReadOnlyChange)
        ApplyColor();
}

void TCustomFileDirEditZQ::ReadFromRegistry()
{
    const auto registry = ApplicationKvLight().CreateProjectRegistryObj(false);
    // A missing entry reads as an empty text and still replaces the current text.
    setText(registry->ReadString(FRegistrySubKey, FRegistryName, QString()));
}

void TCustomFileDirEditZQ::WriteToRegistry()
{
    const auto registry = ApplicationKvLight().CreateProjectRegistryObj(false);
    registry->WriteString(FRegistrySubKey, FRegistryName, text());
}

bool TCustomFileDirEditZQ::IsValidDirectory() const
{
    // A folder edit needs its whole text to be an existing folder. The file styles need only the
    // folder part, so "/tmp/new.txt" is valid while /tmp exists. A bare "new.txt" has no folder
    // part and is invalid.
    if (FStyle == sdfDirSelect)
        return !text().isEmpty() && QFileInfo(text()).isDir();
    const QString folder = FolderPart(text());
    return !folder.isEmpty() && QFileInfo(folder).isDir();
}

bool TCustomFileDirEditZQ::IsValidFile() const
{
    return !text().isEmpty() && QFileInfo(text()).isFile();
}

void TCustomFileDirEditZQ::ButtonClick()
{
    // The base call runs OnPopup or marks the popup active.
    TCustomEditWithButtonZQ::ButtonClick();
    switch (FStyle) {
    case sdfFileOpen:
        ChooseFile(FOpenDialog, QFileDialog::AcceptOpen);
        break;
    case sdfFileSave:
        ChooseFile(FSaveDialog, QFileDialog::AcceptSave);
        break;
    case sdfDirSelect:
        ChooseFolder();
        break;
    }
    // The dialogs are modal, so the popup is over once they return. The flag is cleared and the
    // edit takes the focus with its text selected.
    PopupClosed();
    setFocus(Qt::OtherFocusReason);
    selectAll();
}

void TCustomFileDirEditZQ::ChooseFile(QFileDialog*& dialog, QFileDialog::AcceptMode mode)
{
    // Each dialog is made once as a child of the edit and stored through the reference, then
    // reused with fresh settings on each call.
    if (!dialog) {
        dialog = new QFileDialog(this);
        dialog->setAcceptMode(mode);
        // The handlers are looked up at each event, so later changes of them take effect.
        const auto forward = [this, dialog](TNotifyEvent TCustomFileDirEditZQ::*handler) {
            return [this, dialog, handler] {
                if (this->*handler)
                    GuardGuiHandler(dialog, [this, dialog, handler] { (this->*handler)(dialog); });
            };
        };
        connect(dialog, &QFileDialog::currentChanged, this, forward(&TCustomFileDirEditZQ::FOnSelectionChange));
        connect(dialog, &QFileDialog::directoryEntered, this, forward(&TCustomFileDirEditZQ::FOnFolderChange));
        connect(dialog, &QFileDialog::filterSelected, this, forward(&TCustomFileDirEditZQ::FOnTypeChange));
    }
    // DontUseNativeDialog is always added, whatever Options holds.
    dialog->setOptions(FOptions | QFileDialog::DontUseNativeDialog);
    dialog->setDefaultSuffix(FDefaultExt);
    const QStringList filters = GuiNameFilters(FFilter);
    dialog->setNameFilters(filters);
    // FilterIndex is one-based; 0 or an index past the list leaves Qt's default filter selected.
    if (FFilterIndex >= 1 && FFilterIndex <= filters.size())
        dialog->selectNameFilter(filters[FFilterIndex - 1]);
    dialog->setWindowTitle(FTitle);
    const QString folder = FolderPart(text());
    // A text without "/", including an empty one, starts in the documents folder; its name part is
    // preselected either way.
    dialog->setDirectory(folder.isEmpty() ? GetSpecialFolderPath(QStandardPaths::DocumentsLocation) : folder);
    dialog->selectFile(FileNamePart(text()));

    if (FOnShow)
        FOnShow(dialog);
    const bool chosen = dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty();
    if (FOnClose)
        FOnClose(dialog);
    // A cancelled dialog leaves the text unchanged.
    if (chosen)
        setText(dialog->selectedFiles().first());
}

void TCustomFileDirEditZQ::ChooseFolder()
{
    // The folder dialog's handlers forward to this edit's handlers at call time, so later SetOn...
    // calls on the edit take effect.
    if (!FDirDialog) {
        FDirDialog = new TDirSelectDialogZQ(this);
        FDirDialog->SetOnShow([this](QObject* sender) {
            if (FOnShow)
                FOnShow(sender);
        });
        FDirDialog->SetOnClose([this](QObject* sender) {
            if (FOnClose)
                FOnClose(sender);
        });
        FDirDialog->SetOnFolderChange([this](QObject* sender) {
            if (FOnFolderChange)
                FOnFolderChange(sender);
        });
    }
    FDirDialog->SetTitle(FTitle);
    FDirDialog->SetDirectory(text().isEmpty() ? GetSpecialFolderPath(QStandardPaths::DocumentsLocation) : text());
    if (FDirDialog->Execute())
        setText(FDirDialog->Directory());
}

void TCustomFileDirEditZQ::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Return and Enter are accepted here, so they never reach QLineEdit and do not propagate
        // to the parent window.
        event->accept();
        return;
    }
    TCustomEditWithButtonZQ::keyPressEvent(event);
}
