#pragma once
// The exception of the converter and of the maker's utility units.

#include "host/zqHostExceptions.h"

#include <QString>

/// Raised by every check of the converter and the maker's units; the message is English text.
class EOrmvaleError : public zq::Exception
{
public:
    using zq::Exception::Exception;
};

/// Raises EOrmvaleError with the message.
[[noreturn]] void RaiseOrmvaleError(const QString& message);
