// Resources of the class library's modules, and the resource chain.
//
// On Windows, dialogs, menus, accelerators, toolbars, bitmaps and string
// tables are compiled into a library's resource section and found through
// the class library's resource chain. Here a library carries them as data: it
// declares one table of resources at namespace scope,
//   KORVANT_RESOURCE_TABLE(KORVANT_STRING(6206, 0x409, "Orbane"),
//                          KORVANT_MENU(6201, 0x409, kComponentMenu), ...)
// which is exported under a fixed name and read through the Win32 stand-in's
// GetProcAddress, so each library answers only for its own resources.
//
// The chain is that of the current module state (winapp.h): first the
// module's own resource handle, then every extension library linked into it
// by a CDynLinkLibrary, in the order they were linked; the first match wins.
// Nothing is drawn: a menu is a tree of items, a dialog its caption and
// initial control texts, a bitmap or icon only its id and size.
#pragma once

#include "mfc/mfcstring.h"
#include "win32/modules.h"
#include "win32/wintypes.h"

#include <string>
#include <vector>

// Resource kinds, with the numbers Windows gives them.
#define KORVANT_RT_BITMAP 2
#define KORVANT_RT_MENU 4
#define KORVANT_RT_DIALOG 5
#define KORVANT_RT_STRING 6
#define KORVANT_RT_ACCELERATOR 9
#define KORVANT_RT_GROUP_ICON 14
#define KORVANT_RT_VERSION 16
#define KORVANT_RT_TOOLBAR 241
#define KORVANT_RT_CUSTOM 0xFFFF // named kinds ("PYTHONSCRIPT"); see typeName

// Menu item flags (the values Windows uses) and the end marker of a popup.
#define MF_STRING 0x0000u
#define MF_GRAYED 0x0001u
#define MF_DISABLED 0x0002u
#define MF_CHECKED 0x0008u
#define MF_POPUP 0x0010u
#define MF_SEPARATOR 0x0800u
#define MF_BYCOMMAND 0x0000u
#define MF_BYPOSITION 0x0400u
#define MF_ENABLED 0x0000u
#define MF_UNCHECKED 0x0000u
#define MF_DEFAULT 0x1000u
#define KORVANT_MF_END 0x0080u // last item of its popup (the MF_END of menu templates)

// Accelerator flags.
#define FVIRTKEY 0x01
#define FNOINVERT 0x02
#define FSHIFT 0x04
#define FCONTROL 0x08
#define FALT 0x10

#define VK_F5 0x74
#define VK_NUMPAD0 0x60
#define VK_NUMPAD1 0x61
#define VK_NUMPAD3 0x63
#define VK_NUMPAD4 0x64
#define VK_NUMPAD5 0x65
#define VK_NUMPAD6 0x66
#define VK_NUMPAD7 0x67
#define VK_NUMPAD9 0x69

struct ACCEL {
    BYTE fVirt;
    WORD key;
    WORD cmd;
};

// A menu template, flat as in a resource script: a popup's items follow it
// and its last item carries KORVANT_MF_END; the last top-level item too.
struct KorvantMenuTemplateItem {
    UINT flags;
    UINT id;
    const char* text; // UTF-8; null for a separator
};

struct KorvantAcceleratorTable {
    const ACCEL* entries;
    UINT count;
};

struct KorvantToolBarTemplate {
    WORD width; // of one button, in pixels
    WORD height;
    const WORD* items; // command ids, 0 for a separator
    UINT count;
};

// The part of a dialog template code looks at: its caption and the texts its
// controls start with (combo-box entries, from the dialog's init data).
struct KorvantDialogInit {
    UINT controlId;
    const char* text;
};
// A control of a dialog template: its id, window class ("BUTTON", "EDIT",
// "STATIC", "COMBOBOX", "SysListView32", ...), style, text and rectangle in
// dialog units.
struct KorvantDialogControl {
    int id;
    const char* className;
    DWORD style;
    const char* text;
    short x, y, cx, cy;
};
// Templates that give only a caption and init data stay valid: the size,
// font and controls are optional.
struct KorvantDialogTemplate {
    const char* caption = nullptr; // null for pages and panels without one
    const KorvantDialogInit* init = nullptr;
    UINT initCount = 0;
    DWORD style = 0;
    short cx = 0, cy = 0; // dialog units
    const char* fontName = nullptr;
    WORD fontSize = 0;
    const KorvantDialogControl* controls = nullptr;
    UINT controlCount = 0;
};

