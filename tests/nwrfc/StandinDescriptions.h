/*
 * Fills the fixed-layout field and parameter records of zqNwRfcApi.h from short argument lists, so
 * tests can build type and function descriptions without setting each member by hand.
 */
#pragma once
// Field and parameter records for building type and function descriptions in tests.

#include "zqNwRfcApi.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace pelk::test {

// A fixed-size name field: the value (cut to fit), the rest zeros.
template <std::size_t N>
void setText(SAP_UC (&target)[N], std::u16string_view value)
{
    // Zeroing first terminates a shorter name; a longer one is cut to N units and has no
    // terminating zero, so with N = 4, "ABCDEF" is stored as "ABCD".
    std::memset(target, 0, sizeof target);
    std::copy_n(value.begin(), std::min(value.size(), N), target);
}

inline RFC_FIELD_DESC fieldDesc(std::u16string_view name, RFCTYPE type, unsigned nucLength, unsigned nucOffset,
                                unsigned ucLength, unsigned ucOffset, unsigned decimals = 0,
                                RFC_TYPE_DESC_HANDLE nested = nullptr)
{
    // Value-initialized, so every member not set below is zero.
    RFC_FIELD_DESC desc{};
    setText(desc.name, name);
    desc.type = type;
    desc.nucLength = nucLength;
    desc.nucOffset = nucOffset;
    desc.ucLength = ucLength;
    desc.ucOffset = ucOffset;
    desc.decimals = decimals;
    desc.typeDescHandle = nested;
    return desc;
}

inline RFC_PARAMETER_DESC parameterDesc(std::u16string_view name, RFCTYPE type, RFC_DIRECTION direction,
                                        unsigned nucLength, unsigned ucLength, RFC_TYPE_DESC_HANDLE nested = nullptr)
{
    // Like a field, but a parameter carries a direction and no offsets.
    RFC_PARAMETER_DESC desc{};
    setText(desc.name, name);
    desc.type = type;
    desc.direction = direction;
    desc.nucLength = nucLength;
    desc.ucLength = ucLength;
    desc.typeDescHandle = nested;
    return desc;
}

} // namespace pelk::test
