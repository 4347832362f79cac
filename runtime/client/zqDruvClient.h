#pragma once
// The client unit: client aliases and alias lists, the client connection with its transactions,
// client functions and the wrappers of SAP's standard modules, the text value formatters and the
// table-reading transfer.

#include "zqDruvClientAliases.h"
#include "zqDruvClientConnection.h"
#include "zqDruvClientFormatters.h"
#include "zqDruvClientFunctions.h"
#include "zqDruvClientDataMove.h"
