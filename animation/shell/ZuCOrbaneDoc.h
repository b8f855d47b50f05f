// The scene document: one open scene of the component, in the class
// library's document/view architecture. It holds the scene, the flag that
// says whether the scene settings changed and the scene's menu handler; it
// opens a scene-tool VRML file by converting it with the embedded Python
// script and importing the result, registers itself in the component's
// document collection, and writes the scene settings into the experiment
// settings file when the host saves. One document at a time.
//
// What the document needs of the component around it (the collection, the
// host, the conversion, the experiment settings path, the player that the
// scene feeds) comes through ZuCOrbaneDocServices, which the component sets
// at start; the scene model's own tests and tools run without them.
#pragma once

#include "ZuCOrbaneMainMenuHandler.h"
#include "ZuCSceneWindowProbe.h"
#include "ZuCVistrelAbstractObject.h"
#include "ZuIScenePoses.h"

#include "mfc/docview.h"

class ZuCBaseView3D;
class ZuCDocumentCollection;
class ZuCScene3D;

// {263593C0-BBAC-11D4-86C2-00104B6A208F}: the document's dispatch interface.
DEFINE_GUID(IID_ZuIOrbaneDoc, 0x263593C0, 0xBBAC, 0x11D4, 0x86, 0xC2, 0x00, 0x10, 0x4B, 0x6A, 0x20,
            0x8F);

class ZuCFablorWrapper;

struct ZuCOrbaneDocServices {
    // The component's document collection; null when there is none.
    ZuCDocumentCollection* (*GetCollection)() = nullptr;
    // The host's dispatch interface (not referenced); null when not attached.
    IDispatch* (*GetHost)() = nullptr;
    // Whether the application has its Python interpreter.
    BOOL (*HasInterpreter)() = nullptr;
    // Converts a scene-tool file; the converted description's name (also on
    // failure, when one was produced).
    BOOL (*ConvertScene)(const CString& strPath, CString& strConverted) = nullptr;
    // The experiment settings path (".esd").
    CString (*GetSettingsPath)() = nullptr;
    // A document's scene was created / is about to go (the player's sink).
    void (*SceneCreated)(ZuCScene3D* pScene) = nullptr;
    void (*SceneDeleting)(ZuCScene3D* pScene) = nullptr;
    // The application's help (empty file: the component's own).
    void (*ShowHelp)(LPCTSTR lpszHelpFile, DWORD dwHelpId, CWnd* pOwner) = nullptr;
    // The application's command window (its navigator tab); null when none.
    CWnd* (*GetCommandWindow)() = nullptr;
    // The application's error wrapper (main module 31, sub-module 0).
    ZuCFablorWrapper* (*GetFablorWrapper)() = nullptr;
};

class ZuCOrbaneDoc : public ZuCAutomationTargetT<CDocument> {
    DECLARE_DYNCREATE(ZuCOrbaneDoc)
public:
    // A document with its scene, as the template creates it.
    ZuCOrbaneDoc();
    // A document whose scene its user builds (the scene model's tests and
    // tools construct a ZuCScene3D for it themselves).
    struct WithoutScene {};
    explicit ZuCOrbaneDoc(WithoutScene);
    ~ZuCOrbaneDoc() override;

    static void SetServices(const ZuCOrbaneDocServices& services);
    static const ZuCOrbaneDocServices& GetServices();
    // Help of the component's dialogs: the topic in the default help file,
    // with the window as owner (through the application object's help).
    static void ShowComponentHelp(DWORD dwHelpId, CWnd* pOwner);

    // CDocument.
    BOOL IsModified() override;
    void SetModifiedFlag(BOOL bModified = TRUE) override;
    BOOL OnNewDocument() override;
    BOOL OnOpenDocument(LPCTSTR lpszPathName) override;
    BOOL OnSaveDocument(LPCTSTR lpszPathName) override;
    void OnCloseDocument() override;
    BOOL CanCloseFrame(CFrameWnd* pFrame) override;
    // The scene menu's commands go to the document's menu handler.
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) override;
    void OnFinalRelease() override;
    HRESULT ExternalQueryInterface(REFIID iid, void** ppvObj) override;

    ZuCScene3D* GetScene() const { return m_pScene; }
    BOOL GetSceneModified() const { return m_bSceneModified; }
    void SetSceneModified(BOOL bModified) { m_bSceneModified = bModified ? TRUE : FALSE; }
    ZuCOrbaneMainMenuHandler& GetMenuHandler() { return m_MenuHandler; }

    // The 3D views among the document's views, in their order; the views
    // join and leave this list themselves.
    CList<ZuCBaseView3D*, ZuCBaseView3D*>& GetViews() { return m_SceneViews; }
    ZuCBaseView3D* GetFirstView() {
        return m_SceneViews.IsEmpty() ? nullptr : m_SceneViews.GetHead();
    }

protected:
    DISPID GetMemberId(const CStringW& strName) override;
    HRESULT InvokeMember(DISPID id, WORD wFlags, DISPPARAMS* pParams, VARIANT* pResult) override;
    BOOL IsOwnInterface(REFIID iid) override;

private:
    BOOL ShowLimitMessage();
    void AddToCollection();

    ZuCOrbaneMainMenuHandler m_MenuHandler;
    ZuCScene3D* m_pScene = nullptr;
    BOOL m_bSceneModified = FALSE;
    CList<ZuCBaseView3D*, ZuCBaseView3D*> m_SceneViews;

    struct XScenePoses : IKorvantScenePoses {
        ZuCOrbaneDoc* m_pThis = nullptr;
        STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
        STDMETHOD_(ULONG, AddRef)() override;
        STDMETHOD_(ULONG, Release)() override;
        STDMETHOD_(LONG, GetBodyCount)() override;
        STDMETHOD(GetBodyPose)(LONG lIndex, float* pMatrix, BSTR* pName) override;
    } m_xScenePoses;
    ZuCSceneWindowProbe m_xSceneWindow{this};
};
