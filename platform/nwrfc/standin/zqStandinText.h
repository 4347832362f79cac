#pragma once
// UTF-16 helpers of the stand-in: views of SAP_UC texts, copies into SAP's fixed-size arrays, and
// names compared without regard to case.

#include "zqNwRfcApi.h"

#include <QString>

#include <cstddef>
#include <string>
#include <string_view>

namespace zq::standin {

// The longest ABAP name (RFC_ABAP_NAME holds 30 characters and the terminator).
inline constexpr std::size_t kMaxNameLength = 30;

// A terminated text; empty for null.
[[nodiscard]] std::u16string_view terminatedView(const SAP_UC* text) noexcept;
// The text of a fixed-size array: up to the terminator or the whole array.
[[nodiscard]] std::u16string_view boundedView(const SAP_UC* text, std::size_t capacity) noexcept;
// Copies as much as fits and terminates; capacity counts the terminator.
void copyTerminated(std::u16string_view text, SAP_UC* target, std::size_t capacity) noexcept;

[[nodiscard]] inline QString toQString(std::u16string_view text)
{
    return QString(reinterpret_cast<const QChar*>(text.data()), qsizetype(text.size()));
}
[[nodiscard]] inline std::u16string_view toView(const QString& text) noexcept
{
    return {reinterpret_cast<const char16_t*>(text.utf16()), std::size_t(text.size())};
}

// Upper case of one code unit (length-preserving), as names are compared.
[[nodiscard]] char16_t foldCase(char16_t c) noexcept;
[[nodiscard]] std::u16string foldCase(std::u16string_view text);

// Hash and equality of names without regard to case; transparent, so that a map keyed by
// std::u16string is searched with a view and no copy.
struct NameHash
{
    using is_transparent = void;
    [[nodiscard]] std::size_t operator()(std::u16string_view name) const noexcept;
};
struct NameEqual
{
    using is_transparent = void;
    [[nodiscard]] bool operator()(std::u16string_view a, std::u16string_view b) const noexcept;
};

} // namespace zq::standin
