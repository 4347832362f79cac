#pragma once
// The RFC library's types, records and handles under SAP's names, for the library's units.

#include "zqNwRfcApi.h"
