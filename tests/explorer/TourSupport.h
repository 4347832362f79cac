#pragma once
// The screenshot tour's helpers: pictures of windows, modal dialogs answered when they show, tree
// items by text, and a working folder holding the demo aliases.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidgetItem>
#include <QWidget>

namespace pelk::test::tour {

/// Saves a picture of the widget's window as <PELK_SCREENSHOT_DIR>/<name>.png as it is painted
/// now, without running events (also from inside a call that blocks the event loop).
inline void SaveShotNow(QWidget* widget, const char* name)
{
    const QString dir = qEnvironmentVariable("PELK_SCREENSHOT_DIR");
    ASSERT_FALSE(dir.isEmpty());
    const QString file = QDir(dir).filePath(QString::fromLatin1(name) + QStringLiteral(".png"));
    const QImage image = widget->window()->grab().toImage();
    ASSERT_FALSE(image.isNull());
    ASSERT_TRUE(image.save(file)) << file.toStdString();
}

/// Saves a picture of the widget's window as <PELK_SCREENSHOT_DIR>/<name>.png once the pending
/// events have run.
inline void SaveShot(QWidget* widget, const char* name)
{
    QApplication::processEvents();
    SaveShotNow(widget, name);
}

/// Runs body as soon as the modal dialog of type T is shown and the display has made it the
/// active window, which comes a little later (polled on the event loop, each try a few
/// milliseconds later; at the last try a shown dialog is taken as it is); the body closes the
/// dialog.
template <class T, class F>
void WhenShown(F body, int triesLeft = 500)
{
    QTimer::singleShot(10, [body, triesLeft] {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (dialog && dialog->isVisible() && (dialog->isActiveWindow() || triesLeft == 0))
            body(dialog);
        else if (triesLeft > 0)
            WhenShown<T>(body, triesLeft - 1);
    });
}

inline QTreeWidgetItem* ChildNamed(QTreeWidgetItem* parent, const QString& text)
{
    for (int i = 0; i < parent->childCount(); ++i)
        if (parent->child(i)->text(0) == text)
            return parent->child(i);
    return nullptr;
}

/// A temporary working folder with the demo alias file, current for the object's lifetime.
class DemoFolder
{
public:
    DemoFolder() : m_previous(QDir::currentPath())
    {
        EXPECT_TRUE(m_dir.isValid());
        EXPECT_TRUE(QFile::copy(QStringLiteral(PELK_EXPLORER_DEMO_DIR "/DruvAliases.ini"), AliasFile()));
        EXPECT_TRUE(QDir::setCurrent(m_dir.path()));
    }
    ~DemoFolder() { QDir::setCurrent(m_previous); }
    DemoFolder(const DemoFolder&) = delete;
    DemoFolder& operator=(const DemoFolder&) = delete;

    [[nodiscard]] QString AliasFile() const { return m_dir.filePath(QStringLiteral("DruvAliases.ini")); }

private:
    QString m_previous;
    QTemporaryDir m_dir;
};

} // namespace pelk::test::tour
