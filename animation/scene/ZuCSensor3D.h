// The component's hold on the 3D toolkit's mouse sensor: the sensitivity of
// mouse navigation in the views, as the component settings and the property
// page set and read it (a setting of 0 to 10, the kit's sensitivity tenfold).
#pragma once

#include "mfc/winapp.h"

#include "wt.h"

class ZuCSensor3D : public CCmdTarget {
    DECLARE_DYNAMIC(ZuCSensor3D)
public:
    // Resets the views' shared navigation state and sets sensitivity 5.
    ZuCSensor3D();
    ~ZuCSensor3D() override = default;

    // The kit's mouse sensor; makes sure the universe holder exists.
    static WTsensor* GetSensor();
    static void SetMouseSensitivity(int nSensitivity);
    static int GetMouseSensitivity();
};
