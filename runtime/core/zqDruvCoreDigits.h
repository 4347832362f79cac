#pragma once
// Reading RFC digit fields by arithmetic (internal: not installed).

#include <cstddef>
#include <cstdint>

/// The value of count ASCII digits; count must be 1 to 19, which always fit in 64 bits. False when
/// it is not, or when a character is not a digit.
[[nodiscard]] inline bool DruvDigitsValue(const char16_t* chars, std::size_t count, std::uint64_t& value) noexcept
{
    if (count == 0 || count > 19)
        return false;
    std::uint64_t number = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned digit = unsigned(chars[i]) - u'0';
        if (digit > 9)
            return false;
        number = number * 10 + digit;
    }
    value = number;
    return true;
}
