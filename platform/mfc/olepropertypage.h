// The class library's OLE property page, headless: a dialog page over the
// objects a property frame hands it (dispatch interfaces, not owned), with
// the modified flag and help information. Activate creates the page from its
// template and loads it from the objects; Apply saves the page's controls
// and members to the objects and clears the flag. A host's property frame
// reaches a page created through its class factory by IPropertyPage.
#pragma once

#include "com/bstr.h"
#include "com/dispatch.h"
#include "com/proppages.h"
#include "mfc/dialogs.h"

#include <vector>

class COlePropertyPage : public CDialog {
public:
    // Made under its library's module state (its class factory switches to
    // it); the interface's calls from the frame run under that state again.
    COlePropertyPage(UINT idDlg, UINT idCaption)
        : CDialog(idDlg), m_nIDCaption(idCaption), m_pPageModuleState(AfxGetModuleState()) {
        if (idCaption)
            KorvantLoadString(m_strCaption, idCaption);
    }

    void SetObjects(ULONG nObjects, IDispatch* const* ppDisp) {
        m_Objects.assign(ppDisp, ppDisp + nObjects);
    }
    LPDISPATCH* GetObjectArray(ULONG* pnObjects) {
        *pnObjects = static_cast<ULONG>(m_Objects.size());
        return m_Objects.empty() ? nullptr : m_Objects.data();
    }
    void SetModifiedFlag(BOOL bModified = TRUE) { m_bModified = bModified; }
    BOOL IsModified() const { return m_bModified; }
    void SetHelpInfo(LPCTSTR lpszDocString, LPCTSTR lpszHelpFile = nullptr,
                     DWORD dwHelpContext = 0) {
        m_strDocString = lpszDocString ? lpszDocString : _T("");
        m_strHelpFile = lpszHelpFile ? lpszHelpFile : _T("");
        m_dwHelpContext = dwHelpContext;
    }
    virtual BOOL OnHelp(LPCTSTR /*lpszHelpDir*/) { return FALSE; }

    // Creates the page as a child of the frame's window (without one, on its
    // own) and loads it.
    BOOL Activate(CWnd* pParentWnd) {
        m_pParentWnd = pParentWnd;
        if (!CreateFromTemplate(m_nIDTemplate, pParentWnd, pParentWnd ? WS_CHILD : WS_POPUP))
            return FALSE;
        SendMessage(WM_INITDIALOG, 0, 0);
        return IsWindow(m_hWnd);
    }
    // Saves the page to its objects; FALSE when the data exchange failed.
    BOOL Apply() {
        if (!UpdateData(TRUE))
            return FALSE;
        m_bModified = FALSE;
        return TRUE;
    }

    ~COlePropertyPage() override { ReleaseHeldObjects(); }

    HRESULT ExternalQueryInterface(REFIID iid, void** ppvObj) override {
        if (ppvObj == nullptr)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IPropertyPage) {
            m_xPropertyPage.m_pThis = this;
            *ppvObj = static_cast<IPropertyPage*>(&m_xPropertyPage);
            ExternalAddRef();
            return S_OK;
        }
        return CDialog::ExternalQueryInterface(iid, ppvObj);
    }

    UINT m_nIDCaption = 0;
    CString m_strCaption;
    CString m_strDocString;
    CString m_strHelpFile;
    DWORD m_dwHelpContext = 0;

protected:
    std::vector<IDispatch*> m_Objects;
    BOOL m_bModified = FALSE;

private:
    // The objects a frame handed over through the interface carry a
    // reference of the page's.
    void ReleaseHeldObjects() {
        for (IDispatch* object : m_HeldObjects)
            object->Release();
        m_HeldObjects.clear();
    }

    struct XPropertyPage : IPropertyPage {
        COlePropertyPage* m_pThis = nullptr;
        STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
            return m_pThis->ExternalQueryInterface(riid, ppv);
        }
        STDMETHOD_(ULONG, AddRef)() override { return m_pThis->ExternalAddRef(); }
        STDMETHOD_(ULONG, Release)() override { return m_pThis->ExternalRelease(); }
        STDMETHOD(SetObjects)(ULONG cObjects, IUnknown** ppUnk) override {
            AFX_MANAGE_STATE(m_pThis->m_pPageModuleState);
            if (cObjects > 0 && ppUnk == nullptr)
                return E_POINTER;
            m_pThis->ReleaseHeldObjects();
            std::vector<IDispatch*> objects;
            for (ULONG i = 0; i < cObjects; ++i) {
                IDispatch* object = nullptr;
                if (ppUnk[i] && SUCCEEDED(ppUnk[i]->QueryInterface(
                                    IID_IDispatch, reinterpret_cast<void**>(&object))))
                    objects.push_back(object);
            }
            m_pThis->m_HeldObjects = objects;
            m_pThis->SetObjects(static_cast<ULONG>(objects.size()), objects.data());
            return S_OK;
        }
        STDMETHOD(Activate)(HWND hWndParent) override {
            AFX_MANAGE_STATE(m_pThis->m_pPageModuleState);
            CWnd* parent = hWndParent ? CWnd::FromHandle(hWndParent) : nullptr;
            return m_pThis->Activate(parent) ? S_OK : E_FAIL;
        }
        STDMETHOD(Deactivate)() override {
            AFX_MANAGE_STATE(m_pThis->m_pPageModuleState);
            if (IsWindow(m_pThis->m_hWnd))
                m_pThis->DestroyWindow();
            return S_OK;
        }
        STDMETHOD(GetTitle)(BSTR* pTitle) override {
            AFX_MANAGE_STATE(m_pThis->m_pPageModuleState);
            if (pTitle == nullptr)
                return E_POINTER;
            *pTitle = korvant::BstrFromUtf8(std::string(CStringA(m_pThis->m_strCaption)));
            return S_OK;
        }
        STDMETHOD(IsPageDirty)() override { return m_pThis->IsModified() ? S_OK : S_FALSE; }
        STDMETHOD(Apply)() override {
            AFX_MANAGE_STATE(m_pThis->m_pPageModuleState);
            return m_pThis->Apply() ? S_OK : E_FAIL;
        }
    } m_xPropertyPage;
    std::vector<IDispatch*> m_HeldObjects;
    AFX_MODULE_STATE* m_pPageModuleState;
};
