// A sub-window: a second camera drawn inside a scene view, as a kit
// sub-window placed in the view's kit window, with its own observer, name,
// navigator entry and mouse input. Its rectangle is kept in pixels by the
// toolkit and read and set in whole percent of the view's kit window.
#pragma once

#include "ZuCBaseView3D.h"
#include "ZuCMouseInput.h"
#include "ZuCViewNavigatorItems.h"

#include "mfc/afx.h"

class ZuCOrbaneView;

class ZuCSubView3D : public CObject, public ZuCBaseView3D {
public:
    // A kit sub-window at (x, y, width, height) pixels of the owner's kit
    // window; with a scene it draws the scene, looks through its first
    // observer, is named "Sub%i" by the owner's count of sub-windows and its
    // entry opens the window property dialog.
    ZuCSubView3D(ZuCOrbaneView* pOwner, int x, int y, int nWidth, int nHeight);
    ~ZuCSubView3D() override;

    void SetName(const CString& strName) override;
    ZuCOrbaneView* GetOwnerView() const { return m_pOwner; }
    ZuCSubWindowNavigatorItem* GetNavigatorItem() { return &m_NavigatorItem; }

    // Edges in whole percent of the owner's kit window (0 while it has no
    // size); each setter keeps the opposite edge.
    int GetLeftPercent() const;
    int GetTopPercent() const;
    int GetRightPercent() const;
    int GetBottomPercent() const;
    void SetLeftPercent(int nPercent);
    void SetTopPercent(int nPercent);
    void SetRightPercent(int nPercent);
    void SetBottomPercent(int nPercent);

    // The kit sub-window's rectangle in pixels of the owner's kit window
    // (FALSE without kit sub-window).
    BOOL GetPixelRect(int& x, int& y, int& nWidth, int& nHeight) const;
    void SetPixelRect(int x, int y, int nWidth, int nHeight);

    // The kit sub-window goes (its owner deletes it when removing it).
    void ForgetKitWindow() { SetKitWindow(nullptr); }

private:
    struct Geometry {
        int x = 0, y = 0, width = 0, height = 0; // the kit sub-window, pixels
        int W = 0, H = 0;                        // the owner's kit window
    };
    Geometry Measure() const;
    void Place(int x, int y, int nWidth, int nHeight);

    ZuCOrbaneView* m_pOwner;
    ZuCSubWindowNavigatorItem m_NavigatorItem;
    ZuCSubViewMouseInput* m_pMouseInput;
};
