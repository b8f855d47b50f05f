/*
 * Configures one 3D body in a modeless dialog, with a preview built from copies of the body's
 * geometry. Two node trees are kept: one with markers for the Center page and a plain one for the
 * others, swapped in a single preview window. The camera either takes a fixed direction or orbits
 * under the mouse sensor; the orbit replaces the sensor's update function, which must be put back
 * when the orbit stops, the dialog loses activation or the preview is released. A data object
 * holds the snapshot of the body's settings. The preview is built before the pages are added and
 * released after the window is gone.
 */
#include "ZuCBodyConfigDlg.h"

#include "ZuCBaseView3D.h"
#include "ZuCBody3D.h"
#include "ZuCMovableBody3D.h"
#include "ZuCObserverReAssignment.h"
#include "ZuCOrbaneApp.h"
#include "ZuCOrbaneDoc.h"
#include "ZuCScene3D.h"
#include "ZuCSceneNavigatorItems.h"
#include "ZuCSplitterEx.h"
#include "ZuCWTKUniverse.h"
#include "win32/messagebox.h"
#include "wt.h"

#include "mfc/resources.h"

#include <cmath>
#include <vector>

namespace {

constexpr int kTabControl = 6261;
constexpr int kApplyButton = 6259;
constexpr int kPageArea = 6262;
constexpr UINT kTemplate = 6204;
constexpr int kCenterPage = 6210;
constexpr int kScalePage = 6212;
constexpr int kRenderPage = 6211;
constexpr int kMotionData = 6263;
constexpr int kPreview = 6265;
constexpr float kPi = 3.14159265358979f;

// The sensor's update function before the preview took it over.
WTsensor_updatefn g_pNormalUpdate = nullptr;

// The component's mouse sensor (what ZuCSensor3D::GetSensor answers).
WTsensor* MouseSensor() {
    return ZuCWTKUniverse::GetInstance()->GetMouseSensor();
}

CString LoadText(UINT id) {
    CString text;
    KorvantLoadString(text, id);
    return text;
}

// A copy of a geometry: vertices with texture coordinates, polygons with
// material ids and textures.
WTgeometry* CopyGeometry(WTgeometry* source) {
    WTgeometry* g = WTgeometry_new();
    const int n = WTgeometry_numvertices(source);
    // Vertices are added in the source's order, so the corner numbers read from its polygons hold
    // for the copy without translation.
    for (int i = 0; i < n; ++i) {
        WTp3 p;
        WTgeometry_getvertex(source, i, p);
        WTgeometry_addvertex(g, p);
        float u = 0, v = 0;
        // Texture coordinates are set only for vertices that have them in the source.
        if (WTgeometry_getvertexuv(source, i, &u, &v))
            WTgeometry_setvertexuv(g, i, u, v);
    }
    for (WTpoly* poly = WTgeometry_getpolys(source); poly; poly = WTpoly_next(poly)) {
        std::vector<int> corners(static_cast<size_t>(WTpoly_numvertices(poly)));
        for (size_t c = 0; c < corners.size(); ++c)
            corners[c] = WTpoly_getvertex(poly, static_cast<int>(c));
        // The material id is copied as a bare number. It means the right material only once the
        // copy gets a table with the same entry order, which BuildRoot sees to.
        WTpoly* copy = WTgeometry_addpoly(g, corners.data(), static_cast<int>(corners.size()),
                                          WTpoly_getmatid(poly));
        if (const char* texture = WTpoly_gettextureinfo(poly))
            WTpoly_settextureinfo(copy, texture);
        WTpoly_setbothsides(copy, WTpoly_getbothsides(poly));
    }
    return g;
}

// The rotation that turns the viewpoint's view axis (+Z) into the direction.
void RotationOntoZ(const WTp3 d, WTq q) {
    const float dot = d[2];
    // For the side view, d = (-1, 0, 0) gives the axis (0, -1, 0), length 1 and dot 0: a quarter
    // turn about -Y, which carries +Z to -X.
    WTp3 axis = {-d[1], d[0], 0}; // (0, 0, 1) x d
    const float length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1]);
    // With d along Z the cross product vanishes and gives no axis. The same direction needs no
    // turn; the opposite one takes a half turn about Y.
    if (length < 1e-6f) {
        if (dot > 0) {
            WTq_init(q);
            return;
        }
        const WTp3 y = {0, 1, 0};
        WTq_fromaxis(q, y, kPi);
        return;
    }
    // The length of the cross product goes with the sine of the angle and dot with its cosine, so
    // atan2 gives the full angle from 0 to pi, where an arcsine would stop at a quarter turn.
    WTq_fromaxis(q, axis, std::atan2(length, dot));
}

