// The start-parameter window.
#include "zqFApplStartParam.h"

#include "zqApplLight.h"
#include "zqGuiGuard.h"
#include "zqIntrinsicHelper.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The frame colour of the maker's units (red 0, green 122, blue 204).
const QColor MakerFrameColor(0, 122, 204);

// Read-only with wrapping off, so long parameter lines scroll sideways; both scroll bars are
// always shown.
QPlainTextEdit* NewMemo(QWidget* parent)
{
    auto* memo = new QPlainTextEdit(parent);
    memo->setReadOnly(true);
    memo->setFrameShape(QFrame::NoFrame);
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette palette = memo->palette();
    palette.setColor(QPalette::Base, Qt::white);
    memo->setPalette(palette);
    return memo;
}

} // namespace

TfrmApplStartParamZQ::TfrmApplStartParamZQ(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Project Startup Info"));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    resize(472, 347);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(9, 9, 9, 9);

    pnlTop = new QWidget(this);
    pnlTop->setFixedHeight(36);
    // Needed so the Window colour that FormCreate sets is painted; the white bold label is drawn
    // on it.
    pnlTop->setAutoFillBackground(true);
    auto* topLayout = new QHBoxLayout(pnlTop);
    topLayout->setContentsMargins(2, 2, 2, 2);
    imgInfo = new QLabel(pnlTop);
    imgInfo->setFixedSize(32, 32);
    imgInfo->setCursor(Qt::PointingHandCursor);
    // A QLabel has no click signal, so the dialog filters its events and turns a release into
    // imgInfoClick.
    imgInfo->installEventFilter(this);
    lblProject = new QLabel(QStringLiteral("Project:"), pnlTop);
    QFont projectFont(QStringLiteral("Tahoma"), 10);
    projectFont.setBold(true);
    lblProject->setFont(projectFont);
    QPalette labelPalette = lblProject->palette();
    labelPalette.setColor(QPalette::WindowText, Qt::white);
    lblProject->setPalette(labelPalette);
    topLayout->addWidget(imgInfo);
    topLayout->addWidget(lblProject, 1);
    layout->addWidget(pnlTop);

    pgcPages = new QTabWidget(this);
    mmoParameters = NewMemo(pgcPages);
    mmoIniFile = NewMemo(pgcPages);
    pgcPages->addTab(mmoParameters, QStringLiteral("Start-Parameter"));
    pgcPages->addTab(mmoIniFile, QStringLiteral("Ini-File Description"));
    layout->addWidget(pgcPages, 1);

    auto* buttonRow = new QHBoxLayout;
    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnOk->setFixedHeight(25);
    btnOk->setDefault(true);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    buttonRow->addStretch(1);
    buttonRow->addWidget(btnOk);
    layout->addLayout(buttonRow);

    FormCreate();
}

void TfrmApplStartParamZQ::FormCreate()
{
    QPalette palette = pnlTop->palette();
    palette.setColor(QPalette::Window, MakerFrameColor);
    pnlTop->setPalette(palette);
}

void TfrmApplStartParamZQ::Init(const QStringList& startParams, const QStringList& iniFileDescr)
{
    lblProject->setText(lblProject->text() + u' '
                        + zqIntrinsicHelper::ToUpper(ApplicationKvLight().ApplicationProjectName()));
    pgcPages->setCurrentIndex(0);
    mmoParameters->clear();
    mmoIniFile->clear();
    for (const QString& line : startParams)
        mmoParameters->appendPlainText(line);
    for (const QString& line : iniFileDescr)
        mmoIniFile->appendPlainText(line);
    // Appending leaves the cursor behind the last line; the window opens at the first column.
    for (QPlainTextEdit* memo : {mmoParameters, mmoIniFile})
        memo->moveCursor(QTextCursor::Start);
    // The settings-file page is shown only when its memo received some text.
    pgcPages->setTabVisible(1, !mmoIniFile->document()->isEmpty());
    QIcon icon = QApplication::windowIcon();
    if (icon.isNull())
        icon = style()->standardIcon(QStyle::SP_MessageBoxInformation);
    imgInfo->setPixmap(icon.pixmap(32, 32));
}

void TfrmApplStartParamZQ::keyPressEvent(QKeyEvent* event)
{
    // Escape closes the dialog as rejected; every other key goes to QDialog's usual handling.
    if (event->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TfrmApplStartParamZQ::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == imgInfo && event->type() == QEvent::MouseButtonRelease) {
        GuardGuiHandler(this, [this] { imgInfoClick(); });
        // Returning true consumes the release, so the label never sees it.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmApplStartParamZQ::imgInfoClick()
{
    ApplicationKvLight().ShowAboutBox();
}

void ShowApplStartParamForm(const QStringList& startParams, const QStringList& iniFileDescr)
{
    // A local object: exec blocks until the dialog closes, and the form is destroyed when the
    // function returns.
    TfrmApplStartParamZQ form;
    form.Init(startParams, iniFileDescr);
    form.exec();
}
