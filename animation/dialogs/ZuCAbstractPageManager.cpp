/*
 * Implements a dialog that hosts child pages over one edited object, and a variant that switches
 * them through a tab control. AddPage creates a page window, places it and records it; the records
 * drive showing, checking, applying, cancelling and removal. Pages are checked before they are
 * left or applied, so one that fails its check stays in front. The template id links a tab to its
 * page: it is stored with the tab item and looked up again when the selection changes. Pages are
 * destroyed with the manager's window, not in its destructor.
 */
#include "ZuCAbstractPageManager.h"

#include <cstdlib>

namespace {

// Gives 0 for any name that is not wholly a number: "#6210" and "6210" give 6210, while "62x"
// stops at the x and "#" has no digits, so both give 0.
UINT TemplateIdOfName(LPCTSTR lpszName) {
    if (!lpszName)
        return 0;
    const char* digits = lpszName[0] == '#' ? lpszName + 1 : lpszName;
    char* end = nullptr;
    const unsigned long id = std::strtoul(digits, &end, 10);
    return end != digits && *end == '\0' ? static_cast<UINT>(id) : 0;
}

} // namespace

// ---- page ---------------------------------------------------------------------

ZuCAbstractPage::ZuCAbstractPage(UINT nIDTemplate, CWnd* pParent) : CDialog(nIDTemplate, pParent) {}

// A bad name is not reported here; it becomes template id 0, which CreatePage refuses.
ZuCAbstractPage::ZuCAbstractPage(LPCTSTR lpszTemplateName, CWnd* pParent)
    : CDialog(TemplateIdOfName(lpszTemplateName), pParent) {}

BOOL ZuCAbstractPage::CreatePage(CWnd* pParent) {
    m_pParentWnd = pParent;
    m_bModal = FALSE;
    if (m_nIDTemplate == 0 || !pParent)
        return FALSE;
    // Pages start hidden and disabled; the manager enables and shows them.
    if (!CreateFromTemplate(m_nIDTemplate, pParent, WS_CHILD | WS_DISABLED))
        return FALSE;
    // SendMessage returns only after the handler has run, so the page is initialised by the time
    // CreatePage ends. The handler might destroy the window, hence the final IsWindow.
    SendMessage(WM_INITDIALOG, 0, 0);
    return IsWindow(m_hWnd);
}

BOOL ZuCAbstractPage::OnInitDialog() {
    CDialog::OnInitDialog();
    return TRUE;
}

// ---- page manager -------------------------------------------------------------

BEGIN_MESSAGE_MAP(ZuCAbstractPageManager, CDialog)
ON_WM_DESTROY()
END_MESSAGE_MAP()

ZuCAbstractPageManager::ZuCAbstractPageManager(int nPageAreaId, UINT nIDTemplate, CWnd* pParent)
    : CDialog(nIDTemplate, pParent), m_nPageAreaId(nPageAreaId) {}

ZuCAbstractPageManager::~ZuCAbstractPageManager() = default;

// The snapshot is taken only if the data object is already set. A null object is stored but leaves
// the earlier snapshot as it was.
void ZuCAbstractPageManager::SetObject(CObject* pObject) {
    m_pObject = pObject;
    if (pObject && m_pDataObject)
        m_pDataObject->ReadFromObject(pObject);
}

// On success the manager takes over the page and RemovePage deletes it later. When null is
// returned, nothing has been recorded and the page still belongs to the caller.
ZuTPageRecord* ZuCAbstractPageManager::AddPage(int nTemplateId, ZuCAbstractPage* pPage, int nValue1,
                                               int nValue2, int nValue3) {
    if (!pPage || !pPage->CreatePage(this))
        return nullptr;
    auto record = std::make_unique<ZuTPageRecord>();
    record->bCreated = 1;
    record->nPageId = nTemplateId;
    record->pPage = pPage;
    record->pManager = this;
    record->nValue1 = nValue1;
    record->nValue2 = nValue2;
    record->nValue3 = nValue3;
    // The page's top-left corner goes to the page area's, in the manager's client area.
    if (CWnd* area = GetDlgItem(m_nPageAreaId)) {
        RECT r;
        area->GetWindowRect(&r);
        // Window rectangles are in screen coordinates, but a child is positioned in its parent's
        // client area. An area at screen (120, 90) in a client area starting at (100, 50) becomes
        // (20, 40).
        ScreenToClient(&r);
        RECT page;
        pPage->GetWindowRect(&page);
        // The page keeps its own size, whatever the size of the page area. With a null insert
        // position and no flags it also goes to the top of the z-order.
        pPage->SetWindowPos(nullptr, r.left, r.top, page.right - page.left, page.bottom - page.top,
                            0);
    }
    pPage->EnableWindow(TRUE);
    // The record is stored before OnCreatePage runs, so the hook already finds its page in the
    // list. The records are held by pointer, so the returned address stays valid when the vector
    // grows.
    m_Pages.push_back(std::move(record));
    pPage->OnCreatePage();
    return m_Pages.back().get();
}

