// The navigator tree and its context menu seen as a host sees them: entries
// found by a path of texts, their images and overlay marks, the cursor put
// over an entry, and the host's menu filled by the tab for the entry under
// the cursor.
#pragma once

#include <string>
#include <vector>

#include "ZuCComponentTab.h"
#include "mfc/viewkit.h"

namespace navtest {

// The command of the host's own entry in every context menu.
constexpr UINT kHostCommand = 40001;

// One entry of a filled menu; a separator reads "-".
struct MenuEntry {
    UINT id;
    std::string text;
    UINT state;
    bool separator() const { return (state & MF_SEPARATOR) != 0; }
    bool enabled() const { return (state & (MF_GRAYED | MF_DISABLED)) == 0; }
    bool checked() const { return (state & MF_CHECKED) != 0; }
    bool isDefault() const { return (state & MF_DEFAULT) != 0; }
};

inline std::string Text(CTreeCtrl& tree, HTREEITEM h) {
    return std::string(CStringA(tree.GetItemText(h)));
}

inline std::vector<std::string> TopLevel(CTreeCtrl& tree) {
    std::vector<std::string> names;
    for (HTREEITEM h = tree.GetRootItem(); h; h = tree.GetNextSiblingItem(h))
        names.push_back(Text(tree, h));
    return names;
}

// The entry at a path of texts ("Observers/Free1"), null when none.
inline HTREEITEM Find(CTreeCtrl& tree, const std::string& path) {
    HTREEITEM parent = nullptr;
    size_t from = 0;
    while (true) {
        const size_t slash = path.find('/', from);
        const std::string name = path.substr(from, slash - from);
        HTREEITEM h = parent ? tree.GetChildItem(parent) : tree.GetRootItem();
        for (; h; h = tree.GetNextSiblingItem(h))
            if (Text(tree, h) == name)
                break;
        if (!h || slash == std::string::npos)
            return h;
        parent = h;
        from = slash + 1;
    }
}

inline int Image(CTreeCtrl& tree, HTREEITEM h) {
    int image = -1, selected = -1;
    tree.GetItemImage(h, image, selected);
    return image;
}

inline int Overlay(CTreeCtrl& tree, HTREEITEM h) {
    return static_cast<int>((tree.GetItemState(h, TVIS_OVERLAYMASK) & TVIS_OVERLAYMASK) >> 8);
}

// The cursor over the entry's label; returns that point in the tree's client
// coordinates.
inline POINT PointAt(CTreeCtrl& tree, HTREEITEM h) {
    CRect r;
    tree.EnsureVisible(h);
    tree.GetItemRect(h, r, TRUE);
    const POINT client{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    CRect at(client.x, client.y, client.x, client.y);
    tree.ClientToScreen(at);
    SetCursorPos(at.left, at.top);
    return client;
}

// The host's context menu (its own entry) filled by the tab for the entry
// under the cursor.
inline std::vector<MenuEntry> HostMenu(CTreeCtrl& tab) {
    CMenu menu;
    menu.CreateMenu();
    menu.AppendMenu(MF_STRING, kHostCommand, _T("&Host entry"));
    tab.SendMessage(kZuNavigatorMenuRequest, 0, reinterpret_cast<LPARAM>(&menu));
    std::vector<MenuEntry> entries;
    for (int i = 0; i < menu.GetMenuItemCount(); ++i) {
        CString text;
        menu.GetMenuString(static_cast<UINT>(i), text, MF_BYPOSITION);
        const UINT state = menu.GetMenuState(static_cast<UINT>(i), MF_BYPOSITION);
        entries.push_back(MenuEntry{menu.GetMenuItemID(i),
                                    (state & MF_SEPARATOR) ? "-" : std::string(CStringA(text)),
                                    state});
    }
    return entries;
}

} // namespace navtest
