/*
 * Holds one document's 3D scene together: the toolkit groups, the imported static and movable
 * bodies, the observers and the atmospherics. An import fills the two body roots, and after that
 * SetSimulationData moves the movable bodies from the first frame of a data tracker. Render modes,
 * file lists, settings and dialogs work by walking the descendants of those roots. Settings are
 * written as numbered sections without gaps and read back in the same numbering, so SaveSettings
 * and LoadSettings must change together. The release methods set their pointers to null, and the
 * destructor lets go of what is left.
 */
#include "ZuCScene3D.h"

// The scene model's collaborators: the application object, the document,
// its views and the observer assignment dialog.
#include "ZuCAbstractComponentApp.h"
#include "ZuCBaseView3D.h"
#include "ZuCObserverReAssignment.h"
#include "ZuCOrbaneApp.h"
#include "ZuCOrbaneDoc.h"
#include "ZuCSplitterEx.h"
#include "ZuCViewNavigatorItems.h"
#include "ZuCWTKUniverse.h"

#include "ZuCAtmospherics.h"
#include "ZuCBodies3DRoot.h"
#include "ZuCCommands.h"
#include "ZuCExperimentAccessProvider.h"
#include "ZuCIniAccessObject.h"
#include "ZuCIsaImporter.h"
#include "ZuCMovableBody3D.h"
#include "ZuCObserver3D.h"
#include "ZuCObservers3D.h"
#include "ZuCSimulationDataTracker.h"
#include "ZuCStaticBody3D.h"
#include "ZuCWTNodeRenderMode.h"
#include "ZuTErrorDefEx.h"

#include "win32/files.h"
#include "win32/messagebox.h"

#include <map>
#include <vector>

namespace {

// The index is the mode number and the names are what the settings file stores. Index 5, "Mixed",
// stands for bodies that each use their own mode.
const LPCTSTR kRenderModeNames[] = {_T("Gouraud"),   _T("Textured"),    _T("Flat"),
                                    _T("WireFrame"), _T("Transparent"), _T("Mixed")};

// The overlay of force values draws only for the two force-indicator bodies
// of a scene, which nothing in the component sets: it draws nothing.
void DrawForceLabels(WTwindow*) {}

} // namespace

ZuCScene3D::ZuCScene3D(ZuCOrbaneDoc* pDoc, IDispatch* pHost)
    : ZuCSimulationDataPoint(pHost, CString(_T("Scene3D"))), m_pDocument(pDoc) {
    // Bits 0-4 hold the module (31), bits 19 and 28 are set: the scene's
    // errors are raised with flag 1.
    m_Error.dwErrorDef = 0x1008001F;
    // The atmospherics must exist before the observers get a pointer to them, and both body roots
    // need the scene root group to hang their nodes in.
    m_pImporter = new ZuCIsaImporter(pDoc);
    m_pAtmospherics = new ZuCAtmospherics(pDoc);
    m_pObservers = new ZuCObservers3D(pDoc, nullptr, this);
    m_nGlobalRenderMode = 5;
    m_bForceLabels = FALSE;

    m_pRootNode = WTuniverse_getrootnodes();
    WTnode_setname(m_pRootNode, "__SYSTEM_NODE_ROOT__");
    // The lights hang in a group of their own beside the bodies' group, so RemoveSceneRootGroup
    // can delete the bodies' nodes and leave the lights in place.
    m_pSystemGroup = WTgroupnode_new(m_pRootNode);
    WTnode_setname(m_pSystemGroup, "__SYSTEM_NODE_SYSTEM__");
    m_pSceneRootGroup = WTgroupnode_new(m_pRootNode);
    m_pAtmospherics->AttachLights(m_pSystemGroup);
    m_pObservers->SetAtmospherics(m_pAtmospherics);
    m_pObservers->CreateDefaultObservers();
    m_pStaticRoot =
        new ZuCStaticBodiesRoot(pDoc, this, m_pSceneRootGroup, _T("__SYSTEM_NODE_STATICGROUP__"));
    m_pMovableRoot = new ZuCMovableBodiesRoot(pDoc, this, m_pSceneRootGroup,
                                              _T("__SYSTEM_NODE_MOVABLESGROUP__"));
    WTuniverse_ready();
}

// The dialogs close first, because finding them means walking the observers and bodies released
// below. The observers go before the movable bodies, since detaching them clears their connections
// to those bodies, and the toolkit groups go last.
ZuCScene3D::~ZuCScene3D() {
    CloseObserverDialogs();
    CloseMovableBodyDialogs();
    CloseStaticBodyDialogs();
    CloseViewDialogs();
    // The draw function belongs to the universe and would still be called after the scene is gone.
    // It is cleared only when this scene has the labels switched on.
    if (m_bForceLabels)
        WTuniverse_setdrawfn(nullptr);
    // Whatever the clear-scene command did not take is let go here.
    ReleaseObservers();
    ReleaseAtmospherics();
    if (m_pMovableRoot)
        m_pMovableRoot->ExternalRelease();
    if (m_pStaticRoot)
        m_pStaticRoot->ExternalRelease();
    delete m_pImporter;
    // The universe's root is shared by every open document: the scene
    // deletes the groups it made below it, not the root.
    if (WTuniverse_exists()) {
        // The groups can be deleted only while the universe exists, hence the check around them.
        WTnode_delete(m_pSystemGroup);
        WTnode_delete(m_pSceneRootGroup);
    }
}

