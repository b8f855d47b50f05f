#include "ZuCSensor3D.h"

#include "ZuCMouseInput.h"
#include "ZuCScenePlaceholders.h"

#include <cmath>
#include <map>

IMPLEMENT_DYNAMIC(ZuCSensor3D, CCmdTarget)

namespace {

// The kit sensor's sensitivity. The toolkit stand-in has no field for it on
// the sensor, so it is kept here per sensor; a new universe makes a new
// sensor, which starts at the kit's default of 1.
std::map<WTsensor*, float>& KitSensitivities() {
    static std::map<WTsensor*, float> values;
    return values;
}

float KitSensitivity(WTsensor* pSensor) {
    const auto it = KitSensitivities().find(pSensor);
    return it == KitSensitivities().end() ? 1.0f : it->second;
}

} // namespace

ZuCSensor3D::ZuCSensor3D() {
    ZuResetMouseNavigationState();
    SetMouseSensitivity(5);
}

WTsensor* ZuCSensor3D::GetSensor() {
    return ZuCWTKUniverse::GetInstance()->GetMouseSensor();
}

void ZuCSensor3D::SetMouseSensitivity(int nSensitivity) {
    KitSensitivities()[GetSensor()] = static_cast<float>(nSensitivity) * 0.1f;
    WTuniverse_ready();
}

int ZuCSensor3D::GetMouseSensitivity() {
    // Rounded, not truncated: 7 x 0.1f x 10 is 6.9999... in float, and a
    // truncating read-back would lose one step on every save.
    return static_cast<int>(std::lround(KitSensitivity(GetSensor()) * 10.0f));
}
