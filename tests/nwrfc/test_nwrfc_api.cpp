#include "zqNwRfcApi.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <type_traits>

extern "C" unsigned pelk_probe_c_entry_point_count(void);
extern "C" size_t pelk_probe_c_error_info_size(void);

// Each pointer type must be exactly the type of its prototype; a mismatch would let the binding
// call a function with the wrong arguments.
#define PELK_CHECK_POINTER_TYPE(name, ret, params) \
    static_assert(std::is_same_v<decltype(&name), name##Fn>, #name);
PELK_NWRFC_ENTRY_POINTS(PELK_CHECK_POINTER_TYPE)
#undef PELK_CHECK_POINTER_TYPE

TEST(NwRfcApi, EntryPointListHasEightySevenDistinctNames)
{
    std::set<std::string> names;
#define PELK_COLLECT(name, ret, params) names.insert(#name);
    PELK_NWRFC_ENTRY_POINTS(PELK_COLLECT)
#undef PELK_COLLECT
    EXPECT_EQ(names.size(), 87u);
    EXPECT_EQ(PELK_NWRFC_ENTRY_POINT_COUNT, 87);
    EXPECT_EQ(pelk_probe_c_entry_point_count(), 87u);
}

TEST(NwRfcApi, CAndCxxAgreeOnRecordLayout)
{
    EXPECT_EQ(pelk_probe_c_error_info_size(), sizeof(RFC_ERROR_INFO));
}

TEST(NwRfcApi, DirectionsAreBitFlags)
{
    EXPECT_EQ(RFC_CHANGING, RFC_IMPORT | RFC_EXPORT);
    EXPECT_EQ(RFC_TABLES & RFC_CHANGING, RFC_CHANGING);
    EXPECT_EQ(int(RFC_TABLES), 7);
}
