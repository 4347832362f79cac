/* Compiles our RFC declarations as plain C: the layout assertions in the header run here too. */
#include "zqNwRfcApi.h"

#define PELK_COUNT_ONE(name, ret, params) +1
unsigned pelk_probe_c_entry_point_count(void)
{
    return 0 PELK_NWRFC_ENTRY_POINTS(PELK_COUNT_ONE);
}
size_t pelk_probe_c_error_info_size(void)
{
    return sizeof(RFC_ERROR_INFO);
}