// ------------------------------------------------------------ data point

void ZuCScene3D::CloseConnection() {}

BOOL ZuCScene3D::OpenConnection() {
    return TRUE;
}

long ZuCScene3D::GetVersion() {
    return 0x10001;
}

CString ZuCScene3D::GetType() {
    return _T("Display");
}

// A document that has not been saved has no path, so its title stands in; without a document the
// result is empty.
CString ZuCScene3D::GetStream() {
    if (!m_pDocument)
        return CString();
    return m_pDocument->GetPathName().IsEmpty() ? m_pDocument->GetTitle()
                                                : m_pDocument->GetPathName();
}

long ZuCScene3D::GetCommunicationMode() {
    return 4;
}

// Accepts the "Display" type in any case, and a mode that contains bit 4, the value
// GetCommunicationMode returns: 6 passes, 3 does not.
BOOL ZuCScene3D::SetChannelProperties(const CString& strType, const CString&, long lMode) {
    return strType.CompareNoCase(_T("Display")) == 0 && (lMode & 4) != 0;
}

// The scene is ready for data once it has at least one movable body, since SetSimulationData has
// nothing to move otherwise.
BOOL ZuCScene3D::CheckConsistency() {
    POSITION pos = nullptr;
    return m_pMovableRoot && m_pMovableRoot->GetFirstChild(pos) != nullptr;
}

BOOL ZuCScene3D::IsSource() {
    return 0;
}

// The scene takes data and never supplies it, so being a sink is fixed and all the source queries
// answer 0.
BOOL ZuCScene3D::IsSink() {
    return CanBeSink();
}

BOOL ZuCScene3D::CanBeSource() {
    return 0;
}

BOOL ZuCScene3D::CanBeSink() {
    return 1;
}

BOOL ZuCScene3D::IsStreamSource() {
    return 0;
}

BOOL ZuCScene3D::IsBulkSource() {
    return 0;
}

// Names no bodies: the caller's string is emptied and the call still succeeds.
BOOL ZuCScene3D::GetBodies(CString* pNames) {
    if (pNames)
        pNames->Empty();
    return TRUE;
}

// The count of 1 is returned even when no list is passed.
long ZuCScene3D::GetTypes(CStringList* pTypes) {
    if (pTypes) {
        pTypes->RemoveAll();
        pTypes->AddTail(CString(_T("Display")));
    }
    return 1;
}

BOOL ZuCScene3D::StreamToBuffer() {
    return 0;
}

// Only the head frame of the tracker is used. An empty tracker, a missing frame or a body without
// data is no failure for the caller: the result is TRUE in each case.
BOOL ZuCScene3D::SetSimulationData(ZuCSimulationDataTracker& tracker) {
    if (tracker.IsEmpty())
        return TRUE;
    ZuCSimulationDataFrame* frame = tracker.GetHead();
    if (!frame || !m_pMovableRoot)
        return TRUE;
    POSITION pos = nullptr;
    for (ZuCVistrelAbstractObject* child = m_pMovableRoot->GetFirstChild(pos); child;
         child = m_pMovableRoot->GetNextChild(pos)) {
        auto* body = dynamic_cast<ZuCMovableBody3D*>(child);
        // An index of -1 marks a body that is not connected to any simulation data; it keeps its
        // pose.
        if (!body || body->GetSimulationDataIndex() == -1)
            continue;
        ZuCSimulationData* pose = frame->GetSimulationData(body->GetSimulationDataIndex());
        if (!pose) {
            // The error names the body and its data, and the loop goes on so the other bodies
            // still move. Several such errors in one call share m_Error, so the last one is what
            // GetLastError hands out.
            ReportError(ZuERR_CLASS_ERROR, ZuERR_DIALOG_MESSAGEBOX, 11, body->GetName(),
                        body->GetSimulationDataName());
            continue;
        }
        float m[4][4];
        pose->GetMatrixWTm4(m);
        body->SetPose(m);
    }
    return TRUE;
}

// As the scene is no source there is no frame to give; the index is still set so the caller does
// not read an undefined value.
ZuCSimulationDataFrame* ZuCScene3D::GetSimulationData(unsigned long& index) {
    index = 0;
    return nullptr;
}

// Hands out an error once: a second call gives null until the next OnError. An error from
// ReportError points into m_Error, so the caller must not delete it and should read it before
// another one is raised.
ZuTErrorDefEx* ZuCScene3D::GetLastError() {
    ZuTErrorDefEx* pError = m_pPendingError;
    m_pPendingError = nullptr;
    return pError;
}

