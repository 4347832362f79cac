// The edit with button, the file and folder edits and the folder dialog, on an offscreen screen.

#include "zqApplLight.h"
#include "zqDirSelect.h"
#include "zqError.h"
#include "zqStdCtr.h"

#include "registry/zqRegistryStore.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <map>
#include <ostream>

// gtest looks up this PrintTo for QString arguments, so a failed EXPECT_EQ shows the quoted text
// instead of raw bytes.
static void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// Runs action on the next modal dialog once it is up (the dialogs are Qt's own, so a test can
// drive them from inside their event loop).
void WhenModal(std::function<void(QWidget*)> action)
{
    // Polls every 10 ms until a modal widget is active, runs action once, then stops and deletes
    // the timer. The call that opens the dialog blocks in the dialog's event loop, so WhenModal
    // must come before that call.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            action(modal);
        }
    });
    timer->start();
}

struct DpiCase
{
    int value;
    int pixelsPerInch;
    int expected;
};

TEST(ScaleByDpi, RoundsHalfAwayFromZeroAsMulDiv)
{
    // ScaleByDpi gives value * dpi / 96, rounded half away from zero. For example, 15 * 144 / 96 =
    // 22.5 becomes 23, and -22.5 becomes -23.
    const DpiCase cases[] = {
        {15, 96, 15},   // the design DPI keeps the value
        {15, 144, 23},  // 22.5 rounds up
        {15, 120, 19},  // 18.75
        {15, 72, 11},   // 11.25
        {1, 144, 2},    // 1.5
        {-15, 144, -23}, // away from zero, not up
        {0, 144, 0},
    };
    for (const DpiCase& c : cases)
        EXPECT_EQ(ScaleByDpi(c.value, c.pixelsPerInch), c.expected) << c.value << " at " << c.pixelsPerInch;
}

TEST(PanelZQ, FramesTheChosenEdgesAndKeepsChildrenOffThem)
{
    TPanelZQ panel;
    panel.resize(40, 30);
    panel.SetFrameWidth(3);
    // A frame width of 3 on the top and left edges makes contents margins of 3, 3, 0, 0.
    panel.SetBevelEdges(Qt::TopEdge | Qt::LeftEdge);
    EXPECT_EQ(panel.contentsMargins(), QMargins(3, 3, 0, 0));
    const QImage image = panel.grab().toImage();
    const QColor frame = TPanelZQ::DefaultFrameColor();
    // Pixels are sampled one pixel inside each edge: (20,1) on top, (1,15) on the left, (38,15) on
    // the right, (20,28) at the bottom, and the middle.
    EXPECT_EQ(QColor(image.pixel(20, 1)), frame) << "top";
    EXPECT_EQ(QColor(image.pixel(1, 15)), frame) << "left";
    EXPECT_NE(QColor(image.pixel(38, 15)), frame) << "right is not chosen";
    EXPECT_NE(QColor(image.pixel(20, 28)), frame) << "bottom is not chosen";
    EXPECT_NE(QColor(image.pixel(20, 15)), frame) << "inside";

    // The border applies to all four sides, and each side takes the larger of border and frame.
    // That is 5 on every side here, even where the frame was 3.
    panel.SetBorderWidth(5);
    EXPECT_EQ(panel.contentsMargins(), QMargins(5, 5, 5, 5)) << "a wider border wins";
    panel.SetFrameWidth(0);
    panel.SetBorderWidth(0);
    EXPECT_EQ(panel.contentsMargins(), QMargins(0, 0, 0, 0));
}

class EditWithButton : public ::testing::Test
{
protected:
    EditWithButton()
    {
        // The edit lies in a shown, active window and holds the focus, so key clicks reach it. The
        // popup handler only counts presses.
        edit = new TCustomEditWithButtonZQ(&window);
        edit->setGeometry(10, 10, 240, 24);
        edit->SetOnPopup([this](QObject*) { ++popups; });
        window.resize(300, 60);
        window.show();
        QApplication::setActiveWindow(&window);
        edit->setFocus();
    }

    QWidget window;
    TCustomEditWithButtonZQ* edit;
    int popups = 0;
};

