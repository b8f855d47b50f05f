// The record behind a window handle, shared by the window, control, dialog
// and driver sources of this library (not for users of the layer).
#pragma once

#include "mfc/wnd.h"

#include <memory>
#include <string>
#include <vector>

struct KorvantListRow {
    std::vector<std::string> texts;
    LPARAM data = 0;
    UINT state = 0;
};
struct KorvantListColumn {
    std::string text;
    int width = 0;
    int format = 0;
};

struct KorvantWindow {
    HWND hwnd = nullptr;
    HWND parent = nullptr;
    std::string className; // upper case for the standard controls
    int id = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    std::string text;
    RECT rect{0, 0, 0, 0}; // relative to the parent's client area
    bool iconic = false;
    bool redraw = true;
    CWnd* owner = nullptr;           // attached object, if any
    std::unique_ptr<CWnd> temporary; // wrapper handed out by FromHandle
    AFX_MODULE_STATE* moduleState = nullptr;
    std::vector<HWND> children;

    // Controls.
    int textLimit = 0;                                    // edit: 0 means the default of 30000
    int checked = 0;                                      // button
    std::vector<std::pair<std::string, DWORD_PTR>> items; // combo box
    int curSel = -1;                                      // combo box, tab control, list box
    int rangeMin = 0, rangeMax = 100, position = 0;       // trackbar
    int tickFrequency = 0;
    std::vector<KorvantListColumn> columns; // list view
    std::vector<KorvantListRow> rows;
    int selectionMark = -1;
    int topIndex = 0;
    DWORD listExStyle = 0;
    void* bitmap = nullptr; // static
    void* bigIcon = nullptr;
    void* smallIcon = nullptr;
    std::unique_ptr<CMenu> systemMenu;
    korvant::PaintRecord painted;
};

namespace korvant {
// Creates a window record (the window's object, if any, is owner).
HWND CreateWindowRecord(const char* className, const char* text, DWORD style, const RECT& rect,
                        HWND parent, int id, CWnd* owner);
// Sends a WM_COMMAND notification of a control to its parent.
void NotifyParentCommand(HWND control, UINT code);
// Sends a WM_NOTIFY of a control to its parent with the given header at the
// start of the structure.
LRESULT NotifyParent(HWND control, NMHDR* header);
} // namespace korvant
