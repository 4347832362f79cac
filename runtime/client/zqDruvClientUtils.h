#pragma once
// The client info report, alias helpers and the text table.

#include "zqDruvClient.h"
#include "zqDruvCoreUtils.h"
