#include "zqGuiGuard.h"

#include "host/zqHostExceptions.h"

#include <exception>

QString CurrentExceptionMessage()
{
    QString message;
    try {
        throw;
    } catch (const zq::Exception& error) {
        message = error.message();
    } catch (const std::exception& error) {
        message = QString::fromLocal8Bit(error.what());
    } catch (...) {
    }
    return message.isEmpty() ? QStringLiteral("unknown error") : message;
}

bool GuardGuiHandler(QWidget* parent, const std::function<void()>& handler) noexcept
{
    try {
        handler();
        return true;
    } catch (const zq::EAbort&) {
        return false; // the user cancelled: nothing to report
    } catch (...) {
        try {
            ShowErrorMessage(parent, CurrentExceptionMessage());
        } catch (...) {
            // not even the message could be made; ShowErrorMessage itself never raises
        }
        return false;
    }
}
