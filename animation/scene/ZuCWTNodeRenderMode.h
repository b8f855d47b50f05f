// Render modes of bodies (0 Gouraud, 1 Textured, 2 Flat, 3 WireFrame,
// 4 Transparent; 5 Mixed is the scene's global mode only) and their toolkit
// rendering styles, and the switch of a body's geometry from one to another.
#pragma once

#include "win32/wintypes.h"
#include "wt.h"

class ZuCBody3D;

class ZuCWTNodeRenderMode {
public:
    explicit ZuCWTNodeRenderMode(ZuCBody3D* pBody = nullptr);
    virtual ~ZuCWTNodeRenderMode() = default;

    void SetBody(ZuCBody3D* pBody);
    static int GetRenderingStyle(int nMode);
    void Apply(int nPreviousMode, int nNewMode);
    static void ApplyRenderingStyle(WTnode* pNode, int nStyle);
    int GetMode() const { return m_nMode; }

private:
    int m_nMode = 1;
    ZuCBody3D* m_pBody = nullptr;
};