// Finds where the viewpoint looks by turning +Z by its orientation; RotationOntoZ goes the other
// way, from direction to rotation.
void Forward(WTviewpoint* vp, WTp3 forward) {
    WTq q;
    WTviewpoint_getorientation(vp, q);
    const WTp3 z = {0, 0, 1};
    WTp3_rotate(z, q, forward);
}

// The orbit camera: at the origin, turned by the shared yaw about its Y and
// pitch about its X axis, then moved back along its view axis by three
// preview radii; the preview light goes with it.
void PlaceOrbitCamera(WTviewpoint* vp, WTnode* light) {
    if (!vp)
        return;
    const ZuTBodyPreviewOrbit& orbit = ZuGetBodyPreviewOrbit();
    WTq q;
    // Starting from the identity makes yaw and pitch absolute. Without the reset each call would
    // add them to the last view.
    WTq_init(q);
    WTviewpoint_setorientation(vp, q);
    const WTp3 origin = {0, 0, 0};
    WTviewpoint_setposition(vp, origin);
    // Yaw has to come first: both turns are about the viewpoint's own axes, so the pitch uses the
    // X axis already turned by the yaw.
    WTviewpoint_rotate(vp, 1, orbit.fYaw, WTFRAME_VPOINT);
    WTviewpoint_rotate(vp, 0, orbit.fPitch, WTFRAME_VPOINT);
    WTp3 forward;
    Forward(vp, forward);
    const float distance = 3.0f * orbit.fRadius;
    // With no yaw or pitch and a radius of 2, the view axis is (0, 0, 1) and the camera lands at
    // (0, 0, -6), facing the origin.
    const WTp3 position = {-forward[0] * distance, -forward[1] * distance, -forward[2] * distance};
    WTviewpoint_setposition(vp, position);
    if (light)
        WTlightnode_setposition(light, position);
}

void SetOpacities(WTmtable* target, WTmtable* source, float factor) {
    if (!target || !source)
        return;
    // The tables may differ in length; just the entries that both have are treated.
    const int n = std::min(WTmtable_numentries(target), WTmtable_numentries(source));
    for (int i = 0; i < n; ++i) {
        float opacity = 1.0f;
        if (!WTmtable_getvalue(source, i, &opacity, WTMAT_OPACITY))
            continue;
        // The product starts from the source's value, not the target's, so repeated calls do not
        // add up: 0.8 with a factor of 0.5 gives 0.4 each time.
        opacity *= factor;
        WTmtable_setvalue(target, i, &opacity, WTMAT_OPACITY);
    }
}

} // namespace

// ---- data object ----------------------------------------------------------------

void ZuCBodyConfDataObject::ReadFromObject(CObject* pObject) {
    // Yields null for a missing object and for one that is no body; the snapshot then keeps its
    // values.
    auto* body = dynamic_cast<ZuCBody3D*>(pObject);
    if (!body)
        return;
    m_fOffsetTranslation[0] = body->GetOffsetTranslationX();
    m_fOffsetTranslation[1] = body->GetOffsetTranslationY();
    m_fOffsetTranslation[2] = body->GetOffsetTranslationZ();
    m_fOffsetRotation[0] = body->GetOffsetRotationX();
    m_fOffsetRotation[1] = body->GetOffsetRotationY();
    m_fOffsetRotation[2] = body->GetOffsetRotationZ();
    m_fCenterTranslation[0] = body->GetCenterTranslationX();
    m_fCenterTranslation[1] = body->GetCenterTranslationY();
    m_fCenterTranslation[2] = body->GetCenterTranslationZ();
    m_fCenterRotation[0] = body->GetCenterRotationX();
    m_fCenterRotation[1] = body->GetCenterRotationY();
    m_fCenterRotation[2] = body->GetCenterRotationZ();
    m_nRenderMode = body->GetRenderMode();
    m_fTransparency = body->GetTransparency();
    // The body counts its scale in whole percent. The snapshot holds it as float, and
    // WriteToObject casts it back.
    m_fScale[0] = static_cast<float>(body->GetScaleX());
    m_fScale[1] = static_cast<float>(body->GetScaleY());
    m_fScale[2] = static_cast<float>(body->GetScaleZ());
    // Only a movable body has a motion channel; for others the two channel fields keep what they
    // had.
    if (auto* movable = dynamic_cast<ZuCMovableBody3D*>(body)) {
        m_nSimulationDataIndex = static_cast<int>(movable->GetSimulationDataIndex());
        m_strChannelName = movable->GetSimulationDataName();
    }
}

