/*
 * Builds the static and movable bodies of a scene from a description file and remembers the
 * transform each one was given. Import first checks the library folder, the two roots and the
 * file, then reads the objects and takes them in ascending order of index. That order matters,
 * because a parent is looked up among the bodies built so far. For an object it composes the
 * transform, picks the parent, finds the geometry below the library and creates the body. Messages
 * of all these steps pass through ReportMessage to one error object.
 */
#include "ZuCIsaImporter.h"

#include "ZuCBodies3DRoot.h"
#include "ZuCDlgProgressEx.h"
#include "ZuCIniAccessObject.h"
#include "ZuCMovableBody3D.h"
#include "ZuCOrbaneApp.h"
#include "ZuCRyUtilityFunctions.h"
#include "ZuCStaticBody3D.h"
#include "ZuIsaDescription.h"

#include "PnKrnl.h"
#include "mfc/mfcmap.h"
#include "win32/files.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace {

// Shared by all importers. While it is null, or the function it points to returns null, reports go
// to OwnErrorObject.
ZuCTvFablor* (*g_errorSource)() = nullptr;

ZuCTvFablor* OwnErrorObject() {
    static ZuCTvFablor fablor;
    // Runs again at the next report as long as IsCreated is false, so a failed creation is not
    // final.
    if (!fablor.IsCreated())
        fablor.Create(ZuERR_MAINMOD_ORBANE, 2, 1, nullptr, _T("Orbane Manager"));
    return &fablor;
}

bool FileExists(const CString& strPath) {
    // A folder passes as well as a file. Import relies on this for the library, and
    // ResolveGeometryPath has to rule out the bare library folder itself.
    return !strPath.IsEmpty() && GetFileAttributes(strPath) != INVALID_FILE_ATTRIBUTES;
}

} // namespace

BOOL ZuCIsaImporter::GetImportedTransform(const CString& strName, WTm4 m) const {
    // The key is narrowed just as Import narrows it when storing; both conversions must stay the
    // same or names stop matching.
    auto at = m_Imported.find(std::string(CStringA(strName)));
    if (at == m_Imported.end())
        return FALSE;
    std::memcpy(m, at->second.data(), sizeof(WTm4));
    return TRUE;
}

void ZuCIsaImporter::SetErrorObjectSource(ZuCTvFablor* (*source)()) {
    g_errorSource = source;
}

void ZuCIsaImporter::ReportMessage(ZuERR_ClassEnum eClass, ZuERR_DialogEnum eDialog, UINT uNumber,
                                   LPCTSTR lpszText1, LPCTSTR lpszText2) {
    ZuCTvFablor* fablor = g_errorSource ? g_errorSource() : nullptr;
    if (fablor == nullptr)
        fablor = OwnErrorObject();
    // Only the low 16 bits of the returned number are handed to the display call: 0x0002001A would
    // pass on 0x001A.
    const DWORD dwId = fablor->TvSetError(eClass, eDialog, 1, uNumber, 0, lpszText1, lpszText2);
    fablor->TvDisplayLastError(dwId & 0xFFFF, 1);
}

void ZuCIsaImporter::RotationMatrix(float x, float y, float z, float w, WTm4 m) {
    ZuIsaRotationMatrix(x, y, z, w, m);
}

void ZuCIsaImporter::ComposeTransform(const WTm4 Cinv, const WTm4 SRinv, const WTm4 S,
                                      const WTm4 SR, const WTm4 Rinv, const WTm4 C, const WTm4 T,
                                      WTm4 result) {
    ZuIsaComposeTransform(Cinv, SRinv, S, SR, Rinv, C, T, result);
}

void ZuCIsaImporter::BuildObjectTransform(const CString (&strTrans)[3], const CString (&strRot)[4],
                                          const CString (&strScale)[3],
                                          const CString (&strScaleOr)[4],
                                          const CString (&strCenter)[3], WTm4 result) {
    // The result is filled in even when an inversion fails, so the object is still built after the
    // warning.
    if (!ZuIsaObjectTransform(strTrans, strRot, strScale, strScaleOr, strCenter, result))
        ReportMessage(ZuERR_CLASS_WARNING, ZuERR_DIALOG_LOG, 15, nullptr, nullptr);
}

