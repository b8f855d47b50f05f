// The idle sink the component advises to the host: every host idle call
// runs the application's idle step, which drives the animation.
#pragma once

#include "PnKrnl.h"

class ZuCLocalIdleProcessing : public ZuCIdleProcessingBase {
    DECLARE_DYNCREATE(ZuCLocalIdleProcessing)
public:
    ZuCLocalIdleProcessing() = default;
    ~ZuCLocalIdleProcessing() override = default;

    // The kernel's answer first; a negative one skips the step.
    BOOL OnIdle(LONG lCount) override;

protected:
    // The kernel's own idle work; the stand-in kernel has none and answers 0.
    virtual long BaseOnIdle(LONG lCount, int* pDone);
    // The application's idle step (defined with the application object).
    virtual void RunIdleStep();
};