void ZuCBodyConfDataObject::WriteToObject(CObject* pObject) {
    auto* body = dynamic_cast<ZuCBody3D*>(pObject);
    if (!body)
        return;
    body->SetOffsetTranslationX(m_fOffsetTranslation[0]);
    body->SetOffsetTranslationY(m_fOffsetTranslation[1]);
    body->SetOffsetTranslationZ(m_fOffsetTranslation[2]);
    body->SetOffsetRotationX(m_fOffsetRotation[0]);
    body->SetOffsetRotationY(m_fOffsetRotation[1]);
    body->SetOffsetRotationZ(m_fOffsetRotation[2]);
    body->SetCenterTranslationX(m_fCenterTranslation[0]);
    body->SetCenterTranslationY(m_fCenterTranslation[1]);
    body->SetCenterTranslationZ(m_fCenterTranslation[2]);
    body->SetCenterRotationX(m_fCenterRotation[0]);
    body->SetCenterRotationY(m_fCenterRotation[1]);
    body->SetCenterRotationZ(m_fCenterRotation[2]);
    body->SetTransparency(m_fTransparency);
    body->SetRenderMode(m_nRenderMode);
    body->SetScaleX(static_cast<int>(m_fScale[0]));
    body->SetScaleY(static_cast<int>(m_fScale[1]));
    body->SetScaleZ(static_cast<int>(m_fScale[2]));
    // The channel name returns with the index: a cancelled dialog leaves the
    // body's channel (and the settings file) as it was.
    if (auto* movable = dynamic_cast<ZuCMovableBody3D*>(body))
        movable->SetSimulationDataIndex(m_nSimulationDataIndex, m_strChannelName);
    // Comes after all the setters, so that a single update takes in the offset, center and scale
    // together.
    body->UpdateTransform();
}

// ---- dialog ---------------------------------------------------------------------

BEGIN_MESSAGE_MAP(ZuCBodyConfigDlg, ZuCAbstractTabPageManager)
ON_WM_ACTIVATE()
ON_WM_HELPINFO()
ON_CBN_SELCHANGE(6263, OnMotionDataChange)
ON_BN_CLICKED(6266, OnTop)
ON_BN_CLICKED(6267, OnFront)
ON_BN_CLICKED(6268, OnSide)
ON_BN_CLICKED(6269, OnPerspective)
ON_BN_CLICKED(6289, OnZoomIn)
ON_BN_CLICKED(6290, OnZoomOut)
ON_BN_CLICKED(6563, OnHelp)
END_MESSAGE_MAP()

ZuCBodyConfigDlg::ZuCBodyConfigDlg(CWnd* pParent)
    : ZuCAbstractTabPageManager(kTabControl, IDCANCEL, kApplyButton, kPageArea, kTemplate, pParent),
      m_CenterPage(this), m_ScalePage(this), m_RenderPage(this) {
    // Deleted by the destructor. The three pages, in contrast, are members and are never deleted
    // separately.
    m_pDataObject = new ZuCBodyConfDataObject;
}

ZuCBodyConfigDlg::~ZuCBodyConfigDlg() {
    if (IsWindow(m_hWnd))
        DestroyWindow();
    // If the window was destroyed just above, PostNcDestroy has already been here. The pointers
    // cleared then keep anything from being deleted twice.
    ReleasePreview();
    delete m_pDataObject;
    m_pDataObject = nullptr;
}

ZuCBody3D* ZuCBodyConfigDlg::GetBody() {
    return dynamic_cast<ZuCBody3D*>(GetObject());
}

BOOL ZuCBodyConfigDlg::IsMovableBody() {
    return dynamic_cast<ZuCMovableBody3D*>(GetObject()) != nullptr;
}

BOOL ZuCBodyConfigDlg::Open(ZuCBody3D* pBody, ZuCScene3D* pScene, CWnd* pParent) {
    if (!pBody || IsWindow(m_hWnd))
        return FALSE;
    // Body and scene must be set before Create, because OnInitDialog runs inside it and builds the
    // preview from both. The scene may be null; the code that uses it tests for that.
    SetObject(pBody);
    SetScene(pScene);
    if (!Create(kTemplate, pParent))
        return FALSE;
    ShowWindow(5 /* SW_SHOW */);
    return TRUE;
}

void ZuCBodyConfigDlg::RestoreObject() {
    if (m_pDataObject)
        m_pDataObject->WriteToObject(GetObject());
}

void ZuCBodyConfigDlg::StoreObject() {
    if (m_pDataObject)
        m_pDataObject->ReadFromObject(GetObject());
}

void ZuCBodyConfigDlg::OnPageShown(int nPageId, BOOL bShown) {
    // Only the Center page decides which tree is seen: showing it selects the marked tree, hiding
    // it the plain one, whichever page follows. Without a preview window there is nothing to
    // switch.
    if (nPageId != kCenterPage || !m_pWindow)
        return;
    if (bShown) {
        WTwindow_setrootnode(m_pWindow, m_pRootA);
        WTwindow_setbgrgb(m_pWindow, 220, 220, 220);
    } else {
        WTwindow_setrootnode(m_pWindow, m_pRootB);
        WTwindow_setbgrgb(m_pWindow, 156, 154, 150);
    }
}

