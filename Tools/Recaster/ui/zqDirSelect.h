#pragma once
// The folder dialog as a component and the edit with button that opens a file-open, file-save or
// folder dialog and keeps its text in the program's registry key.
//
// Thread rule: widgets, so the GUI thread only. The dialogs are Qt's own (never the platform's
// native ones), so their events reach the handlers and tests can drive them.

#include "zqAppl.h"
#include "zqStdCtr.h"

#include <QFileDialog>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

enum TSelectFolderOptionZQ {
    sfoBrowseForComputer,
    sfoBrowseForPrinter,
    sfoBrowseIncludeFiles,
    sfoBrowseIncludeURLs,
    sfoDontGoBelowDomain,
    sfoEditBox,
    sfoNewDialogStyle,
    sfoNoNewFolderButton,
    sfoReturnFSAncestors,
    sfoReturnOnlyFSDirs,
    sfoShareable,
    sfoStatusText,
    sfoUAHint,
    sfoUseNewUI,
    sfoValidate,
};

/// A set of TSelectFolderOptionZQ: bit n stands for the option of value n.
using TSelectFolderOptionsZQ = quint32;

[[nodiscard]] constexpr TSelectFolderOptionsZQ SelectFolderOption(TSelectFolderOptionZQ option)
{
    return TSelectFolderOptionsZQ(1) << option;
}

/// Browses for a folder. Execute shows the dialog modally; on the first run the dialog is centred
/// on the work area of its parent's screen and that place is kept for later runs. The dialog accepts
/// existing folders only; sfoBrowseIncludeFiles lists files as well. The shell's other options
/// have no counterpart in Qt's dialog and are kept without effect.
class TDirSelectDialogZQ final : public QObject
{
    Q_OBJECT

public:
    using TNotifyEvent = std::function<void(QObject* sender)>;

    explicit TDirSelectDialogZQ(QObject* parent = nullptr);
    ~TDirSelectDialogZQ() override;

    [[nodiscard]] bool Execute();

    [[nodiscard]] QString Title() const { return FTitle; }
    void SetTitle(const QString& title) { FTitle = title; }
    [[nodiscard]] QString UserText() const { return FUserText; }
    void SetUserText(const QString& text) { FUserText = text; }
    [[nodiscard]] QString Directory() const { return FDirectory; }
    void SetDirectory(const QString& directory) { FDirectory = directory; }
    [[nodiscard]] TSelectFolderOptionsZQ Options() const { return FOptions; }
    void SetOptions(TSelectFolderOptionsZQ options) { FOptions = options; }
    /// The dialog's top-left corner; 0 centres it on the next Execute.
    void SetLeft(int left) { FLeft = left; }
    void SetTop(int top) { FTop = top; }
    void SetOnShow(TNotifyEvent handler) { FOnShow = std::move(handler); }
    void SetOnClose(TNotifyEvent handler) { FOnClose = std::move(handler); }
    void SetOnFolderChange(TNotifyEvent handler) { FOnFolderChange = std::move(handler); }

    /// The location-independent name of Directory: its canonical absolute path (links resolved).
    /// Linux has no network-name layer behind mapped drives, so this is the name that stays the
    /// same however the folder is reached. "Invalid path" when the folder does not exist.
    [[nodiscard]] QString UNCDirectory() const;

    /// The dialog while Execute runs, else null.
    [[nodiscard]] QFileDialog* ActiveDialog() const { return FDialog; }

private:
    void FolderChanged(const QString& path);

    QString FTitle;
    QString FUserText;
    QString FDirectory;
    QString FFirstFolder;
    TSelectFolderOptionsZQ FOptions;
    int FLeft = 0;
    int FTop = 0;
    TNotifyEvent FOnShow;
    TNotifyEvent FOnClose;
    TNotifyEvent FOnFolderChange;
    QPointer<QFileDialog> FDialog;
};

enum TFileDirEditStyleZQ { sdfFileOpen, sdfFileSave, sdfDirSelect };

/// An edit with button whose button opens a file-open, file-save or folder dialog (by Style) and
/// takes the chosen name. Its text can be kept in the program's registry key (section
/// RegistrySubKey, value RegistryName); that needs the registered application services.
class TCustomFileDirEditZQ : public TCustomEditWithButtonZQ
{
    Q_OBJECT

public:
    using TNotifyEvent = std::function<void(QObject* sender)>;

