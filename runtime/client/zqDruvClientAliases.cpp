#include "zqDruvClientAliases.h"