// Only the pointer is kept, so the record must live until GetLastError fetches it. A newer error
// replaces one that was not fetched.
void ZuCScene3D::OnError(ZuTErrorDefEx* pError) {
    m_pPendingError = pError;
}

ZuPOINT_StateEnum ZuCScene3D::HandleNotification(long, unsigned int, long) {
    return ZuPOINT_STATE_UNCHANGED;
}

CPropertyPage* ZuCScene3D::GetPropertyPage() {
    return nullptr;
}

void ZuCScene3D::ReportError(ZuERR_ClassEnum eClass, ZuERR_DialogEnum eDialog, unsigned int uNumber,
                             const CString& strText1, const CString& strText2) {
    // There is a single record, filled anew for each error and then made pending through OnError.
    ZuSetErrorDefClassAndDialog(m_Error, eClass, eDialog);
    m_Error.dwErrorNumber = uNumber;
    m_Error.strText1 = strText1;
    m_Error.strText2 = strText2;
    OnError(&m_Error);
}

void ZuCScene3D::ReportApplicationWarning(unsigned int uNumber) {
    // The wrapper comes from a service function that may not be set; without it the warning is
    // dropped silently.
    const ZuCOrbaneDocServices& services = ZuCOrbaneDoc::GetServices();
    ZuCFablorWrapper* wrapper = services.GetFablorWrapper ? services.GetFablorWrapper() : nullptr;
    if (wrapper)
        wrapper->SetErrorAndDisplay(ZuERR_CLASS_WARNING, ZuERR_DIALOG_MESSAGEBOX, 0, uNumber,
                                    nullptr, nullptr);
}

// ----------------------------------------------------------------- import

namespace {

// The message sink is a plain function without a context argument, so the list it writes to has to
// be reached through a global. It is set only while an import runs.
std::vector<CString>* g_pModelMessages = nullptr;

void CollectModelMessage(const char* text) {
    CString message(text);
    // The line ends are cut so each message makes a single log entry.
    message.TrimRight(_T("\r\n"));
    if (g_pModelMessages)
        g_pModelMessages->push_back(message);
}

} // namespace

long ZuCScene3D::ImportIsaScene(const CString& strPath, ZuCDlgProgressEx* pProgress) {
    // Once RemoveSceneRootGroup or DeleteImporter has run, nothing can be imported and the result
    // is 0, the same as for a failed import.
    if (!m_pSceneRootGroup || !m_pImporter)
        return 0;
    // What the toolkit says about the models (errors, nodes it does not
    // draw, missing textures) goes where the import's own messages go.
    std::vector<CString> messages;
    const WTmessage_sinkfn previous = WTmessage_getsink();
    // The list is set before the sink is installed and cleared after the former sink is back, so
    // the sink never sees a pointer to a list that has gone out of scope.
    g_pModelMessages = &messages;
    WTmessage_setsink(CollectModelMessage);
    const long lResult =
        m_pImporter->Import(strPath, m_pStaticRoot, m_pMovableRoot, FALSE, pProgress);
    WTmessage_setsink(previous);
    g_pModelMessages = nullptr;
    ZuCAbstractComponentApp* app = ZuGetComponentApp();
    // The messages are passed on before the result is checked, so a failed import still leaves its
    // explanation in the log.
    for (const CString& message : messages) {
        m_pImporter->ReportMessage(ZuERR_CLASS_WARNING, ZuERR_DIALOG_LOG, 19, message, nullptr);
        if (app && app->GetRemoteInterface().m_lpDispatch)
            app->GetRemoteInterface().PrintToOutputWindow(message);
    }
    if (!lResult)
        return 0;
    // Normals stay as imported. Materials get an ambient of 0.7 times their diffuse colour, a
    // white specular and a shininess of 30. Ambient is derived from diffuse, so running this again
    // over older bodies after a second import gives the same values.
    AdjustGeometryNodes(m_pSceneRootGroup, FALSE, TRUE, 0.7f, 1.0f, 30.0f);
    // The map serves as a set: its keys are the texture names. Static and movable bodies share it,
    // so a texture used by both appears once.
    CMapStringToPtr textures;
    ZuCObjectList bodies;
    CollectBodies(m_pStaticRoot, bodies);
    POSITION pos = bodies.GetHeadPosition();
    while (pos)
        if (auto* body = dynamic_cast<ZuCBody3D*>(bodies.GetNext(pos)))
            body->MergeMaterialTables(textures);
    CollectBodies(m_pMovableRoot, bodies);
    pos = bodies.GetHeadPosition();
    while (pos)
        if (auto* body = dynamic_cast<ZuCBody3D*>(bodies.GetNext(pos)))
            body->MergeMaterialTables(textures);
    // The list is rebuilt from the map after each successful import; a failed one returns earlier
    // and leaves it unchanged.
    m_TextureFiles.RemoveAll();
    POSITION at = textures.GetStartPosition();
    while (at) {
        CString strKey;
        void* value = nullptr;
        textures.GetNextAssoc(at, strKey, value);
        m_TextureFiles.AddTail(strKey);
    }
    return lResult;
}

