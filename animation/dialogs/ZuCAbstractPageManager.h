// The configuration page framework of the component's modeless dialogs: a
// dialog (the page manager) shows one of its child pages at a time in a page
// area and edits one object of the scene.
//
// Pages write every change into the edited object at once, so the scene
// shows it while the user types; the data object holds the state Cancel
// returns to. Apply checks every page, applies them and takes a new
// snapshot; Cancel writes the snapshot back. A page whose entries are in
// error blocks Apply, OK and leaving it.
#pragma once

#include "mfc/commonctrls.h"
#include "mfc/dialogs.h"

#include <memory>
#include <vector>

// A snapshot of the edited object's state.
class ZuCAbstractPageDataObject {
public:
    virtual ~ZuCAbstractPageDataObject() = default;
    virtual void ReadFromObject(CObject* /*pObject*/) {}
    virtual void WriteToObject(CObject* /*pObject*/) {}
};

class ZuCAbstractPageManager;

// A child page made from its own template (hidden and disabled until shown).
class ZuCAbstractPage : public CDialog {
public:
    ZuCAbstractPage(UINT nIDTemplate, CWnd* pParent);
    // "#6210" or "6210"; other names make no page.
    ZuCAbstractPage(LPCTSTR lpszTemplateName, CWnd* pParent);
    ~ZuCAbstractPage() override = default;

    virtual void OnShowPage() {}
    virtual void OnHidePage() {}
    virtual void OnCreatePage() {}
    virtual void OnDestroyPage() {}
    virtual BOOL CheckPage() { return TRUE; }
    virtual void CancelPage() = 0;
    virtual void ApplyPage() = 0;

    // Creates the page window as a child of the manager and initialises it.
    BOOL CreatePage(CWnd* pParent);

    BOOL OnInitDialog() override;
    // Enter and Escape inside a page close nothing.
    void OnOK() override {}
    void OnCancel() override {}
};

// A page of a manager, in the order of adding.
struct ZuTPageRecord {
    int bCreated = 0;
    int bShown = 0;
    int nPageId = 0; // the page's template id
    ZuCAbstractPage* pPage = nullptr;
    ZuCAbstractPageManager* pManager = nullptr;
    int nValue1 = 0, nValue2 = 0, nValue3 = 0;
};

class ZuCAbstractPageManager : public CDialog {
public:
    ZuCAbstractPageManager(int nPageAreaId, UINT nIDTemplate, CWnd* pParent);
    ~ZuCAbstractPageManager() override;

    virtual BOOL CanCancel() { return TRUE; }
    virtual BOOL CanApply() { return TRUE; }
    virtual void RestoreObject() = 0;
    virtual void StoreObject() = 0;
    virtual void OnPageShown(int nPageId, BOOL bShown) = 0;
    // Stores the object and takes the snapshot before the dialog opens.
    virtual void SetObject(CObject* pObject);
    virtual CObject* GetObject() { return m_pObject; }
    virtual ZuCAbstractPageDataObject* GetDataObject() { return m_pDataObject; }

    // Creates the page window and places it at the page area; the manager
    // owns a page added this way. Null when the window could not be made.
    ZuTPageRecord* AddPage(int nTemplateId, ZuCAbstractPage* pPage, int nValue1, int nValue2,
                           int nValue3);
    void RemovePage(ZuTPageRecord* pRecord);
    void RemovePageAndUnlink(ZuTPageRecord* pRecord);
    void RemoveAllPages();
    BOOL ApplyPages();
    void CancelPages();

    int GetPageCount() const { return static_cast<int>(m_Pages.size()); }

    BOOL OnInitDialog() override;
    void OnDestroy() override;

protected:
    int m_nPageAreaId;
    std::vector<std::unique_ptr<ZuTPageRecord>> m_Pages;
    CObject* m_pObject = nullptr;
    ZuCAbstractPageDataObject* m_pDataObject = nullptr;
    DECLARE_MESSAGE_MAP()
};

// A page manager whose tab control switches the pages.
class ZuCAbstractTabPageManager : public ZuCAbstractPageManager {
public:
    ZuCAbstractTabPageManager(int nTabId, int nCancelId, int nApplyId, int nPageAreaId,
                              UINT nIDTemplate, CWnd* pParent);

    ZuTPageRecord* AddTabPage(int nTemplateId, ZuCAbstractPage* pPage, LPCTSTR lpszCaption,
                              int nValue1, int nValue2, int nValue3);
    void ShowPage(ZuTPageRecord* pRecord);
    void HidePage(ZuTPageRecord* pRecord);
    // Leaves the shown page (when it passes its check) and shows the page.
    void SelectPage(int nPageId);
    void SelectFirstPage();
    void SelectNextPage();
    void HideShownPage();
    ZuTPageRecord* FindShownPage() const;
    ZuTPageRecord* FindPageByValue(int nValue1) const;
    void SelectRecord(ZuTPageRecord* pRecord);
    void HideRecord(ZuTPageRecord* pRecord);

    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

protected:
    void DoDataExchange(CDataExchange*) override {}
    int m_nCancelId;
    int m_nApplyId;
    int m_nTabId;
};