// Builds one tree and hands back its root, material table and moving part. Other methods find
// nodes by position: under the root the light is child 0, the moving part child 1, and the markers
// follow from child 2.
WTnode* ZuCBodyConfigDlg::BuildRoot(bool bMarkers, WTmtable** ppTable, WTnode** ppMovingSeparator) {
    ZuCBody3D* body = GetBody();
    WTnode* root = WTgroupnode_new(nullptr);
    WTnode* light = WTlightnode_newpoint(root);
    WTlightnode_setambient(light, 0.5f, 0.5f, 0.5f);
    // Only the plain tree's light is remembered, so it alone moves with the camera.
    if (!bMarkers)
        m_pLightB = light;
    WTnode* moving = WTxformsepnode_new(root);
    *ppMovingSeparator = moving;
    if (bMarkers) {
        // The models sit beside the component; a folder is needed to find them.
        const CString folder = ZuCOrbaneApp::GetModuleDirectory();
        if (folder.Find('/') >= 0 || folder.Find('\\') >= 0) {
            for (UINT id : {6226u, 6225u}) {
                WTnode* marker = WTxformsepnode_new(root);
                // Each marker has two levels: this inner transform takes the size, while the outer
                // node takes the position and rotation set later. Keeping them apart lets either
                // change without disturbing the other.
                WTnode* scale = WTxformnode_new(marker);
                const CString path = folder + LoadText(id);
                WTnode_load(scale, path.GetString(), 1.0f);
                if (id == 6226)
                    m_pRedMarker = marker;
            }
        }
        if (m_pScene) {
            // Runs before the body's copies are attached, so its adjustments and the render mode
            // reach the markers but not the body.
            m_pScene->AdjustGeometryNodes(root, FALSE, TRUE, 0.7f, 1.0f, 30.0f);
            m_pScene->ApplyRenderModeToNodeTree(root, ZuCWTNodeRenderMode::GetRenderingStyle(1),
                                                FALSE);
        }
    }
    // The result is not kept: UpdatePreviewScale finds this node as child 0 of the moving part. It
    // must precede the geometries, because a transform acts on the siblings after it.
    WTxformnode_new(moving);
    // Each tree gets its own copy of the materials, so opacity can be tried out in one preview
    // without changing the body or the other tree.
    WTmtable* table = WTmtable_new(79, 0, nullptr);
    ZuCBody3D::CopyMaterialTableEntries(table, body->GetWorkingMaterialTable());
    *ppTable = table;
    CList<WTnode*, WTnode*> geometries;
    body->CollectNodes(WTNODE_GEOMETRY, geometries);
    for (POSITION pos = geometries.GetHeadPosition(); pos;) {
        WTgeometry* copy = CopyGeometry(WTnode_getgeometry(geometries.GetNext(pos)));
        // Binds the copy to this tree's table, where the material ids taken over by CopyGeometry
        // are looked up.
        WTgeometry_setmtable(copy, table);
        WTgeometrynode_new(moving, copy);
    }
    return root;
}

