// The modal dialogs of the "Message" page: choosing a message of the CAN
// data file (sortable, with type-ahead search) and choosing the CAN
// controller the block is assigned to.
#pragma once

#include "CanRMBlockModel.h"
#include "resource.h"

#include "mfc/dialogs.h"

class MessageSelectionDialog : public CDialog {
public:
    explicit MessageSelectionDialog(CanRMBlockModel* pModel, CWnd* pParent = nullptr);
    ~MessageSelectionDialog() override;

    int GetSelectedIndex() const { return m_nSelectedIndex; }
    // The chosen entry's message name; empty when none is chosen.
    CString GetSelectedMessageName() const;
    const std::vector<CanRMMessageHeader>& Messages() const { return m_Messages; }

    // Process-wide type-ahead and sort state, shared by every instance.
    static void ResetSharedState();

protected:
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    void OnSize(UINT nType, int cx, int cy) override;
    void OnDec();
    void OnHex();
    void OnClickList(NMHDR* pNMHDR, LRESULT* pResult);
    void OnDblClkList(NMHDR* pNMHDR, LRESULT* pResult);
    void OnColumnClick(NMHDR* pNMHDR, LRESULT* pResult);
    void OnDeleteItem(NMHDR* pNMHDR, LRESULT* pResult);
    void OnDeleteAllItems(NMHDR* pNMHDR, LRESULT* pResult);
    DECLARE_MESSAGE_MAP()

private:
    struct RowRecord {
        int identifier;
        CString name;
        int index;
    };
    static int CALLBACK_Compare(LPARAM a, LPARAM b, LPARAM sort);
    void SelectRow(int row);
    bool TakeSelection();
    void ShowIdentifiers(bool hex);

    CanRMBlockModel* m_pModel;
    std::vector<CanRMMessageHeader> m_Messages;
    int m_nSelectedIndex = -1;
    int m_nLastSortColumn = 0;
    int m_bLayoutSuspended = 1;
    CListCtrl m_List;
};

class ControllerSelectionDialog : public CDialog {
public:
    explicit ControllerSelectionDialog(const ControllerList& list, CWnd* pParent = nullptr);

    int GetSelectedIndex() const { return m_nSelectedIndex; }
    // The selected index when it lies within the list, else -1.
    int GetValidSelection() const;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnClickList(NMHDR* pNMHDR, LRESULT* pResult);
    void OnDblClkList(NMHDR* pNMHDR, LRESULT* pResult);
    DECLARE_MESSAGE_MAP()

private:
    void TakeSelection();

    ControllerList m_List;
    int m_nSelectedIndex = -1;
    CString m_strPurpose;
    CListCtrl m_ListCtrl;
};
