#pragma once
// Internal: the ANSI code page of form strings (Windows-1252) and strict UTF-8 for names.

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>

namespace zq::platform::formdetail {

// Every byte decodes; the five unassigned ones (81 8D 8F 90 9D) as the C1 control of the same
// value, so encodeAnsi(decodeAnsi(b)) == b for any bytes.
[[nodiscard]] QString decodeAnsi(const char *data, qsizetype size);
[[nodiscard]] bool fitsAnsi(QStringView text) noexcept;
// Appends text as Windows-1252; every character must fit (fitsAnsi).
void appendAnsi(QByteArray &out, QStringView text);
// Writes text as Windows-1252 to out, which has room for text.size() bytes.
void writeAnsi(char *out, QStringView text) noexcept;

// UTF-8 that is well formed, or nothing.
[[nodiscard]] std::optional<QString> decodeUtf8(const char *data, qsizetype size);

} // namespace zq::platform::formdetail
