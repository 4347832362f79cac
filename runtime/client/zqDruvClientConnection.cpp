#include "zqDruvClientConnection.h"
