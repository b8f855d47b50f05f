// The static 2 x 2 splitter of a scene's child frame: the four layouts of
// the view commands, a layout from stored shares, proportional resizing, the
// bookkeeping of the current shares for the scene settings, a red frame
// around the active view, and the replacement of an observer in all views.
#pragma once

#include "mfc/viewkit.h"

class ZuCObserver3D;
class ZuCOrbaneDoc;
class ZuCOrbaneView;
class ZuCScene3D;

class ZuCSplitterEx : public CSplitterWnd {
    DECLARE_DYNAMIC(ZuCSplitterEx)
public:
    ZuCSplitterEx() = default;

    // Pane 1 row 0 column 0, 2 row 0 column 1, 3 row 1 column 0, 4 row 1
    // column 1; null for other numbers or a pane without a scene view.
    ZuCOrbaneView* GetView(int nPane) const;

    void ShowOneView();
    void TileHorizontally();
    void TileVertically();
    void ShowFourViews();
    void LayoutByShares(double x, double y);

    void ReplaceObserver(ZuCObserver3D* pOld, ZuCObserver3D* pNew);
    // The scene model's entry: the splitter of the document's frame, when the
    // scene has one, replaces the observer in its views.
    static void ReplaceObserver(ZuCOrbaneDoc* pDoc, ZuCObserver3D* pOld, ZuCObserver3D* pNew);

    void SetScene(ZuCScene3D* pScene) { m_pScene = pScene; }
    ZuCScene3D* GetScene() const { return m_pScene; }
    void SetPlainSizing(BOOL bPlain) { m_bPlainSizing = bPlain; }

    void RecalcLayout() override;

protected:
    void OnSize(UINT nType, int cx, int cy) override;
    void OnPaint() override;

private:
    void SetSizes(int row0, int row1, int col0, int col1);
    // The active view's pane (1..4), 0 without one, 5 for a sub-window.
    int ActivePane() const;
    void GiveMouseInputToPane1();

    BOOL m_bInSize = FALSE;
    double m_dCol1 = 0.5;
    double m_dCol0 = 0.5;
    double m_dRow1 = 0.5;
    double m_dRow0 = 0.5;
    BOOL m_bPlainSizing = TRUE;
    ZuCScene3D* m_pScene = nullptr;
};
