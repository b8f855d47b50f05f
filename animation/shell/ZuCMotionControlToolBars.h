// The motion player's toolbar and button group ("Motion Player", string
// 38113) offered to the host desk: the player's commands over the
// component's toolbar resource 6200. Each manager exists once in the module.
#pragma once

#include "PnKrnl.h"

class ZuCMotionControlToolBars : public ZuCBaseToolBarManager {
public:
    ZuCMotionControlToolBars();
    static ZuCMotionControlToolBars* GetInstance();
};

class ZuCMotionControlButtonGroups : public ZuCBaseToolBarManager {
public:
    ZuCMotionControlButtonGroups();
    static ZuCMotionControlButtonGroups* GetInstance();
};
