// Stand-ins, with the signatures the scene model calls, for parts of the
// component that are built later: the navigator items of the scene objects.
// Each keeps only what the scene
// needs to run and be tested headless; the real classes replace them one by
// one. The application object's services to the scene are the real ones
// (ZuCOrbaneApp.h), defined in this file's source so that the scene model runs
// without the component.
#pragma once

#include "ZuCOrbaneApp.h"

#include "mfc/afx.h"
#include "mfc/winapp.h"
#include "win32/messagebox.h"

#include "wt.h"

#include "ZuCBaseView3D.h"
#include "ZuCSplitterEx.h"
#include "ZuCWTKUniverse.h"

class ZuCIniAccessObject;
class ZuCOrbaneDoc;
class ZuCObserver3D;
class ZuCScene3D;
class ZuCVistrelAbstractObject;
class ZuCStaticBodiesRoot;
class ZuCMovableBodiesRoot;

// A navigator tree item of a scene object: inserted when its owner is built,
// removed when the owner goes; remembers its text and whether the object's
// configuration dialog is open.
class ZuCScenePlaceholderItem {
public:
    void InsertItem() { m_bInserted = TRUE; }
    void RemoveItem() { m_bInserted = FALSE; }
    void UpdateItemState() { ++m_nUpdates; }
    void SetText(const CString& strText) { m_strText = strText; }
    const CString& GetText() const { return m_strText; }
    BOOL IsInserted() const { return m_bInserted; }
    int GetUpdateCount() const { return m_nUpdates; }
    BOOL IsDialogOpen() const { return m_bDialogOpen; }
    void SetDialogOpen(BOOL bOpen) { m_bDialogOpen = bOpen; }
    void CloseDialog() { m_bDialogOpen = FALSE; }

private:
    CString m_strText;
    BOOL m_bInserted = FALSE;
    BOOL m_bDialogOpen = FALSE;
    int m_nUpdates = 0;
};

using ZuCMovableBodiesNavigatorItem = ZuCScenePlaceholderItem;
using ZuCStaticBodiesNavigatorItem = ZuCScenePlaceholderItem;
using ZuCMovableBodyNavigatorItem = ZuCScenePlaceholderItem;
using ZuCStaticBodyNavigatorItem = ZuCScenePlaceholderItem;
using ZuCObserverNavigatorItem = ZuCScenePlaceholderItem;
using ZuCObserversNavigatorItem = ZuCScenePlaceholderItem;
using ZuCAtmosphericsNavigatorItem = ZuCScenePlaceholderItem;

// The observer assignment dialog (a modal dialog of the views).
#include "ZuCObserverReAssignment.h"

// The scene document (its 3D views are ZuCBaseView3D).
#include "ZuCOrbaneDoc.h"
