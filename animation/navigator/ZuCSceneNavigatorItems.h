// Navigator entries of the scene objects: the groups "Observers",
// "Atmospherics", "Lights", "Movable Objects" and "Static Objects", every
// observer and body, and the placeholder shown while no scene is open. Each
// item is a member of its scene object; its context-menu target opens the
// configuration dialogs (one of each kind at a time, module-wide), creates
// and deletes observers and flies the active view to a body.
#pragma once

#include "ZuCNavigatorItem.h"

#include "mfc/mfccoll.h"

class ZuCAtmosphericConfigDlg;
class ZuCAtmospherics;
class ZuCBodyConfigDlg;
class ZuCCameraPropertyDlg;
class ZuCMovableBodiesRoot;
class ZuCMovableBody3D;
class ZuCObserver3D;
class ZuCObservers3D;
class ZuCStaticBodiesRoot;
class ZuCStaticBody3D;

// The text "Error Creating Dialog Object" shown when a dialog object cannot be made.
extern const TCHAR kZuErrorCreatingDialog[];

// ---------------------------------------------------------------- groups

class ZuCObserversNavigatorItem;
class ZuCObserversContextMenuItem : public ZuCContextMenuItem {
public:
    explicit ZuCObserversContextMenuItem(ZuCObserversNavigatorItem* pItem) : m_pItem(pItem) {}
    void OnCreate();
    void OnUpdateCreate(CCmdUI* pCmdUI);

private:
    ZuCObserversNavigatorItem* m_pItem;
    DECLARE_MESSAGE_MAP()
};

class ZuCObserversNavigatorItem : public ZuCVistrelNavigatorItem {
public:
    explicit ZuCObserversNavigatorItem(ZuCObservers3D* pObservers);
    ZuCContextMenuItem* GetContextMenuItem() override { return &m_Target; }
    ZuCObservers3D* GetObservers() const { return m_pObservers; }

private:
    ZuCObserversContextMenuItem m_Target{this};
    ZuCObservers3D* m_pObservers;
};

// A group without context menu (lights, movable and static objects).
class ZuCEmptyContextMenuItem : public ZuCContextMenuItem {};
using ZuCLightsContextMenuItem = ZuCEmptyContextMenuItem;
using ZuCMovableBodiesContextMenuItem = ZuCEmptyContextMenuItem;
using ZuCStaticBodiesContextMenuItem = ZuCEmptyContextMenuItem;

class ZuCLightsNavigatorItem : public ZuCVistrelNavigatorItem {
public:
    ZuCLightsNavigatorItem();
    ZuCContextMenuItem* GetContextMenuItem() override { return &m_Target; }

private:
    ZuCLightsContextMenuItem m_Target;
};

class ZuCMovableBodiesNavigatorItem : public ZuCVistrelNavigatorItem {
public:
    explicit ZuCMovableBodiesNavigatorItem(ZuCMovableBodiesRoot* pRoot);
    ZuCContextMenuItem* GetContextMenuItem() override { return &m_Target; }

private:
    ZuCMovableBodiesContextMenuItem m_Target;
    ZuCMovableBodiesRoot* m_pRoot;
};

class ZuCStaticBodiesNavigatorItem : public ZuCVistrelNavigatorItem {
public:
    explicit ZuCStaticBodiesNavigatorItem(ZuCStaticBodiesRoot* pRoot);
    ZuCContextMenuItem* GetContextMenuItem() override { return &m_Target; }

private:
    ZuCStaticBodiesContextMenuItem m_Target;
    ZuCStaticBodiesRoot* m_pRoot;
};

// ---------------------------------------------------------------- observers

class ZuCObserverNavigatorItem;
class ZuCObserverContextMenuItem : public ZuCContextMenuItem {
public:
    explicit ZuCObserverContextMenuItem(ZuCObserverNavigatorItem* pItem) : m_pItem(pItem) {}
    // Removing any observer closes the camera dialog.
    ~ZuCObserverContextMenuItem() override;
    static BOOL IsDialogOpen();
    static void CloseDialog();
    static ZuCCameraPropertyDlg* GetDialog();
    void OnProperties();
    void OnUpdateProperties(CCmdUI* pCmdUI);
    void OnDelete();
    void OnUpdateDelete(CCmdUI* pCmdUI);

private:
    BOOL CanEdit() const;
    ZuCObserverNavigatorItem* m_pItem;
    DECLARE_MESSAGE_MAP()
};

class ZuCObserverNavigatorItem : public ZuCVistrelNavigatorItem {
public:
    explicit ZuCObserverNavigatorItem(ZuCObserver3D* pObserver);
    ZuCContextMenuItem* GetContextMenuItem() override { return &m_Target; }
    ZuCObserverContextMenuItem* GetTarget() { return &m_Target; }
    ZuCObserver3D* GetObserver() const { return m_pObserver; }
    // Overlay 3 while the observer is the camera of the active view.
    void UpdateItemState() override;
    // The active main view switches to this observer.
    void OnDoubleClick() override;

private:
    ZuCObserverContextMenuItem m_Target{this};
    ZuCObserver3D* m_pObserver;
};

// ---------------------------------------------------------------- atmospherics