struct KorvantImageTemplate {
    WORD width;
    WORD height;
};

struct KorvantResource {
    WORD type;
    UINT id;
    WORD language;
    const void* data;     // the kind's template; for strings and custom kinds the text
    const char* typeName; // for KORVANT_RT_CUSTOM
    UINT size;            // bytes of a custom resource
};

#define KORVANT_RESOURCE_TABLE_SYMBOL "korvant_resource_table"
#define KORVANT_RESOURCE_TABLE(...)                                                                \
    extern "C" __attribute__((visibility("default")))                                              \
    const KorvantResource korvant_resource_table[] = {                                             \
        __VA_ARGS__, KorvantResource{0, 0, 0, nullptr, nullptr, 0}}

#define KORVANT_STRING(id, lang, text)                                                             \
    KorvantResource {                                                                              \
        KORVANT_RT_STRING, id, lang, text, nullptr, 0                                              \
    }
#define KORVANT_MENU(id, lang, items)                                                              \
    KorvantResource {                                                                              \
        KORVANT_RT_MENU, id, lang, items, nullptr, 0                                               \
    }
#define KORVANT_ACCELERATORS(id, lang, table)                                                      \
    KorvantResource {                                                                              \
        KORVANT_RT_ACCELERATOR, id, lang, &table, nullptr, 0                                       \
    }
#define KORVANT_TOOLBAR(id, lang, bar)                                                             \
    KorvantResource {                                                                              \
        KORVANT_RT_TOOLBAR, id, lang, &bar, nullptr, 0                                             \
    }
#define KORVANT_DIALOG(id, lang, dialog)                                                           \
    KorvantResource {                                                                              \
        KORVANT_RT_DIALOG, id, lang, &dialog, nullptr, 0                                           \
    }
#define KORVANT_BITMAP(id, lang, image)                                                            \
    KorvantResource {                                                                              \
        KORVANT_RT_BITMAP, id, lang, &image, nullptr, 0                                            \
    }
#define KORVANT_ICON(id, lang, image)                                                              \
    KorvantResource {                                                                              \
        KORVANT_RT_GROUP_ICON, id, lang, &image, nullptr, 0                                        \
    }
#define KORVANT_CUSTOM(id, lang, name, data, size)                                                 \
    KorvantResource {                                                                              \
        KORVANT_RT_CUSTOM, id, lang, data, name, size                                              \
    }

// A loaded menu: what a menu handle points at.
struct KorvantMenu {
    struct Item {
        UINT flags = 0;
        UINT id = 0;
        std::string text; // UTF-8
        KorvantMenu* popup = nullptr;
    };
    std::vector<Item> items;
    ~KorvantMenu();
};
using HMENU = KorvantMenu*;
using HACCEL = const KorvantAcceleratorTable*;

struct AFX_EXTENSION_MODULE {
    BOOL bInitialized;
    HMODULE hModule;
    HMODULE hResource;
};

// An extension library in the resource chain of the module state that was
// current when it was created; the module state owns it from then on.
class CDynLinkLibrary {
public:
    explicit CDynLinkLibrary(AFX_EXTENSION_MODULE& state);
    CDynLinkLibrary(HMODULE hModule, HMODULE hResource);
    ~CDynLinkLibrary();
    CDynLinkLibrary(const CDynLinkLibrary&) = delete;
    CDynLinkLibrary& operator=(const CDynLinkLibrary&) = delete;

    HMODULE m_hModule;
    HMODULE m_hResource;
};

BOOL AfxInitExtensionModule(AFX_EXTENSION_MODULE& state, HMODULE hModule);
void AfxTermExtensionModule(AFX_EXTENSION_MODULE& state, BOOL bAll = FALSE);