void ZuCAbstractPageManager::RemovePage(ZuTPageRecord* pRecord) {
    if (!pRecord || !pRecord->bCreated)
        return;
    // Cleared before the hooks run, so a repeated or nested call for the same record returns at
    // once and the page is deleted only once.
    pRecord->bCreated = 0;
    ZuCAbstractPage* page = pRecord->pPage;
    if (page) {
        page->OnHidePage();
        page->OnDestroyPage();
        page->DestroyWindow();
        delete page;
    }
    // The record itself stays in the list without a page, which is why the loops over the records
    // test pPage.
    pRecord->pPage = nullptr;
}

// The page has to go first, since erasing the record would not delete it. Afterwards pRecord is a
// dangling pointer for a record that was in the list.
void ZuCAbstractPageManager::RemovePageAndUnlink(ZuTPageRecord* pRecord) {
    RemovePage(pRecord);
    for (auto it = m_Pages.begin(); it != m_Pages.end(); ++it)
        if (it->get() == pRecord) {
            m_Pages.erase(it);
            return;
        }
}

void ZuCAbstractPageManager::RemoveAllPages() {
    for (auto& record : m_Pages)
        RemovePage(record.get());
    m_Pages.clear();
}

// When CanApply refuses, nothing is checked or stored and the result is still TRUE; FALSE means
// that a page failed its check.
BOOL ZuCAbstractPageManager::ApplyPages() {
    if (!CanApply())
        return TRUE;
    // Every page must pass before any is applied.
    for (auto& record : m_Pages)
        if (record->pPage && !record->pPage->CheckPage())
            return FALSE;
    for (auto& record : m_Pages)
        if (record->pPage)
            record->pPage->ApplyPage();
    // The snapshot is renewed last, so that it includes what the pages have just applied.
    StoreObject();
    return TRUE;
}

// Pages cancel first and the object is restored after them, so the restored state has the last
// word. If CanCancel refuses, both steps are skipped but the dialog is still dismissed.
void ZuCAbstractPageManager::CancelPages() {
    if (CanCancel()) {
        for (auto& record : m_Pages)
            if (record->pPage)
                record->pPage->CancelPage();
        RestoreObject();
    }
    OnCancel();
}

BOOL ZuCAbstractPageManager::OnInitDialog() {
    CDialog::OnInitDialog();
    // Keyboard navigation enters the pages.
    korvant::ModifyWindowExStyle(m_hWnd, 0, WS_EX_CONTROLPARENT);
    return TRUE;
}

void ZuCAbstractPageManager::OnDestroy() {
    // Pages are removed while the manager's window still exists, so their hide and destroy hooks
    // can still use it.
    RemoveAllPages();
    CDialog::OnDestroy();
}

// ---- tab page manager ---------------------------------------------------------

ZuCAbstractTabPageManager::ZuCAbstractTabPageManager(int nTabId, int nCancelId, int nApplyId,
                                                     int nPageAreaId, UINT nIDTemplate,
                                                     CWnd* pParent)
    : ZuCAbstractPageManager(nPageAreaId, nIDTemplate, pParent), m_nCancelId(nCancelId),
      m_nApplyId(nApplyId), m_nTabId(nTabId) {}

ZuTPageRecord* ZuCAbstractTabPageManager::AddTabPage(int nTemplateId, ZuCAbstractPage* pPage,
                                                     LPCTSTR lpszCaption, int nValue1, int nValue2,
                                                     int nValue3) {
    ZuTPageRecord* record = AddPage(nTemplateId, pPage, nValue1, nValue2, nValue3);
    if (!record)
        return nullptr;
    // A dialog without the tab control still gets its page, only no tab for it.
    if (auto* tab = static_cast<CTabCtrl*>(GetDlgItem(m_nTabId))) {
        TCITEM item{};
        item.mask = TCIF_TEXT | TCIF_PARAM;
        // The item structure wants a non-const pointer, although inserting only reads the text.
        item.pszText = const_cast<LPSTR>(lpszCaption ? lpszCaption : "");
        item.lParam = nTemplateId;
        tab->InsertItem(tab->GetItemCount(), &item);
    }
    return record;
}

// Does not hide a page already shown; SelectPage and SelectRecord do that first, which keeps one
// page visible at a time.
void ZuCAbstractTabPageManager::ShowPage(ZuTPageRecord* pRecord) {
    if (!pRecord || !pRecord->pPage)
        return;
    pRecord->pPage->ShowWindow(5 /* SW_SHOW */);
    pRecord->pPage->Invalidate();
    pRecord->pPage->UpdateWindow();
    pRecord->pPage->OnShowPage();
    pRecord->bShown = 1;
    OnPageShown(pRecord->nPageId, TRUE);
}

