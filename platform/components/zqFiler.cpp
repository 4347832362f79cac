#include "components/zqFiler.h"

namespace {

[[noreturn]] void invalidValue()
{
    throw zq::EReadError(QStringLiteral("Invalid property value"));
}

} // namespace

bool TReader::ReadBoolean() const
{
    if (!m_value.isBoolean())
        invalidValue();
    return m_value.toBoolean();
}

std::int64_t TReader::ReadInteger() const
{
    if (!m_value.isInteger())
        invalidValue();
    return m_value.toInteger();
}

double TReader::ReadFloat() const
{
    // The integer test comes first, so an integer in the form is widened for a float property: 3
    // reads as 3.0.
    if (m_value.isInteger())
        return double(m_value.toInteger());
    if (!m_value.isFloat())
        invalidValue();
    return double(m_value.toFloat());
}

QString TReader::ReadString() const
{
    if (!m_value.isString())
        invalidValue();
    return m_value.toString();
}

QString TReader::ReadIdent() const
{
    if (m_value.kind() != zq::platform::FormValueKind::Identifier)
        invalidValue();
    return m_value.toIdentifier();
}

QStringList TReader::ReadSet() const
{
    if (m_value.kind() != zq::platform::FormValueKind::Set)
        invalidValue();
    return m_value.toSet();
}

void TWriter::WriteValue(zq::platform::FormValue value)
{
    // A second write raises instead of replacing the first. TakeValue empties m_value, after which
    // the writer accepts a value again.
    if (m_value)
        throw zq::EStreamError(QStringLiteral("A defined property writes one value"));
    m_value = std::move(value);
}
