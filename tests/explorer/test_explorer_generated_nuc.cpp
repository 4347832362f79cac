// The one-byte system's golden header compiles on its own (its classes share names with the
// two-byte system's, so it is built apart from the calling test).
#include "zqDruvSTFC_STRUCTURE.h"
