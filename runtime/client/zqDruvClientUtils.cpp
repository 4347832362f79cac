#include "zqDruvClientUtils.h"
