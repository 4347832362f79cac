#pragma once
// The explorer's about window: the program file's description, version, copyright and link, and
// the way to the information window.
//
// Thread rule: GUI thread only.

#include <QDialog>

class QLabel;
class QPushButton;

class TfrmDruvAboutZQ final : public QDialog
{
    Q_OBJECT

public:
    /// Filled from the program file's version record; without one the texts stay empty.
    explicit TfrmDruvAboutZQ(QWidget* parent = nullptr);

    /// Shows the window modally, centred on the screen.
    static void Execute();

    QLabel* imgLogo = nullptr;
    QLabel* lblProductName = nullptr;
    QLabel* lblVersion = nullptr;
    QLabel* lblCopyright = nullptr;
    QLabel* lblInternetLink = nullptr;
    QPushButton* btnShowDetails = nullptr;
    QPushButton* btnOk = nullptr;

    /// Opens the link label's text with the desktop's handler, but only a web address (http or
    /// https with a host): the text comes from the program file, so nothing else (a local program,
    /// a file, a script) is ever started from it. An empty text is not opened.
    void lblInternetLinkClick();
    void btnShowDetailsClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
};
