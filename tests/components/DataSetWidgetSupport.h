#pragma once
// Qt's own item delegate over the data-set models, as a grid uses it: the widgets application
// it needs (offscreen under CTest) and an edit through createEditor, setEditorData and
// setModelData.

#include <QAbstractItemModel>
#include <QApplication>
#include <QLineEdit>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <memory>

namespace pelk::test::components {

/// Makes the process's widgets application once (kept to the end of the process).
inline void EnsureWidgetsApplication()
{
    if (QApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "pelk-test";
    static char* argv[] = {name, nullptr};
    static QApplication* application = new QApplication(argc, argv);
    (void)application;
}

/// Opens Qt's default editor on the cell, lets change (when given) work on it, and commits it.
inline void EditThroughDelegate(QAbstractItemModel& model, const QModelIndex& index,
                                const std::function<void(QWidget*)>& change = {})
{
    EnsureWidgetsApplication();
    QWidget parent;
    QStyledItemDelegate delegate;
    const QStyleOptionViewItem option;
    std::unique_ptr<QWidget> editor(delegate.createEditor(&parent, option, index));
    ASSERT_NE(editor, nullptr);
    delegate.setEditorData(editor.get(), index);
    if (change)
        change(editor.get());
    delegate.setModelData(editor.get(), &model, index);
}

/// An editor's text replaced, as a user types it (the default editor of a text is a QLineEdit).
inline std::function<void(QWidget*)> TypeText(const QString& text)
{
    return [text](QWidget* editor) {
        auto* line = qobject_cast<QLineEdit*>(editor);
        ASSERT_NE(line, nullptr) << editor->metaObject()->className();
        line->setText(text);
    };
}

} // namespace pelk::test::components
