// The single holder of the 3D toolkit's universe and of the component's mouse
// sensor, shared by every scene, view and the sensor holder of the component.
#pragma once

#include "mfc/afx.h"

#include "wt.h"

class ZuCWTKUniverse {
public:
    // Creates the holder on first use: hands the module's instance handle to
    // the toolkit, makes the universe (512, 0) with option 10 off, and the
    // mouse sensor from the mouse driver's functions (unit 1).
    static ZuCWTKUniverse* GetInstance();
    static BOOL Exists();
    // Resets the universe's contents, deletes it and the holder.
    static void Release();
    // The universe's mouse sensor (made again should the universe have been
    // deleted behind the holder's back, so that no caller gets a dead one).
    WTsensor* GetMouseSensor() const { return WTmouse_new(); }
};