// The resource in one module, null when it has none of that id.
const KorvantResource* KorvantFindResourceIn(HMODULE module, WORD type, UINT id,
                                             const char* typeName = nullptr);
// Through the resource chain of the current module state.
const KorvantResource* KorvantFindResource(WORD type, UINT id, const char* typeName = nullptr);
// The module of the chain that holds the resource, null when none does.
HMODULE AfxFindResourceHandle(UINT id, WORD type);

// A string through the chain; FALSE (and an empty text) when there is none.
BOOL KorvantLoadString(CStringA& text, UINT id);
BOOL KorvantLoadString(CStringW& text, UINT id);
// A string of one module, the Win32 way (length copied; 0 when missing).
extern "C" int LoadStringA(HMODULE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax);
extern "C" int LoadStringW(HMODULE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax);
#ifdef UNICODE
#define LoadString LoadStringW
#else
#define LoadString LoadStringA
#endif

// A new menu from a module's menu template (null when missing); the caller
// destroys it.
HMENU KorvantLoadMenu(HMODULE module, UINT id);
BOOL DestroyMenu(HMENU hMenu);
HACCEL KorvantLoadAccelerators(HMODULE module, UINT id);
const KorvantToolBarTemplate* KorvantLoadToolBar(UINT id);
const KorvantDialogTemplate* KorvantLoadDialog(UINT id);

// A menu handle with the operations the component uses; loads through the
// resource chain.
class CMenu {
public:
    CMenu() = default;
    ~CMenu();
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    BOOL LoadMenu(UINT nIDResource);
    BOOL Attach(HMENU hMenu);
    HMENU Detach();
    BOOL DestroyMenu();
    HMENU GetSafeHmenu() const { return m_hMenu; }
    int GetMenuItemCount() const;
    UINT GetMenuItemID(int nPos) const;             // 0 for a separator, -1 for a popup
    UINT GetMenuState(UINT nID, UINT nFlags) const; // 0xFFFFFFFF when missing
    int GetMenuString(UINT nIDItem, CString& rString, UINT nFlags) const;
    HMENU GetSubMenu(int nPos) const;
    BOOL CreateMenu();
    BOOL AppendMenu(UINT nFlags, UINT_PTR nIDNewItem = 0, LPCTSTR lpszNewItem = nullptr);
    // By position only (MF_BYPOSITION); a position past the end appends.
    // With MF_POPUP, nIDNewItem is the popup's HMENU, which the menu then owns.
    BOOL InsertMenu(UINT nPosition, UINT nFlags, UINT_PTR nIDNewItem = 0,
                    LPCTSTR lpszNewItem = nullptr);
    // Changes the entry at a position (MF_BYPOSITION) or of a command to a
    // string or separator entry with the given flags, id and text.
    BOOL ModifyMenu(UINT nPosition, UINT nFlags, UINT_PTR nIDNewItem = 0,
                    LPCTSTR lpszNewItem = nullptr);
    // Deletes the entry at a position (MF_BYPOSITION) or the first entry of a
    // command, looked for in the popups too; a popup entry's popup goes with it.
    BOOL DeleteMenu(UINT nPosition, UINT nFlags);
    // Checks (MF_CHECKED) or unchecks an entry (MF_BYPOSITION or by command);
    // the previous check state, or 0xFFFFFFFF when there is no such entry.
    UINT CheckMenuItem(UINT nIDCheckItem, UINT nCheck);
    // Enables (MF_ENABLED) or greys (MF_GRAYED, MF_DISABLED) an entry; the
    // previous state, or 0xFFFFFFFF when there is no such entry.
    UINT EnableMenuItem(UINT nIDEnableItem, UINT nEnable);
    // The default entry of this menu level (by command or position; -1 clears).
    BOOL SetDefaultItem(UINT uItem, BOOL fByPos = FALSE);
    // The default entry's command (or position), 0xFFFFFFFF when none.
    UINT GetDefaultItem(UINT gmdiFlags, BOOL fByPos = FALSE) const;

    HMENU m_hMenu = nullptr;
};
