// A camera of the scene: a toolkit viewpoint with a follow mode, an optional
// connected movable body and an offset. Once per animation step Update
// places and turns the viewpoint from the body's current pose by the mode:
// 0 Free, 1 Fixed_Inertial, 2 Fixed_to_Object, 3 Follow_Driver,
// 4 Follow_Rotation, 5 Follow_Translation, 6 Follow_X_Translation,
// 7 Follow_Y_Translation.
#pragma once

#include "ZuCSceneNavigatorItems.h"
#include "ZuCVistrelAbstractObject.h"

#include "wt.h"

class ZuCMovableBody3D;
class ZuCObservers3D;

class ZuCObserver3D : public ZuCVistrelAbstractObject {
public:
    ZuCObserver3D(ZuCOrbaneDoc* pDoc, ZuCObservers3D* pCollection, const CString& strName,
                  BOOL bSelectable, BOOL bListed);
    ~ZuCObserver3D() override;

    long LoadSettings(CString strSection, ZuCIniAccessObject* pSettingsFile) override;
    long SaveSettings(CString strSection, ZuCIniAccessObject* pSettingsFile) override;
    CString GetName() override;
    void SetName(CString strName) override;

    void SetOffsetTranslation(float x, float y, float z);
    void GetOffsetTranslation(float& x, float& y, float& z) const;
    void SetOffsetRotation(float x, float y, float z);
    void GetOffsetRotation(float& x, float& y, float& z) const;
    void SetFollowMode(const CString& strName);
    void SetFollowModeIndex(int nIndex);
    CString GetFollowMode() const { return m_strFollowMode; }
    int GetFollowModeIndex() const { return m_nFollowMode; }
    long GetFollowModeNames(CStringList* pNames);
    void SetConnectedBody(ZuCMovableBody3D* pBody);
    ZuCMovableBody3D* GetConnectedBody() const { return m_pConnectedBody; }
    CString GetFollowedObjectName();
    BOOL IsConfigured() const;
    WTviewpoint* GetViewpoint() const { return m_pViewpoint; }
    BOOL IsSelectable() const { return m_bSelectable; }
    void SetPosition(const WTp3 p);
    void GetPosition(WTp3 p);
    void SetOrientation(const WTq q);
    void GetOrientation(WTq q);
    float GetEyeDistance() const { return m_fEyeDistance; }
    void SetEyeDistance(float f);
    float GetConvergence() const { return m_fConvergence; }
    void SetConvergence(float f);

    void Update();

    // The collection the observer belongs to (its parent), null when none.
    ZuCObservers3D* GetCollection() const;

private:
    void SetPose(const WTp3 p, const WTq q, WTpq& readBack);
    void ApplyOffsetRotation(float a, float b, float c, const WTpq& R);

    BYTE m_bSelectable;
    float m_fOffsetRotationZ = 0, m_fOffsetRotationX = 0, m_fOffsetRotationY = 0;
    float m_fOffsetTranslation[3] = {0, 0, 1.5f};
    WTviewpoint* m_pViewpoint = nullptr;
    int m_nFollowMode = 1;
    CString m_strFollowMode;
    ZuCMovableBody3D* m_pConnectedBody = nullptr;
    ZuCObserverNavigatorItem m_NavigatorItem{this};
    CString m_strFollowedObjectName;
    float m_fEyeDistance = 0;
    float m_fConvergence = 0;
};
