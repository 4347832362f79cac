#pragma once
// The server unit: server functions that SAP systems call, the registration parameters of a
// server connection with their command-line switches, server connections with their worker
// threads, and the server application that starts, pauses, resumes and stops them.

#include "zqDruvServerCommandLine.h"
#include "zqDruvServerFunction.h"
#include "zqDruvServerConnection.h"
#include "zqDruvServerApplication.h"
