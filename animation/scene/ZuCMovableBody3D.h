// A body that follows the simulation data: bound to one element of the
// incoming frames by its simulation-data index, its node is set to its
// center correction times the pose of that element with every frame.
#pragma once

#include "ZuCBody3D.h"
#include "ZuCSceneNavigatorItems.h"

class ZuCMovableBodiesRoot;

class ZuCMovableBody3D : public ZuCBody3D {
public:
    ZuCMovableBody3D(ZuCOrbaneDoc* pDoc, ZuCScene3D* pScene, ZuCMovableBodiesRoot* pParent,
                     const CString& strName, const CString& strModelFile, const WTm4 initialMatrix,
                     BOOL bListed);
    ~ZuCMovableBody3D() override;

    long LoadSettings(CString strSection, ZuCIniAccessObject* pSettingsFile) override;
    long SaveSettings(CString strSection, ZuCIniAccessObject* pSettingsFile) override;
    void UpdateTransform() override;
    void ApplyTransform() override;

    void SetSimulationDataIndex(long lIndex, const CString& strChannelName);
    long GetSimulationDataIndex() const { return m_lSimulationDataIndex; }
    CString GetSimulationDataName() const { return m_strChannelName; }
    int GetSimulationDataState() const { return m_nSimulationDataState; }
    void UpdateSimulationDataState();

    // The matrix of a pose record (row order, translation in column 3).
    void SetPose(const float (&m)[4][4]);
    void GetPose(WTm4 m) const;

private:
    ZuCMovableBodyNavigatorItem m_NavigatorItem{this};
    long m_lSimulationDataIndex = -1;
    CString m_strChannelName;
    WTm4 m_Pose;
    int m_nSimulationDataState = 0;
};
