/*
 * Places a toolkit viewpoint from a stored offset and, in modes 2 to 7, from the pose of a
 * connected movable body. Update picks the placement by mode index; each one sets a pose through
 * SetPose and ends in ApplyOffsetRotation, which turns the view about axes of the pose read back.
 * The offset and mode setters only store values and mark the object modified, so the view moves at
 * the next Update. The mode is kept as an index, which Update uses, and as a name, which is saved.
 * Loading finds the connected body by name, so the movable bodies must exist by then.
 */
#include "ZuCObserver3D.h"
// The scene model's collaborators: the application object, the document,
// its views and the observer assignment dialog.
#include "ZuCBaseView3D.h"
#include "ZuCObserverReAssignment.h"
#include "ZuCOrbaneApp.h"
#include "ZuCOrbaneDoc.h"
#include "ZuCSplitterEx.h"
#include "ZuCWTKUniverse.h"

#include "ZuCBodies3DRoot.h"
#include "ZuCBody3D.h"
#include "ZuCIniAccessObject.h"
#include "ZuCMovableBody3D.h"
#include "ZuCObservers3D.h"
#include "ZuCScene3D.h"

#include <algorithm>
#include <cmath>

namespace {

const float kDegree = 0.017453292f;
const float kPi = 3.1415927f;

// Heading of a horizontal direction by quadrant, from s = asin(|dy| / length).
float Heading(float dx, float dy, float s) {
    // The sine gives only an angle from 0 to a quarter turn; the signs of dx and dy select the
    // quadrant. For dx = -0.6 and dy = 0.8, s is 0.927 and the heading is pi - 0.927 = 2.214.
    if (dx >= 0)
        return dy >= 0 ? s : -s;
    return dy >= 0 ? kPi - s : s - kPi;
}

} // namespace

ZuCObserver3D::ZuCObserver3D(ZuCOrbaneDoc* pDoc, ZuCObservers3D* pCollection,
                             const CString& strName, BOOL bSelectable, BOOL bListed)
    : ZuCVistrelAbstractObject(pDoc, pCollection, bListed),
      m_bSelectable(bSelectable ? TRUE : FALSE) {
    // Created before anything else, since SetPose, ApplyOffsetRotation and SetName below all work
    // on this viewpoint.
    m_pViewpoint = WTviewpoint_new();
    WTviewpoint_setdata(m_pViewpoint, this);
    m_fOffsetTranslation[0] = m_fOffsetTranslation[1] = 0;
    m_fOffsetTranslation[2] = 1.5f;
    m_fOffsetRotationX = m_fOffsetRotationY = m_fOffsetRotationZ = 0;
    // Placed as a Fixed_Inertial observer until its mode is known.
    const WTq identity = {0, 0, 0, 1};
    WTpq R;
    SetPose(m_fOffsetTranslation, identity, R);
    ApplyOffsetRotation(0, 0, 0, R);
    SetName(strName);
    // The mouse sensor belongs to the one universe instance, so each new observer sets the same
    // function on it again.
    WTsensor_setupdatefn(ZuCWTKUniverse::GetInstance()->GetMouseSensor(), ZuMouseNavigationUpdate);
    if (bListed) {
        SetNavigatorItem(&m_NavigatorItem);
        m_NavigatorItem.AddToTree();
    }
    // Matches the placement made above, which is the one Update uses for mode 1.
    m_nFollowMode = 1;
    if (ZuCObservers3D* c = GetCollection())
        m_strFollowMode = c->GetFollowModeName(1);
}

ZuCObserver3D::~ZuCObserver3D() {
    // Removing any observer closes the camera dialog, before the viewpoint goes.
    m_NavigatorItem.RemoveFromTree();
    ZuCObserverContextMenuItem::CloseDialog();
    WTviewpoint_delete(m_pViewpoint);
}

// Null when the parent is missing or is no observer collection, so callers test the result.
ZuCObservers3D* ZuCObserver3D::GetCollection() const {
    return dynamic_cast<ZuCObservers3D*>(m_pParent);
}

CString ZuCObserver3D::GetName() {
    return m_strName;
}

void ZuCObserver3D::SetName(CString strName) {
    m_strName = strName;
    WTviewpoint_setname(m_pViewpoint, CStringA(strName));
    m_NavigatorItem.SetItemText(strName);
    SetModified();
}

void ZuCObserver3D::SetOffsetTranslation(float x, float y, float z) {
    m_fOffsetTranslation[0] = x;
    m_fOffsetTranslation[1] = y;
    m_fOffsetTranslation[2] = z;
    SetModified();
}

