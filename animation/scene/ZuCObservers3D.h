// The observers (cameras) of one scene as the children of one collection:
// the follow-mode names, the two built-in free observers "Free1" and "Free2"
// every scene has, the active view whose observer carries the head light,
// and the default observers for driving simulation read from
// "DefaultObservers.ini" beside the component.
#pragma once

#include "ZuCSceneNavigatorItems.h"
#include "ZuCVistrelAbstractObject.h"

class ZuCAtmospherics;
class ZuCBaseView3D;
class ZuCExperimentAccessProvider;
class ZuCObserver3D;
class ZuCScene3D;

class ZuCObservers3D : public ZuCVistrelAbstractObject {
public:
    ZuCObservers3D(ZuCOrbaneDoc* pDoc, ZuCVistrelAbstractObject* pParent, ZuCScene3D* pScene);
    ~ZuCObservers3D() override;

    ZuCObserver3D* AddObserver(CString strName, BOOL bSelectable, BOOL bListed);
    BOOL RemoveObserver(const CString& strName);
    void RemoveAllObservers();
    ZuCObserver3D* GetFirstObserver(POSITION& pos);
    ZuCObserver3D* GetNextObserver(POSITION& pos);
    ZuCVistrelAbstractObject* FindObserver(const CString& strName);
    void SetActiveView(ZuCBaseView3D* pView);
    ZuCBaseView3D* GetActiveView() const { return m_pActiveView; }
    // A view that goes stops being the active one.
    void ForgetView(ZuCBaseView3D* pView) {
        if (m_pActiveView == pView)
            m_pActiveView = nullptr;
    }
    ZuCScene3D* GetScene() const { return m_pScene; }
    void SetAtmospherics(ZuCAtmospherics* pAtmospherics) { m_pAtmospherics = pAtmospherics; }
    void UpdateObservers();
    long GetFollowModeList(CStringList* pNames);
    long GetFollowModeIndex(const CString& strName);
    CString GetFollowModeName(long lIndex);
    void CreateDefaultObservers();
    long SaveFreeObserverPoses(ZuCExperimentAccessProvider* pProvider, ZuCIniAccessObject* pFile);
    long LoadFreeObserverPoses(ZuCExperimentAccessProvider* pProvider, ZuCIniAccessObject* pFile);
    long LoadDefaultObservers();
    void RestoreDefaultObservers();

    // Forgets the scene, its atmospherics, the document and every connected
    // body, for a scene that lets go of the collection while a client may
    // still hold it.
    void DetachFromScene();

    ZuCObserver3D* GetFreeObserver1() const { return m_pFreeObserver1; }
    ZuCObserver3D* GetFreeObserver2() const { return m_pFreeObserver2; }

private:
    ZuCObserver3D* m_pFreeObserver2 = nullptr;
    ZuCScene3D* m_pScene;
    ZuCAtmospherics* m_pAtmospherics = nullptr;
    CStringList m_FollowModes;
    ZuCObserver3D* m_pFreeObserver1 = nullptr;
    ZuCBaseView3D* m_pActiveView = nullptr;
    int m_nActiveViewPosition = 0;
    ZuCObserversNavigatorItem m_NavigatorItem{this};
};
