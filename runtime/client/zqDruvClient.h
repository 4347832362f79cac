#pragma once
// The client unit: client aliases and alias lists, the client connection with its transactions,
// and client functions.

#include "zqDruvClientAliases.h"
#include "zqDruvClientConnection.h"