void ZuCObserver3D::GetOffsetTranslation(float& x, float& y, float& z) const {
    x = m_fOffsetTranslation[0];
    y = m_fOffsetTranslation[1];
    z = m_fOffsetTranslation[2];
}

void ZuCObserver3D::SetOffsetRotation(float x, float y, float z) {
    m_fOffsetRotationX = x;
    m_fOffsetRotationY = y;
    m_fOffsetRotationZ = z;
    SetModified();
}

void ZuCObserver3D::GetOffsetRotation(float& x, float& y, float& z) const {
    x = m_fOffsetRotationX;
    y = m_fOffsetRotationY;
    z = m_fOffsetRotationZ;
}

void ZuCObserver3D::SetFollowMode(const CString& strName) {
    ZuCObservers3D* c = GetCollection();
    if (!c)
        return;
    CString strMode = strName;
    // Fixed_to_Body is accepted as another spelling. It is replaced before the lookup, so the name
    // kept and later saved is Fixed_to_Object.
    if (strMode.CompareNoCase(_T("Fixed_to_Body")) == 0)
        strMode = _T("Fixed_to_Object");
    m_nFollowMode = static_cast<int>(c->GetFollowModeIndex(strMode));
    m_strFollowMode = strMode;
    SetModified();
}

// Without a collection the index is still taken and the name becomes empty, whereas SetFollowMode
// then changes nothing.
void ZuCObserver3D::SetFollowModeIndex(int nIndex) {
    m_nFollowMode = nIndex;
    ZuCObservers3D* c = GetCollection();
    m_strFollowMode = c ? c->GetFollowModeName(nIndex) : CString();
    SetModified();
}

long ZuCObserver3D::GetFollowModeNames(CStringList* pNames) {
    ZuCObservers3D* c = GetCollection();
    return c ? c->GetFollowModeList(pNames) : 1;
}

// The body is not owned: the observer keeps a plain pointer and does not delete it. Null
// disconnects.
void ZuCObserver3D::SetConnectedBody(ZuCMovableBody3D* pBody) {
    m_pConnectedBody = pBody;
    SetModified();
}

// Without a connected body this returns the name LoadSettings kept when it found no movable body
// for it.
CString ZuCObserver3D::GetFollowedObjectName() {
    return m_pConnectedBody ? m_pConnectedBody->GetName() : m_strFollowedObjectName;
}

// Modes 0 and 1 must have no body and modes 2 to 7 must have one; another index counts as not
// configured.
BOOL ZuCObserver3D::IsConfigured() const {
    if (m_nFollowMode == 0 || m_nFollowMode == 1)
        return m_pConnectedBody == nullptr;
    if (m_nFollowMode >= 2 && m_nFollowMode <= 7)
        return m_pConnectedBody != nullptr;
    return FALSE;
}

void ZuCObserver3D::SetPosition(const WTp3 p) {
    WTviewpoint_setposition(m_pViewpoint, p);
}

void ZuCObserver3D::GetPosition(WTp3 p) {
    WTviewpoint_getposition(m_pViewpoint, p);
}

void ZuCObserver3D::SetOrientation(const WTq q) {
    WTviewpoint_setorientation(m_pViewpoint, q);
}

void ZuCObserver3D::GetOrientation(WTq q) {
    WTviewpoint_getorientation(m_pViewpoint, q);
}

void ZuCObserver3D::SetEyeDistance(float f) {
    m_fEyeDistance = f;
    SetModified();
}

void ZuCObserver3D::SetConvergence(float f) {
    m_fConvergence = f;
    SetModified();
}

// Reads the pose back from the toolkit, so the caller continues with the values the viewpoint
// really holds.
void ZuCObserver3D::SetPose(const WTp3 p, const WTq q, WTpq& readBack) {
    WTviewpoint_setposition(m_pViewpoint, p);
    WTviewpoint_setorientation(m_pViewpoint, q);
    WTviewpoint_getposition(m_pViewpoint, readBack.p);
    WTviewpoint_getorientation(m_pViewpoint, readBack.q);
}

