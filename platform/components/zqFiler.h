#pragma once
// Filers: how a persistent object reads and writes the properties that its Qt metadata does not
// describe. TPersistent::DefineProperties(filer) names each such property once, with a reader
// and a writer; the form loader calls the reader when the form holds a property of that name
// (matched without regard to case), the saver calls the writer when hasData is true.
//
//   void TMyComponent::DefineProperties(TFiler& filer)
//   {
//       TComponent::DefineProperties(filer);
//       // legacy: read, never written
//       filer.DefineProperty(u"Connected"_s, [this](TReader& r) { ApplyOldConnected(r.ReadBoolean()); },
//                            {}, false);
//   }
//
// A property that is only to be read and dropped can be named in the class's
// Q_CLASSINFO("ReadOnlyLegacyProperties", "A,B") instead (zqComponentStreaming.h).
//
// TReader hands out the value the form holds; its typed getters raise EReadError when the value
// is of another kind. TWriter takes exactly one value per call of the writer.
//
// Thread rule: a filer lives for one load or save on one thread.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "forms/zqFormValue.h"
#include "host/zqHostExceptions.h"

#pragma GCC visibility push(default)

namespace zq {

/// A value or structure of a form that does not fit the components reading it: an unknown class
/// or property, a value of the wrong kind, an unresolved reference. line() is the line of the
/// text form (from 1), 0 when the form was not read from text.
class EReadError : public EStreamError
{
public:
    EReadError(QString message, int line = 0) : EStreamError(std::move(message)), m_line(line) {}

    [[nodiscard]] int line() const noexcept { return m_line; }

private:
    int m_line;
};

} // namespace zq

class TReader final
{
public:
    explicit TReader(const zq::platform::FormValue& value) : m_value(value) {}

    /// The value as the form holds it.
    [[nodiscard]] const zq::platform::FormValue& Value() const { return m_value; }

    [[nodiscard]] bool ReadBoolean() const;
    /// Any integer kind.
    [[nodiscard]] std::int64_t ReadInteger() const;
    /// Any float or integer kind.
    [[nodiscard]] double ReadFloat() const;
    /// Any string kind.
    [[nodiscard]] QString ReadString() const;
    [[nodiscard]] QString ReadIdent() const;
    /// A set: its element names.
    [[nodiscard]] QStringList ReadSet() const;

private:
    const zq::platform::FormValue& m_value;
};

class TWriter final
{
public:
    /// Raises EStreamError when the writer already wrote its value.
    void WriteValue(zq::platform::FormValue value);
    void WriteBoolean(bool value) { WriteValue(zq::platform::FormValue::boolean(value)); }
    void WriteInteger(std::int64_t value) { WriteValue(zq::platform::FormValue::integer(value)); }
    void WriteString(const QString& value) { WriteValue(zq::platform::FormValue::string(value)); }
    void WriteIdent(const QString& value) { WriteValue(zq::platform::FormValue::identifier(value)); }
    void WriteSet(const QStringList& value) { WriteValue(zq::platform::FormValue::set(value)); }

    /// The value written; empty when the writer wrote nothing (then nothing is saved).
    [[nodiscard]] std::optional<zq::platform::FormValue> TakeValue() { return std::exchange(m_value, {}); }

private:
    std::optional<zq::platform::FormValue> m_value;
};

class TFiler
{
public:
    using TReaderProc = std::function<void(TReader&)>;
    using TWriterProc = std::function<void(TWriter&)>;

    virtual ~TFiler() = default;

    /// Names a property read or written by code: reader may be empty (the value is then read and
    /// dropped), writer may be empty (never written); writer runs only when hasData is true.
    virtual void DefineProperty(const QString& name, TReaderProc reader, TWriterProc writer,
                                bool hasData) = 0;
};

#pragma GCC visibility pop
