// The modal "Observer Assignment" dialog: lists a group of observers and
// offers the scene's movable bodies; the caller attaches the observers to the
// body the user picks. Used after loading settings whose observers followed a
// body that is gone (missing-object mode) and when the default observers are
// created.
#pragma once

#include "mfc/commonctrls.h"
#include "mfc/controls.h"
#include "mfc/dialogs.h"
#include "mfc/mfccoll.h"

class ZuCObserver3D;
class ZuCVistrelAbstractObject;

class ZuCObserverReAssignment : public CDialog {
public:
    enum { kTemplate = 6225 };

    explicit ZuCObserverReAssignment(CWnd* pParent, BOOL bMissingObject);
    // The scene's shorthand: mode, object name, observers and bodies.
    ZuCObserverReAssignment(BOOL bMissingObject, const CString& strObjectName,
                            CList<ZuCObserver3D*, ZuCObserver3D*>* pObservers,
                            ZuCVistrelAbstractObject* pMovableRoot);

    void SetMovableBodiesRoot(ZuCVistrelAbstractObject* pRoot) { m_pRoot = pRoot; }
    void SetObjectName(const CString& strName) { m_strObjectName = strName; }
    // Also forgets a body chosen before.
    void SetObserverList(CList<ZuCObserver3D*, ZuCObserver3D*>* pObservers);
    // The body chosen with OK, else null.
    ZuCVistrelAbstractObject* GetSelectedBody() const { return m_pSelected; }
    const CString& GetPrompt() const { return m_strPrompt; }

    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnHelpInfo(HELPINFO*) override;
    void OnHelp();

private:
    CListBox m_Observers;
    CComboBox m_Bodies;
    CString m_strPrompt;
    BOOL m_bMissingObject;
    CString m_strObjectName;
    ZuCVistrelAbstractObject* m_pSelected = nullptr;
    ZuCVistrelAbstractObject* m_pRoot = nullptr;
    CList<ZuCObserver3D*, ZuCObserver3D*>* m_pObservers = nullptr;
    DECLARE_MESSAGE_MAP()
};
