#include "zqRegistryStore.h"