// The arguments are extra turns in radians, added to the stored offsets in degrees and to fixed
// base turns. With zero offsets and arguments the turns are -90 degrees about y, 180 about z and
// 90 about the view's own Z; a Y offset of 90 cancels the first, which is then skipped. Both axes
// come from R and not from the current orientation, so the y turn does not tilt the axis of the z
// turn.
void ZuCObserver3D::ApplyOffsetRotation(float a, float b, float c, const WTpq& R) {
    const float turnY = (m_fOffsetRotationY - 90.0f) * kDegree + b;
    const float turnZ = (m_fOffsetRotationZ + 180.0f) * kDegree + c;
    const float turnOwn = (m_fOffsetRotationX + 90.0f) * kDegree + a;
    if (turnY != 0) {
        const WTp3 y = {0, 1, 0};
        WTp3 axis;
        WTp3_rotate(y, R.q, axis);
        WTviewpoint_rotateabout(m_pViewpoint, axis, turnY);
    }
    if (turnZ != 0) {
        const WTp3 z = {0, 0, 1};
        WTp3 axis;
        WTp3_rotate(z, R.q, axis);
        WTviewpoint_rotateabout(m_pViewpoint, axis, turnZ);
    }
    if (turnOwn != 0)
        WTviewpoint_rotate(m_pViewpoint, Z, turnOwn, WTFRAME_VPOINT);
}

void ZuCObserver3D::Update() {
    if (!m_pViewpoint)
        return;
    const WTq identity = {0, 0, 0, 1};
    const float* o = m_fOffsetTranslation;
    WTpq R;
    // Handled ahead of the body check because this mode uses the offset alone.
    if (m_nFollowMode == 1) {
        SetPose(o, identity, R);
        ApplyOffsetRotation(0, 0, 0, R);
        return;
    }
    if (!m_pConnectedBody)
        return;
    WTm4 P;
    m_pConnectedBody->GetPose(P);
    WTpq body;
    // Splits the body's matrix into a position and a quaternion, the form SetPose takes.
    WTm4_2pq(P, &body);
    const float* p = body.p;
    WTp3 placed;
    switch (m_nFollowMode) {
    // The offset is carried through the body's full pose, so the viewpoint swings around with the
    // body and takes over its orientation.
    case 2:
        SetPose(p, body.q, R);
        WTpq_transform(&R, o, placed);
        WTviewpoint_setposition(m_pViewpoint, placed);
        ApplyOffsetRotation(0, 0, 0, R);
        return;
    // Placed as in mode 2, but the view takes only the body's heading, from the horizontal part of
    // its x axis (row 0 of P). A body whose x axis points along (0, 1) gives phi = pi / 2.
    case 3: {
        SetPose(p, body.q, R);
        WTpq_transform(&R, o, placed);
        WTviewpoint_setposition(m_pViewpoint, placed);
        float dx = P[0][0], dy = P[0][1];
        const float len = std::sqrt(dx * dx + dy * dy);
        // An x axis that points straight up or down has no horizontal part; dx and dy stay 0 and
        // the heading becomes 0.
        if (len > 0) {
            dx /= len;
            dy /= len;
        }
        // The cap at 1 keeps a rounding excess out of asin, which would return NaN.
        const float phi = Heading(dx, dy, std::asin(std::min(1.0f, std::fabs(dy))));
        // The body's orientation was needed only to place the offset. It is dropped here and the
        // pose read again, so the turns use the world axes.
        WTviewpoint_setorientation(m_pViewpoint, identity);
        WTpq R2;
        WTviewpoint_getposition(m_pViewpoint, R2.p);
        WTviewpoint_getorientation(m_pViewpoint, R2.q);
        ApplyOffsetRotation(0, 0, phi, R2);
        return;
    }
    // The viewpoint stays at the offset and turns toward the body, ignoring height. From the
    // offset (0, 0), a body at (3, 4) gives a length of 5 and phi = asin(0.8) = 0.927. A body
    // directly above or below gives 0.
    case 4: {
        SetPose(o, identity, R);
        const float dx = p[0] - o[0], dy = p[1] - o[1];
        const float len = std::sqrt(dx * dx + dy * dy);
        const float phi =
            len > 0 ? Heading(dx, dy, std::asin(std::min(1.0f, std::fabs(dy) / len))) : 0.0f;
        ApplyOffsetRotation(0, 0, phi, R);
        return;
    }
    // Follows the body's position but not its rotation: with the identity in R, the offset is
    // added along the world axes.
    case 5:
        SetPose(p, identity, R);
        WTpq_transform(&R, o, placed);
        WTviewpoint_setposition(m_pViewpoint, placed);
        ApplyOffsetRotation(0, 0, 0, R);
        return;
    // Moves with the body along x, holds y at the offset and stays o[2] above the body's height.
    case 6: {
        const WTp3 at = {p[0], o[1], p[2] + o[2]};
        SetPose(at, identity, R);
        ApplyOffsetRotation(0, 0, 0, R);
        return;
    }
    // The counterpart of mode 6: moves along y and holds x.
    case 7: {
        const WTp3 at = {o[0], p[1], p[2] + o[2]};
        SetPose(at, identity, R);
        ApplyOffsetRotation(0, 0, 0, R);
        return;
    }
    default:
        return; // Free and unknown modes leave the viewpoint to the mouse
    }
}

