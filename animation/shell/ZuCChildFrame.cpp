/*
 * Builds the four-pane window of a scene document and turns keys pressed in its panes into menu
 * commands, splitter layouts or the view dialog. OnCreateClient creates the splitter and its views
 * first; key handling then looks the target window up among those panes and reaches the document's
 * menu handler through the active document. The sub-window count is one number for the module,
 * shared by all frames. Replacing an observer goes through the frame's splitter, or directly over
 * the document's views when there is no frame.
 */
#include "ZuCChildFrame.h"

#include "ZuCObservers3D.h"
#include "ZuCOrbaneDoc.h"
#include "ZuCOrbaneView.h"
#include "ZuCScene3D.h"

#include "mfc/viewkit.h"

IMPLEMENT_DYNCREATE(ZuCChildFrame, SECWorksheet)

namespace {

int g_nSubViews = 0;

// GetKeyState reports a key that is down in the high bit; the low bit is the toggle state and must
// not count.
bool Held(int key) {
    return (GetKeyState(key) & 0x8000) != 0;
}

} // namespace

void ZuCChildFrame::IncrementSubViewCount() {
    ++g_nSubViews;
}

// Stopping at zero keeps a surplus call from making the count negative, which would let more than
// three sub-windows open.
void ZuCChildFrame::DecrementSubViewCount() {
    if (g_nSubViews > 0)
        --g_nSubViews;
}

// Counts 0, 1 and 2 allow one more; at 3 the answer is FALSE.
BOOL ZuCChildFrame::IsSubViewPossible() {
    return g_nSubViews < 3;
}

int ZuCChildFrame::GetSubViewCount() {
    return g_nSubViews;
}

ZuCChildFrame::ZuCChildFrame() : m_WindowsItem(this) {}

// The base class is not called, because the splitter takes the place of the single view it would
// create. FALSE is returned only when the splitter fails; a pane whose view cannot be created is
// skipped.
BOOL ZuCChildFrame::OnCreateClient(LPCREATESTRUCT, CCreateContext* pContext) {
    if (!m_Splitter.CreateStatic(this, 2, 2, WS_CHILD | WS_VISIBLE, AFX_IDW_PANE_FIRST))
        return FALSE;
    m_WindowsItem.AddToTree();
    CRect client;
    GetClientRect(client);
    const SIZE half{client.Width() / 2, client.Height() / 2};
    // Panes are numbered row by row from 1: pane 2 is row 0, column 1, and pane 3 is row 1, column
    // 0.
    for (int pane = 1; pane <= 4; ++pane) {
        const int row = (pane - 1) / 2, col = (pane - 1) % 2;
        if (pContext && pContext->m_pNewViewClass &&
            m_Splitter.CreateView(row, col, pContext->m_pNewViewClass, half, pContext))
            if (ZuCOrbaneView* view = m_Splitter.GetView(pane))
                view->SetViewPosition(pane);
    }
    // The first pane becomes the active view, through which the frame finds its active document.
    if (ZuCOrbaneView* first = m_Splitter.GetView(1))
        m_pViewActive = first;
    m_Splitter.SetPlainSizing(FALSE);
    return TRUE;
}

// The menu handler learns of this frame before the base class activates it, so code run by the
// activation already finds it set.
void ZuCChildFrame::ActivateFrame(int nCmdShow) {
    if (auto* doc = dynamic_cast<ZuCOrbaneDoc*>(GetActiveDocument()))
        doc->GetMenuHandler().SetActiveFrame(this);
    SECWorksheet::ActivateFrame(nCmdShow);
}

// A null handle is refused first, since a view without a window would otherwise match it. Child
// windows inside a view do not count as the pane.
ZuCOrbaneView* ZuCChildFrame::FindPaneView(HWND hWnd) {
    if (!hWnd)
        return nullptr;
    for (int pane = 1; pane <= 4; ++pane)
        if (ZuCOrbaneView* view = m_Splitter.GetView(pane))
            if (view->m_hWnd == hWnd)
                return view;
    return nullptr;
}