void ZuCBodyConfigDlg::BuildPreview() {
    ZuCBody3D* body = GetBody();
    m_pRootA = BuildRoot(true, &m_pTableA, &m_pMovingA);
    WTp3 centre = {0, 0, 0};
    float radius = 0;
    // The orbit that the mouse sensor drives (ZuBodyPreviewOrbitUpdate) keeps
    // three of these radii from the body.
    if (WTnode_getboundingsphere(m_pMovingA, centre, &radius))
        ZuGetBodyPreviewOrbit().fRadius = radius;
    // The markers are a quarter of the body's own size.
    float bodyRadius = 0;
    WTp3 bodyCentre;
    if (body->GetNode() && WTnode_getboundingsphere(body->GetNode(), bodyCentre, &bodyRadius)) {
        // Starts at 2 to skip the light and the body. If no marker was made, the loop does not
        // run.
        for (int i = 2; i < WTnode_numchildren(m_pRootA); ++i) {
            WTnode* scale = WTnode_getchild(WTnode_getchild(m_pRootA, i), 0);
            WTm4 m;
            if (!scale || !WTnode_gettransform(scale, m))
                continue;
            // Multiplies the scale on the diagonal and leaves the rest alone: a body radius of 8
            // makes a marker twice its loaded size, since 8 * 0.25 is 2.
            for (int k = 0; k < 3; ++k)
                m[k][k] *= bodyRadius * 0.25f;
            WTnode_settransform(scale, m);
        }
    }
    m_pRootB = BuildRoot(false, &m_pTableB, &m_pMovingB);
    // The red marker shows the body's center.
    SetMarkerRotationFromBody();
    // The body's axes differ from the preview's: X and Y change sign, and Y and Z change places. A
    // center of (1, 2, 3) puts the marker at (-1, 3, -2).
    SetMarkerTranslation(0, -body->GetCenterTranslationX());
    SetMarkerTranslation(1, body->GetCenterTranslationZ());
    SetMarkerTranslation(2, -body->GetCenterTranslationY());

    m_pPreview = GetDlgItem(kPreview);
    // Without a window the trees remain and the dialog works on without a picture; the methods
    // that draw or zoom test m_pWindow, and the view methods test the viewpoint.
    m_pWindow = WTwindow_newuser(m_pPreview ? m_pPreview->m_hWnd : nullptr);
    if (!m_pWindow)
        return;
    WTwindow_setbgrgb(m_pWindow, 220, 220, 220);
    WTwindow_setrootnode(m_pWindow, m_pRootA);
    m_pViewpoint = WTviewpoint_new();
    WTviewpoint_setname(m_pViewpoint, LoadText(6227).GetString());
    WTwindow_setviewpoint(m_pWindow, m_pViewpoint);
    m_MouseInput.SetViewpoint(m_pViewpoint);
    WTwindow_setviewangle(m_pWindow, WTwindow_getviewangle(m_pWindow) * 0.55f);
    WTwindow_setnearclip(m_pWindow, 0.05f);
    // A first orientation that lasts until PlaceOrbitCamera or LookAlong sets its own; neither
    // builds on it.
    WTviewpoint_rotate(m_pViewpoint, 0, -kPi / 2, WTFRAME_VPOINT);
    // The orbit state is shared beyond this dialog, so ReleasePreview clears the light there if it
    // is still this one.
    ZuGetBodyPreviewOrbit().pLight = m_pLightB;
}

// Gives back the mouse and the sensor, then deletes the preview. It may run more than once, or
// with no preview made, so each step tests what it is about to release.
void ZuCBodyConfigDlg::ReleasePreview() {
    if (m_pScene) {
        // A dialog that goes while active hands the mouse back, as its deactivation would.
        ZuCMouseInputManager& inputs = m_pScene->GetMouseInputManager();
        if (inputs.GetActiveMouseInput() == &m_MouseInput)
            inputs.RestorePreviousMouseInput(&m_MouseInput);
        inputs.Forget(&m_MouseInput);
    }
    m_MouseInput.Deactivate();
    // The saved function goes back only if the preview's own is still installed; one that others
    // have set since then is left in place. The sensor is not asked for once the universe is gone.
    if (WTsensor* sensor = WTuniverse_exists() ? MouseSensor() : nullptr;
        sensor && WTsensor_getupdatefn(sensor) == ZuBodyPreviewOrbitUpdate && g_pNormalUpdate)
        WTsensor_setupdatefn(sensor, g_pNormalUpdate);
    m_bOrbitActive = FALSE;
    if (ZuGetBodyPreviewOrbit().pLight == m_pLightB)
        ZuGetBodyPreviewOrbit().pLight = nullptr;
    if (!WTuniverse_exists()) {
        // The universe took everything with it.
        m_pWindow = nullptr;
        m_pViewpoint = nullptr;
        m_pRootA = m_pRootB = m_pRedMarker = m_pMovingA = m_pMovingB = m_pLightB = nullptr;
        m_pTableA = m_pTableB = nullptr;
        return;
    }
    // Users go before what they use: the window before its viewpoint and tree, and the nodes
    // before the tables their geometries refer to.
    if (m_pWindow)
        WTwindow_delete(m_pWindow);
    m_pWindow = nullptr;
    if (m_pViewpoint)
        WTviewpoint_delete(m_pViewpoint);
    m_pViewpoint = nullptr;
    for (WTnode** root : {&m_pRootA, &m_pRootB})
        if (*root) {
            WTnode_delete(*root);
            *root = nullptr;
        }
    // These point into the trees just deleted and were never owned separately.
    m_pRedMarker = m_pMovingA = m_pMovingB = m_pLightB = nullptr;
    for (WTmtable** table : {&m_pTableA, &m_pTableB})
        if (*table) {
            WTmtable_delete(*table); // the dialog's own hold; the geometries' went with them
            *table = nullptr;
        }
}

