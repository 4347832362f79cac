#pragma once
// The "SAP R/3 Login" dialog and the explorer's login component (hLogin on the main window): while
// an instance lives, its class's login provider shows the dialog whenever a client connection
// needs logon data.
//
// Thread rule: GUI thread only (connections log on from the main thread).

#include "zqDruvClientComp.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TfrmDruvClientVclLoginZQ final : public QDialog
{
    Q_OBJECT

public:
    /// The controls; cboLanguage lists the SAP language codes of the client connection.
    explicit TfrmDruvClientVclLoginZQ(QWidget* parent = nullptr);

    /// Shows the dialog filled with the four values, focused on the first of client, user and
    /// password that is empty, else on the Login button when a language is given, else on the
    /// language. Login writes the texts back as typed (untrimmed) and answers true; Cancel answers
    /// false and leaves the values alone.
    static bool Execute(QString& client, QString& userName, QString& password, QString& language);

    QLabel* imgTitle = nullptr;
    QLabel* lblTitle = nullptr;
    QLabel* lblClient = nullptr;
    QLineEdit* edtClient = nullptr;
    QLabel* lblUserName = nullptr;
    QLineEdit* edtUserName = nullptr;
    QLabel* lblPassword = nullptr;
    QLineEdit* edtPassword = nullptr;
    QLabel* imgPasswordHint = nullptr;
    QLabel* lblLanguage = nullptr;
    QComboBox* cboLanguage = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;
};

class TDruvClientVclLoginZQ : public TDruvClientCompLoginZQ
{
    Q_OBJECT

public:
    /// Always shows the login dialog with the values the connection has.
    class TLoginProvider final : public TDruvClientCompLoginZQ::TLoginProvider
    {
    public:
        bool GetLoginData(QString& client, QString& user, QString& password, QString& language) override;
    };

    explicit TDruvClientVclLoginZQ(TComponent* owner) : TDruvClientCompLoginZQ(owner) {}

protected:
    [[nodiscard]] TDruvClientLoginProviderRefZQ CreateLoginProvider() override;
};
