#pragma once
// Client aliases and alias lists.

#include "zqDruvCore.h"