void ZuCScene3D::AdjustGeometryNodes(WTnode* pNode, BOOL bNormals, BOOL bMaterials,
                                     float fAmbientFactor, float fSpecular, float fShininess) {
    // Works on this node's geometry, if it has one, and then on all its children. A null node ends
    // the recursion.
    if (!pNode)
        return;
    if (WTgeometry* g = WTnode_getgeometry(pNode)) {
        if (bNormals) {
            // The vertex normals are changed between beginedit and endedit, the toolkit's bracket
            // for changes to a geometry.
            WTgeometry_beginedit(g);
            for (int i = 0; i < WTgeometry_numvertices(g); ++i)
                WTgeometry_computevertexnormal(g, i);
            WTgeometry_endedit(g);
        }
        WTmtable* table = WTgeometry_getmtable(g);
        for (int i = 0; bMaterials && i < WTmtable_numentries(table); ++i) {
            float diffuse[3];
            WTmtable_getvalue(table, i, diffuse, WTMAT_DIFFUSE);
            // With a factor of 0.7 a diffuse value of 0.5 gives an ambient of 0.35, so the unlit
            // side keeps the hue of the material.
            const float ambient[3] = {fAmbientFactor * diffuse[0], fAmbientFactor * diffuse[1],
                                      fAmbientFactor * diffuse[2]};
            WTmtable_setvalue(table, i, ambient, WTMAT_AMBIENT);
            const float specular[3] = {fSpecular, fSpecular, fSpecular};
            WTmtable_setvalue(table, i, specular, WTMAT_SPECULAR);
            WTmtable_setvalue(table, i, &fShininess, WTMAT_SHININESS);
        }
    }
    for (int i = 0; i < WTnode_numchildren(pNode); ++i)
        AdjustGeometryNodes(WTnode_getchild(pNode, i), bNormals, bMaterials, fAmbientFactor,
                            fSpecular, fShininess);
}

// ----------------------------------------------------------- render modes

int ZuCScene3D::RenderModeFromName(const CString& strName) {
    // Compares the first five names without regard to case: "flat" gives 2. "Mixed" and any
    // unknown name both end up as 5, so a damaged setting falls back to the bodies' own modes.
    for (int i = 0; i < 5; ++i)
        if (strName.CompareNoCase(kRenderModeNames[i]) == 0)
            return i;
    return 5;
}

// A number outside 0 to 4 is named "Mixed", so the array is never read out of bounds.
CString ZuCScene3D::RenderModeName(int nMode) {
    return kRenderModeNames[nMode >= 0 && nMode <= 4 ? nMode : 5];
}

// Takes all descendants, whatever their type, so the callers filter by cast; the dialog methods
// pass the observers too. The list is emptied first, so a null root gives an empty list and one
// list can be reused for several roots.
void ZuCScene3D::CollectBodies(ZuCVistrelAbstractObject* pRoot, ZuCObjectList& list) {
    list.RemoveAll();
    if (pRoot)
        pRoot->CollectDescendants(list);
}

void ZuCScene3D::SetGlobalRenderMode(int nMode, BOOL bOwnModes) {
    ZuCVistrelAbstractObject* roots[] = {m_pStaticRoot, m_pMovableRoot};
    for (ZuCVistrelAbstractObject* root : roots) {
        ZuCObjectList bodies;
        CollectBodies(root, bodies);
        POSITION pos = bodies.GetHeadPosition();
        while (pos) {
            auto* body = dynamic_cast<ZuCBody3D*>(bodies.GetNext(pos));
            if (!body)
                continue;
            // Each body is given the mode in force so far and the new one. For this reason
            // m_nGlobalRenderMode may change only after both roots are done.
            body->ApplyRenderMode(m_nGlobalRenderMode, bOwnModes ? body->GetRenderMode() : nMode);
        }
    }
    m_nGlobalRenderMode = nMode;
}

void ZuCScene3D::ApplyStyleTree(WTnode* pNode, int& nStyle, int nGivenStyle, BOOL bPerBody) {
    // Goes depth first. nStyle is a reference shared by the whole walk: with bPerBody it changes
    // at each body's node, and the geometry nodes visited after it take that style until the next
    // body is met.
    if (!pNode)
        return;
    if (bPerBody) {
        // Node data pointers of this scene belong to bodies or bodies roots.
        auto* object = static_cast<ZuCVistrelAbstractObject*>(WTnode_getdata(pNode));
        // Nodes without data and the nodes of the roots fail this cast and leave the style in
        // force as it is.
        if (auto* body = dynamic_cast<ZuCBody3D*>(object))
            nStyle = ZuCWTNodeRenderMode::GetRenderingStyle(body->GetRenderMode());
    } else {
        nStyle = nGivenStyle;
    }
    if (WTgeometry* g = WTnode_getgeometry(pNode)) {
        // The first call turns off the styles covered by 141 and the second turns on the wanted
        // one, so a style from an earlier mode does not stay on beside the new one.
        WTgeometry_setrenderingstyle(g, 141, 0);
        WTgeometry_setrenderingstyle(g, nStyle, 1);
    }
    for (int i = 0; i < WTnode_numchildren(pNode); ++i)
        ApplyStyleTree(WTnode_getchild(pNode, i), nStyle, nGivenStyle, bPerBody);
}

