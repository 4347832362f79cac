// Recaster: rewrites source units and form files by the rules of a rule file.

#include "fMain.h"
#include "zqApplLight.h"
#include "zqGuiGuard.h"
#include "zqVeskUtils.h"

#include "components/zqComponent.h"

#include <QApplication>
#include <QMessageBox>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Every OK/Cancel question is shown as a box over the active window; any answer other than Ok
    // counts as Cancel.
    SetOkCancelBoxHook([](const QString& message) {
        return GuiAskOkCancel(QApplication::activeWindow(), message, QApplication::applicationName()) == TGuiAnswerZQ::Ok
                   ? TOkCancelResultZQ::Ok
                   : TOkCancelResultZQ::Cancel;
    });
    try {
        // The services are declared before the window, so they are destroyed after the window that
        // holds a reference to them.
        const TComponentPtr<TApplicationKvLightZQ> applLight(CreateComponent<TApplicationKvLightZQ>(nullptr));
        TfrmMain window(*applLight);
        window.show();
        return app.exec();
    } catch (...) {
        // An exception from start-up or from the event loop is shown, and the program exits with
        // 1.
        QMessageBox::critical(nullptr, QApplication::applicationName(), CurrentExceptionMessage());
        return 1;
    }
}