// Also run on a 144 dpi screen (CTest test test_recaster_window_144dpi).
TEST_F(EditWithButton, ButtonWidthFollowsScreenDpi)
{
    // The widths are ScaleByDpi(15, dpi): 96 gives 15, 120 gives 18.75 rounded to 19, 144 gives
    // 22.5 rounded to 23, and 192 gives 30. Any other dpi stops the test.
    const std::map<int, int> widthAtDpi = {{96, 15}, {120, 19}, {144, 23}, {192, 30}};
    const int dpi = edit->logicalDpiX();
    ASSERT_TRUE(widthAtDpi.count(dpi)) << "unexpected screen dpi " << dpi;
    const QRect panel = edit->ButtonPanel()->geometry();
    EXPECT_EQ(panel.width(), widthAtDpi.at(dpi)) << "at " << dpi << " dpi";
    EXPECT_TRUE(edit->ButtonPanel()->isVisible());
    EXPECT_LE(panel.right(), edit->width() - 1);
    // The panel ends inside the edit. It starts at most 4 pixels further left than its own width
    // from the right edge.
    EXPECT_GE(panel.left(), edit->width() - panel.width() - 4);
    EXPECT_EQ(edit->Button()->width(), panel.width());
    // A right text margin equal to the panel width keeps typed text from running under the button.
    EXPECT_EQ(edit->textMargins().right(), panel.width()) << "the text stops before the button";
}

TEST_F(EditWithButton, ReadOnlyOrHiddenButtonLeavesTheWholeWidthToTheText)
{
    edit->SetReadOnly(true);
    EXPECT_FALSE(edit->ButtonPanel()->isVisible());
    // A read-only edit keeps no width for the button as well as hiding it.
    EXPECT_EQ(edit->ButtonPanel()->width(), 0);
    EXPECT_EQ(edit->textMargins().right(), 0);
    edit->SetReadOnly(false);
    EXPECT_TRUE(edit->ButtonPanel()->isVisible());
    edit->SetShowButton(false);
    EXPECT_FALSE(edit->ButtonPanel()->isVisible());
    EXPECT_EQ(edit->textMargins().right(), 0);

    auto* fileEdit = new TFileDirEditZQ(&window);
    fileEdit->show();
    fileEdit->SetReadOnly(true);
    EXPECT_FALSE(fileEdit->ButtonPanel()->isVisible());
    // Read-only also switches the file edit's base colour to clBtnFace. Qt's own setReadOnly
    // brings back clWindow and the button, just as SetReadOnly does.
    EXPECT_EQ(fileEdit->palette().color(QPalette::Base), ColorToQColor(clBtnFace)) << "read-only colour";
    fileEdit->setReadOnly(false);
    EXPECT_EQ(fileEdit->palette().color(QPalette::Base), ColorToQColor(clWindow)) << "edit colour";
    EXPECT_TRUE(fileEdit->ButtonPanel()->isVisible());
}

TEST_F(EditWithButton, AltDownAndTheAssistKeyPressTheButton)
{
    struct KeyCase
    {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool readOnly;
        int presses;
    };
    const KeyCase cases[] = {
        {"Alt+Down", Qt::Key_Down, Qt::AltModifier, false, 1},
        {"F2, the services' KeyAssist", Qt::Key_F2, Qt::NoModifier, false, 1},
        {"Down alone", Qt::Key_Down, Qt::NoModifier, false, 0},
        {"F4, the search key", Qt::Key_F4, Qt::NoModifier, false, 0},
        {"Alt+Down on a read-only edit (no button)", Qt::Key_Down, Qt::AltModifier, true, 0},
    };
    for (const KeyCase& c : cases) {
        popups = 0;
        // Each case sets read-only itself, so a case does not inherit the state left by the one
        // before it.
        edit->SetReadOnly(c.readOnly);
        QTest::keyClick(edit, c.key, c.modifiers);
        EXPECT_EQ(popups, c.presses) << c.what;
    }

    edit->SetReadOnly(false);
    const QKeyCombination assist = ApplicationKvLight().KeyAssist();
    // With no assist key set, F2 must no longer press the button. The shared key is restored
    // before the check so that a failure does not leak into later tests.
    ApplicationKvLight().SetKeyAssist(QKeyCombination::fromCombined(0));
    popups = 0;
    QTest::keyClick(edit, Qt::Key_F2);
    ApplicationKvLight().SetKeyAssist(assist);
    EXPECT_EQ(popups, 0) << "no assist key set";

    auto* fileEdit = new TFileDirEditZQ(&window);
    fileEdit->show();
    QSignalSpy returns(fileEdit, &QLineEdit::returnPressed);
    QTest::keyClick(fileEdit, Qt::Key_Return);
    // returnPressed is never emitted, so Enter in the file edit cannot trigger a form's default
    // action.
    EXPECT_EQ(returns.count(), 0) << "the file edit swallows Enter";
}