CString ZuCIsaImporter::ResolveGeometryPath(const CString& strFileName, BOOL& bFailed) {
    // Stays TRUE through both early returns and is cleared only once the file has been found.
    bFailed = TRUE;
    const CString strLibrary = ZuCFileHelper::ConvertPath(ZuCOrbaneApp::Get3DLibPath());
    const CString strFile = ZuCFileHelper::ConvertPath(strFileName);
    CString strLower(strFile);
    strLower.MakeLower();
    // The lower-case copy serves the search only; the rest is cut from strFile, which keeps its
    // case for file systems that tell cases apart. In "C:/ISA/Gostrel/vehicles/wheel.wrl" the
    // folder starts at 7, so the rest starts at 7 + 7 + 1 = 15 and is "vehicles/wheel.wrl".
    const int nAt = strLower.Find(_T("gostrel"));
    if (nAt < 0) {
        ReportMessage(ZuERR_CLASS_WARNING, ZuERR_DIALOG_LOG, 26, _T("Gostrel"), strFileName);
        return CString();
    }
    // Past "Gostrel" and the separator after it; joined with one separator
    // whether or not the library path ends with one.
    const CString strRest = strFile.Mid(nAt + 7 + 1);
    const CString strPath = ZuCFileHelper::ConvertPath(
        ZuCRyUtilityFunctions::NormalizePath(strLibrary + _T("/") + strRest));
    // With an empty rest the joined path is the library folder, which exists and would pass the
    // first test, so it is refused separately.
    if (!FileExists(strPath) || strRest.IsEmpty()) {
        ReportMessage(ZuERR_CLASS_ERROR, ZuERR_DIALOG_LOG, 22, strPath, nullptr);
        return CString();
    }
    bFailed = FALSE;
    return strPath;
}

long ZuCIsaImporter::BuildObjectNodes(WTnode* pParent, const CString& strName,
                                      const CString& strGeometry, const WTm4 transform) {
    const CStringA name(strName);
    WTnode* sep = WTsepnode_new(pParent);
    WTnode_setname(sep, name);
    WTnode* xform = WTxformnode_new(sep);
    WTnode_setname(xform, name + "_Transform");
    WTnode_settransform(xform, transform);
    WTnode* model = WTsepnode_new(xform);
    WTnode_setname(model, name + "_Sep_New");
    // Added before the geometry, since a transform node acts on the nodes after it; the separator
    // around both keeps the half turn from reaching further.
    WTnode* turn = WTxformnode_new(model);
    WTnode_axisrotation(turn, X, 3.1415927f, WTFRAME_LOCAL);
    WTnode_load(model, CStringA(strGeometry), 1.0f);
    return 0;
}

