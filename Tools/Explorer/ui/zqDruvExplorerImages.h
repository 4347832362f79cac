#pragma once
// The pictures of the explorer's image lists. Only the indices are fixed (by the node kinds and the
// actions that name them); the pictures are Qt's standard icons of the current style.

#include <QIcon>

class QAction;

namespace zqDruvExplorerImages {

/// Tree items: 0 alias storage, 1 connected alias, 2 unconnected alias, 3 function list or group,
/// 4 function; any other index gives no picture.
[[nodiscard]] QIcon TreeImage(int index);
/// The main window's actions: 0 new, 1 open, 2 close, 3 save, 4 save as, 5 options, 6 about, 7 exit.
[[nodiscard]] QIcon MainImage(int index);
/// The alias storage page: 0 add connection, 1 set default, 2 reset default, 3 open default.
[[nodiscard]] QIcon StoragePageImage(int index);
/// The alias page: 0 delete, 1 rename, 2 connect, 3 disconnect.
[[nodiscard]] QIcon ConnectionPageImage(int index);

/// Sets the action's caption, its hint (a "short|long" hint gives the tool tip and the status
/// text; a plain hint gives both), its picture and the image index it came from (the property
/// "imageIndex"), and its category (the property "category").
void SetupAction(QAction& action, const QString& caption, const QString& hint, const QIcon& icon, int imageIndex,
                 const QString& category);

} // namespace zqDruvExplorerImages
