#include "ZuCSensor3D.h"

#include "ZuCBaseView3D.h"
#include "ZuCMouseInput.h"
#include "ZuCObserverReAssignment.h"
#include "ZuCOrbaneApp.h"
#include "ZuCOrbaneDoc.h"
#include "ZuCSceneNavigatorItems.h"
#include "ZuCSplitterEx.h"
#include "ZuCWTKUniverse.h"
#include "win32/messagebox.h"
#include "wt.h"

#include <cmath>

IMPLEMENT_DYNAMIC(ZuCSensor3D, CCmdTarget)

ZuCSensor3D::ZuCSensor3D() {
    ZuResetMouseNavigationState();
    SetMouseSensitivity(5);
}

WTsensor* ZuCSensor3D::GetSensor() {
    return ZuCWTKUniverse::GetInstance()->GetMouseSensor();
}

void ZuCSensor3D::SetMouseSensitivity(int nSensitivity) {
    WTsensor_setsensitivity(GetSensor(), static_cast<float>(nSensitivity) * 0.1f);
    WTuniverse_ready();
}

int ZuCSensor3D::GetMouseSensitivity() {
    // Rounded, not truncated: 7 x 0.1f x 10 is 6.9999... in float, and a
    // truncating read-back would lose one step on every save.
    return static_cast<int>(std::lround(WTsensor_getsensitivity(GetSensor()) * 10.0f));
}