void ZuCScene3D::ApplyRenderModeToNodeTree(WTnode* pNode, int nStyle, BOOL bPerBody) {
    // The walk changes its style argument, so it gets a copy, while nStyle stays the given style.
    // In the per-body case nStyle serves just for geometry met before the first body.
    int nInForce = nStyle;
    ApplyStyleTree(pNode, nInForce, nStyle, bPerBody);
}

long ZuCScene3D::GetSceneFiles(CStringList& files) {
    // The order is movable bodies, static bodies, then textures. Unlisted bodies are left out, and
    // a model file shared by two listed bodies appears twice.
    files.RemoveAll();
    ZuCVistrelAbstractObject* roots[] = {m_pMovableRoot, m_pStaticRoot};
    for (ZuCVistrelAbstractObject* root : roots) {
        ZuCObjectList bodies;
        CollectBodies(root, bodies);
        POSITION pos = bodies.GetHeadPosition();
        while (pos) {
            auto* body = dynamic_cast<ZuCBody3D*>(bodies.GetNext(pos));
            if (body && body->IsListed())
                files.AddTail(body->GetModelFile());
        }
    }
    POSITION pos = m_TextureFiles.GetHeadPosition();
    while (pos)
        files.AddTail(m_TextureFiles.GetNext(pos));
    return static_cast<long>(files.GetCount());
}

void ZuCScene3D::SetForceLabelsEnabled(BOOL bOn) {
    // Any nonzero value is stored as TRUE, and the destructor relies on this flag to know whether
    // to clear the draw function.
    m_bForceLabels = bOn ? TRUE : FALSE;
    WTuniverse_setdrawfn(bOn ? DrawForceLabels : nullptr);
}

void ZuCScene3D::RefreshBodyConnections() {
    ZuCObjectList bodies;
    CollectBodies(m_pMovableRoot, bodies);
    POSITION pos = bodies.GetHeadPosition();
    while (pos) {
        auto* body = dynamic_cast<ZuCMovableBody3D*>(bodies.GetNext(pos));
        // Bodies without simulation data have no state to refresh and are passed over.
        if (!body || body->GetSimulationDataIndex() == -1)
            continue;
        // The state is updated before the navigator item, so the item can show the new one.
        body->UpdateSimulationDataState();
        if (body->GetNavigatorItem())
            body->GetNavigatorItem()->UpdateItemState();
    }
}

void ZuCScene3D::ReassignObservers() {
    WTuniverse_ready();
    if (!m_pObservers)
        return;
    // Observers that follow the same missing object are grouped so the user is asked once per
    // object name, not once per observer. The map sorts by name, so the separate list keeps the
    // order in which the names were first met.
    std::map<CString, CList<ZuCObserver3D*, ZuCObserver3D*>*> groups;
    CList<CString, const CString&> order;
    POSITION pos = nullptr;
    for (ZuCObserver3D* o = m_pObservers->GetFirstObserver(pos); o;
         o = m_pObservers->GetNextObserver(pos)) {
        // Left out are the built-in observers, those that already have a body, and below those
        // that name no object to follow.
        if (o->IsBuiltIn() || o->GetConnectedBody())
            continue;
        const CString strName = o->GetFollowedObjectName();
        if (strName.IsEmpty())
            continue;
        // A new key starts with a null pointer, which is how the first observer of a name is
        // recognised. Being a reference, the assignment below goes straight into the map.
        auto*& group = groups[strName];
        if (!group) {
            group = new CList<ZuCObserver3D*, ZuCObserver3D*>;
            order.AddTail(strName);
        }
        group->AddTail(o);
    }
    pos = order.GetHeadPosition();
    while (pos) {
        const CString strName = order.GetNext(pos);
        CList<ZuCObserver3D*, ZuCObserver3D*>* group = groups[strName];
        ZuCObserverReAssignment dialog(TRUE, strName, group, m_pMovableRoot);
        // Cancelling skips this group alone; the dialogs for the other names still follow.
        if (dialog.DoModal() == IDOK) {
            auto* body = dynamic_cast<ZuCMovableBody3D*>(dialog.GetSelectedBody());
            POSITION g = group->GetHeadPosition();
            while (g)
                group->GetNext(g)->SetConnectedBody(body);
        }
    }
    // The map owns the lists, which the dialogs and loops above use until here.
    for (auto& entry : groups)
        delete entry.second;
}

