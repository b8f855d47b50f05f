// Stand-ins, with the signatures the application object and the component
// object call, for parts of the component that are built later: the
// scene document and its template, the document
// collection, the automation interface and properties objects, the
// experiment support, tool windows, the navigator tab and the toolbar and
// button-group managers. Each keeps only what the component needs to start,
// idle, play motion data into a scene and stop headless; the real classes
// replace them one by one.
#pragma once

#include "ZuCExperimentAccessProvider.h"
#include "ZuCScenePlaceholders.h"
#include "ZuCVistrelPythonInterpreter.h"
#include "dispatchtools.h"

#include "mfc/mfccoll.h"
#include "mfc/winapp.h"

#include <memory>
#include <string>
#include <vector>

class ZuCScene3D;
class ZuCSimulationDataControler;

// A tool window's record: its window class, caption and the host's window.
class ZuCToolWndInfo {
public:
    ZuCToolWndInfo(CRuntimeClass* pClass, const CString& strCaption)
        : m_pClass(pClass), m_strCaption(strCaption) {}
    CRuntimeClass* m_pClass;
    CString m_strCaption;
    CWnd* m_pWnd = nullptr;
};

class ZuCToolWndBase : public CWnd {
    DECLARE_DYNCREATE(ZuCToolWndBase)
};

// The navigator tab of the component.
class ZuCComponentTab : public CWnd {
    DECLARE_DYNCREATE(ZuCComponentTab)
};

// What a host reaches of a scene document and of the document template
// whose address the component hands out: interfaces only, so that a host
// that does not link the component can call them.
class ZuCOrbaneDocumentAccess {
public:
    virtual ~ZuCOrbaneDocumentAccess() = default;
    // The movable bodies' poses (row 3 the translation), in body order.
    virtual std::vector<std::vector<float>> GetBodyPoses() = 0;
    // Builds the bodies from the player's current source when there are none.
    virtual void ReloadScene() = 0;
};

class ZuCOrbaneDocTemplateAccess {
public:
    virtual ~ZuCOrbaneDocTemplateAccess() = default;
    // Opens a document of the scene file; null when there is no such file.
    virtual ZuCOrbaneDocumentAccess* OpenDocumentFile(LPCTSTR lpszPath) = 0;
    virtual void CloseAllDocuments() = 0;
};

// An open scene document: the scene, registered with the player as the sink
// "Scene3D" while the document is open. Until scene descriptions are read,
// a document shows its model once per body of the player's current source,
// each body bound to the frame element of its index.
class ZuCOrbaneDocument : public ZuCOrbaneDocumentAccess {
public:
    ZuCOrbaneDocument(const CString& strPath, IDispatch* pHost,
                      ZuCSimulationDataControler* pPlayer);
    ~ZuCOrbaneDocument() override;
    ZuCOrbaneDocument(const ZuCOrbaneDocument&) = delete;
    ZuCOrbaneDocument& operator=(const ZuCOrbaneDocument&) = delete;

    ZuCScene3D* GetScene() const { return m_pScene; }
    ZuCOrbaneDoc& GetDoc() { return m_Doc; }
    const CString& GetPathName() const { return m_Doc.GetPathName(); }
    std::vector<std::vector<float>> GetBodyPoses() override;
    void ReloadScene() override;
    // The player goes: the scene stops being its sink.
    void DetachPlayer();

private:
    ZuCOrbaneDoc m_Doc;
    ZuCScene3D* m_pScene = nullptr;
    ZuCSimulationDataControler* m_pPlayer;
};

// The multi-document template of the scene documents (resource 6200).
// The address handed to the host is that of its access interface.
class ZuCOrbaneDocTemplate : public ZuCOrbaneDocTemplateAccess {
public:
    explicit ZuCOrbaneDocTemplate(UINT nIDResource) : m_nIDResource(nIDResource) {}
    ~ZuCOrbaneDocTemplate() override;
    UINT GetResourceID() const { return m_nIDResource; }
    ZuCOrbaneDocument* OpenDocumentFile(LPCTSTR lpszPath) override;
    void CloseAllDocuments() override;
    const std::vector<ZuCOrbaneDocument*>& GetDocuments() const { return m_Documents; }

private:
    UINT m_nIDResource;
    std::vector<ZuCOrbaneDocument*> m_Documents;
};

// The automation collection of the open documents.
class ZuCDocumentCollection {
public:
    explicit ZuCDocumentCollection(ZuCOrbaneDocTemplate* pTemplate) : m_pTemplate(pTemplate) {}
    std::vector<ZuCOrbaneDocument*> GetDocuments() const;
    // The host lets go of the collection's automation interface.
    void ReleaseDispatch() { ++m_nReleases; }
    int GetReleaseCount() const { return m_nReleases; }

private:
    ZuCOrbaneDocTemplate* m_pTemplate;
    int m_nReleases = 0;
};

// The component's automation interface object (one per component) and the
// properties object (a new one per request); no members yet.
class ZuCOrbaneInterface : public korvant::hostdesk::DispatchObject {};
class ZuCOrbaneProperties : public korvant::hostdesk::DispatchObject {};

// The component's experiment support: the experiment settings file and the
// handlers of the experiment notifications.
class ZuCOrbaneExperiment : public ZuCExperimentSupporter {
public:
    static ZuCOrbaneExperiment* GetInstance();
    // Experiment root, experiment name without its extension, ".esd".
    static CString GetSettingsPath();
    void ClearInsertedFiles() { m_InsertedFiles.clear(); }
    long OpenInsertedFiles();
    LONG_PTR RenameSettingsFile(LONG_PTR lFirst, LONG_PTR lSecond);
    void AddScenesToExperiment(LONG_PTR lTable);
    void ReplaceScene(LONG_PTR lTable);
    void StoreSettings(const CString& strPath);
    void CloseScene(const CString& strPath);

private:
    std::vector<CString> m_InsertedFiles;
};

// A toolbar or button-group manager: named command-id arrays from the
// resource library's toolbars.
class ZuCBaseToolBarManager {
public:
    struct Entry {
        UINT nToolBarId; // the toolbar resource
        UINT nNameId;    // the string that names it
    };
    ZuCBaseToolBarManager(UINT nResID, std::vector<Entry> entries);
    int GetToolBarCount() const { return static_cast<int>(m_Entries.size()); }
    // Null past the end or when the resource has no such toolbar.
    CUIntArray* GetToolBar(int nIndex);
    CString GetToolBarName(int nIndex) const;
    void SetToolBarPtr(int nIndex, LONG_PTR pToolBar);
    UINT GetResID() const { return m_nResID; }

private:
    UINT m_nResID;
    std::vector<Entry> m_Entries;
    std::vector<std::unique_ptr<CUIntArray>> m_Arrays;
    std::vector<LONG_PTR> m_ToolBars;
};

// The three toolbar managers and three button-group managers, created on
// first use.
ZuCBaseToolBarManager* ZuGetOrbaneToolBars();
ZuCBaseToolBarManager* ZuGetViewToolBars();
ZuCBaseToolBarManager* ZuGetMotionControlToolBars();
ZuCBaseToolBarManager* ZuGetOrbaneButtonGroups();
ZuCBaseToolBarManager* ZuGetViewButtonGroups();
ZuCBaseToolBarManager* ZuGetMotionControlButtonGroups();
