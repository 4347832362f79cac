#pragma once
// Errors of the form file layer. Readers raise FormBinaryError or FormTextError for damaged or
// inconsistent input, naming where it went wrong; the writers raise FormError for a tree that the
// format cannot hold (a name longer than 255 bytes, a float the text form cannot show, ...).

#include <QString>

#include "host/zqHostExceptions.h"

namespace zq::platform {

// Base of the layer's errors; catch this to handle every form failure.
class FormError : public zq::EStreamError
{
public:
    using zq::EStreamError::EStreamError;
};

// A binary form that cannot be read; offset() is the byte offset in the data as passed to the
// reader (resource header included), of the field that is missing or wrong.
class FormBinaryError : public FormError
{
public:
    FormBinaryError(qint64 offset, const QString &reason)
        : FormError(QStringLiteral("Invalid binary form at byte offset %1: %2").arg(offset).arg(reason)),
          m_offset(offset)
    {
    }

    [[nodiscard]] qint64 offset() const noexcept { return m_offset; }

private:
    qint64 m_offset;
};

// A text form that cannot be read; line() and column() count from 1, the column in UTF-16 units.
class FormTextError : public FormError
{
public:
    FormTextError(int line, int column, const QString &reason)
        : FormError(QStringLiteral("Invalid text form at line %1, column %2: %3")
                        .arg(line).arg(column).arg(reason)),
          m_line(line), m_column(column)
    {
    }

    [[nodiscard]] int line() const noexcept { return m_line; }
    [[nodiscard]] int column() const noexcept { return m_column; }

private:
    int m_line;
    int m_column;
};

} // namespace zq::platform