void ZuCBodyConfigDlg::FillMotionData() {
    auto* movable = dynamic_cast<ZuCMovableBody3D*>(GetBody());
    if (!movable)
        return;
    m_MotionData.ResetContent();
    // The first entry stands for no channel, index -1. Each name after it sits one place higher
    // than its data index, which explains the +1 here and the -1 in OnMotionDataChange.
    m_MotionData.AddString(LoadText(6239));
    m_MotionData.SetCurSel(0);
    if (!ZuCOrbaneApp::GetCurrentDataPointName().IsEmpty()) {
        const CString bodies = ZuCOrbaneApp::GetCurrentDataPointBodies();
        int start = 0;
        // Cuts the list at each bar: "a|b" gives "a" from 0 and "b" from 2, then start is 4, past
        // the length of 3, and the loop ends. The test for an empty string prevents a nameless
        // entry when there are no bodies.
        while (start <= bodies.GetLength() && !bodies.IsEmpty()) {
            int bar = bodies.Find('|', start);
            if (bar < 0)
                bar = bodies.GetLength();
            m_MotionData.AddString(bodies.Mid(start, bar - start));
            start = bar + 1;
        }
    }
    const long index = movable->GetSimulationDataIndex();
    const int count = m_MotionData.GetCount();
    // With three names there are four entries, so the indexes -1 to 2 select entries 0 to 3. An
    // index of 3 or more falls through to the extra entry below.
    if (index < count - 1) {
        m_MotionData.SetCurSel(static_cast<int>(index) + 1);
        return;
    }
    // A body bound beyond the data's elements keeps its own channel name.
    const int entry = m_MotionData.AddString(movable->GetSimulationDataName());
    // The position of this entry says nothing about its index, so the index travels as item data.
    m_MotionData.SetItemData(entry, static_cast<DWORD_PTR>(index));
    m_MotionData.SetCurSel(entry);
}

BOOL ZuCBodyConfigDlg::OnInitDialog() {
    ZuCBody3D* body = GetBody();
    // Checked before the base class starts, because the preview and the pages all need a body.
    if (!body)
        return FALSE;
    ZuCAbstractTabPageManager::OnInitDialog();
    m_MotionData.SubclassDlgItem(kMotionData, this);
    m_ZoomIn.SubclassDlgItem(6289, this);
    m_ZoomIn.LoadBitmaps(6508, 6509, RGB(192, 192, 192));
    m_ZoomOut.SubclassDlgItem(6290, this);
    m_ZoomOut.LoadBitmaps(6507, 6510, RGB(192, 192, 192));
    // Has to precede the pages: OnPageShown does nothing as long as there is no preview window.
    BuildPreview();
    // The checked button is more than display: OnActivate reads it to decide whether the orbit
    // takes the sensor.
    CheckRadioButton(6266, 6269, 6269);
    OnPerspective();
    // OnPerspective returns without placing anything if there is no sensor or the orbit is already
    // active; the light is then still brought to the camera here.
    PlaceLightAtViewpoint();
    SetDlgItemText(6264, body->GetName());
    // Center, scale and motion channel are offered for movable bodies only; any other body gets
    // the Render page alone.
    if (IsMovableBody()) {
        AddTabPage(kCenterPage, &m_CenterPage, "&Center", 0, 0, 0);
        AddTabPage(kScalePage, &m_ScalePage, "&Scale", 0, 0, 0);
        AddTabPage(kRenderPage, &m_RenderPage, "&Render", 0, 0, 0);
        SelectPage(kCenterPage);
        FillMotionData();
    } else {
        m_MotionData.EnableWindow(FALSE);
        AddTabPage(kRenderPage, &m_RenderPage, "&Render", 0, 0, 0);
        SelectPage(kRenderPage);
        // OnPageShown reacts to the Center page only, which this body does not have, so the plain
        // tree is chosen by hand.
        if (m_pWindow) {
            WTwindow_setrootnode(m_pWindow, m_pRootB);
            WTwindow_setbgrgb(m_pWindow, 156, 154, 150);
        }
    }
    return TRUE;
}

void ZuCBodyConfigDlg::OnMotionDataChange() {
    auto* movable = dynamic_cast<ZuCMovableBody3D*>(GetBody());
    const int selection = m_MotionData.GetCurSel();
    if (!movable || selection < 0)
        return;
    if (selection == 0) {
        movable->SetSimulationDataIndex(-1, CString());
        return;
    }
    // Item data of 0 means that none was set, and the position gives the index: selection 3
    // becomes 2. An extra entry whose real index is 0 sits at position 1, so it also comes out
    // right.
    long index = static_cast<long>(m_MotionData.GetItemData(selection));
    if (index == 0)
        index = selection - 1;
    CString text;
    m_MotionData.GetLBText(selection, text);
    movable->SetSimulationDataIndex(index, text);
}

// Used by the fixed views, where no orbit carries the light along.
void ZuCBodyConfigDlg::PlaceLightAtViewpoint() {
    if (!m_pViewpoint || !m_pLightB)
        return;
    WTp3 p;
    WTviewpoint_getposition(m_pViewpoint, p);
    WTlightnode_setposition(m_pLightB, p);
}

