#pragma once
// The host framework's plain exception classes. The library raises these where the original
// raised the framework's own errors (list index errors, stream and file errors, failed
// assertions); its own exception hierarchy derives from zq::Exception.

#include <QByteArray>
#include <QString>

#include <exception>

#pragma GCC visibility push(default)

namespace zq {

/// Base of every exception the library and its programs raise: an English message.
class Exception : public std::exception
{
public:
    explicit Exception(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}

    [[nodiscard]] const QString& message() const noexcept { return m_message; }
    [[nodiscard]] const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

/// An index outside a list.
class EListError : public Exception
{
public:
    using Exception::Exception;
};

/// A stream that cannot grow or be read or written.
class EStreamError : public Exception
{
public:
    using Exception::Exception;
};

/// A file that cannot be created, opened, read or written.
class EFileError : public EStreamError
{
public:
    using EStreamError::EStreamError;
};

/// A failed internal assertion (a programming error of the caller).
class EAssertionFailed : public Exception
{
public:
    using Exception::Exception;
};

/// A text that does not convert to the requested type.
class EConvertError : public Exception
{
public:
    using Exception::Exception;
};

/// An operation the object does not have.
class ENotSupportedError : public Exception
{
public:
    using Exception::Exception;
};

/// The silent abort: ends an operation the user cancelled; error displays show nothing.
class EAbort : public Exception
{
public:
    EAbort() : Exception(QStringLiteral("Operation aborted")) {}
};

/// A value as a message quotes it: a long one (a pasted text, the hexadecimal of a long byte
/// string) only by its start, with its length.
[[nodiscard]] inline QString MessageValue(const QString& value)
{
    constexpr qsizetype Shown = 40;
    if (value.size() <= Shown + 20)
        return value;
    const qsizetype cut = value.at(Shown - 1).isHighSurrogate() ? Shown - 1 : Shown;
    return value.left(cut) + QStringLiteral("... (%1 characters)").arg(value.size());
}

} // namespace zq

#pragma GCC visibility pop