// --------------------------------------------------------- settings file

long ZuCScene3D::SaveSettings(const CString& strPath) {
    ZuCExperimentAccessProvider* provider = ZuCSingletonExperimentAccessProvider::GetInstance();
    ZuCIniAccessObject file;
    long lResult = file.Open(strPath);
    DWORD dwId = provider->ReportIniResult(lResult, 0);
    if (lResult != 0)
        return lResult;
    // FindSection returns 0 when the section is there. An existing scene file is emptied first, or
    // old sections would survive: after going from three movable bodies to two, MOVABLEBODY_3
    // would still be read by the next load.
    ZuTIniSection* pSection = nullptr;
    if (file.FindSection(_T("Scene Settings"), pSection) == 0)
        file.RemoveAllSections();
    lResult = file.AddSection(nullptr, _T("Scene Settings"));
    dwId = provider->ReportIniResult(lResult, dwId);
    ZuTIniSection* pPrevious = nullptr;
    file.FindSection(_T("Scene Settings"), pPrevious);
    CString strValue;
    strValue.Format(_T("%d"), 1);
    // LoadSettings looks for this key to tell whether the file holds scene settings.
    ZuWriteSettingsValue(&file, _T("Scene Settings"), _T("VERSION"), strValue, lResult);
    if (m_pObservers)
        m_pObservers->SaveFreeObserverPoses(provider, &file);
    if (m_pDocument && m_pDocument->GetFirstView())
        m_pDocument->GetFirstView()->SaveSceneSettings(&file);
    ZuWriteSettingsValue(&file, _T("Scene Settings"), _T("LastGlobalRenderMode"),
                         RenderModeName(m_nGlobalRenderMode), lResult);

    // Each numbered section goes directly after the one written before it.
    auto saveSection = [&](LPCTSTR pszFormat, int n, auto&& save) {
        CString strSection;
        strSection.Format(pszFormat, n);
        ZuTIniSection* pFound = nullptr;
        if (file.FindSection(strSection, pFound) != 0) {
            // AddSection takes the section to insert after and returns just a result, so the new
            // section has to be looked up again to become the next predecessor.
            lResult = file.AddSection(pPrevious, strSection);
            dwId = provider->ReportIniResult(lResult, dwId);
            file.FindSection(strSection, pFound);
        }
        if (pFound)
            pPrevious = pFound;
        lResult = save(strSection);
    };
    ZuCVistrelAbstractObject* roots[] = {m_pMovableRoot, m_pStaticRoot};
    LPCTSTR formats[] = {_T("MOVABLEBODY_%d"), _T("STATICBODY_%d")};
    for (int r = 0; r < 2; ++r) {
        ZuCObjectList bodies;
        CollectBodies(roots[r], bodies);
        int n = 0;
        POSITION pos = bodies.GetHeadPosition();
        while (pos) {
            ZuCVistrelAbstractObject* body = bodies.GetNext(pos);
            // Unlisted bodies are skipped before n is raised, so the numbers have no gaps.
            // LoadSettings stops at the first missing number and would lose whatever came after a
            // gap.
            if (!body->IsListed())
                continue;
            saveSection(formats[r], ++n,
                        [&](const CString& s) { return body->SaveSettings(s, &file); });
        }
    }
    if (m_pObservers) {
        int n = 0;
        POSITION pos = nullptr;
        for (ZuCObserver3D* o = m_pObservers->GetFirstObserver(pos); o;
             o = m_pObservers->GetNextObserver(pos)) {
            // The free observers are created unlisted; their poses are already in "Scene
            // Settings".
            if (!o->IsListed())
                continue;
            saveSection(_T("OBSERVER_%d"), ++n,
                        [&](const CString& s) { return o->SaveSettings(s, &file); });
        }
    }
    if (m_pDocument) {
        int n = 0;
        POSITION pos = m_pDocument->GetViews().GetHeadPosition();
        while (pos) {
            ZuCBaseView3D* view = m_pDocument->GetViews().GetNext(pos);
            saveSection(_T("3DVIEW_%ld"), ++n,
                        [&](const CString& s) { return view->SaveSettings(s, &file); });
        }
    }
    ZuTIniSection* pAtmospherics = nullptr;
    lResult = file.FindOrAddSection(pAtmospherics, _T("ATMOSPHERICS"));
    dwId = provider->ReportIniResult(lResult, dwId);
    if (m_pAtmospherics)
        m_pAtmospherics->SaveSettings(_T("ATMOSPHERICS"), &file);
    lResult = file.Close(TRUE);
    provider->ReportIniResult(lResult, dwId);
    // The result of Close decides: only when it is 0 does the document count as saved, so after a
    // failed write it stays marked as modified.
    if (lResult == 0 && m_pDocument)
        m_pDocument->SetSceneModified(FALSE);
    return lResult;
}

