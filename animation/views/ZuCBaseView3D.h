// What every 3D window of the component shares: the kit window it renders
// into, its document, the observer it looks through, its name, place, kind and
// mouse input. Scene views and sub-windows embed it; every change made
// through it marks the document's scene settings modified.
#pragma once

#include "mfc/afx.h"
#include "mfc/mfcstring.h"

#include "wt.h"

class ZuCBaseMouseInput;
class ZuCIniAccessObject;
class ZuCObserver3D;
class ZuCOrbaneDoc;

class ZuCBaseView3D {
public:
    // Position: 1..4 the panes of the splitter, 5 a sub-window, 0 not placed;
    // kind: 0 scene view, 1 sub-window.
    explicit ZuCBaseView3D(int nPosition = 0, int nKind = 0)
        : m_nPosition(nPosition), m_nKind(nKind) {}
    virtual ~ZuCBaseView3D() = default;

    // "Symmetric", "Asymmetric", "General" or "Orthographic" (exact case); an
    // unknown name changes nothing but still marks the document modified.
    void SetProjection(const CString& strName);
    // "NULL" without a kit window.
    CString GetProjection() const;
    void SetViewAngle(float fRadians);
    float GetViewAngle() const;
    void SetFrontClippingPlane(float fDistance);
    void SetBackClippingPlane(float fDistance);
    float GetFrontClippingPlane() const;
    float GetBackClippingPlane() const;
    // Null is ignored; the kit window's viewpoint is left to the caller.
    virtual void SetObserver(ZuCObserver3D* pObserver);
    virtual ZuCObserver3D* GetObserver() { return m_pObserver; }
    virtual void SetName(const CString& strName);
    CString GetName() const { return m_strName; }
    void SetViewPosition(int nPosition) { m_nPosition = nPosition; }
    virtual int GetViewPosition() { return m_nPosition; }
    virtual int GetViewType() { return m_nKind; }
    void SetDocument(ZuCOrbaneDoc* pDoc) { m_pDocument = pDoc; }
    ZuCOrbaneDoc* GetDocument() const { return m_pDocument; }
    ZuCBaseMouseInput* GetMouseInput() const { return m_pMouseInput; }
    WTwindow* GetKitWindow() const { return m_pKitWindow; }
    // Moves the kit window's viewpoint so that the node fills the window.
    void ZoomToNode(WTnode* pNode);

    // The view's own section ("3DVIEW_%ld") and, for the first view, the keys
    // of "Scene Settings"; the scene calls them.
    virtual long LoadSettings(CString strSection, ZuCIniAccessObject* pFile);
    virtual long SaveSettings(CString strSection, ZuCIniAccessObject* pFile);
    virtual long LoadSceneSettings(ZuCIniAccessObject* pFile);
    virtual long SaveSceneSettings(ZuCIniAccessObject* pFile);

protected:
    void MarkModified();
    void SetKitWindow(WTwindow* pWindow) { m_pKitWindow = pWindow; }
    void SetMouseInput(ZuCBaseMouseInput* pInput) { m_pMouseInput = pInput; }

private:
    ZuCOrbaneDoc* m_pDocument = nullptr;
    WTwindow* m_pKitWindow = nullptr;
    ZuCObserver3D* m_pObserver = nullptr;
    CString m_strName;
    int m_nPosition;
    int m_nKind;
    ZuCBaseMouseInput* m_pMouseInput = nullptr;
};