long ZuCObserver3D::LoadSettings(CString strSection, ZuCIniAccessObject* pFile) {
    long lResult = 0;
    CString strValue;
    ZuReadSettingsValue(pFile, strSection, _T("Name"), strValue, lResult);
    // The section's name is taken over, not compared with the current one as a movable body does.
    SetName(strValue);
    float* rotation[] = {&m_fOffsetRotationX, &m_fOffsetRotationY, &m_fOffsetRotationZ};
    static const LPCTSTR rotationKeys[] = {_T("OffsetRotationX"), _T("OffsetRotationY"),
                                           _T("OffsetRotationZ")};
    static const LPCTSTR translationKeys[] = {_T("OffsetTranslationX"), _T("OffsetTranslationY"),
                                              _T("OffsetTranslationZ")};
    for (int i = 0; i < 3; ++i) {
        float f = 0;
        if (ZuReadSettingsFloat(pFile, strSection, rotationKeys[i], f, lResult))
            *rotation[i] = f;
        if (ZuReadSettingsFloat(pFile, strSection, translationKeys[i], f, lResult))
            m_fOffsetTranslation[i] = f;
    }
    if (ZuReadSettingsValue(pFile, strSection, _T("FollowMode"), strValue, lResult))
        SetFollowMode(strValue);

    // Cleared first, so a section without a body name leaves the observer unconnected.
    m_pConnectedBody = nullptr;
    m_strFollowedObjectName.Empty();
    ZuCObservers3D* c = GetCollection();
    ZuCScene3D* scene = c ? c->GetScene() : nullptr;
    ZuCMovableBodiesRoot* root = scene ? scene->GetMovableBodiesRoot() : nullptr;
    if (ZuReadSettingsValue(pFile, strSection, _T("ConnectedBody"), strValue, lResult) && root) {
        // A name that matches no movable body is kept as text, so it can still be shown as the
        // followed object.
        auto* body = dynamic_cast<ZuCMovableBody3D*>(root->FindByName(strValue));
        if (body)
            SetConnectedBody(body);
        else
            m_strFollowedObjectName = strValue;
    }
    // The rotations are already in their fields; going through the setter adds the SetModified
    // call that the direct writes above leave out.
    SetOffsetRotation(m_fOffsetRotationX, m_fOffsetRotationY, m_fOffsetRotationZ);
    return lResult;
}

long ZuCObserver3D::SaveSettings(CString strSection, ZuCIniAccessObject* pFile) {
    long lResult = 0;
    // An observer that is not listed writes nothing and reports 0.
    if (!IsListed())
        return lResult;
    CString strValue;
    ZuWriteSettingsValue(pFile, strSection, _T("Name"), m_strName, lResult);
    const float rotation[] = {m_fOffsetRotationX, m_fOffsetRotationY, m_fOffsetRotationZ};
    static const LPCTSTR rotationKeys[] = {_T("OffsetRotationX"), _T("OffsetRotationY"),
                                           _T("OffsetRotationZ")};
    static const LPCTSTR translationKeys[] = {_T("OffsetTranslationX"), _T("OffsetTranslationY"),
                                              _T("OffsetTranslationZ")};
    for (int i = 0; i < 3; ++i) {
        strValue.Format(_T("%f"), static_cast<double>(rotation[i]));
        ZuWriteSettingsValue(pFile, strSection, rotationKeys[i], strValue, lResult);
    }
    for (int i = 0; i < 3; ++i) {
        strValue.Format(_T("%f"), static_cast<double>(m_fOffsetTranslation[i]));
        ZuWriteSettingsValue(pFile, strSection, translationKeys[i], strValue, lResult);
    }
    // The mode is saved by name, which loading turns back into an index through the collection.
    ZuWriteSettingsValue(pFile, strSection, _T("FollowMode"), m_strFollowMode, lResult);
    // Without a body the value is empty, which the reader treats like a missing key.
    ZuWriteSettingsValue(pFile, strSection, _T("ConnectedBody"),
                         m_pConnectedBody ? m_pConnectedBody->GetName() : CString(), lResult);
    return lResult;
}
