#pragma once
// The client connection, its transactions and client functions.

#include "zqDruvClientAliases.h"
