#include "zqTextFile.h"
