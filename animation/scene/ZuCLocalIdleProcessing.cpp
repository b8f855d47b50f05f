/*
 * Runs the application's idle step on an idle call unless BaseOnIdle answers negative, and returns
 * that answer either way.
 */
#include "ZuCLocalIdleProcessing.h"

IMPLEMENT_DYNCREATE(ZuCLocalIdleProcessing, ZuCIdleProcessingBase)

long ZuCLocalIdleProcessing::BaseOnIdle(LONG, int*) {
    return 0;
}

BOOL ZuCLocalIdleProcessing::OnIdle(LONG lCount) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    int done = 0;
    const long result = BaseOnIdle(lCount, &done);
    if (result >= 0)
        RunIdleStep();
    return static_cast<BOOL>(result);
}
