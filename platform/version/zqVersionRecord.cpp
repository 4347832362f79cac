#include "zqVersionRecord.h"
