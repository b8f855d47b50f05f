#include "ZuCLocalIdleProcessing.h"

#include "ZuCOrbaneApp.h"

IMPLEMENT_DYNCREATE(ZuCLocalIdleProcessing, ZuCIdleProcessingBase)

long ZuCLocalIdleProcessing::BaseOnIdle(LONG, int*) {
    return 0;
}

BOOL ZuCLocalIdleProcessing::OnIdle(LONG lCount) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    int done = 0;
    const long result = BaseOnIdle(lCount, &done);
    if (result >= 0)
        ZuGetOrbaneApp().OnIdleStep();
    return static_cast<BOOL>(result);
}