TEST_F(EditWithButton, ClickOnTheButtonFocusesTheEditAndPresses)
{
    // The edit starts without focus, so the click must both give it focus and run the handler
    // once.
    edit->clearFocus();
    QTest::mouseClick(edit->Button(), Qt::LeftButton);
    EXPECT_EQ(popups, 1);
    EXPECT_TRUE(edit->hasFocus());
}

// A raising popup handler used to throw through Qt's key and mouse event delivery.
TEST_F(EditWithButton, RaisingPopupHandlerIsShownNotThrownThroughQt)
{
    // The handler throws through RaiseOrmvaleError. The edit catches the error and shows it in a
    // message box that is its own child.
    edit->SetOnPopup([](QObject*) { RaiseOrmvaleError(QStringLiteral("popup failed")); });
    const std::pair<const char*, std::function<void()>> presses[] = {
        {"Alt+Down", [this] { QTest::keyClick(edit, Qt::Key_Down, Qt::AltModifier); }},
        {"click", [this] { QTest::mouseClick(edit->Button(), Qt::LeftButton); }},
    };
    for (const auto& [what, press] : presses) {
        SCOPED_TRACE(what);
        EXPECT_NO_THROW(press());
        auto* box = edit->findChild<QMessageBox*>();
        ASSERT_NE(box, nullptr) << "the error is shown";
        EXPECT_EQ(box->text(), QStringLiteral("popup failed"));
        // Deleting the box makes the next press create a fresh one, so findChild cannot find the
        // old box again.
        delete box;
    }
}

class FileDirEdit : public ::testing::Test
{
protected:
    FileDirEdit()
    {
        edit = new TFileDirEditZQ(&window);
        window.show();
        QApplication::setActiveWindow(&window);
        // The program's registry key is deleted before and after each test, so registry tests
        // start empty and leave nothing behind.
        zq::platform::Registry(zq::platform::RegistryHive::CurrentUser).deleteKey(ApplicationKvLight().RegistrySubKey());
    }
    ~FileDirEdit() override
    {
        zq::platform::Registry(zq::platform::RegistryHive::CurrentUser).deleteKey(ApplicationKvLight().RegistrySubKey());
    }

    // Members are destroyed in reverse order, so the window and its edit go before the temporary
    // directory is removed.
    QTemporaryDir root;
    QWidget window;
    TFileDirEditZQ* edit;
};

TEST_F(FileDirEdit, EmptyFolderEditOpensTheDialogAtDocumentsAndTakesTheChoice)
{
    const QString chosen = root.filePath(QStringLiteral("chosen"));
    QDir().mkpath(chosen);
    edit->SetStyle(sdfDirSelect);
    QString shownFirst;
    // The show handler receives the dialog as its sender. It records the folder the dialog opens
    // at, before the test changes it.
    edit->SetOnShow([&](QObject* sender) { shownFirst = qobject_cast<TDirSelectDialogZQ*>(sender)->Directory(); });
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->testOption(QFileDialog::ShowDirsOnly));
        dialog->setDirectory(chosen);
        static_cast<QDialog*>(dialog)->accept(); // QFileDialog::accept, through the public slot
    });
    edit->PressButton();
    // An empty edit opens the dialog at the Documents folder.
    EXPECT_EQ(shownFirst, GetSpecialFolderPath(QStandardPaths::DocumentsLocation));
    EXPECT_EQ(edit->text(), chosen);
    EXPECT_FALSE(edit->PopupActive()) << "the popup has closed";
    // After the dialog closes, the popup is no longer active and the new text is selected.
    EXPECT_EQ(edit->selectedText(), chosen) << "the text is selected again";

    // Cancel keeps the text.
    WhenModal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    edit->PressButton();
    EXPECT_EQ(edit->text(), chosen);
}

