// Common base of the movable and static bodies of a scene: the toolkit node
// that carries the body's model, its render mode and transparency, its
// center correction (scale in percent, translation, rotation) and its two
// material tables (the loaded materials and the working table every
// geometry of the body uses, whose opacities transparency rewrites).
#pragma once

#include "ZuCVistrelAbstractObject.h"

#include "PnKrnl.h"

#include "mfc/mfcmap.h"
#include "wt.h"

class ZuCScene3D;

class ZuCBody3D : public ZuCVistrelAbstractObject {
public:
    ZuCBody3D(ZuCOrbaneDoc* pDoc, ZuCVistrelAbstractObject* pParent, const CString& strName,
              const CString& strModelFile, const WTm4 initialMatrix, BOOL bListed);
    ~ZuCBody3D() override;

    BOOL Accept(ZuCAbstractVisitor* pVisitor) override;

    virtual BOOL GetTransform(WTm4 m);       // 27
    virtual void SetTransform(const WTm4 m); // 28
    virtual void UpdateTransform();          // 29
    virtual void ApplyTransform();           // 30

    WTnode* GetNode() const { return m_pNode; }
    void SetNode(WTnode* pNode) { m_pNode = pNode; }
    ZuCScene3D* GetScene() const { return m_pScene; }
    void SetScene(ZuCScene3D* pScene) { m_pScene = pScene; }
    CString GetModelFile() const { return m_strModelFile; }
    void SetModelFile(const CString& strFile) { m_strModelFile = strFile; }

    int GetScaleX() const { return static_cast<int>(m_fScaleX); }
    int GetScaleY() const { return static_cast<int>(m_fScaleY); }
    int GetScaleZ() const { return static_cast<int>(m_fScaleZ); }
    void SetScaleX(int n);
    void SetScaleY(int n);
    void SetScaleZ(int n);

    float GetCenterTranslationX() const { return m_fCenterTranslation[0]; }
    float GetCenterTranslationY() const { return m_fCenterTranslation[1]; }
    float GetCenterTranslationZ() const { return m_fCenterTranslation[2]; }
    float GetCenterRotationX() const { return m_fCenterRotation[0]; }
    float GetCenterRotationY() const { return m_fCenterRotation[1]; }
    float GetCenterRotationZ() const { return m_fCenterRotation[2]; }
    void SetCenterTranslationX(float f);
    void SetCenterTranslationY(float f);
    void SetCenterTranslationZ(float f);
    void SetCenterRotationX(float f);
    void SetCenterRotationY(float f);
    void SetCenterRotationZ(float f);

    float GetOffsetTranslationX() const { return m_fOffset[0]; }
    float GetOffsetTranslationY() const { return m_fOffset[1]; }
    float GetOffsetTranslationZ() const { return m_fOffset[2]; }
    float GetOffsetRotationX() const { return m_fOffset[3]; }
    float GetOffsetRotationY() const { return m_fOffset[4]; }
    float GetOffsetRotationZ() const { return m_fOffset[5]; }
    void SetOffsetTranslationX(float f) { SetOffset(0, f); }
    void SetOffsetTranslationY(float f) { SetOffset(1, f); }
    void SetOffsetTranslationZ(float f) { SetOffset(2, f); }
    void SetOffsetRotationX(float f) { SetOffset(3, f); }
    void SetOffsetRotationY(float f) { SetOffset(4, f); }
    void SetOffsetRotationZ(float f) { SetOffset(5, f); }

    const WTm4* GetCenterTransform() const { return &m_CenterTransform; }

    int GetRenderMode() const { return m_nRenderMode; }
    void SetRenderMode(int nMode);
    float GetTransparency() const { return m_fTransparency; }
    void SetTransparency(float f);
    void ApplyRenderMode(int nPrevious, int nNew);
    void ApplyTransparency(int nMode);

    void CollectNodes(int nType, CList<WTnode*, WTnode*>& list);
    void MergeMaterialTables(CMapStringToPtr& textures);
    static void CopyMaterialTableEntries(WTmtable* pTarget, WTmtable* pSource);
    static void ClearNodeData(WTnode* pNode);

    WTmtable* GetWorkingMaterialTable() const { return m_pWorkingTable; }
    WTmtable* GetReferenceMaterialTable() const { return m_pReferenceTable; }

protected:
    void SetCenter(float* pField, float f);
    void SetOffset(int i, float f);
    // The section keys "RenderMode" and "Transparency", read and written by
    // both kinds of bodies.
    void LoadRenderSettings(const CString& strSection, ZuCIniAccessObject* pFile, long& lResult);
    void SaveRenderSettings(const CString& strSection, ZuCIniAccessObject* pFile, long& lResult);

    WTnode* m_pNode = nullptr;
    CString m_strModelFile;
    int m_nRenderMode = 1;
    float m_fTransparency = 0.0f;
    WTmtable* m_pReferenceTable = nullptr;
    WTmtable* m_pWorkingTable = nullptr;
    ZuCScene3D* m_pScene = nullptr;
    float m_fScaleX = 100.0f;
    float m_fScaleY = 100.0f;
    float m_fScaleZ = 100.0f;
    float m_fCenterTranslation[3] = {0, 0, 0};
    float m_fCenterRotation[3] = {0, 0, 0};
    float m_fOffset[6] = {0, 0, 0, 0, 0, 0};
    WTm4 m_CenterTransform;
};

// Reads a settings value as the scene settings file does: the key counts as
// present when the lookup succeeds and the value is not empty. Every result
// goes to the experiment access provider's report.
bool ZuReadSettingsValue(ZuCIniAccessObject* pFile, const CString& strSection,
                         const CString& strKey, CString& strValue, long& lResult);
// Reads a number of the settings file for a field that holds dMin..dMax:
// false when the key is absent or its value is no number; a number outside
// the range (or one no double holds, or not finite) is not used and reported
// with the file, section and key, and the result is false as well, so the
// caller keeps its value or its default.
bool ZuReadSettingsNumber(ZuCIniAccessObject* pFile, const CString& strSection,
                          const CString& strKey, double& dValue, long& lResult, double dMin,
                          double dMax);
// The same for a value text already read (one element of a list value).
bool ZuCheckSettingsNumber(ZuCIniAccessObject* pFile, const CString& strSection,
                           const CString& strKey, const CString& strValue, double& dValue,
                           double dMin, double dMax);
// For the fields the readers fill: any float, a long.
bool ZuReadSettingsFloat(ZuCIniAccessObject* pFile, const CString& strSection,
                         const CString& strKey, float& fValue, long& lResult);
bool ZuReadSettingsLong(ZuCIniAccessObject* pFile, const CString& strSection, const CString& strKey,
                        long& lValue, long& lResult);
void ZuWriteSettingsValue(ZuCIniAccessObject* pFile, const CString& strSection,
                          const CString& strKey, const CString& strValue, long& lResult);
