// The scene description importer: turns the ".scn" file the conversion
// script writes into bodies of a scene. One movable or static body per
// object, its geometry re-rooted from the scene tool's machine onto the local
// 3-D object library (a folder named "Gostrel"), placed by the transform the
// object's translation, rotation, scale, scale orientation and center make.
#pragma once

#include "Fablor.h"

#include "mfc/afx.h"
#include "wt.h"

#include <array>
#include <map>
#include <string>

class ZuCDlgProgressEx;
class ZuCMovableBodiesRoot;
class ZuCOrbaneDoc;
class ZuCStaticBodiesRoot;

class ZuCIsaImporter : public CObject {
public:
    explicit ZuCIsaImporter(ZuCOrbaneDoc* pDoc = nullptr) : m_pDocument(pDoc) {}

    // 1 when the description was read (objects whose geometry cannot be
    // found are skipped), 0 when the import could not start.
    long Import(const CString& strPath, ZuCStaticBodiesRoot* pStaticRoot,
                ZuCMovableBodiesRoot* pMovableRoot, BOOL bDiagnostic, ZuCDlgProgressEx* pProgress);
    // The geometry file of the description below the local library; empty,
    // with bFailed set, when it cannot be found.
    CString ResolveGeometryPath(const CString& strFileName, BOOL& bFailed);
    // Cinv x SRinv x S x SR x Rinv x C x T, left to right.
    static void ComposeTransform(const WTm4 Cinv, const WTm4 SRinv, const WTm4 S, const WTm4 SR,
                                 const WTm4 Rinv, const WTm4 C, const WTm4 T, WTm4 result);
    // The object transform of the fields of one object (values as the
    // description holds them; empty ones take their defaults). Reports
    // warning 15 for a matrix that cannot be inverted.
    void BuildObjectTransform(const CString (&strTrans)[3], const CString (&strRot)[4],
                              const CString (&strScale)[3], const CString (&strScaleOr)[4],
                              const CString (&strCenter)[3], WTm4 result);
    // The rotation matrix of an axis and an angle (radians) through the
    // normalised quaternion.
    static void RotationMatrix(float x, float y, float z, float w, WTm4 m);
    void ReportMessage(ZuERR_ClassEnum eClass, ZuERR_DialogEnum eDialog, UINT uNumber,
                       LPCTSTR lpszText1, LPCTSTR lpszText2);
    // Separator "name", transform "name_Transform", separator
    // "name_Sep_New" with a half turn about X and the geometry (scale 1).
    long BuildObjectNodes(WTnode* pParent, const CString& strName, const CString& strGeometry,
                          const WTm4 transform);

    // Where the importer reports: the component's interface manager sets
    // its error object; without one the importer keeps an error object of
    // its own (main module 31, sub-module 2).
    static void SetErrorObjectSource(ZuCTvFablor* (*source)());

    // The object transform the last import gave a body of this name (a
    // movable body keeps it only until its data moves it); FALSE when the
    // last import built no such body.
    BOOL GetImportedTransform(const CString& strName, WTm4 m) const;

private:
    ZuCOrbaneDoc* m_pDocument;
    std::map<std::string, std::array<float, 16>> m_Imported;
};
