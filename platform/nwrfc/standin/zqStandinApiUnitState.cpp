// RfcGetUnitState, alone in its file: the library variant for the binding's missing-entry-point
// tests is built with PELK_STANDIN_OMIT_RFC_GET_UNIT_STATE and lacks just this one export.

#include "zqStandinHooks.h"
#include "zqStandinRemote.h"

#ifndef PELK_STANDIN_OMIT_RFC_GET_UNIT_STATE

using namespace zq::standin;

extern "C" RFC_RC RfcGetUnitState(RFC_CONNECTION_HANDLE rfcHandle, RFC_UNIT_IDENTIFIER* identifier,
                                  RFC_UNIT_STATE* state, RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcGetUnitState, errorInfo);
    return unitState(rfcHandle, identifier, state, errorInfo);
}

#endif