long ZuCScene3D::LoadSettings(const CString& strPath) {
    ZuCExperimentAccessProvider* provider = ZuCSingletonExperimentAccessProvider::GetInstance();
    long lResult = 0;
    // A scene that was never saved has no settings file. This is no error: the result is 0 and the
    // scene counts as unmodified.
    if (GetFileAttributes(strPath) == INVALID_FILE_ATTRIBUTES) {
        if (m_pDocument)
            m_pDocument->SetSceneModified(FALSE);
        return lResult;
    }
    ZuCIniAccessObject file;
    lResult = file.Open(strPath);
    DWORD dwId = provider->ReportIniResult(lResult, 0);
    CString strValue;
    // The file is accepted when VERSION can be read, or when it cannot but the attempt leaves a
    // result of 0.
    const bool bVersion =
        ZuReadSettingsValue(&file, _T("Scene Settings"), _T("VERSION"), strValue, lResult) ||
        lResult == 0;
    if (!bVersion) {
        // Not a scene settings file: nothing applies, the file stays as it was.
        if (file.IsOpen()) {
            lResult = file.Close(TRUE);
            provider->ReportIniResult(lResult, dwId);
        }
        if (m_pDocument)
            m_pDocument->SetSceneModified(FALSE);
        return lResult;
    }
    if (m_pObservers)
        m_pObservers->LoadFreeObserverPoses(provider, &file);

    ZuCVistrelAbstractObject* roots[] = {m_pMovableRoot, m_pStaticRoot};
    LPCTSTR formats[] = {_T("MOVABLEBODY_%d"), _T("STATICBODY_%d")};
    for (int r = 0; r < 2; ++r) {
        for (int n = 1;; ++n) {
            CString strSection;
            strSection.Format(formats[r], n);
            ZuTIniSection* pSection = nullptr;
            // A missing number ends the loop, while a section without a name, or for a body not in
            // the scene, is just skipped.
            if (file.FindSection(strSection, pSection) != 0)
                break;
            if (!ZuReadSettingsValue(&file, strSection, _T("Name"), strValue, lResult) || !roots[r])
                continue;
            ZuCVistrelAbstractObject* body = roots[r]->FindByName(strValue);
            // The search can return the root itself when its name matches, and a root is not a
            // body to load settings into.
            if (!body || body == roots[r])
                continue;
            // A body that has a section is listed again, so the next save writes it too.
            body->SetListed(TRUE);
            lResult = body->LoadSettings(strSection, &file);
        }
    }
    ZuTIniSection* pSection = nullptr;
    // The present observers are replaced only if the file brings its own; otherwise they all stay.
    // Free1 and Free2 survive in either case.
    if (m_pObservers && file.FindSection(_T("OBSERVER_1"), pSection) == 0) {
        m_pObservers->RemoveAllObservers();
        for (int n = 1;; ++n) {
            CString strSection;
            strSection.Format(_T("OBSERVER_%d"), n);
            if (file.FindSection(strSection, pSection) != 0)
                break;
            // The observer starts with a generated Observer_ name and then reads its settings from
            // the section.
            ZuCObserver3D* observer = m_pObservers->AddObserver(CString(), TRUE, TRUE);
            lResult = observer->LoadSettings(strSection, &file);
        }
    }
    if (m_pDocument) {
        // The views come after the observers because RemoveAllObservers moves views back to the
        // first free observer, which could undo a view's loaded settings. n rises only when a
        // section is found, so with two sections and three views the third view keeps its state.
        int n = 1;
        POSITION pos = m_pDocument->GetViews().GetHeadPosition();
        while (pos) {
            ZuCBaseView3D* view = m_pDocument->GetViews().GetNext(pos);
            CString strSection;
            strSection.Format(_T("3DVIEW_%d"), n);
            if (file.FindSection(strSection, pSection) != 0)
                continue;
            lResult = view->LoadSettings(strSection, &file);
            ++n;
        }
    }
    if (m_pAtmospherics)
        lResult = m_pAtmospherics->LoadSettings(_T("ATMOSPHERICS"), &file);
    if (m_pDocument && m_pDocument->GetFirstView())
        m_pDocument->GetFirstView()->LoadSceneSettings(&file);
    if (ZuReadSettingsValue(&file, _T("Scene Settings"), _T("LastGlobalRenderMode"), strValue,
                            lResult)) {
        // This runs after the bodies are loaded because mode 5 applies each body's own mode.
        // "Flat" gives 2 and is applied to all bodies; "Mixed" or an unknown name gives 5 and
        // passes TRUE for the own modes.
        const int nMode = RenderModeFromName(strValue);
        SetGlobalRenderMode(nMode, nMode == 5);
    }
    // The result of closing is kept apart so it does not replace the loading result that is
    // returned.
    const long lClose = file.Close(FALSE);
    provider->ReportIniResult(lClose, dwId);
    // Applying the settings may have marked the document as modified, so the mark is cleared at
    // the end.
    if (m_pDocument)
        m_pDocument->SetSceneModified(FALSE);
    return lResult;
}

