#include "ZuCOrbanePlaceholders.h"

#include "ZuCBodies3DRoot.h"
#include "ZuCCommands.h"
#include "ZuCMovableBody3D.h"
#include "ZuCScene3D.h"
#include "ZuCSimulationDataControler.h"

#include "ZuCOrbaneApp.h"
#include "com/bstr.h"
#include "mfc/resources.h"
#include "win32/paths.h"

#include <filesystem>

IMPLEMENT_DYNCREATE(ZuCToolWndBase, CWnd)
IMPLEMENT_DYNCREATE(ZuCComponentTab, CWnd)

ZuCOrbaneDocument::ZuCOrbaneDocument(const CString& strPath, IDispatch* pHost,
                                     ZuCSimulationDataControler* pPlayer)
    : m_pPlayer(pPlayer) {
    m_Doc.SetPathName(strPath);
    m_Doc.SetTitle(CString(korvant::FileNameOf(std::string_view(CStringA(strPath))).c_str()));
    ZuCWTKUniverse::GetInstance();
    m_pScene = new ZuCScene3D(&m_Doc, pHost);
    ReloadScene();
    if (m_pPlayer)
        m_pPlayer->RegisterSink(m_pScene);
}

ZuCOrbaneDocument::~ZuCOrbaneDocument() {
    if (m_pPlayer)
        m_pPlayer->UnregisterSink(m_pScene);
    ZuCClearSceneCommand clear(m_pScene);
    clear.ClearScene();
    delete m_pScene;
}

void ZuCOrbaneDocument::DetachPlayer() {
    if (m_pPlayer)
        m_pPlayer->UnregisterSink(m_pScene);
    m_pPlayer = nullptr;
}

void ZuCOrbaneDocument::ReloadScene() {
    ZuCMovableBodiesRoot* root = m_pScene->GetMovableBodiesRoot();
    if (root == nullptr || m_pPlayer == nullptr)
        return;
    ZuCObjectList existing;
    root->CollectDescendants(existing);
    if (!existing.IsEmpty())
        return;
    const CString source = m_pPlayer->GetDataPointName(0);
    if (source.IsEmpty())
        return;
    CStringList names;
    const int count = m_pPlayer->GetNumberOfBodies(source, &names);
    WTm4 identity;
    WTm4_init(identity);
    POSITION pos = names.GetHeadPosition();
    for (int i = 0; i < count; ++i) {
        CString name;
        if (pos)
            name = names.GetNext(pos);
        if (name.IsEmpty())
            name.Format(_T("Body%d"), i);
        auto* body =
            new ZuCMovableBody3D(&m_Doc, m_pScene, root, name, m_Doc.GetPathName(), identity, TRUE);
        body->SetSimulationDataIndex(i, name);
    }
    m_pScene->RefreshBodyConnections();
}

std::vector<std::vector<float>> ZuCOrbaneDocument::GetBodyPoses() {
    std::vector<std::vector<float>> poses;
    ZuCObjectList all;
    m_pScene->GetMovableBodiesRoot()->CollectDescendants(all);
    POSITION pos = all.GetHeadPosition();
    while (pos) {
        auto* body = dynamic_cast<ZuCMovableBody3D*>(all.GetNext(pos));
        if (!body)
            continue;
        WTm4 m;
        body->GetPose(m);
        std::vector<float> values;
        for (const auto& row : m)
            values.insert(values.end(), row, row + 4);
        poses.push_back(values);
    }
    return poses;
}

ZuCOrbaneDocTemplate::~ZuCOrbaneDocTemplate() {
    CloseAllDocuments();
}

ZuCOrbaneDocument* ZuCOrbaneDocTemplate::OpenDocumentFile(LPCTSTR lpszPath) {
    if (lpszPath == nullptr)
        return nullptr;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(std::string(CStringA(lpszPath)), ec))
        return nullptr;
    ZuCOrbaneApp& app = ZuGetOrbaneApp();
    auto* doc = new ZuCOrbaneDocument(lpszPath, app.GetRemoteInterface().m_lpDispatch,
                                      app.GetSimulationDataControler());
    m_Documents.push_back(doc);
    return doc;
}

void ZuCOrbaneDocTemplate::CloseAllDocuments() {
    // Last first, as the host closes them.
    while (!m_Documents.empty()) {
        ZuCOrbaneDocument* doc = m_Documents.back();
        m_Documents.pop_back();
        delete doc;
    }
}