// Ends the orbit in all three places that know of it: the flag, the mouse input and the sensor's
// update function. The saved function is null until a first takeover, hence the last test.
void ZuCBodyConfigDlg::StopOrbit() {
    m_bOrbitActive = FALSE;
    m_MouseInput.Deactivate();
    WTsensor* sensor = MouseSensor();
    if (sensor && WTsensor_getupdatefn(sensor) == ZuBodyPreviewOrbitUpdate && g_pNormalUpdate)
        WTsensor_setupdatefn(sensor, g_pNormalUpdate);
}

// Views the body from outside along the given unit direction. A running orbit is stopped first, or
// the next sensor update could move the camera away again.
void ZuCBodyConfigDlg::LookAlong(const WTp3 direction, int) {
    if (MouseSensor() && m_bOrbitActive)
        StopOrbit();
    ZuCBody3D* body = GetBody();
    WTp3 m;
    float r = 0;
    if (!body || !body->GetNode() || !m_pViewpoint ||
        !WTnode_getboundingsphere(body->GetNode(), m, &r))
        return;
    // Steps back from the sphere's centre against the direction: centre (0, 0, 0), radius 2 and
    // direction (0, 1, 0) put the camera at (0, -6, 0).
    const WTp3 position = {m[0] - 3 * r * direction[0], m[1] - 3 * r * direction[1],
                           m[2] - 3 * r * direction[2]};
    WTq q;
    RotationOntoZ(direction, q);
    WTviewpoint_setorientation(m_pViewpoint, q);
    WTviewpoint_setposition(m_pViewpoint, position);
    PlaceLightAtViewpoint();
}

void ZuCBodyConfigDlg::OnTop() {
    // The camera stands on the negative Y side and looks along +Y.
    const WTp3 d = {0, 1, 0};
    LookAlong(d, 0);
}

void ZuCBodyConfigDlg::OnFront() {
    const WTp3 d = {0, 0, 1};
    LookAlong(d, 0);
}

void ZuCBodyConfigDlg::OnSide() {
    // The camera stands on the positive X side and looks along -X.
    const WTp3 d = {-1, 0, 0};
    LookAlong(d, 0);
}

void ZuCBodyConfigDlg::OnPerspective() {
    WTsensor* sensor = MouseSensor();
    // An active orbit is left alone, so pressing the button again does not reset the camera.
    if (!sensor || m_bOrbitActive)
        return;
    m_bOrbitActive = TRUE;
    // Saved only if it is not the preview's own function; otherwise the normal one would be
    // overwritten and could not be put back.
    if (WTsensor_getupdatefn(sensor) != ZuBodyPreviewOrbitUpdate)
        g_pNormalUpdate = WTsensor_getupdatefn(sensor);
    WTsensor_setupdatefn(sensor, ZuBodyPreviewOrbitUpdate);
    PlaceOrbitCamera(m_pViewpoint, m_pLightB);
}

void ZuCBodyConfigDlg::OnZoomIn() {
    // Zooming narrows the view angle and leaves the camera where it is. One step in and one out do
    // not cancel exactly: 0.9 * 1.1 leaves 0.99 of the angle.
    if (m_pWindow)
        WTwindow_setviewangle(m_pWindow, WTwindow_getviewangle(m_pWindow) * 0.9f);
}

void ZuCBodyConfigDlg::OnZoomOut() {
    if (m_pWindow)
        WTwindow_setviewangle(m_pWindow, WTwindow_getviewangle(m_pWindow) * 1.1f);
}

void ZuCBodyConfigDlg::OnHelp() {
    ZuCOrbaneDoc::ShowComponentHelp(IsMovableBody() ? 6204 : 6226, this);
}

BOOL ZuCBodyConfigDlg::OnHelpInfo(HELPINFO*) {
    OnHelp();
    return TRUE;
}

// Lends the mouse to the preview while the dialog is active and returns it on deactivation, so
// that the orbit does not follow mouse movements meant for another window.
void ZuCBodyConfigDlg::OnActivate(UINT nState, CWnd*, BOOL) {
    if (!IsWindow(m_hWnd))
        return;
    WTsensor* sensor = MouseSensor();
    if (nState != WA_INACTIVE) {
        if (m_pScene) {
            m_pScene->GetMouseInputManager().SetActiveMouseInput(&m_MouseInput);
            // Raised first for any view; the branch for the fixed views below lowers it again.
            m_bOrbitActive = TRUE;
        }
        if (IsDlgButtonChecked(6269)) {
            if (sensor) {
                // The same guard as in OnPerspective: on a repeated activation the preview's
                // function may already be installed and must not be saved as the normal one.
                if (WTsensor_getupdatefn(sensor) != ZuBodyPreviewOrbitUpdate)
                    g_pNormalUpdate = WTsensor_getupdatefn(sensor);
                WTsensor_setupdatefn(sensor, ZuBodyPreviewOrbitUpdate);
            }
        } else {
            m_bOrbitActive = FALSE;
            m_MouseInput.Deactivate();
        }
        return;
    }
    if (m_pScene) {
        m_pScene->GetMouseInputManager().RestorePreviousMouseInput(&m_MouseInput);
        m_bOrbitActive = FALSE;
    }
    // The radio button keeps its state, so the next activation can tell that the orbit was in use
    // and install it again.
    if (sensor && WTsensor_getupdatefn(sensor) == ZuBodyPreviewOrbitUpdate && g_pNormalUpdate)
        WTsensor_setupdatefn(sensor, g_pNormalUpdate);
}

