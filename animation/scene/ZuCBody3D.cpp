/*
 * Holds the shared helpers that read, check and write settings values, and the behaviour common to
 * scene bodies: transform, render mode and materials. Each settings access passes its result code
 * to the experiment access provider. A body keeps two material tables: MergeMaterialTables gathers
 * the materials of its geometries into the working table, which the geometries then share, and
 * copies them to the reference table. ApplyTransparency computes each opacity from the reference
 * and writes it to the working table, which relies on equal indices in both.
 */
#include "ZuCBody3D.h"
// The scene model's collaborators: the application object, the document,
// its views and the observer assignment dialog.
#include "ZuCBaseView3D.h"
#include "ZuCObserverReAssignment.h"
#include "ZuCOrbaneApp.h"
#include "ZuCOrbaneDoc.h"
#include "ZuCSplitterEx.h"
#include "ZuCWTKUniverse.h"

#include "ZuCCommands.h"
#include "ZuCExperimentAccessProvider.h"
#include "ZuCIniAccessObject.h"
#include "ZuCScene3D.h"
#include "ZuCWTNodeRenderMode.h"

#include "win32/paths.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// Returned by one ReportIniResult call and handed to the next; reads and writes of all settings
// share it.
DWORD g_dwLastReportId = 0;

} // namespace

// True only for a successful access with text in it, so an empty entry counts as missing. Without
// a file, lResult keeps its old value. Otherwise it is overwritten, not accumulated: after several
// reads it holds the code of the last one.
bool ZuReadSettingsValue(ZuCIniAccessObject* pFile, const CString& strSection,
                         const CString& strKey, CString& strValue, long& lResult) {
    strValue.Empty();
    if (!pFile)
        return false;
    lResult = pFile->GetValue(strSection, strKey, 0, strValue);
    g_dwLastReportId = ZuCSingletonExperimentAccessProvider::GetInstance()->ReportIniResult(
        lResult, g_dwLastReportId);
    return lResult == 0 && !strValue.IsEmpty();
}

// Writes dValue only on success, so callers can preload a default. Text that is no number fails
// silently, while a number outside dMin to dMax is also reported to the user's log provider.
bool ZuCheckSettingsNumber(ZuCIniAccessObject* pFile, const CString& strSection,
                           const CString& strKey, const CString& strValue, double& dValue,
                           double dMin, double dMax) {
    const CStringA text(strValue);
    const char* begin = text.GetString();
    if (text.IsEmpty())
        return false;
    char* end = nullptr;
    errno = 0;
    const double parsed = std::strtod(begin, &end);
    // The whole text must be consumed: "1.5x" fails, and so does "1.5 " with its trailing space,
    // though strtod skips leading spaces.
    if (end == begin || *end != '\0')
        return false; // no number: the reader's own default
    // A text the conversion took whole but that overflows a double, or that
    // names infinity or NaN, is a number no field can hold.
    const bool overflow = errno == ERANGE && std::fabs(parsed) > 1.0;
    // ERANGE is also set on underflow, which the size test lets through: "1e-400" passes as about
    // 0 if the range allows it, while "1e400" is reported.
    if (!overflow && std::isfinite(parsed) && parsed >= dMin && parsed <= dMax) {
        dValue = parsed;
        return true;
    }
    CString strRange;
    strRange.Format(_T("%.10g to %.10g"), dMin, dMax);
    ZuCSingletonExperimentAccessProvider::GetInstance()->ReportNumberOutOfRange(
        pFile ? pFile->GetPath() : CString(), strSection, strKey, strValue, strRange);
    return false;
}

bool ZuReadSettingsNumber(ZuCIniAccessObject* pFile, const CString& strSection,
                          const CString& strKey, double& dValue, long& lResult, double dMin,
                          double dMax) {
    CString strValue;
    return ZuReadSettingsValue(pFile, strSection, strKey, strValue, lResult) &&
           ZuCheckSettingsNumber(pFile, strSection, strKey, strValue, dValue, dMin, dMax);
}

