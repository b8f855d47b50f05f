// A data-point plug-in for the data-path tests: the router loads it from the
// registry like any other kind.
#include "testpoint.h"

extern "C" __attribute__((visibility("default"))) ZuCSimulationDataPoint*
DllCreateSimulationDataPointFactory(IDispatch* pOwner) {
    return new LivePoint(pOwner, CString(_T("Hardware")));
}

long& LastModeSlot() {
    static long mode = 0;
    return mode;
}

extern "C" __attribute__((visibility("default"))) long TestPointLastMode() {
    return LastModeSlot();
}