TEST_F(FileDirEdit, FileEditOpensInTheTextsFolderWithItsFilter)
{
    const QString folder = root.filePath(QStringLiteral("rules"));
    QDir().mkpath(folder);
    edit->SetStyle(sdfFileOpen);
    // Filters are name|patterns pairs. They become Qt's "name (patterns)", with ; turned into a
    // space and *.* into *.
    edit->SetFilter(QStringLiteral("Rule files|*.txt;*.rul|All files|*.*"));
    // The index counts from 1, so 2 selects "All files".
    edit->SetFilterIndex(2);
    edit->SetTitle(QStringLiteral("Rule file"));
    edit->setText(folder + QStringLiteral("/old.txt"));
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
        // The dialog opens in the folder of the edit's text and preselects the file named there.
        EXPECT_EQ(dialog->directory().absolutePath(), folder);
        EXPECT_EQ(dialog->nameFilters(), QStringList({QStringLiteral("Rule files (*.txt *.rul)"),
                                                     QStringLiteral("All files (*)")}));
        EXPECT_EQ(dialog->selectedNameFilter(), QStringLiteral("All files (*)"));
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Rule file"));
        EXPECT_EQ(dialog->selectedFiles(), QStringList(folder + QStringLiteral("/old.txt")));
        // The user types another name (the file system model fills in the background, so the
        // name is typed rather than selected).
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(QStringLiteral("new.txt"));
        static_cast<QDialog*>(dialog)->accept(); // QFileDialog::accept, through the public slot
    });
    edit->PressButton();
    // The accepted name is joined to the dialog's folder to form the new text.
    EXPECT_EQ(edit->text(), folder + QStringLiteral("/new.txt"));
}

// The dialogs' callbacks run inside their event loops; a raising one used to throw through them.
TEST_F(FileDirEdit, RaisingDialogHandlerIsShownOverTheDialog)
{
    edit->SetStyle(sdfFileOpen);
    edit->SetFilter(QStringLiteral("Rule files|*.txt|All files|*.*"));
    edit->setText(root.filePath(QStringLiteral("old.txt")));
    // The type-change handler runs inside the dialog's event loop when the filter changes, and it
    // throws there.
    edit->SetOnTypeChange([](QObject*) { RaiseOrmvaleError(QStringLiteral("filter refused")); });
    QString shown;
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        ASSERT_NE(types, nullptr);
        // The user picks the other filter.
        EXPECT_NO_THROW(QTest::keyClick(types, Qt::Key_Down));
        // The error is shown in a message box that is the dialog's child. It is read and deleted
        // so the dialog can be rejected.
        if (auto* box = dialog->findChild<QMessageBox*>()) {
            shown = box->text();
            delete box;
        }
        dialog->reject();
    });
    edit->PressButton();
    EXPECT_EQ(shown, QStringLiteral("filter refused"));
    // The dialog was rejected, so the text keeps its old value.
    EXPECT_EQ(edit->text(), root.filePath(QStringLiteral("old.txt"))) << "cancelled";
}

TEST_F(FileDirEdit, SecondExecuteOpensWhereTheFirstPlacedTheDialog)
{
    TDirSelectDialogZQ dialog;
    dialog.SetDirectory(root.path());
    QList<QPoint> places;
    for (int run = 0; run < 2; ++run) {
        WhenModal([&](QWidget* modal) {
            places << modal->pos();
            qobject_cast<QDialog*>(modal)->reject();
        });
        // Execute returns false when the dialog is cancelled.
        EXPECT_FALSE(dialog.Execute()) << "cancelled";
    }
    ASSERT_EQ(places.size(), 2);
    // The second run must open at the position of the first, and that position must lie on the
    // primary screen's work area.
    EXPECT_EQ(places[0], places[1]);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(area.contains(places[0])) << "placed on the work area";
    EXPECT_EQ(dialog.Directory(), root.path());
}