void ZuCAbstractTabPageManager::HidePage(ZuTPageRecord* pRecord) {
    if (!pRecord || !pRecord->pPage)
        return;
    // The page's hook runs while its window is still visible, the reverse of the order in
    // ShowPage.
    pRecord->pPage->OnHidePage();
    pRecord->pPage->ShowWindow(0 /* SW_HIDE */);
    pRecord->bShown = 0;
    OnPageShown(pRecord->nPageId, FALSE);
}

ZuTPageRecord* ZuCAbstractTabPageManager::FindShownPage() const {
    for (auto& record : m_Pages)
        if (record->bShown)
            return record.get();
    return nullptr;
}

ZuTPageRecord* ZuCAbstractTabPageManager::FindPageByValue(int nValue1) const {
    for (auto& record : m_Pages)
        if (record->nValue1 == nValue1)
            return record.get();
    return nullptr;
}

void ZuCAbstractTabPageManager::SelectRecord(ZuTPageRecord* pRecord) {
    if (!pRecord)
        return;
    ZuTPageRecord* shown = FindShownPage();
    if (shown) {
        // Only an exact TRUE lets the shown page go; another nonzero value keeps it, although
        // ApplyPages would accept it.
        if (!shown->pPage || shown->pPage->CheckPage() != TRUE)
            return;
        HidePage(shown);
    }
    ShowPage(pRecord);
}

void ZuCAbstractTabPageManager::HideRecord(ZuTPageRecord* pRecord) {
    if (pRecord && pRecord->bShown)
        HidePage(pRecord);
}

// Selecting the page already shown checks it, hides it and shows it again. An id without a record
// hides the shown page and shows none.
void ZuCAbstractTabPageManager::SelectPage(int nPageId) {
    if (m_Pages.empty())
        return;
    ZuTPageRecord* found = nullptr;
    for (auto& record : m_Pages)
        if (record->nPageId == nPageId) {
            found = record.get();
            break;
        }
    ZuTPageRecord* shown = FindShownPage();
    if (shown) {
        // The shown page must be valid to be left (also for itself).
        if (!shown->pPage || shown->pPage->CheckPage() != TRUE)
            return;
        HidePage(shown);
    }
    if (found)
        ShowPage(found);
}

void ZuCAbstractTabPageManager::SelectFirstPage() {
    if (!m_Pages.empty())
        SelectRecord(m_Pages.front().get());
}

void ZuCAbstractTabPageManager::SelectNextPage() {
    if (m_Pages.empty())
        return;
    // Wraps after the last page: with three pages and index 2 shown, (2 + 1) % 3 gives 0. With
    // none shown, next stays 0 and the first page is taken.
    size_t next = 0;
    for (size_t i = 0; i < m_Pages.size(); ++i)
        if (m_Pages[i]->bShown)
            next = (i + 1) % m_Pages.size();
    SelectRecord(m_Pages[next].get());
}

void ZuCAbstractTabPageManager::HideShownPage() {
    HideRecord(FindShownPage());
}

BOOL ZuCAbstractTabPageManager::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    // A high word of 0 is a button click; other notifications from the same control go to the base
    // class.
    if (HIWORD(wParam) == 0 && id == m_nCancelId) {
        CancelPages();
        // CancelPages ends in OnCancel, which may already have destroyed the window. Returning
        // here also keeps the base class from handling the command on a destroyed dialog.
        if (IsWindow(m_hWnd))
            DestroyWindow();
        return TRUE;
    }
    // Unlike Cancel, Apply goes on to the base class afterwards, whether or not the pages passed.
    if (HIWORD(wParam) == 0 && id == m_nApplyId)
        ApplyPages();
    return ZuCAbstractPageManager::OnCommand(wParam, lParam);
}

BOOL ZuCAbstractTabPageManager::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header && static_cast<int>(header->idFrom) == m_nTabId) {
        // Arrives before the tab changes and can still refuse it; the later selection change can
        // only follow the new tab.
        if (header->code == TCN_SELCHANGING) {
            ZuTPageRecord* shown = FindShownPage();
            if (shown && shown->pPage && !shown->pPage->CheckPage()) {
                *pResult = 1; // the tab stays
                return TRUE;
            }
        } else if (header->code == TCN_SELCHANGE) {
            if (auto* tab = static_cast<CTabCtrl*>(GetDlgItem(m_nTabId))) {
                TCITEM item{};
                item.mask = TCIF_PARAM;
                // The current selection is already the new tab, and its lParam is the template id
                // stored by AddTabPage. With no tab selected GetItem fails and the shown page
                // stays.
                if (tab->GetItem(tab->GetCurSel(), &item))
                    SelectPage(static_cast<int>(item.lParam));
            }
        }
    }
    return ZuCAbstractPageManager::OnNotify(wParam, lParam, pResult);
}