long ZuCIsaImporter::Import(const CString& strPath, ZuCStaticBodiesRoot* pStaticRoot,
                            ZuCMovableBodiesRoot* pMovableRoot, BOOL /*bDiagnostic*/,
                            ZuCDlgProgressEx* pProgress) {
    ReportMessage(ZuERR_CLASS_INFORMATION, ZuERR_DIALOG_LOG, 21, nullptr, nullptr);
    // Ends an import that cannot start. Message 18 follows the error, so the log still closes the
    // run that message 21 opened, and the 0 is passed on by the caller.
    auto fail = [&](UINT uNumber, LPCTSTR lpszText1, LPCTSTR lpszText2) {
        ReportMessage(ZuERR_CLASS_ERROR, ZuERR_DIALOG_MESSAGEBOX, uNumber, lpszText1, lpszText2);
        ReportMessage(ZuERR_CLASS_INFORMATION, ZuERR_DIALOG_LOG, 18, nullptr, nullptr);
        return 0L;
    };
    const CString strLibrary = ZuCFileHelper::ConvertPath(ZuCOrbaneApp::Get3DLibPath());
    if (!FileExists(strLibrary))
        return fail(24, strLibrary, nullptr);
    CString strLower(strLibrary);
    strLower.MakeLower();
    if (strLower.Find(_T("gostrel")) < 0)
        return fail(26, _T("Gostrel"), strLibrary);
    // The order of the checks decides which error is shown: a missing library is reported before
    // missing roots, and those before a missing description.
    if (pStaticRoot == nullptr || pMovableRoot == nullptr)
        return fail(16, nullptr, nullptr);
    auto pIni = std::make_unique<ZuCIniAccessObject>();
    if (!FileExists(strPath))
        return fail(20, strPath, nullptr);
    // A description the settings reader refuses cannot be taken apart.
    if (pIni->Open(strPath) != 0)
        return fail(13, nullptr, nullptr);

    // The progress range is the counter plus one, so six objects give 7. The cap at 0x7FFFFFFE
    // keeps that addition within an int.
    long lCount = 0;
    std::vector<ZuTIsaObject> objects;
    // A counter that is no number counts as an empty one.
    if (!ZuReadIsaObjects(*pIni, lCount, objects))
        ReportMessage(ZuERR_CLASS_WARNING, ZuERR_DIALOG_LOG, 14, nullptr, nullptr);
    else if (pProgress && lCount >= 0)
        pProgress->SetRange(static_cast<int>(std::min<long>(lCount, 0x7FFFFFFE) + 1));

    // Bodies by name, for the parent lookup. When two objects share a name the later one replaces
    // the earlier, here and in m_Imported.
    CMapStringToPtr built;
    // Cleared only after the checks above, so an import that could not start leaves the transforms
    // of the one before it.
    m_Imported.clear();
    ZuCScene3D* pScene = pMovableRoot->GetScene();
    for (const ZuTIsaObject& object : objects) {
        const CString& strName = object.strName;
        const CString& strParent = object.strParent;
        if (pProgress)
            pProgress->SetBuildingObjectText(strName);
        for (const CString& field : object.outOfRange)
            ReportMessage(ZuERR_CLASS_WARNING, ZuERR_DIALOG_LOG, 19,
                          _T("Scene description '") + strPath + _T("', object '") + strName +
                              _T("': ") + field + _T(" is out of range; the default is used."),
                          nullptr);
        WTm4 transform;
        BuildObjectTransform(object.strTrans, object.strRot, object.strScale, object.strScaleOr,
                             object.strCenter, transform);

        ZuCVistrelAbstractObject* pParent = nullptr;
        // Once an object has named "Root", the static root is also found under its own name by
        // later objects.
        if (strParent.CompareNoCase(_T("Root")) == 0) {
            pParent = pStaticRoot;
            built.SetAt(pStaticRoot->GetName(), pStaticRoot);
        } else {
            void* found = nullptr;
            // A parent has to come before its children. If it comes later, or was skipped for its
            // geometry, the children get warning 12 and go to the static root.
            if (built.Lookup(strParent, found))
                pParent = static_cast<ZuCVistrelAbstractObject*>(found);
        }
        if (pParent == nullptr) {
            ReportMessage(ZuERR_CLASS_WARNING, ZuERR_DIALOG_LOG, 12, strParent, nullptr);
            // A body without a parent would be shown nowhere and freed by
            // nobody: it goes to the top of the static bodies.
            pParent = pStaticRoot;
        }

        BOOL bFailed = TRUE;
        const CString strGeometry = ResolveGeometryPath(object.strFile, bFailed);
        // Skipping here also passes over IncrementPos, so the bar ends one step short for each
        // such object.
        if (bFailed)
            continue;
        // The folder keeps its final slash: "/lib/signs/stop.wrl" gives "/lib/signs/". It is set
        // before the body is created, so that images beside the geometry are found while it loads.
        const int nFolder = strGeometry.ReverseFind(_T('/'));
        WTimage_setsearchpath(CStringA(strGeometry.Left(nFolder + 1)));

        ZuCBody3D* pBody = nullptr;
        // Only "MOV" in capitals at or after the first underscore counts: "Car_xMOVy" is movable,
        // "MOV_body" and "Car_mov" are not.
        const int nUnderscore = strName.Find(_T('_'));
        const bool bMovable = nUnderscore >= 0 && strName.Mid(nUnderscore).Find(_T("MOV")) >= 0;
        // Without a scene no body is made, though the progress still advances. A movable body goes
        // directly below the movable root, whatever parent the description names.
        if (pScene) {
            if (bMovable)
                pBody = new ZuCMovableBody3D(m_pDocument, pScene, pMovableRoot, strName,
                                             strGeometry, transform, TRUE);
            else
                pBody = new ZuCStaticBody3D(m_pDocument, pScene, pParent, strName, strGeometry,
                                            transform, TRUE);
        }
        if (pBody) {
            built.SetAt(strName, pBody);
            std::array<float, 16>& kept = m_Imported[std::string(CStringA(strName))];
            std::memcpy(kept.data(), transform, sizeof(WTm4));
        }
        if (pProgress)
            pProgress->IncrementPos();
    }
    pIni->Close(0);
    ReportMessage(ZuERR_CLASS_INFORMATION, ZuERR_DIALOG_LOG, 18, nullptr, nullptr);
    if (WTwindow* window = WTuniverse_getwindows())
        WTwindow_setbgrgb(window, 230, 230, 255);
    return 1;
}