// The universal name once came from a 264-byte buffer, so long paths failed.
TEST_F(FileDirEdit, UNCDirectoryIsTheWholeCanonicalPathWhateverItsLength)
{
    QString deep = root.path();
    // Appends 26-character folder names until the path is at least 700 characters long.
    while (deep.size() < 700)
        deep += QStringLiteral("/a_rather_long_folder_name");
    ASSERT_TRUE(QDir().mkpath(deep));
    const QString link = root.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(deep, link));
    // Every case that names an existing folder expects this canonical path, with links and dots
    // resolved.
    const QString canonicalDeep = QFileInfo(deep).canonicalFilePath();

    struct UncCase
    {
        const char* what;
        QString directory;
        QString expected;
    };
    const UncCase cases[] = {
        {"a path longer than 264 bytes", deep, canonicalDeep},
        {"a link leads to its folder", link, canonicalDeep},
        {"dots are resolved", deep + QStringLiteral("/../a_rather_long_folder_name"), canonicalDeep},
        {"a missing folder", root.filePath(QStringLiteral("missing")), QStringLiteral("Invalid path")},
        {"no folder", QString(), QStringLiteral("Invalid path")},
    };
    TDirSelectDialogZQ dialog;
    for (const UncCase& c : cases) {
        dialog.SetDirectory(c.directory);
        EXPECT_EQ(dialog.UNCDirectory(), c.expected) << c.what;
    }
    // The UTF-8 check shows the expected path really is longer than 264 bytes.
    EXPECT_GT(canonicalDeep.toUtf8().size(), 264);
}

TEST_F(FileDirEdit, TextIsKeptInTheProgramsRegistryKey)
{
    edit->SetRegistrySubKey(QStringLiteral("sourcePath"));
    edit->SetRegistryName(QStringLiteral("GUI"));
    // Nothing has been stored yet in the freshly deleted key, so reading gives an empty text.
    edit->ReadFromRegistry();
    EXPECT_EQ(edit->text(), QString()) << "a missing value reads empty";

    edit->setText(QStringLiteral("/some/folder"));
    edit->WriteToRegistry();
    zq::platform::Registry hive(zq::platform::RegistryHive::CurrentUser, zq::platform::RegistryAccess::ReadOnly);
    // The value is stored under the program's subkey, in a key named by SetRegistrySubKey, with
    // the name set by SetRegistryName.
    ASSERT_TRUE(hive.openKeyReadOnly(ApplicationKvLight().RegistrySubKey() + QStringLiteral("\\sourcePath")));
    EXPECT_EQ(hive.readString(QStringLiteral("GUI")), QStringLiteral("/some/folder"));

    edit->setText(QStringLiteral("changed"));
    // Reading overwrites whatever text the edit holds at that moment.
    edit->ReadFromRegistry();
    EXPECT_EQ(edit->text(), QStringLiteral("/some/folder"));
}

TEST_F(FileDirEdit, ValidDirectoryAndFile)
{
    const QString folder = root.path();
    const QString file = root.filePath(QStringLiteral("rules.txt"));
    QFile(file).open(QIODevice::WriteOnly);
    struct ValidCase
    {
        TFileDirEditStyleZQ style;
        QString text;
        bool directory;
        bool isFile;
    };
    // With sdfDirSelect, the text must be an existing folder to count as a directory, or an
    // existing file to count as a file. With the file styles, the directory check looks at the
    // folder part of the name. A new name in an existing folder therefore gives true and false.
    const ValidCase cases[] = {
        {sdfDirSelect, folder, true, false},
        {sdfDirSelect, file, false, true},
        {sdfDirSelect, root.filePath(QStringLiteral("missing")), false, false},
        {sdfFileOpen, file, true, true},                                   // the file's folder exists
        {sdfFileSave, root.filePath(QStringLiteral("new.txt")), true, false},
        {sdfFileOpen, QStringLiteral("bare.txt"), false, false},           // no folder part
        {sdfFileOpen, QString(), false, false},
    };
    for (const ValidCase& c : cases) {
        edit->SetStyle(c.style);
        edit->setText(c.text);
        // The style is streamed as its enum value, which is enough to tell the cases apart.
        EXPECT_EQ(edit->IsValidDirectory(), c.directory) << c.style << " " << c.text.toStdString();
        EXPECT_EQ(edit->IsValidFile(), c.isFile) << c.style << " " << c.text.toStdString();
    }
}

} // namespace
