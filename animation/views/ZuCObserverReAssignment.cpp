/*
 * Shows the names of the given observers and lets the user pick one of the objects under the given
 * root. The root, the object name and the observer list must be set before the dialog opens, as
 * OnInitDialog reads them to fill the controls and the prompt. OK turns the selected row into the
 * pointer in m_pSelected, which stays null without a selection. No observer is changed here.
 */
#include "ZuCObserverReAssignment.h"

#include "ZuCObserver3D.h"
#include "ZuCOrbaneDoc.h"
#include "ZuCVistrelAbstractObject.h"

#include "mfc/resources.h"

BEGIN_MESSAGE_MAP(ZuCObserverReAssignment, CDialog)
ON_WM_HELPINFO()
ON_BN_CLICKED(6563, OnHelp)
END_MESSAGE_MAP()

ZuCObserverReAssignment::ZuCObserverReAssignment(CWnd* pParent, BOOL bMissingObject)
    : CDialog(kTemplate, pParent), m_bMissingObject(bMissingObject) {}

ZuCObserverReAssignment::ZuCObserverReAssignment(BOOL bMissingObject, const CString& strObjectName,
                                                 CList<ZuCObserver3D*, ZuCObserver3D*>* pObservers,
                                                 ZuCVistrelAbstractObject* pMovableRoot)
    : ZuCObserverReAssignment(nullptr, bMissingObject) {
    SetMovableBodiesRoot(pMovableRoot);
    SetObjectName(strObjectName);
    SetObserverList(pObservers);
}

// Keeps the pointer, not a copy, so the list must live until OnInitDialog has read it. An earlier
// choice is dropped.
void ZuCObserverReAssignment::SetObserverList(CList<ZuCObserver3D*, ZuCObserver3D*>* pObservers) {
    m_pObservers = pObservers;
    m_pSelected = nullptr;
}

BOOL ZuCObserverReAssignment::OnInitDialog() {
    CDialog::OnInitDialog();
    m_pSelected = nullptr;
    m_Observers.SubclassDlgItem(6527, this);
    m_Bodies.SubclassDlgItem(6528, this);
    if (m_pRoot && m_pRoot->GetChildren() && m_pRoot->GetChildren()->GetCount() > 0) {
        m_Bodies.ResetContent();
        POSITION pos = nullptr;
        for (ZuCVistrelAbstractObject* child = m_pRoot->GetFirstChild(pos); child;
             child = m_pRoot->GetNextChild(pos)) {
            const int index = m_Bodies.AddString(child->GetName());
            // A negative index means the row was not added, so there is nothing to attach the
            // object to.
            if (index >= 0)
                m_Bodies.SetItemData(index, reinterpret_cast<DWORD_PTR>(child));
        }
    }
    if (m_pObservers) {
        m_Observers.ResetContent();
        POSITION pos = m_pObservers->GetHeadPosition();
        while (pos)
            if (ZuCObserver3D* observer = m_pObservers->GetNext(pos))
                m_Observers.AddString(observer->GetName());
    }
    CStringA format;
    KorvantLoadString(format, m_bMissingObject ? 6241 : 6243);
    m_strPrompt = format;
    // Puts the object name in place of each %1. The flag that picks the text also picks the help
    // topic in OnHelp.
    m_strPrompt.Replace(_T("%1"), m_strObjectName);
    SetDlgItemText(6526, m_strPrompt);
    return TRUE;
}

void ZuCObserverReAssignment::OnOK() {
    // The selection is read before CDialog::OnOK ends the dialog, while the list window still
    // exists.
    const int index = m_Bodies.GetSafeHwnd() ? m_Bodies.GetCurSel() : -1;
    if (index >= 0)
        m_pSelected = reinterpret_cast<ZuCVistrelAbstractObject*>(m_Bodies.GetItemData(index));
    CDialog::OnOK();
}

void ZuCObserverReAssignment::OnHelp() {
    ZuCOrbaneDoc::ShowComponentHelp(m_bMissingObject ? 6225 : 6226, this);
}

BOOL ZuCObserverReAssignment::OnHelpInfo(HELPINFO*) {
    OnHelp();
    return TRUE;
}
