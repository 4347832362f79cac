// DruvExplorer: keeps connection aliases, connects to SAP systems and browses their functions.

#include "zqDruvExplorerFrm.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Pelklink® Explorer"));
    TfrmDruvExplorerZQ window;
    window.show();
    return QApplication::exec();
}