bool ZuReadSettingsFloat(ZuCIniAccessObject* pFile, const CString& strSection,
                         const CString& strKey, float& fValue, long& lResult) {
    double d = 0;
    // The limits are needed for the cast below, since converting a double beyond a float's range
    // is undefined. "1e39" is refused and fValue stays as it was.
    if (!ZuReadSettingsNumber(pFile, strSection, strKey, d, lResult, -FLT_MAX, FLT_MAX))
        return false;
    fValue = static_cast<float>(d);
    return true;
}

bool ZuReadSettingsLong(ZuCIniAccessObject* pFile, const CString& strSection, const CString& strKey,
                        long& lValue, long& lResult) {
    CString strValue;
    if (!ZuReadSettingsValue(pFile, strSection, strKey, strValue, lResult))
        return false;
    if (ZuCStringHelper::GetAs(strValue, lValue, 10))
        return true;
    // Not a whole number a long holds: a number that is too large is said.
    double d = 0;
    // Called only for its report; d is thrown away. "1e30" is reported as out of range, while
    // "1.5" lies within the range and is refused without a report.
    ZuCheckSettingsNumber(pFile, strSection, strKey, strValue, d,
                          static_cast<double>(std::numeric_limits<long>::min()),
                          static_cast<double>(std::numeric_limits<long>::max()));
    return false;
}

void ZuWriteSettingsValue(ZuCIniAccessObject* pFile, const CString& strSection,
                          const CString& strKey, const CString& strValue, long& lResult) {
    if (!pFile)
        return;
    lResult = pFile->SetValue(strSection, strKey, strValue, TRUE);
    g_dwLastReportId = ZuCSingletonExperimentAccessProvider::GetInstance()->ReportIniResult(
        lResult, g_dwLastReportId);
}

ZuCBody3D::ZuCBody3D(ZuCOrbaneDoc* pDoc, ZuCVistrelAbstractObject* pParent, const CString& strName,
                     const CString& strModelFile, const WTm4, BOOL bListed)
    : ZuCVistrelAbstractObject(pDoc, pParent, bListed), m_strModelFile(strModelFile) {
    m_strName = strName;
    WTm4_init(m_CenterTransform);
    m_pReferenceTable = WTmtable_new(79, 0, nullptr);
    m_pWorkingTable = WTmtable_new(79, 0, nullptr);
}

ZuCBody3D::~ZuCBody3D() {
    WTmtable_delete(m_pReferenceTable);
    WTmtable_delete(m_pWorkingTable);
}

BOOL ZuCBody3D::Accept(ZuCAbstractVisitor* pVisitor) {
    if (!pVisitor)
        return TRUE;
    ZuCVistrelAbstractObject::Accept(pVisitor);
    return pVisitor->VisitBody(this);
}

BOOL ZuCBody3D::GetTransform(WTm4 m) {
    return WTnode_gettransform(m_pNode, m);
}

void ZuCBody3D::SetTransform(const WTm4 m) {
    WTnode_settransform(m_pNode, m);
}

void ZuCBody3D::UpdateTransform() {}

// Scales are percentages, so 150 becomes a factor of 1.5. The scale matrix is the first operand;
// swapping the two would change the result once the centre transform rotates or moves the body.
void ZuCBody3D::ApplyTransform() {
    WTm4 s;
    WTm4_init(s);
    s[0][0] = GetScaleX() * 0.01f;
    s[1][1] = GetScaleY() * 0.01f;
    s[2][2] = GetScaleZ() * 0.01f;
    WTm4 m;
    WTm4_mult(s, m_CenterTransform, m);
    SetTransform(m);
}

// Stores the percentage only; the node keeps its matrix until ApplyTransform runs.
void ZuCBody3D::SetScaleX(int n) {
    m_fScaleX = static_cast<float>(n);
    SetModified();
}

void ZuCBody3D::SetScaleY(int n) {
    m_fScaleY = static_cast<float>(n);
    SetModified();
}

void ZuCBody3D::SetScaleZ(int n) {
    m_fScaleZ = static_cast<float>(n);
    SetModified();
}

