// The component's own toolbar and button group ("Orbane") and those of the
// scene views (string 38112, "Scene Viewer"), over the toolbar resource
// 6200. Each manager exists once in the module, created on first use.
#pragma once

#include "PnKrnl.h"

class ZuCOrbaneToolBars : public ZuCBaseToolBarManager {
public:
    ZuCOrbaneToolBars();
    static ZuCOrbaneToolBars* GetInstance();
};

class ZuCOrbaneButtonGroups : public ZuCBaseToolBarManager {
public:
    ZuCOrbaneButtonGroups();
    static ZuCOrbaneButtonGroups* GetInstance();
};

class ZuCViewToolBars : public ZuCBaseToolBarManager {
public:
    ZuCViewToolBars();
    static ZuCViewToolBars* GetInstance();
};

class ZuCViewButtonGroups : public ZuCBaseToolBarManager {
public:
    ZuCViewButtonGroups();
    static ZuCViewButtonGroups* GetInstance();
};