    explicit TCustomFileDirEditZQ(QWidget* parent = nullptr);
    ~TCustomFileDirEditZQ() override;

    [[nodiscard]] TColor ColorEdit() const { return FColorEdit; }
    void SetColorEdit(TColor color);
    [[nodiscard]] TColor ColorReadOnly() const { return FColorReadOnly; }
    void SetColorReadOnly(TColor color);
    /// The colour the edit shows now: ColorReadOnly (or the database services' read-only colour,
    /// see ApplyColor) when read-only, else ColorEdit.
    [[nodiscard]] TColor ShownColor() const;
    [[nodiscard]] QString DefaultExt() const { return FDefaultExt; }
    void SetDefaultExt(const QString& ext) { FDefaultExt = ext; }
    /// Pairs of description and patterns separated by "|": "Text files|*.txt|All files|*.*".
    [[nodiscard]] QString Filter() const { return FFilter; }
    void SetFilter(const QString& filter) { FFilter = filter; }
    /// One-based index of the filter pair selected first.
    [[nodiscard]] int FilterIndex() const { return FFilterIndex; }
    void SetFilterIndex(int index) { FFilterIndex = index; }
    [[nodiscard]] QFileDialog::Options Options() const { return FOptions; }
    void SetOptions(QFileDialog::Options options) { FOptions = options; }
    [[nodiscard]] QString RegistryName() const { return FRegistryName; }
    void SetRegistryName(const QString& name) { FRegistryName = name; }
    [[nodiscard]] QString RegistrySubKey() const { return FRegistrySubKey; }
    void SetRegistrySubKey(const QString& subKey) { FRegistrySubKey = subKey; }
    [[nodiscard]] TFileDirEditStyleZQ Style() const { return FStyle; }
    void SetStyle(TFileDirEditStyleZQ style) { FStyle = style; }
    [[nodiscard]] QString Title() const { return FTitle; }
    void SetTitle(const QString& title) { FTitle = title; }
    void SetOnShow(TNotifyEvent handler) { FOnShow = std::move(handler); }
    void SetOnClose(TNotifyEvent handler) { FOnClose = std::move(handler); }
    void SetOnFolderChange(TNotifyEvent handler) { FOnFolderChange = std::move(handler); }
    void SetOnSelectionChange(TNotifyEvent handler) { FOnSelectionChange = std::move(handler); }
    void SetOnTypeChange(TNotifyEvent handler) { FOnTypeChange = std::move(handler); }

    /// The text from / into the program's registry key. Without registered application services
    /// both raise its "cannot be located" error.
    void ReadFromRegistry();
    void WriteToRegistry();

    /// sdfDirSelect: the text names an existing folder; else the folder part of the text exists.
    [[nodiscard]] bool IsValidDirectory() const;
    /// The text names an existing file.
    [[nodiscard]] bool IsValidFile() const;

    /// The dialogs, each made on first use (null before).
    [[nodiscard]] QFileDialog* OpenDialog() const { return FOpenDialog; }
    [[nodiscard]] QFileDialog* SaveDialog() const { return FSaveDialog; }
    [[nodiscard]] TDirSelectDialogZQ* DirDialog() const { return FDirDialog; }

protected:
    void ButtonClick() override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void ApplyColor();
    void ChooseFile(QFileDialog*& dialog, QFileDialog::AcceptMode mode);
    void ChooseFolder();

    TColor FColorEdit = clWindow;
    TColor FColorReadOnly = clBtnFace;
    QString FDefaultExt;
    QString FFilter;
    int FFilterIndex = 1;
    QFileDialog::Options FOptions;
    QString FRegistryName;
    QString FRegistrySubKey;
    TFileDirEditStyleZQ FStyle = sdfFileOpen;
    QString FTitle;
    TNotifyEvent FOnShow;
    TNotifyEvent FOnClose;
    TNotifyEvent FOnFolderChange;
    TNotifyEvent FOnSelectionChange;
    TNotifyEvent FOnTypeChange;
    // Children of the edit: the edit owns them.
    QFileDialog* FOpenDialog = nullptr;
    QFileDialog* FSaveDialog = nullptr;
    TDirSelectDialogZQ* FDirDialog = nullptr;
};

/// The file and folder edit as the windows place it.
class TFileDirEditZQ final : public TCustomFileDirEditZQ
{
    Q_OBJECT

public:
    using TCustomFileDirEditZQ::TCustomFileDirEditZQ;
};