// Common path of the centre and offset setters. The field is written first, so that
// UpdateTransform sees the new value.
void ZuCBody3D::SetCenter(float* pField, float f) {
    *pField = f;
    UpdateTransform();
    SetModified();
}

void ZuCBody3D::SetCenterTranslationX(float f) {
    SetCenter(&m_fCenterTranslation[0], f);
}
void ZuCBody3D::SetCenterTranslationY(float f) {
    SetCenter(&m_fCenterTranslation[1], f);
}
void ZuCBody3D::SetCenterTranslationZ(float f) {
    SetCenter(&m_fCenterTranslation[2], f);
}
void ZuCBody3D::SetCenterRotationX(float f) {
    SetCenter(&m_fCenterRotation[0], f);
}
void ZuCBody3D::SetCenterRotationY(float f) {
    SetCenter(&m_fCenterRotation[1], f);
}
void ZuCBody3D::SetCenterRotationZ(float f) {
    SetCenter(&m_fCenterRotation[2], f);
}

// The index is not checked, so it must be valid for m_fOffset.
void ZuCBody3D::SetOffset(int i, float f) {
    SetCenter(&m_fOffset[i], f);
}

void ZuCBody3D::SetRenderMode(int nMode) {
    // Global mode 5 lets each body show its own mode. Under any other, or without a scene, the new
    // mode is only remembered, and ApplyRenderMode picks it up when the global mode becomes 5.
    if (m_pScene && m_pScene->GetGlobalRenderMode() == 5) {
        ZuCWTNodeRenderMode mode(this);
        // Needs the old mode as well as the new one, so the field is overwritten only afterwards.
        mode.Apply(m_nRenderMode, nMode);
        m_nRenderMode = nMode;
        ApplyTransparency(nMode);
    } else {
        m_nRenderMode = nMode;
    }
    SetModified();
}

// Stored only; the materials change when ApplyTransparency next runs with mode 4.
void ZuCBody3D::SetTransparency(float f) {
    m_fTransparency = f;
    SetModified();
}

void ZuCBody3D::ApplyRenderMode(int nPrevious, int nNew) {
    // With a stored mode of 4, a change from global mode 2 to 5 applies mode 4 here, including the
    // transparency.
    if (nNew == 5)
        nNew = m_nRenderMode;
    ZuCWTNodeRenderMode mode(this);
    mode.Apply(nPrevious, nNew);
    ApplyTransparency(nNew);
    SetModified();
}

void ZuCBody3D::ApplyTransparency(int nMode) {
    // Modes other than 4 use 0, which puts the original opacities back.
    const float f = nMode == 4 ? m_fTransparency : 0.0f;
    const int n = WTmtable_numentries(m_pWorkingTable);
    for (int i = 0; i < n; ++i) {
        float opacity = 1.0f;
        if (!WTmtable_getvalue(m_pReferenceTable, i, &opacity, WTMAT_OPACITY))
            continue;
        // Starting from the reference value keeps repeated calls from adding up: opacity 0.8 with
        // transparency 0.25 gives 0.6 each time, not 0.45 on the second call.
        opacity *= 1.0f - f;
        WTmtable_setvalue(m_pWorkingTable, i, &opacity, WTMAT_OPACITY);
    }
}

namespace {

void Collect(WTnode* pNode, int nType, CList<WTnode*, WTnode*>& list, bool bStart) {
    if (!pNode)
        return;
    // A node with a data pointer below the start belongs to another scene object.
    if (!bStart && WTnode_getdata(pNode))
        return;
    if (WTnode_gettype(pNode) == nType)
        list.AddTail(pNode);
    for (int i = 0; i < WTnode_numchildren(pNode); ++i)
        Collect(WTnode_getchild(pNode, i), nType, list, false);
}

} // namespace

void ZuCBody3D::CollectNodes(int nType, CList<WTnode*, WTnode*>& list) {
    list.RemoveAll();
    // The start node is exempt from the data pointer test, as it may carry this body's own
    // pointer. A null node leaves the list empty.
    Collect(m_pNode, nType, list, true);
}