// ----------------------------------------------------------------- dialogs

BOOL ZuCScene3D::AnyDialogOpen(ZuCVistrelAbstractObject* pRoot, bool bListedOnly) {
    // Each kind of object has one dialog state for its whole class, so the answer is that the tree
    // holds an object of that kind and the kind's dialog is open, not which object it shows. An
    // empty or missing root gives FALSE.
    ZuCObjectList objects;
    CollectBodies(pRoot, objects);
    POSITION pos = objects.GetHeadPosition();
    while (pos) {
        ZuCVistrelAbstractObject* o = objects.GetNext(pos);
        if (bListedOnly && !o->IsListed())
            continue;
        if (dynamic_cast<ZuCMovableBody3D*>(o) && ZuCMovableBodyContextMenuItem::IsDialogOpen())
            return TRUE;
        if (dynamic_cast<ZuCStaticBody3D*>(o) && ZuCStaticBodyContextMenuItem::IsDialogOpen())
            return TRUE;
        if (dynamic_cast<ZuCObserver3D*>(o) && ZuCObserverContextMenuItem::IsDialogOpen())
            return TRUE;
    }
    return FALSE;
}

void ZuCScene3D::CloseDialogs(ZuCVistrelAbstractObject* pRoot) {
    // Closes the dialog of each kind that occurs under the root. A kind with no object there is
    // left alone, so a null or empty root closes nothing.
    ZuCObjectList objects;
    CollectBodies(pRoot, objects);
    POSITION pos = objects.GetHeadPosition();
    while (pos) {
        ZuCVistrelAbstractObject* o = objects.GetNext(pos);
        if (dynamic_cast<ZuCMovableBody3D*>(o))
            ZuCMovableBodyContextMenuItem::CloseDialog();
        else if (dynamic_cast<ZuCStaticBody3D*>(o))
            ZuCStaticBodyContextMenuItem::CloseDialog();
        else if (dynamic_cast<ZuCObserver3D*>(o))
            ZuCObserverContextMenuItem::CloseDialog();
    }
}

BOOL ZuCScene3D::IsObserverDialogOpen() {
    return AnyDialogOpen(m_pObservers, false);
}

BOOL ZuCScene3D::IsMovableBodyDialogOpen() {
    // Here unlisted bodies do not count, unlike in the observer and static body queries.
    return AnyDialogOpen(m_pMovableRoot, true);
}

BOOL ZuCScene3D::IsStaticBodyDialogOpen() {
    return AnyDialogOpen(m_pStaticRoot, false);
}

void ZuCScene3D::CloseObserverDialogs() {
    CloseDialogs(m_pObservers);
}

void ZuCScene3D::CloseMovableBodyDialogs() {
    CloseDialogs(m_pMovableRoot);
}

void ZuCScene3D::CloseStaticBodyDialogs() {
    CloseDialogs(m_pStaticRoot);
}

void ZuCScene3D::CloseViewDialogs() {
    // The views' shared window property dialog, and the atmospherics dialog
    // when it edits this scene's atmospherics.
    ZuCViewContextMenuItem::ResetDialog(nullptr, FALSE);
    // The pointer is passed along so a dialog that edits another scene's atmospherics stays open.
    if (m_pAtmospherics)
        ZuCAtmosphericsContextMenuItem::CloseDialog(m_pAtmospherics);
}

// ------------------------------------------------------------ clear scene

void ZuCScene3D::ReleaseObservers() {
    if (!m_pObservers)
        return;
    // The member is null before the release starts, so a call that comes back into the scene
    // meanwhile finds no observers, and a second release does nothing. Detaching comes before the
    // reference is given up because a client may keep the collection alive longer than the scene.
    ZuCObservers3D* observers = m_pObservers;
    m_pObservers = nullptr;
    observers->DetachFromScene();
    observers->ExternalRelease();
}

void ZuCScene3D::ReleaseAtmospherics() {
    if (!m_pAtmospherics)
        return;
    // Same order as for the observers: clear the member, detach, then give up the reference.
    ZuCAtmospherics* atmospherics = m_pAtmospherics;
    m_pAtmospherics = nullptr;
    atmospherics->DetachFromScene();
    atmospherics->ExternalRelease();
}

void ZuCScene3D::RemoveSceneRootGroup() {
    if (!m_pSceneRootGroup)
        return;
    // The group is taken out of the tree before it is deleted. With the pointer null,
    // ImportIsaScene returns 0 from then on.
    WTnode_remove(m_pSceneRootGroup);
    WTnode_delete(m_pSceneRootGroup);
    m_pSceneRootGroup = nullptr;
}

void ZuCScene3D::DeleteImporter() {
    delete m_pImporter;
    // Null makes the destructor's own delete harmless and turns later imports away.
    m_pImporter = nullptr;
}
