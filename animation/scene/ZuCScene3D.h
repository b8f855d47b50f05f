// The 3D scene of one document: its toolkit node tree, the static and
// movable bodies roots, the observers, the atmospherics and the importer;
// the global render mode; the scene settings file. The scene is also the
// sink data point "Scene3D": every frame the player hands on moves the
// movable bodies to the poses of that frame.
#pragma once

#include "ZuCMouseInput.h"
#include "ZuCSceneNavigatorItems.h"
#include "ZuCSimulationDataPoint.h"
#include "ZuCVistrelAbstractObject.h"

#include "mfc/mfccoll.h"
#include "wt.h"

// Forward declarations are enough here, since the class uses these types only through pointers. A
// file that calls through one of the getters must include the full header, and deleting such an
// object needs the complete type so that its destructor runs.
class ZuCAtmospherics;
class ZuCBody3D;
class ZuCDlgProgressEx;
class ZuCIsaImporter;
class ZuCMovableBodiesRoot;
class ZuCObservers3D;
class ZuCStaticBodiesRoot;

// CCmdTarget comes first because MFC expects the CObject side to be the first base. The two bases
// lie at different addresses inside the object, so a scene pointer must reach data-point code
// through a C++ conversion, not through void*. The node and root getters hand out the stored
// pointers as they are and build nothing, so a caller must be ready for null.
class ZuCScene3D : public CCmdTarget, public ZuCSimulationDataPoint {
public:
    ZuCScene3D(ZuCOrbaneDoc* pDoc, IDispatch* pHost);
    ~ZuCScene3D() override;

    // The data-point face.
    void CloseConnection() override;
    BOOL OpenConnection() override;
    long GetVersion() override;
    CString GetType() override;
    CString GetStream() override;
    long GetCommunicationMode() override;
    BOOL SetChannelProperties(const CString& strType, const CString& strStream,
                              long lMode) override;
    BOOL CheckConsistency() override;
    BOOL IsSource() override;
    BOOL IsSink() override;
    BOOL CanBeSource() override;
    BOOL CanBeSink() override;
    BOOL IsStreamSource() override;
    BOOL IsBulkSource() override;
    BOOL GetBodies(CString* pNames) override;
    long GetTypes(CStringList* pTypes) override;
    BOOL StreamToBuffer() override;
    BOOL SetSimulationData(ZuCSimulationDataTracker& tracker) override;
    ZuCSimulationDataFrame* GetSimulationData(unsigned long& index) override;
    ZuTErrorDefEx* GetLastError() override;
    void OnError(ZuTErrorDefEx* pError) override;
    ZuPOINT_StateEnum HandleNotification(long lCode, unsigned int uValue, long lValue) override;
    CPropertyPage* GetPropertyPage() override;

    long ImportIsaScene(const CString& strPath, ZuCDlgProgressEx* pProgress);
    long SaveSettings(const CString& strPath);
    long LoadSettings(const CString& strPath);
    void ReassignObservers();
    void RefreshBodyConnections();
    void SetGlobalRenderMode(int nMode, BOOL bOwnModes);
    int GetGlobalRenderMode() const { return m_nGlobalRenderMode; }
    // Static, like RenderModeName, so a mode can be turned into its name or back with no scene at
    // hand.
    static int RenderModeFromName(const CString& strName);
    static CString RenderModeName(int nMode);
    void ApplyRenderModeToNodeTree(WTnode* pNode, int nStyle, BOOL bPerBody);
    void AdjustGeometryNodes(WTnode* pNode, BOOL bNormals, BOOL bMaterials, float fAmbientFactor,
                             float fSpecular, float fShininess);
    long GetSceneFiles(CStringList& files);
    void SetForceLabelsEnabled(BOOL bOn);
    BOOL AreForceLabelsEnabled() const { return m_bForceLabels; }
    void ReportError(ZuERR_ClassEnum eClass, ZuERR_DialogEnum eDialog, unsigned int uNumber,
                     const CString& strText1, const CString& strText2);
    // A warning of the component's error texts through the application's
    // error wrapper.
    void ReportApplicationWarning(unsigned int uNumber);