std::vector<ZuCOrbaneDocument*> ZuCDocumentCollection::GetDocuments() const {
    return m_pTemplate ? m_pTemplate->GetDocuments() : std::vector<ZuCOrbaneDocument*>();
}

ZuCOrbaneExperiment* ZuCOrbaneExperiment::GetInstance() {
    static ZuCOrbaneExperiment instance;
    return &instance;
}

CString ZuCOrbaneExperiment::GetSettingsPath() {
    ZuCExperimentAccessProvider* provider = ZuCSingletonExperimentAccessProvider::GetInstance();
    if (provider == nullptr)
        AfxThrowMemoryException();
    CString path = provider->GetRootDirectory();
    IKorvantExperiment* experiment = ZuCExperimentAccessProvider::GetExperimentInterface();
    if (experiment == nullptr)
        return path;
    BSTR name = nullptr;
    experiment->GetName(&name);
    experiment->Release();
    std::string text = korvant::Utf8FromBstr(name);
    SysFreeString(name);
    const std::size_t dot = text.rfind('.');
    if (dot != std::string::npos)
        text.erase(dot);
    return path + CString(text.c_str()) + _T(".esd");
}

long ZuCOrbaneExperiment::OpenInsertedFiles() {
    const long count = static_cast<long>(m_InsertedFiles.size());
    m_InsertedFiles.clear();
    return count;
}

LONG_PTR ZuCOrbaneExperiment::RenameSettingsFile(LONG_PTR lFirst, LONG_PTR) {
    return lFirst;
}

void ZuCOrbaneExperiment::AddScenesToExperiment(LONG_PTR) {}
void ZuCOrbaneExperiment::ReplaceScene(LONG_PTR) {}

void ZuCOrbaneExperiment::StoreSettings(const CString& strPath) {
    SaveFile(strPath);
}

void ZuCOrbaneExperiment::CloseScene(const CString& strPath) {
    CloseFile(strPath, CString());
}

ZuCBaseToolBarManager::ZuCBaseToolBarManager(UINT nResID, std::vector<Entry> entries)
    : m_nResID(nResID), m_Entries(std::move(entries)), m_Arrays(m_Entries.size()),
      m_ToolBars(m_Entries.size(), 0) {}

CUIntArray* ZuCBaseToolBarManager::GetToolBar(int nIndex) {
    if (nIndex < 0 || nIndex >= GetToolBarCount())
        return nullptr;
    auto& array = m_Arrays[static_cast<std::size_t>(nIndex)];
    if (array)
        return array.get();
    const KorvantToolBarTemplate* bar =
        KorvantLoadToolBar(m_Entries[static_cast<std::size_t>(nIndex)].nToolBarId);
    if (bar == nullptr)
        return nullptr;
    array = std::make_unique<CUIntArray>();
    for (UINT i = 0; i < bar->count; ++i)
        array->Add(bar->items[i]);
    return array.get();
}

CString ZuCBaseToolBarManager::GetToolBarName(int nIndex) const {
    CString name;
    if (nIndex >= 0 && nIndex < GetToolBarCount())
        KorvantLoadString(name, m_Entries[static_cast<std::size_t>(nIndex)].nNameId);
    return name;
}

void ZuCBaseToolBarManager::SetToolBarPtr(int nIndex, LONG_PTR pToolBar) {
    if (nIndex >= 0 && nIndex < GetToolBarCount())
        m_ToolBars[static_cast<std::size_t>(nIndex)] = pToolBar;
}

ZuCBaseToolBarManager* ZuGetOrbaneToolBars() {
    static ZuCBaseToolBarManager manager(6200, {{6200, 6206}});
    return &manager;
}
ZuCBaseToolBarManager* ZuGetViewToolBars() {
    static ZuCBaseToolBarManager manager(6201, {});
    return &manager;
}
ZuCBaseToolBarManager* ZuGetMotionControlToolBars() {
    static ZuCBaseToolBarManager manager(6206, {{6206, 38113}});
    return &manager;
}
ZuCBaseToolBarManager* ZuGetOrbaneButtonGroups() {
    static ZuCBaseToolBarManager manager(6200, {});
    return &manager;
}
ZuCBaseToolBarManager* ZuGetViewButtonGroups() {
    static ZuCBaseToolBarManager manager(6201, {});
    return &manager;
}
ZuCBaseToolBarManager* ZuGetMotionControlButtonGroups() {
    static ZuCBaseToolBarManager manager(6206, {});
    return &manager;
}
