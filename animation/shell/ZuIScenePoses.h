// A probe of the headless desk into an open scene document: the movable
// bodies with their names and poses, in the scene's order. The desk's tools
// and tests ask a document for it (ExternalQueryInterface) to print and
// check where the bodies stand; it is no part of the host's interfaces.
#pragma once

#include "com/bstr.h"
#include "com/unknown.h"

DEFINE_GUID(IID_IKorvantScenePoses, 0x7C2E51A4, 0x3D90, 0x4B6E, 0x9F, 0x21, 0x58, 0x0A, 0xC4, 0x13,
            0x6B, 0xD2);

struct IKorvantScenePoses : IUnknown {
    STDMETHOD_(LONG, GetBodyCount)() PURE;
    // The body's pose (toolkit convention: row 3 the translation) as 16
    // floats, row by row, and its name (the caller frees it).
    STDMETHOD(GetBodyPose)(LONG lIndex, float* pMatrix, BSTR* pName) PURE;
};