    ZuCObservers3D* GetObservers() const { return m_pObservers; }
    ZuCAtmospherics* GetAtmospherics() const { return m_pAtmospherics; }
    WTnode* GetRootNode() const { return m_pRootNode; }
    WTnode* GetSystemGroup() const { return m_pSystemGroup; }
    WTnode* GetSceneRootGroup() const { return m_pSceneRootGroup; }
    ZuCMovableBodiesRoot* GetMovableBodiesRoot() const { return m_pMovableRoot; }
    ZuCStaticBodiesRoot* GetStaticBodiesRoot() const { return m_pStaticRoot; }
    ZuCOrbaneDoc* GetDocument() const { return m_pDocument; }
    ZuCIsaImporter* GetImporter() const { return m_pImporter; }
    // Null is ignored, so the window last set stays in force; it can be replaced this way but not
    // cleared.
    void SetFrameWindow(CWnd* pWnd) {
        if (pWnd)
            m_pFrameWindow = pWnd;
    }
    CWnd* GetFrameWindow() const { return m_pFrameWindow; }
    // Which mouse input drives the mouse sensor.
    ZuCMouseInputManager& GetMouseInputManager() { return m_MouseInputManager; }
    // Refers to the scene's own list: later changes show through, and the reference must not
    // outlive the scene.
    const CStringList& GetTextureFiles() const { return m_TextureFiles; }

    BOOL IsObserverDialogOpen();
    BOOL IsMovableBodyDialogOpen();
    BOOL IsStaticBodyDialogOpen();
    void CloseObserverDialogs();
    void CloseMovableBodyDialogs();
    void CloseStaticBodyDialogs();
    void CloseViewDialogs();

    // What the clear-scene command takes from the scene.
    void ReleaseObservers();
    void ReleaseAtmospherics();
    // Drops the pointer and deletes nothing, so the root has to be disposed of elsewhere. The
    // getter returns null until a root is set again.
    void ForgetMovableBodiesRoot() { m_pMovableRoot = nullptr; }
    void ForgetStaticBodiesRoot() { m_pStaticRoot = nullptr; }
    void RemoveSceneRootGroup();
    void DeleteImporter();

private:
    void CollectBodies(ZuCVistrelAbstractObject* pRoot, ZuCObjectList& list);
    // nStyle is passed by reference, so a value set at one node can carry over to nodes handled
    // later, while nGivenStyle is a copy.
    void ApplyStyleTree(WTnode* pNode, int& nStyle, int nGivenStyle, BOOL bPerBody);
    BOOL AnyDialogOpen(ZuCVistrelAbstractObject* pRoot, bool bListedOnly);
    void CloseDialogs(ZuCVistrelAbstractObject* pRoot);

    WTnode* m_pRootNode = nullptr;
    WTnode* m_pSystemGroup = nullptr;
    WTnode* m_pSceneRootGroup = nullptr;
    ZuCStaticBodiesRoot* m_pStaticRoot = nullptr;
    ZuCMovableBodiesRoot* m_pMovableRoot = nullptr;
    // Has no default value, unlike the pointers around it, so the constructor must set it before
    // anything reads it.
    ZuCOrbaneDoc* m_pDocument;
    ZuCObservers3D* m_pObservers = nullptr;
    ZuCAtmospherics* m_pAtmospherics = nullptr;
    ZuCIsaImporter* m_pImporter = nullptr;
    ZuCBody3D* m_pForceBodies[2] = {nullptr, nullptr};
    CStringList m_TextureFiles;
    int m_nGlobalRenderMode = 5;
    // One byte behind a BOOL interface: storing cuts a value to its low eight bits, so 256 would
    // become 0 and read as FALSE. Store TRUE or FALSE only.
    BYTE m_bForceLabels = FALSE;
    ZuTErrorDefEx* m_pPendingError = nullptr;
    ZuTErrorDefEx m_Error;
    CWnd* m_pFrameWindow = nullptr;
    ZuCMouseInputManager m_MouseInputManager;
};
