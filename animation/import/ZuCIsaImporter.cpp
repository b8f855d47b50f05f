#include "ZuCIsaImporter.h"

#include "ZuCBodies3DRoot.h"
#include "ZuCDlgProgressEx.h"
#include "ZuCIniAccessObject.h"
#include "ZuCMovableBody3D.h"
#include "ZuCOrbaneApp.h"
#include "ZuCRyUtilityFunctions.h"
#include "ZuCStaticBody3D.h"

#include "PnKrnl.h"
#include "mfc/mfcmap.h"
#include "win32/files.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace {

ZuCTvFablor* (*g_errorSource)() = nullptr;

ZuCTvFablor* OwnErrorObject() {
    static ZuCTvFablor fablor;
    if (!fablor.IsCreated())
        fablor.Create(ZuERR_MAINMOD_ORBANE, 2, 1, nullptr, _T("Orbane Manager"));
    return &fablor;
}

bool FileExists(const CString& strPath) {
    return !strPath.IsEmpty() && GetFileAttributes(strPath) != INVALID_FILE_ATTRIBUTES;
}

float ValueOr(const CString& strValue, float fDefault) {
    float f = fDefault;
    if (strValue.IsEmpty() || !ZuCStringHelper::GetAs(strValue, f, 10))
        return fDefault;
    return f;
}

void Translation(float x, float y, float z, WTm4 m) {
    WTm4_init(m);
    m[3][0] = x;
    m[3][1] = y;
    m[3][2] = z;
}

} // namespace

BOOL ZuCIsaImporter::GetImportedTransform(const CString& strName, WTm4 m) const {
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
    const DWORD dwId = fablor->TvSetError(eClass, eDialog, 1, uNumber, 0, lpszText1, lpszText2);
    fablor->TvDisplayLastError(dwId & 0xFFFF, 1);
}

void ZuCIsaImporter::RotationMatrix(float x, float y, float z, float w, WTm4 m) {
    const double s = std::sin(w / 2.0);
    double q[4] = {x * s, y * s, z * s, std::cos(w / 2.0)};
    const double length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (length > 0)
        for (double& v : q)
            v /= length;
    const double qx = q[0], qy = q[1], qz = q[2], qw = q[3];
    WTm4_init(m);
    m[0][0] = static_cast<float>(1 - 2 * qy * qy - 2 * qz * qz);
    m[0][1] = static_cast<float>(2 * qx * qy - 2 * qz * qw);
    m[0][2] = static_cast<float>(2 * qx * qz + 2 * qy * qw);
    m[1][0] = static_cast<float>(2 * qx * qy + 2 * qz * qw);
    m[1][1] = static_cast<float>(1 - 2 * qx * qx - 2 * qz * qz);
    m[1][2] = static_cast<float>(2 * qy * qz - 2 * qx * qw);
    m[2][0] = static_cast<float>(2 * qx * qz - 2 * qy * qw);
    m[2][1] = static_cast<float>(2 * qy * qz + 2 * qx * qw);
    m[2][2] = static_cast<float>(1 - 2 * qx * qx - 2 * qy * qy);
}

void ZuCIsaImporter::ComposeTransform(const WTm4 Cinv, const WTm4 SRinv, const WTm4 S,
                                      const WTm4 SR, const WTm4 Rinv, const WTm4 C, const WTm4 T,
                                      WTm4 result) {
    WTm4 m;
    WTm4_copy(Cinv, m);
    for (const auto* factor : {SRinv, S, SR, Rinv, C, T})
        WTm4_mult(m, factor, m);
    WTm4_copy(m, result);
}

void ZuCIsaImporter::BuildObjectTransform(const CString (&strTrans)[3], const CString (&strRot)[4],
                                          const CString (&strScale)[3],
                                          const CString (&strScaleOr)[4],
                                          const CString (&strCenter)[3], WTm4 result) {
    WTm4 T, R, Rinv, SR, SRinv, S, C, Cinv;
    Translation(ValueOr(strTrans[0], 0), ValueOr(strTrans[1], 0), ValueOr(strTrans[2], 0), T);
    RotationMatrix(ValueOr(strRot[0], 0), ValueOr(strRot[1], 0), ValueOr(strRot[2], 1),
                   ValueOr(strRot[3], 0), R);
    RotationMatrix(ValueOr(strScaleOr[0], 0), ValueOr(strScaleOr[1], 0),
                   ValueOr(strScaleOr[2], 1), ValueOr(strScaleOr[3], 0), SR);
    WTm4_init(S);
    S[0][0] = ValueOr(strScale[0], 1);
    S[1][1] = ValueOr(strScale[1], 1);
    S[2][2] = ValueOr(strScale[2], 1);
    Translation(ValueOr(strCenter[0], 0), ValueOr(strCenter[1], 0), ValueOr(strCenter[2], 0), C);
    bool invertible = WTm4_invert(R, Rinv);
    invertible = WTm4_invert(SR, SRinv) && invertible;
    invertible = WTm4_invert(C, Cinv) && invertible;
    if (!invertible)
        ReportMessage(ZuERR_CLASS_WARNING, ZuERR_DIALOG_LOG, 15, nullptr, nullptr);
    ComposeTransform(Cinv, SRinv, S, SR, Rinv, C, T, result);
}

