// The objects of a scene description (".scn") as the importer takes them:
// the counter, then one section "Object_<i>" per object with its name, its
// parent, its geometry file and its transform fields, as texts.
#pragma once

#include "ZuCIniAccessObject.h"

#include "wt.h"

#include <vector>

struct ZuTIsaObject {
    CString strName;
    CString strParent;
    CString strFile;
    CString strTrans[3];
    CString strRot[4];
    CString strScale[3];
    CString strScaleOr[4];
    CString strCenter[3];
    // "KEY=value" of every transform field holding a number no float holds;
    // such a field takes its default.
    std::vector<CString> outOfRange;
};

// Reads the objects of an open description. FALSE when the counter is
// empty or not a decimal number a long holds (no objects then); a negative
// counter gives no objects and TRUE. Every object from 1 to the counter is
// read, a missing section giving empty texts, as far as the file has
// sections; beyond that only the "Object_<i>" sections present.
BOOL ZuReadIsaObjects(ZuCIniAccessObject& ini, long& lCounter, std::vector<ZuTIsaObject>& objects);

// The rotation matrix of an axis and an angle (radians) through the
// quaternion (x sin w/2, y sin w/2, z sin w/2, cos w/2), normalised.
void ZuIsaRotationMatrix(float x, float y, float z, float w, WTm4 m);
// Cinv x SRinv x S x SR x Rinv x C x T, left to right.
void ZuIsaComposeTransform(const WTm4 Cinv, const WTm4 SRinv, const WTm4 S, const WTm4 SR,
                           const WTm4 Rinv, const WTm4 C, const WTm4 T, WTm4 result);
// The object transform of the fields (empty or unreadable values take their
// defaults); FALSE when a rotation or center matrix cannot be inverted.
BOOL ZuIsaObjectTransform(const CString (&strTrans)[3], const CString (&strRot)[4],
                          const CString (&strScale)[3], const CString (&strScaleOr)[4],
                          const CString (&strCenter)[3], WTm4 result);