// Must run once per loaded model: a second run would shift the material ids again, although the
// geometries already use the working table.
void ZuCBody3D::MergeMaterialTables(CMapStringToPtr& textures) {
    CList<WTnode*, WTnode*> geometries;
    CollectNodes(WTNODE_GEOMETRY, geometries);
    const CString strFolder(korvant::DirectoryOf<TCHAR>(
                                std::basic_string_view<TCHAR>(static_cast<LPCTSTR>(m_strModelFile)))
                                .c_str());
    POSITION pos = geometries.GetHeadPosition();
    while (pos) {
        WTgeometry* g = WTnode_getgeometry(geometries.GetNext(pos));
        // Taken before this geometry's entries are appended, as they will start at this index. If
        // the first geometry brings 3 materials, the second has offset 3 and its id 1 becomes 4.
        const int offset = WTmtable_numentries(m_pWorkingTable);
        WTmtable* own = WTgeometry_getmtable(g);
        for (WTpoly* poly = WTgeometry_getpolys(g); poly; poly = WTpoly_next(poly)) {
            WTpoly_setmatid(poly, WTpoly_getmatid(poly) + offset);
            if (const char* texture = WTpoly_gettextureinfo(poly)) {
                // The map serves as a set of file names, so a texture used by many polygons is
                // listed once. The folder is joined without adding a separator.
                textures.SetAt(strFolder + CString(texture), nullptr);
                WTpoly_settexturestyle(poly, 1, 1, 0);
            }
        }
        if (own && own != m_pWorkingTable && WTmtable_numentries(own) > 0)
            CopyMaterialTableEntries(m_pWorkingTable, own);
        // The geometry's own table goes when the geometry takes the working one.
        WTgeometry_setmtable(g, nullptr);
    }
    // Copied after all merges and in the same order, so that index i means the same material in
    // both tables.
    CopyMaterialTableEntries(m_pReferenceTable, m_pWorkingTable);
    pos = geometries.GetHeadPosition();
    while (pos)
        WTgeometry_setmtable(WTnode_getgeometry(geometries.GetNext(pos)), m_pWorkingTable);
}

void ZuCBody3D::CopyMaterialTableEntries(WTmtable* pTarget, WTmtable* pSource) {
    const int n = WTmtable_numentries(pSource);
    for (int i = 0; i < n; ++i)
        WTmtable_copyentry(pTarget, pSource, i);
}

// Unlike Collect, this does not stop at nodes with a data pointer; it clears the whole subtree,
// including pointers to other scene objects.
void ZuCBody3D::ClearNodeData(WTnode* pNode) {
    if (!pNode)
        return;
    if (WTnode_getdata(pNode))
        WTnode_setdata(pNode, nullptr);
    for (int i = 0; i < WTnode_numchildren(pNode); ++i)
        ClearNodeData(WTnode_getchild(pNode, i));
}

void ZuCBody3D::LoadRenderSettings(const CString& strSection, ZuCIniAccessObject* pFile,
                                   long& lResult) {
    CString strValue;
    // The read comes before the scene test, so its result is reported even when a missing scene
    // keeps the mode from being set.
    if (ZuReadSettingsValue(pFile, strSection, _T("RenderMode"), strValue, lResult) && m_pScene)
        SetRenderMode(ZuCScene3D::RenderModeFromName(strValue));
    float f = 0;
    if (ZuReadSettingsFloat(pFile, strSection, _T("Transparency"), f, lResult))
        SetTransparency(f);
}

void ZuCBody3D::SaveRenderSettings(const CString& strSection, ZuCIniAccessObject* pFile,
                                   long& lResult) {
    CString strValue;
    // The mode is saved by name when the body has a scene, otherwise as its plain number.
    if (m_pScene)
        strValue = ZuCScene3D::RenderModeName(m_nRenderMode);
    else
        strValue.Format(_T("%d"), m_nRenderMode);
    ZuWriteSettingsValue(pFile, strSection, _T("RenderMode"), strValue, lResult);
    strValue.Format(_T("%f"), static_cast<double>(m_fTransparency));
    ZuWriteSettingsValue(pFile, strSection, _T("Transparency"), strValue, lResult);
}