CString ZuCIsaImporter::ResolveGeometryPath(const CString& strFileName, BOOL& bFailed) {
    bFailed = TRUE;
    const CString strLibrary = ZuCFileHelper::ConvertPath(ZuCOrbaneApp::Get3DLibPath());
    const CString strFile = ZuCFileHelper::ConvertPath(strFileName);
    CString strLower(strFile);
    strLower.MakeLower();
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
    WTnode* turn = WTxformnode_new(model);
    WTnode_axisrotation(turn, X, 3.1415927f, WTFRAME_LOCAL);
    WTnode_load(model, CStringA(strGeometry), 1.0f);
    return 0;
}

long ZuCIsaImporter::Import(const CString& strPath, ZuCStaticBodiesRoot* pStaticRoot,
                            ZuCMovableBodiesRoot* pMovableRoot, BOOL /*bDiagnostic*/,
                            ZuCDlgProgressEx* pProgress) {
    ReportMessage(ZuERR_CLASS_INFORMATION, ZuERR_DIALOG_LOG, 21, nullptr, nullptr);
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
    if (pStaticRoot == nullptr || pMovableRoot == nullptr)
        return fail(16, nullptr, nullptr);
    auto pIni = std::make_unique<ZuCIniAccessObject>();
    if (!FileExists(strPath))
        return fail(20, strPath, nullptr);
    // A description the settings reader refuses cannot be taken apart.
    if (pIni->Open(strPath) != 0)
        return fail(13, nullptr, nullptr);

    CString strCounter;
    pIni->GetValue(_T("ObjectCounter"), _T("ObjectCounter"), 1, strCounter);
    long lCount = 0;
    // A counter that is no number counts as an empty one.
    if (strCounter.IsEmpty() || !ZuCStringHelper::GetAs(strCounter, lCount, 10) || lCount < 0) {
        ReportMessage(ZuERR_CLASS_WARNING, ZuERR_DIALOG_LOG, 14, nullptr, nullptr);
        lCount = 0;
    } else if (pProgress) {
        pProgress->SetRange(static_cast<int>(std::min<long>(lCount, 0x7FFFFFFE) + 1));
    }

    CMapStringToPtr built;
    m_Imported.clear();
    ZuCScene3D* pScene = pMovableRoot->GetScene();
    for (long i = 1; i <= lCount; ++i) {
        CString strSection;
        strSection.Format(_T("Object_%ld"), i);
        ZuTIniSection* pSection = nullptr;
        // The objects end at the first missing section, whatever the counter
        // says, so a wrong counter cannot keep the import going.
        if (pIni->FindSection(strSection, pSection) != 0 || pSection == nullptr)
            break;
        CString strName, strParent, strFile;
        pIni->GetSectionValue(pSection, _T("ObjectName"), 1, strName);
        pIni->GetSectionValue(pSection, _T("ParentObject"), 1, strParent);
        pIni->GetSectionValue(pSection, _T("Filename"), 1, strFile);
        if (pProgress)
            pProgress->SetBuildingObjectText(strName);

        auto read = [&](const TCHAR* key) {
            CString value;
            pIni->GetSectionValue(pSection, key, 1, value);
            return value;
        };
        const CString trans[3] = {read(_T("TransX")), read(_T("TransY")), read(_T("TransZ"))};
        const CString rot[4] = {read(_T("RotX")), read(_T("RotY")), read(_T("RotZ")),
                                read(_T("RotW"))};
        const CString scale[3] = {read(_T("ScalX")), read(_T("ScalY")), read(_T("ScalZ"))};
        const CString scaleOr[4] = {read(_T("ScalOrX")), read(_T("ScalOrY")), read(_T("ScalOrZ")),
                                    read(_T("ScalOrW"))};
        const CString center[3] = {read(_T("CenterX")), read(_T("CenterY")), read(_T("CenterZ"))};
        WTm4 transform;
        BuildObjectTransform(trans, rot, scale, scaleOr, center, transform);

        ZuCVistrelAbstractObject* pParent = nullptr;
        if (strParent.CompareNoCase(_T("Root")) == 0) {
            pParent = pStaticRoot;
            built.SetAt(pStaticRoot->GetName(), pStaticRoot);
        } else {
            void* found = nullptr;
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
        const CString strGeometry = ResolveGeometryPath(strFile, bFailed);
        if (bFailed)
            continue;
        const int nFolder = strGeometry.ReverseFind(_T('/'));
        WTimage_setsearchpath(CStringA(strGeometry.Left(nFolder + 1)));

        ZuCBody3D* pBody = nullptr;
        const int nUnderscore = strName.Find(_T('_'));
        const bool bMovable = nUnderscore >= 0 && strName.Mid(nUnderscore).Find(_T("MOV")) >= 0;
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
