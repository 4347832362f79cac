#include "zqIniFile.h"
