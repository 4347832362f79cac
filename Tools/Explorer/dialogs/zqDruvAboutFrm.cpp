/*
 * Builds the about dialog in code: a white title panel with the application icon and four
 * plain-text labels, then a button row with Details and OK. The constructor lays out the widgets
 * and only then calls FormCreate, which fills the labels from the program file's version record.
 * Clicks on the link label arrive through the event filter. Both click handlers run inside
 * GuardGuiHandler. Execute builds, centres and shows the dialog modally.
 */
#include "zqDruvAboutFrm.h"

#include "zqDruvCoreBaseClasses.h"
#include "zqDruvDialogParts_p.h"
#include "zqDruvInfoReportFrm.h"
#include "zqGuiGuard.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Initial size passed to resize; the layouts may still enlarge the window to fit their content.
constexpr int ClientWidth = 508;
constexpr int ClientHeight = 258;

QLabel* NewLabel(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromUtf8(name));
    // Texts from the version record are shown as they stand, never as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

TfrmDruvAboutZQ::TfrmDruvAboutZQ(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("About Pelklink Explorer"));
    resize(ClientWidth, ClientHeight);

    auto* titlePanel = new QFrame(this);
    zqDruvDialogParts::SetWhiteBackground(*titlePanel);
    imgLogo = NewLabel(titlePanel, "imgLogo");
    // Falls back to a standard style icon when the application has none, so the logo is never
    // blank; drawn at 64 by 64.
    const QIcon logo = QApplication::windowIcon().isNull() ? style()->standardIcon(QStyle::SP_ComputerIcon)
                                                            : QApplication::windowIcon();
    imgLogo->setPixmap(logo.pixmap(64, 64));
    imgLogo->setAlignment(Qt::AlignTop);
    lblProductName = NewLabel(titlePanel, "lblProductName");
    QFont productFont = lblProductName->font();
    productFont.setBold(true);
    // The product name is bold at 1.6 times the label's point size, e.g. 9 pt becomes 14.4 pt.
    productFont.setPointSizeF(productFont.pointSizeF() * 1.6);
    lblProductName->setFont(productFont);
    lblVersion = NewLabel(titlePanel, "lblVersion");
    lblCopyright = NewLabel(titlePanel, "lblCopyright");
    lblInternetLink = NewLabel(titlePanel, "lblInternetLink");
    lblInternetLink->setCursor(Qt::PointingHandCursor);
    // The link only looks like one: blue text and a hand cursor on a plain-text label, with clicks
    // caught by eventFilter.
    QPalette linkPalette = lblInternetLink->palette();
    linkPalette.setColor(QPalette::WindowText, Qt::blue);
    lblInternetLink->setPalette(linkPalette);
    lblInternetLink->installEventFilter(this);
    auto* texts = new QVBoxLayout;
    texts->addWidget(lblProductName);
    texts->addWidget(lblVersion);
    texts->addWidget(lblCopyright);
    // The stretch pushes the link label to the bottom of the text column.
    texts->addStretch(1);
    texts->addWidget(lblInternetLink);
    auto* titleLayout = new QHBoxLayout(titlePanel);
    titleLayout->setContentsMargins(16, 16, 16, 16);
    titleLayout->addWidget(imgLogo);
    titleLayout->addSpacing(12);
    titleLayout->addLayout(texts, 1);

    btnShowDetails = zqDruvDialogParts::NewButton(this, QStringLiteral("Details..."), "btnShowDetails");
    connect(btnShowDetails, &QPushButton::clicked, this,
            [this] { GuardGuiHandler(this, [this] { btnShowDetailsClick(); }); });
    QHBoxLayout* buttons = zqDruvDialogParts::NewButtonRow(*this, QStringLiteral("OK"), btnOk);
    buttons->setContentsMargins(12, 8, 12, 12);
    // Index 0 puts Details at the left of the row NewButtonRow built.
    buttons->insertWidget(0, btnShowDetails);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(titlePanel, 1);
    layout->addLayout(buttons);

    FormCreate();
}

void TfrmDruvAboutZQ::FormCreate()
{
    QString description, versionText, versionNumber, copyright, comments;
    DruvGetVersionInfo(QCoreApplication::applicationFilePath(), description, versionText, versionNumber, copyright,
                       comments);
    // With an empty version record the title reads just "About " and every label stays empty.
    setWindowTitle(QStringLiteral("About ") + description);
    lblProductName->setText(description);
    lblVersion->setText(versionNumber); // the fixed file version, with " Beta" for a pre-release
    lblCopyright->setText(copyright);
    lblInternetLink->setText(comments);
}

void TfrmDruvAboutZQ::Execute()
{
    TfrmDruvAboutZQ form;
    // The keyboard starts on OK.
    form.btnOk->setFocus();
    GuiCenterOnScreen(form);
    GuiExecDialog(form);
}

bool TfrmDruvAboutZQ::eventFilter(QObject* watched, QEvent* event)
{
    // Only a left-button release on the link label is handled and consumed; every other event goes
    // on to QDialog.
    if (watched == lblInternetLink && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        GuardGuiHandler(this, [this] { lblInternetLinkClick(); });
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmDruvAboutZQ::lblInternetLinkClick()
{
    const QString text = lblInternetLink->text().trimmed();
    if (text.isEmpty())
        return;
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme();
    // A text that fails strict parsing, has no host, or uses a scheme other than http or https is
    // dropped silently; a text with no scheme has no host, so it is dropped too.
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        return;
    GuiOpenUrl(url);
}

void TfrmDruvAboutZQ::btnShowDetailsClick()
{
    TfrmDruvInfoReportZQ::Execute();
}
