/*
 * Maps the fixed image indices of the explorer's tree items, window actions and pages to standard
 * icons of the current Qt style, and fills in an action's text, tips, icon and properties. Each
 * image function keeps a static table of style icons and passes it to FromList. FromList turns an
 * index outside the table into an empty icon.
 */
#include "zqDruvExplorerImages.h"

#include <QAction>
#include <QApplication>
#include <QStyle>

#include <array>
#include <cstddef>

namespace zqDruvExplorerImages {

namespace {

// N is deduced from the table. With the five tree icons, index 4 gives the file icon, while 5 or
// -1 give an empty QIcon.
template <std::size_t N>
QIcon FromList(const std::array<QStyle::StandardPixmap, N>& list, int index)
{
    if (index < 0 || std::size_t(index) >= N)
        return {};
    // The icon is taken from the application style in use at this call.
    return QApplication::style()->standardIcon(list[std::size_t(index)]);
}

} // namespace

QIcon TreeImage(int index)
{
    static constexpr std::array list{QStyle::SP_DirIcon, QStyle::SP_DriveNetIcon, QStyle::SP_ComputerIcon,
                                     QStyle::SP_DirClosedIcon, QStyle::SP_FileIcon};
    return FromList(list, index);
}

QIcon MainImage(int index)
{
    static constexpr std::array list{QStyle::SP_FileIcon,           QStyle::SP_DialogOpenButton,
                                     QStyle::SP_DialogCloseButton,  QStyle::SP_DialogSaveButton,
                                     QStyle::SP_DriveFDIcon,        QStyle::SP_FileDialogDetailedView,
                                     QStyle::SP_MessageBoxInformation, QStyle::SP_DialogCancelButton};
    return FromList(list, index);
}

QIcon StoragePageImage(int index)
{
    static constexpr std::array list{QStyle::SP_FileDialogNewFolder, QStyle::SP_DialogApplyButton,
                                     QStyle::SP_DialogResetButton, QStyle::SP_DialogOpenButton};
    return FromList(list, index);
}

QIcon ConnectionPageImage(int index)
{
    static constexpr std::array list{QStyle::SP_TrashIcon, QStyle::SP_FileDialogContentsView,
                                     QStyle::SP_DriveNetIcon, QStyle::SP_BrowserStop};
    return FromList(list, index);
}

void SetupAction(QAction& action, const QString& caption, const QString& hint, const QIcon& icon, int imageIndex,
                 const QString& category)
{
    action.setText(caption);
    // A hint "short|long": the short part is the tool tip, the long part the status text.
    const qsizetype bar = hint.indexOf(u'|');
    // For "Open|Open a storage file", bar is 4. The tool tip becomes "Open" and the status tip
    // "Open a storage file".
    action.setToolTip(bar < 0 ? hint : hint.left(bar));
    action.setStatusTip(bar < 0 ? hint : hint.mid(bar + 1));
    action.setIcon(icon);
    // Dynamic properties keep the index and the category on the action itself, where
    // property("imageIndex") and property("category") read them back.
    action.setProperty("imageIndex", imageIndex);
    action.setProperty("category", category);
}

} // namespace zqDruvExplorerImages