void ZuCBodyConfigDlg::OnOK() {
    // If the pages cannot be applied, the dialog stays open with the entries as they are.
    if (!ApplyPages())
        return;
    ZuCAbstractTabPageManager::OnOK();
    DestroyWindow();
}

void ZuCBodyConfigDlg::OnCancel() {
    // The dialog is modeless, so it has to be destroyed rather than ended with EndDialog.
    DestroyWindow();
}

void ZuCBodyConfigDlg::OnDestroy() {
    // The pages are members of the dialog: they go with it, not with the manager.
    CDialog::OnDestroy();
}

void ZuCBodyConfigDlg::PostNcDestroy() {
    // This is the last call for the window, so messages handled during its destruction, such as a
    // deactivation, still find the preview. The dialog object is not deleted here and remains its
    // owner's.
    ReleasePreview();
}

// ---- preview edits --------------------------------------------------------------

void ZuCBodyConfigDlg::SetMarkerTranslation(int nComponent, float fValue) {
    WTm4 m;
    // The component must be 0 to 2, for x, y and z. Without a red marker, as when its folder was
    // not found, the call does nothing.
    if (!m_pRedMarker || nComponent < 0 || nComponent > 2 || !WTnode_gettransform(m_pRedMarker, m))
        return;
    // Row 3 of the matrix holds the translation; the other rows, and with them the marker's
    // rotation, are kept.
    m[3][nComponent] = fValue;
    WTnode_settransform(m_pRedMarker, m);
}

// Turns the marker by the inverse of the body's center transform. Only the upper 3 by 3 part is
// taken over, so a translation set before survives. A transform without an inverse leaves the
// marker as it is.
void ZuCBodyConfigDlg::SetMarkerRotationFromBody() {
    ZuCBody3D* body = GetBody();
    WTm4 m;
    if (!body || !m_pRedMarker || !WTnode_gettransform(m_pRedMarker, m))
        return;
    WTm4 inverse;
    if (!WTm4_invert(*body->GetCenterTransform(), inverse))
        return;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m[r][c] = inverse[r][c];
    WTnode_settransform(m_pRedMarker, m);
}

void ZuCBodyConfigDlg::UpdatePreviewScale() {
    ZuCBody3D* body = GetBody();
    if (!body)
        return;
    // Both trees are scaled, so the preview is right whichever one the window shows.
    for (WTnode* moving : {m_pMovingA, m_pMovingB}) {
        WTnode* xform = moving ? WTnode_getchild(moving, 0) : nullptr;
        WTm4 m;
        if (!xform || !WTnode_gettransform(xform, m))
            continue;
        const float scale[3] = {body->GetScaleX() * 0.01f, body->GetScaleY() * 0.01f,
                                body->GetScaleZ() * 0.01f};
        // Overwrites the 3 by 3 part instead of multiplying it, so repeated calls do not add up: a
        // body scale of 150 always gives 1.5 on the diagonal. The translation row stays.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                m[r][c] = r == c ? scale[r] : 0.0f;
        WTnode_settransform(xform, m);
    }
}

// Affects the plain tree only. The factor applies to the body's reference materials, so a factor
// of 1 brings back their own opacity.
void ZuCBodyConfigDlg::SetPreviewOpacity(float fFactor) {
    if (ZuCBody3D* body = GetBody())
        SetOpacities(m_pTableB, body->GetReferenceMaterialTable(), fFactor);
}

// The counterpart for the tree with the markers; its table is separate, so the two previews can
// differ in opacity.
void ZuCBodyConfigDlg::SetMarkedPreviewOpacity(float fFactor) {
    if (ZuCBody3D* body = GetBody())
        SetOpacities(m_pTableA, body->GetReferenceMaterialTable(), fFactor);
}

void ZuCBodyConfigDlg::ApplyPreviewRenderMode(int nMode) {
    // Applied to the moving part of the plain tree, so neither its light nor the tree with the
    // markers is affected.
    ZuCWTNodeRenderMode::ApplyRenderingStyle(m_pMovingB,
                                             ZuCWTNodeRenderMode::GetRenderingStyle(nMode));
}
