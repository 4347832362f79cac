/*
 * Builds the SAP logon dialog and runs it modally for client connections. Execute fills the four
 * fields, chooses which control gets the focus, shows the dialog and copies the edited values back
 * only when the user accepts. The login component's provider forwards each logon request straight
 * to Execute. CreateLoginProvider hands a new provider to the base component each time it asks for
 * one.
 */
#include "zqDruvClientVclLoginFrm.h"

#include "zqDruvDialogParts_p.h"
#include "zqGuiPrompts.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Starting client size in pixels; the layouts can still enlarge the dialog when their contents
// need more room.
constexpr int ClientWidth = 345;
constexpr int ClientHeight = 251;

// Shared by the password edit and the hint icon, so both show the same tooltip.
const char* const PasswordHint = "Some SAP servers require to type passwords UPPERCASE";

// Returns a label that shows a standard icon of the parent's style at size by size pixels, so
// parent must not be null.
QLabel* NewImage(QWidget* parent, QStyle::StandardPixmap pixmap, int size)
{
    auto* image = new QLabel(parent);
    image->setPixmap(parent->style()->standardIcon(pixmap).pixmap(size, size));
    return image;
}

} // namespace

TfrmDruvClientVclLoginZQ::TfrmDruvClientVclLoginZQ(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("SAP R/3 Login"));
    resize(ClientWidth, ClientHeight);

    // This white title strip sits above the form body and runs edge to edge, because the outer
    // layout has zero margins.
    auto* titlePanel = new QFrame(this);
    zqDruvDialogParts::SetWhiteBackground(*titlePanel);
    imgTitle = NewImage(titlePanel, QStyle::SP_DriveNetIcon, 32);
    imgTitle->setObjectName(QStringLiteral("imgTitle"));
    lblTitle = new QLabel(QStringLiteral("Login To SAP R/3 Server"), titlePanel);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    QFont titleFont = lblTitle->font();
    titleFont.setBold(true);
    lblTitle->setFont(titleFont);
    auto* titleLayout = new QHBoxLayout(titlePanel);
    titleLayout->addWidget(imgTitle);
    titleLayout->addWidget(lblTitle, 1);

    // Names the editor and creates its caption label as the editor's buddy, so the caption's
    // ampersand shortcut moves focus to the editor. The label is stored through the reference into
    // the member.
    const auto field = [this](QLabel*& label, const char* caption, QWidget* edit, const char* name) {
        edit->setObjectName(QString::fromUtf8(name));
        label = new QLabel(QString::fromUtf8(caption), this);
        label->setBuddy(edit);
    };
    edtClient = new QLineEdit(this);
    field(lblClient, "&Client:", edtClient, "edtClient");
    edtUserName = new QLineEdit(this);
    field(lblUserName, "&User Name:", edtUserName, "edtUserName");
    edtPassword = new QLineEdit(this);
    edtPassword->setEchoMode(QLineEdit::Password);
    edtPassword->setToolTip(QString::fromUtf8(PasswordHint));
    field(lblPassword, "&Password:", edtPassword, "edtPassword");
    imgPasswordHint = NewImage(this, QStyle::SP_MessageBoxInformation, 16);
    imgPasswordHint->setObjectName(QStringLiteral("imgPasswordHint"));
    imgPasswordHint->setToolTip(QString::fromUtf8(PasswordHint));
    // The box is editable with NoInsert, so the user may type a code that is not listed, but typed
    // text is never added as a new item.
    cboLanguage = new QComboBox(this);
    cboLanguage->setEditable(true);
    cboLanguage->setInsertPolicy(QComboBox::NoInsert);
    field(lblLanguage, "&Language:", cboLanguage, "cboLanguage");
    QStringList languages;
    // Collects the language codes in the order EnumLanguages reports them.
    TDruvClientConnectionZQ::EnumLanguages([&languages](const QString& language) { languages << language; });
    cboLanguage->addItems(languages);
    // Index -1 starts with no item chosen, so the box stays blank until Execute sets its text.
    cboLanguage->setCurrentIndex(-1);

    auto* fields = new QGridLayout;
    fields->addWidget(lblClient, 0, 0);
    fields->addWidget(edtClient, 0, 1);
    fields->addWidget(lblUserName, 1, 0);
    fields->addWidget(edtUserName, 1, 1);
    fields->addWidget(lblPassword, 2, 0);
    fields->addWidget(edtPassword, 2, 1);
    fields->addWidget(imgPasswordHint, 2, 2);
    fields->addWidget(lblLanguage, 3, 0);
    fields->addWidget(cboLanguage, 3, 1);
    fields->setColumnStretch(1, 1);

    // Login is the default button and accepts the dialog; Cancel rejects it.
    QHBoxLayout* buttons =
        zqDruvDialogParts::NewButtonRow(*this, QStringLiteral("&Login"), btnOk, QStringLiteral("&Cancel"), &btnCancel);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(titlePanel);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(12, 8, 12, 12);
    body->addLayout(fields);
    body->addStretch(1);
    body->addLayout(buttons);
    layout->addLayout(body, 1);
}

bool TfrmDruvClientVclLoginZQ::Execute(QString& client, QString& userName, QString& password, QString& language)
{
    // Each call builds a fresh dialog, which is destroyed when Execute returns.
    TfrmDruvClientVclLoginZQ form;
    form.edtClient->setText(client);
    form.edtUserName->setText(userName);
    form.edtPassword->setText(password);
    form.cboLanguage->setCurrentText(language);
    // Example: client "100", an empty user and password "x" focus the user field. With all three
    // filled, language "EN" focuses Login and an empty language focuses the language box. The
    // casts give the conditional chain one common pointer type.
    QWidget* focus = client.isEmpty()     ? static_cast<QWidget*>(form.edtClient)
                     : userName.isEmpty() ? form.edtUserName
                     : password.isEmpty() ? form.edtPassword
                     : !language.isEmpty() ? static_cast<QWidget*>(form.btnOk)
                                           : form.cboLanguage;
    focus->setFocus();
    GuiCenterOnScreen(form);

    const bool accepted = GuiExecDialog(form) == QDialog::Accepted;
    // Repaint what the dialog covered before the logon goes on; user input waits.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // On Cancel the caller's four strings are left untouched.
    if (!accepted)
        return false;
    client = form.edtClient->text();
    userName = form.edtUserName->text();
    password = form.edtPassword->text();
    language = form.cboLanguage->currentText();
    return true;
}

bool TDruvClientVclLoginZQ::TLoginProvider::GetLoginData(QString& client, QString& user, QString& password,
                                                        QString& language)
{
    // Passes the connection's current values in and gets the edited ones back through the same
    // references.
    return TfrmDruvClientVclLoginZQ::Execute(client, user, password, language);
}

TDruvClientLoginProviderRefZQ TDruvClientVclLoginZQ::CreateLoginProvider()
{
    // Each call returns a new provider as a shared reference.
    return std::make_shared<TLoginProvider>();
}