class ZuCAtmosphericsNavigatorItem;
class ZuCAtmosphericsContextMenuItem : public ZuCContextMenuItem {
public:
    explicit ZuCAtmosphericsContextMenuItem(ZuCAtmosphericsNavigatorItem* pItem) : m_pItem(pItem) {}
    static BOOL IsDialogOpen();
    static ZuCAtmosphericConfigDlg* GetDialog();
    // Destroys the dialog (when it is for the atmospherics given, or any).
    static void CloseDialog(ZuCAtmospherics* pAtmospherics = nullptr);
    void OnProperties();
    void OnUpdateProperties(CCmdUI* pCmdUI);

private:
    ZuCAtmosphericsNavigatorItem* m_pItem;
    DECLARE_MESSAGE_MAP()
};

class ZuCAtmosphericsNavigatorItem : public ZuCVistrelNavigatorItem {
public:
    explicit ZuCAtmosphericsNavigatorItem(ZuCAtmospherics* pAtmospherics);
    ZuCContextMenuItem* GetContextMenuItem() override { return &m_Target; }
    ZuCAtmospherics* GetAtmospherics() const { return m_pAtmospherics; }
    // Adds the "Lights" group beside its own entry.
    BOOL AddToTree() override;
    ZuCLightsNavigatorItem& GetLightsItem() { return m_LightsItem; }

private:
    ZuCAtmosphericsContextMenuItem m_Target{this};
    ZuCAtmospherics* m_pAtmospherics;
    ZuCLightsNavigatorItem m_LightsItem;
};

// ---------------------------------------------------------------- bodies

class ZuCMovableBodyNavigatorItem;
class ZuCMovableBodyContextMenuItem : public ZuCContextMenuItem {
public:
    explicit ZuCMovableBodyContextMenuItem(ZuCMovableBodyNavigatorItem* pItem) : m_pItem(pItem) {}
    ~ZuCMovableBodyContextMenuItem() override;
    static BOOL IsDialogOpen();
    static void CloseDialog();
    static ZuCBodyConfigDlg* GetDialog();
    int GetDefaultCommand() override;
    void OnProperties();
    void OnUpdateProperties(CCmdUI* pCmdUI);
    void OnFlyToObject();

private:
    ZuCMovableBodyNavigatorItem* m_pItem;
    DECLARE_MESSAGE_MAP()
};

class ZuCMovableBodyNavigatorItem : public ZuCVistrelNavigatorItem {
public:
    explicit ZuCMovableBodyNavigatorItem(ZuCMovableBody3D* pBody);
    ZuCContextMenuItem* GetContextMenuItem() override { return &m_Target; }
    ZuCMovableBody3D* GetBody() const { return m_pBody; }
    // Overlay 1 without simulation-data index, 4 with one beyond the data.
    void UpdateItemState() override;

private:
    ZuCMovableBodyContextMenuItem m_Target{this};
    ZuCMovableBody3D* m_pBody;
};

class ZuCStaticBodyNavigatorItem;
class ZuCStaticBodyContextMenuItem : public ZuCContextMenuItem {
public:
    explicit ZuCStaticBodyContextMenuItem(ZuCStaticBodyNavigatorItem* pItem) : m_pItem(pItem) {}
    ~ZuCStaticBodyContextMenuItem() override;
    static BOOL IsDialogOpen();
    static void CloseDialog();
    static ZuCBodyConfigDlg* GetDialog();
    int GetDefaultCommand() override;
    void OnProperties();
    void OnUpdateProperties(CCmdUI* pCmdUI);
    void OnFlyToObject();

private:
    ZuCStaticBodyNavigatorItem* m_pItem;
    DECLARE_MESSAGE_MAP()
};

class ZuCStaticBodyNavigatorItem : public ZuCVistrelNavigatorItem {
public:
    explicit ZuCStaticBodyNavigatorItem(ZuCStaticBody3D* pBody);
    ZuCContextMenuItem* GetContextMenuItem() override { return &m_Target; }
    ZuCStaticBody3D* GetBody() const { return m_pBody; }
    void UpdateItemState() override;

private:
    ZuCStaticBodyContextMenuItem m_Target{this};
    ZuCStaticBody3D* m_pBody;
};

// ---------------------------------------------------------------- no scene open

class ZuCNoDocumentContextMenuItem : public ZuCContextMenuItem {
public:
    // Asks the host to open a scene file (its "open file" command).
    void OpenScene();
};

class ZuCNoDocumentNavigatorItem : public ZuCVistrelNavigatorItem {
public:
    ZuCNoDocumentNavigatorItem();
    ZuCContextMenuItem* GetContextMenuItem() override { return &m_Target; }
    // The first line of the hint text, at the top level, as the tab's placeholder.
    BOOL AddToTree() override;
    // The placeholder shows the hint only.
    void OnDoubleClick() override {}
    void OnDefaultAction() override { m_Target.OpenScene(); }

private:
    ZuCNoDocumentContextMenuItem m_Target;
};

// ---------------------------------------------------------------- settings text

// A text split into trimmed, non-empty pieces at a separator.
class ZuCSplitString : public CString {
public:
    ZuCSplitString() = default;
    ZuCSplitString(const CString& strText) : CString(strText) {} // NOLINT: a value
    void Split(CStringList& tokens, TCHAR cSeparator) const;
};