BOOL ZuCChildFrame::PreTranslateMessage(MSG* pMsg) {
    // The host's message loop calls this in its own module state; the keys run
    // commands that open the component's dialogs, whose templates are found
    // only through the component's resource chain.
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    auto* doc = dynamic_cast<ZuCOrbaneDoc*>(GetActiveDocument());
    // Keys meant for windows other than the panes keep their normal handling, so typing elsewhere
    // runs no scene command.
    if (!pMsg || !doc || !FindPaneView(pMsg->hwnd))
        return SECWorksheet::PreTranslateMessage(pMsg);
    const bool shift = Held(VK_LSHIFT) || Held(VK_RSHIFT);
    const bool alt = Held(VK_LMENU) || Held(VK_RMENU);
    const bool ctrl = Held(VK_LCONTROL) || Held(VK_RCONTROL);
    ZuCOrbaneMainMenuHandler& handler = doc->GetMenuHandler();
    if (pMsg->message == WM_KEYDOWN && !shift && !alt) {
        // The value is a virtual-key code, equal to the capital letter, so the caps lock state
        // makes no difference.
        const auto key = static_cast<int>(pMsg->wParam);
        if (!ctrl) {
            UINT command = 0;
            switch (key) {
            case 'F':
                command = ZuID_SCENE_FOG;
                break;
            case 'G':
                command = ZuID_RENDER_GOURAUD;
                break;
            case 'I':
                command = ZuID_SCENE_INFORMATION;
                break;
            case 'L':
                command = ZuID_RENDER_FLAT;
                break;
            case 'M':
                command = ZuID_RENDER_MIXED;
                break;
            case 'R':
            case 'S':
                return TRUE; // consumed, nothing to do
            case 'T':
                command = ZuID_RENDER_TEXTURED;
                break;
            case 'V':
                command = ZuID_SCENE_FORCE_VALUES;
                break;
            case 'W':
                command = ZuID_RENDER_WIRE;
                break;
            default:
                return SECWorksheet::PreTranslateMessage(pMsg);
            }
            handler.OnCommand(command);
            return TRUE;
        }
        // With Ctrl held, the digits of the main row choose the splitter layout; the numeric
        // keypad has other key codes and is passed on.
        switch (key) {
        case '1':
            m_Splitter.ShowOneView();
            return TRUE;
        case '2':
            m_Splitter.TileHorizontally();
            return TRUE;
        case '3':
            m_Splitter.TileVertically();
            return TRUE;
        case '4':
            m_Splitter.ShowFourViews();
            return TRUE;
        default:
            return SECWorksheet::PreTranslateMessage(pMsg);
        }
    }
    // Alt+Enter arrives as a system character with the carriage return code 13, so Alt itself need
    // not be tested. Without an active view the message goes on to the base class.
    if (pMsg->message == WM_SYSCHAR && pMsg->wParam == 13 && !shift && !ctrl &&
        !ZuCViewContextMenuItem::IsDialogOpen()) {
        ZuCScene3D* scene = doc->GetScene();
        if (scene && scene->GetObservers() && scene->GetObservers()->GetActiveView()) {
            ZuCViewContextMenuItem::OpenDialog(scene->GetObservers()->GetActiveView());
            return TRUE;
        }
    }
    return SECWorksheet::PreTranslateMessage(pMsg);
}

// A minimized frame is left out because its client size would shrink the splitter to nothing. The
// window test covers size messages that come before OnCreateClient.
LRESULT ZuCChildFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SIZE && wParam != SIZE_MINIMIZED && IsWindow(m_Splitter.m_hWnd))
        m_Splitter.MoveWindow(0, 0, LOWORD(lParam), HIWORD(lParam));
    return SECWorksheet::WindowProc(message, wParam, lParam);
}

// Null or equal observers change nothing. With a frame the splitter does the exchange; otherwise
// each view of the document that shows the old observer is switched.
void ZuCSplitterEx::ReplaceObserver(ZuCOrbaneDoc* pDoc, ZuCObserver3D* pOld, ZuCObserver3D* pNew) {
    if (!pDoc || !pOld || !pNew || pOld == pNew)
        return;
    ZuCScene3D* scene = pDoc->GetScene();
    if (auto* frame = dynamic_cast<ZuCChildFrame*>(scene ? scene->GetFrameWindow() : nullptr)) {
        frame->GetSplitter().ReplaceObserver(pOld, pNew);
        return;
    }
    // A document without a frame (tools and tests): its 3D views switch.
    POSITION pos = pDoc->GetViews().GetHeadPosition();
    while (pos) {
        ZuCBaseView3D* view = pDoc->GetViews().GetNext(pos);
        if (view->GetObserver() == pOld)
            view->SetObserver(pNew);
    }
}
