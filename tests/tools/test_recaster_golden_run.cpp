// The converter's window on a real display (Xvfb): a conversion of the golden tree started with the
// start button, the converted files compared with the expected ones, and a screenshot of the
// window with its log saved as PNG (PELK_SCREENSHOT names the file).

#include "fMain.h"
#include "zqVeskUtils.h"

#include "registry/zqRegistryStore.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Returns the file's bytes, or the marker "<missing>" when it cannot be opened, so a missing
// output fails the comparison with a readable value instead of an empty array that could match an
// empty expected file.
QByteArray ReadBytes(const QString& name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Copies each fixture input into a fresh src folder, starts the conversion with a mouse click on
// the start button, and compares every output with its expected fixture; an input with no expected
// file must not appear in dst at all.
TEST(GoldenRun, WindowConvertsTheGoldenTreeAndShowsTheLog)
{
    const QString fixtures = QStringLiteral(PELK_RECASTER_FIXTURES);
    QTemporaryDir root;
    const QString src = root.filePath(QStringLiteral("src"));
    const QString dst = root.filePath(QStringLiteral("dst"));
    QDir().mkpath(src);
    QDir().mkpath(dst);
    const QStringList inputs = QDir(fixtures + QStringLiteral("/input")).entryList(QDir::Files, QDir::Name);
    ASSERT_FALSE(inputs.isEmpty());
    for (const QString& name : inputs)
        ASSERT_TRUE(QFile::copy(fixtures + QStringLiteral("/input/") + name, src + u'/' + name));
    // Every OK/Cancel box is answered with Ok, so a prompt raised during the run cannot leave the
    // test waiting for a user; the hook is cleared again near the end.
    SetOkCancelBoxHook([](const QString&) { return TOkCancelResultZQ::Ok; });

    TfrmMain window(ApplicationKvLight());
    window.edtSourcePath->setText(src);
    window.edtTargetPath->setText(dst);
    window.edtRuleFileName->setText(fixtures + QStringLiteral("/rules.txt"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QSignalSpy finished(&window, &TfrmMain::ConversionFinished);
    QTest::mouseClick(window.butStart, Qt::LeftButton);
    // The count is checked first because the signal may already have been emitted during the
    // click; only if it has not is there a wait of up to 60 seconds.
    ASSERT_TRUE(finished.count() == 1 || finished.wait(60000));
    // The first argument of ConversionFinished is compared with an empty string, which is what a
    // run without error reports here.
    EXPECT_EQ(finished[0][0].toString(), QString());

    int changed = 0;
    // Counts the inputs that have an expected version; with 5 inputs of which 3 have expected
    // files, changed is 3 and the log's last line must read "Total No of changed files: 3".
    for (const QString& name : inputs) {
        const QString expectedFile = fixtures + QStringLiteral("/expected/") + name;
        if (!QFile::exists(expectedFile)) {
            EXPECT_FALSE(QFile::exists(dst + u'/' + name)) << name.toStdString() << " is unchanged";
            continue;
        }
        ++changed;
        EXPECT_EQ(ReadBytes(dst + u'/' + name), ReadBytes(expectedFile)) << name.toStdString();
    }
    const QStringList log = window.memLog->toPlainText().split(u'\n');
    EXPECT_EQ(log.last(), QStringLiteral("Total No of changed files: ") + QString::number(changed));
    EXPECT_EQ(log.first(), QStringLiteral("conversion started ..."));

    // The screen's own picture of the window, as the user sees it.
    QTest::qWait(200);
    // The comparison is in device pixels: an 800x600 window at a pixel ratio of 2 must give a
    // 1600x1200 picture.
    const QPixmap shot = window.screen()->grabWindow(window.winId());
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.size(), window.size() * window.devicePixelRatio());
    const QString file = QString::fromLocal8Bit(qgetenv("PELK_SCREENSHOT"));
    ASSERT_FALSE(file.isEmpty()) << "PELK_SCREENSHOT names the screenshot file";
    // Removing an old file first means the QImage read below can only succeed on what this run
    // saved.
    QFile::remove(file);
    EXPECT_TRUE(shot.save(file, "PNG")) << file.toStdString();
    EXPECT_FALSE(QImage(file).isNull());
    SetOkCancelBoxHook({});
    // Deletes the registry key of the settings the window was built with, so whatever a run stores
    // there does not carry over into the next one.
    zq::platform::Registry(zq::platform::RegistryHive::CurrentUser).deleteKey(ApplicationKvLight().RegistrySubKey());
}

} // namespace
