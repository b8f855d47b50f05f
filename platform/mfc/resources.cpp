/*
 * Finds resources in the table a module exports and turns them into strings, menus, accelerators
 * and templates. A look-up without a module tries the current state's resource module, then the
 * libraries in m_libraryList in order, and the first match wins; a look-up with a module searches
 * that one alone. Strings are copied and menus are built as new trees, while accelerator, toolbar
 * and dialog results point at the module's own data and must not be freed. A menu owns its popups,
 * and a CMenu owns its menu until Detach.
 */
#include "mfc/resources.h"

#include "mfc/winapp.h"
#include "win32/textconv.h"

#include <algorithm>
#include <cstring>
#include <dlfcn.h>

namespace {

// The table a module itself exports. A module handle taken from an address
// (a library loaded as another's dependency) is no handle the loader can
// search, so the table is looked up through a handle of the loader's own,
// and only a table defined by that very module counts.
const KorvantResource* TableOf(HMODULE module) {
    if (module == nullptr)
        return nullptr;
    char path[4096] = {};
    const DWORD length = GetModuleFileNameA(module, path, sizeof path);
    // A length that fills the buffer means a cut-off path, which could name no library or the
    // wrong one.
    if (length == 0 || length >= sizeof path)
        return nullptr;
    // The main program is opened with a null name. RTLD_NOLOAD gives a handle only for a library
    // that is already loaded, so a look-up never loads one.
    void* handle = module == GetModuleHandleA(nullptr) ? ::dlopen(nullptr, RTLD_NOW)
                                                       : ::dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr)
        return nullptr;
    void* symbol = ::dlsym(handle, KORVANT_RESOURCE_TABLE_SYMBOL);
    ::dlclose(handle);
    // dlsym also searches the library's dependencies, so a module without a table could otherwise
    // answer with that of a library it links to.
    if (symbol == nullptr || korvant::ModuleFromAddress(symbol) != module)
        return nullptr;
    return static_cast<const KorvantResource*>(symbol);
}

// Builds the popup that starts at `at`; `at` ends past its last item.
KorvantMenu* BuildMenu(const KorvantMenuTemplateItem*& at) {
    // The template is flat: a popup's items follow its entry directly, and KORVANT_MF_END marks
    // the last item of each level. Take File (popup), Open, Exit (end), Help (end): the inner call
    // reads Open and Exit and leaves `at` on Help.
    auto* menu = new KorvantMenu;
    for (bool last = false; !last; ++at) {
        const KorvantMenuTemplateItem& item = *at;
        last = (item.flags & KORVANT_MF_END) != 0;
        KorvantMenu::Item built;
        built.flags = item.flags & ~KORVANT_MF_END;
        built.id = item.id;
        built.text = item.text ? item.text : "";
        if (item.flags & MF_POPUP) {
            ++at;
            built.popup = BuildMenu(at);
            // The inner call already stands on the next entry of this level; stepping back lets
            // the loop's own ++at land there instead of skipping it.
            --at;
        }
        menu->items.push_back(std::move(built));
    }
    return menu;
}

// The menu that holds an entry and the entry's position in it: by
// position in the menu itself, by command in the menu or its popups.
bool Locate(HMENU menu, UINT nIDItem, UINT nFlags, HMENU& holder, std::size_t& at) {
    if (menu == nullptr)
        return false;
    if (nFlags & MF_BYPOSITION) {
        if (nIDItem >= menu->items.size())
            return false;
        holder = menu;
        at = nIDItem;
        return true;
    }
    for (std::size_t i = 0; i < menu->items.size(); ++i) {
        const KorvantMenu::Item& item = menu->items[i];
        // A popup entry is only searched into and cannot itself match by command, so it is
        // reachable by position alone.
        if (item.popup) {
            if (Locate(item.popup, nIDItem, nFlags, holder, at))
                return true;
            continue;
        }
        if (!(item.flags & MF_SEPARATOR) && item.id == nIDItem) {
            holder = menu;
            at = i;
            return true;
        }
    }
    return false;
}

// Makes the same search as Locate, but for reading. The pointer holds only until the menu's items
// change.
const KorvantMenu::Item* ItemOf(HMENU menu, UINT nIDItem, UINT nFlags) {
    if (menu == nullptr)
        return nullptr;
    if (nFlags & MF_BYPOSITION)
        return nIDItem < menu->items.size() ? &menu->items[nIDItem] : nullptr;
    for (const KorvantMenu::Item& item : menu->items) {
        if (item.popup) {
            if (const KorvantMenu::Item* inner = ItemOf(item.popup, nIDItem, nFlags))
                return inner;
            continue;
        }
        if (!(item.flags & MF_SEPARATOR) && item.id == nIDItem)
            return &item;
    }
    return nullptr;
}

template <typename Text> BOOL LoadThroughChain(Text& text, UINT id) {
    const KorvantResource* resource = KorvantFindResource(KORVANT_RT_STRING, id);
    if (resource == nullptr) {
        // A failed load empties the text, so the caller does not go on with an old string.
        text.Empty();
        return FALSE;
    }
    // Going through CStringA lets one body serve both the narrow and the wide string class.
    text = Text(CStringA(static_cast<const char*>(resource->data)));
    return TRUE;
}

} // namespace

KorvantMenu::~KorvantMenu() {
    // Deleting a popup runs this destructor again, so a whole tree goes with its root. A popup
    // must therefore sit in one menu only.
    for (Item& item : items)
        delete item.popup;
}

CDynLinkLibrary::CDynLinkLibrary(AFX_EXTENSION_MODULE& state)
    : CDynLinkLibrary(state.hModule, state.hResource) {}

CDynLinkLibrary::CDynLinkLibrary(HMODULE hModule, HMODULE hResource)
    : m_hModule(hModule), m_hResource(hResource) {
    // Joins the chain of the state current at this moment, so the right state must be active
    // during construction. Libraries added earlier are searched earlier.
    AfxGetModuleState()->m_libraryList.push_back(this);
}

CDynLinkLibrary::~CDynLinkLibrary() = default;

BOOL AfxInitExtensionModule(AFX_EXTENSION_MODULE& state, HMODULE hModule) {
    state.hModule = hModule;
    state.hResource = hModule;
    state.bInitialized = hModule != nullptr;
    return state.bInitialized;
}

void AfxTermExtensionModule(AFX_EXTENSION_MODULE& state, BOOL) {
    // A library that ends leaves no entry behind: a later look-up through the
    // chain would otherwise read the resources of unloaded code.
    if (state.hModule != nullptr)
        KorvantUnlinkLibrary(state.hModule);
    state.bInitialized = FALSE;
}

const KorvantResource* KorvantFindResourceIn(HMODULE module, WORD type, UINT id,
                                             const char* typeName) {
    // An entry of type 0 ends the table; a module without a table gives null and the loop does not
    // start.
    for (const KorvantResource* entry = TableOf(module); entry && entry->type != 0; ++entry) {
        if (entry->type != type || entry->id != id)
            continue;
        // Custom resources share one type, so the type name must match as well, including its
        // case. A custom look-up without a name finds nothing.
        if (type == KORVANT_RT_CUSTOM && (typeName == nullptr || entry->typeName == nullptr ||
                                          std::strcmp(entry->typeName, typeName) != 0))
            continue;
        return entry;
    }
    return nullptr;
}

const KorvantResource* KorvantFindResource(WORD type, UINT id, const char* typeName) {
    AFX_MODULE_STATE* state = AfxGetModuleState();
    if (const KorvantResource* own =
            KorvantFindResourceIn(state->m_hCurrentResourceHandle, type, id, typeName))
        return own;
    for (CDynLinkLibrary* library : state->m_libraryList)
        if (const KorvantResource* found =
                KorvantFindResourceIn(library->m_hResource, type, id, typeName))
            return found;
    return nullptr;
}

// Searches in the same order as KorvantFindResource, so the handle names the module whose resource
// that call would return.
HMODULE AfxFindResourceHandle(UINT id, WORD type) {
    AFX_MODULE_STATE* state = AfxGetModuleState();
    if (KorvantFindResourceIn(state->m_hCurrentResourceHandle, type, id))
        return state->m_hCurrentResourceHandle;
    for (CDynLinkLibrary* library : state->m_libraryList)
        if (KorvantFindResourceIn(library->m_hResource, type, id))
            return library->m_hResource;
    return nullptr;
}

BOOL KorvantLoadString(CStringA& text, UINT id) {
    return LoadThroughChain(text, id);
}
BOOL KorvantLoadString(CStringW& text, UINT id) {
    return LoadThroughChain(text, id);
}

int LoadStringA(HMODULE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax) {
    const KorvantResource* resource = KorvantFindResourceIn(hInstance, KORVANT_RT_STRING, uID);
    if (resource == nullptr || lpBuffer == nullptr || cchBufferMax <= 0)
        return 0;
    const std::string_view text(static_cast<const char*>(resource->data));
    // One place is kept for the terminator: with a buffer of 5, "Window" is cut to "Wind" and 4 is
    // returned.
    const std::size_t n =
        std::min<std::size_t>(text.size(), static_cast<std::size_t>(cchBufferMax - 1));
    std::memcpy(lpBuffer, text.data(), n);
    lpBuffer[n] = '\0';
    return static_cast<int>(n);
}

int LoadStringW(HMODULE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax) {
    const KorvantResource* resource = KorvantFindResourceIn(hInstance, KORVANT_RT_STRING, uID);
    // A size of 0 gives 0 here, where Win32 would hand out a pointer to the resource itself.
    if (resource == nullptr || lpBuffer == nullptr || cchBufferMax <= 0)
        return 0;
    // Converted before cutting, so the limit counts wide characters and not the bytes of the
    // stored text.
    const std::wstring text = korvant::ToWide(static_cast<const char*>(resource->data));
    const std::size_t n =
        std::min<std::size_t>(text.size(), static_cast<std::size_t>(cchBufferMax - 1));
    std::wmemcpy(lpBuffer, text.data(), n);
    lpBuffer[n] = L'\0';
    return static_cast<int>(n);
}

// A null module means the search through the chain. The result is a new tree that the caller must
// destroy or attach to a CMenu.
HMENU KorvantLoadMenu(HMODULE module, UINT id) {
    const KorvantResource* resource = module ? KorvantFindResourceIn(module, KORVANT_RT_MENU, id)
                                             : KorvantFindResource(KORVANT_RT_MENU, id);
    if (resource == nullptr)
        return nullptr;
    const auto* at = static_cast<const KorvantMenuTemplateItem*>(resource->data);
    return BuildMenu(at);
}

BOOL DestroyMenu(HMENU hMenu) {
    if (hMenu == nullptr)
        return FALSE;
    delete hMenu;
    return TRUE;
}

HACCEL KorvantLoadAccelerators(HMODULE module, UINT id) {
    const KorvantResource* resource =
        module ? KorvantFindResourceIn(module, KORVANT_RT_ACCELERATOR, id)
               : KorvantFindResource(KORVANT_RT_ACCELERATOR, id);
    return resource ? static_cast<HACCEL>(resource->data) : nullptr;
}

const KorvantToolBarTemplate* KorvantLoadToolBar(UINT id) {
    const KorvantResource* resource = KorvantFindResource(KORVANT_RT_TOOLBAR, id);
    return resource ? static_cast<const KorvantToolBarTemplate*>(resource->data) : nullptr;
}

const KorvantDialogTemplate* KorvantLoadDialog(UINT id) {
    const KorvantResource* resource = KorvantFindResource(KORVANT_RT_DIALOG, id);
    return resource ? static_cast<const KorvantDialogTemplate*>(resource->data) : nullptr;
}

CMenu::~CMenu() {
    DestroyMenu();
}

BOOL CMenu::LoadMenu(UINT nIDResource) {
    // Loading over a held menu would lose the only pointer to its tree.
    if (m_hMenu != nullptr)
        return FALSE;
    m_hMenu = KorvantLoadMenu(nullptr, nIDResource);
    return m_hMenu != nullptr;
}

// Takes over the menu: from here on the destructor deletes it, so the caller must not.
BOOL CMenu::Attach(HMENU hMenu) {
    if (m_hMenu != nullptr || hMenu == nullptr)
        return FALSE;
    m_hMenu = hMenu;
    return TRUE;
}

HMENU CMenu::Detach() {
    HMENU menu = m_hMenu;
    m_hMenu = nullptr;
    return menu;
}

BOOL CMenu::CreateMenu() {
    if (m_hMenu)
        return FALSE;
    m_hMenu = new KorvantMenu;
    return TRUE;
}

BOOL CMenu::AppendMenu(UINT nFlags, UINT_PTR nIDNewItem, LPCTSTR lpszNewItem) {
    if (!m_hMenu)
        return FALSE;
    KorvantMenu::Item item;
    // MF_POPUP is cleared because item.popup stays null here; an entry with a popup comes in
    // through InsertMenu.
    item.flags = nFlags & ~(MF_POPUP | KORVANT_MF_END);
    item.id = static_cast<UINT>(nIDNewItem);
    if (!(nFlags & MF_SEPARATOR) && lpszNewItem)
        item.text = CStringA(lpszNewItem).GetString();
    m_hMenu->items.push_back(std::move(item));
    return TRUE;
}

BOOL CMenu::InsertMenu(UINT nPosition, UINT nFlags, UINT_PTR nIDNewItem, LPCTSTR lpszNewItem) {
    if (!m_hMenu)
        return FALSE;
    KorvantMenu::Item item;
    item.flags = nFlags & ~(KORVANT_MF_END | MF_BYPOSITION);
    if (nFlags & MF_POPUP) {
        // For a popup the id argument carries the menu handle. On success this menu owns it; after
        // FALSE it is still the caller's.
        item.popup = reinterpret_cast<HMENU>(nIDNewItem);
        // A menu inside itself would make searching and destroying recurse without end.
        if (item.popup == nullptr || item.popup == m_hMenu)
            return FALSE;
        item.id = 0;
    } else {
        item.id = static_cast<UINT>(nIDNewItem);
    }
    if (!(nFlags & MF_SEPARATOR) && lpszNewItem)
        item.text = CStringA(lpszNewItem).GetString();
    auto& items = m_hMenu->items;
    // Positions past the end append: in a menu of 3 items, 1 inserts before the second and
    // 0xFFFFFFFF becomes 3.
    const std::size_t at = std::min<std::size_t>(nPosition, items.size());
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
    return TRUE;
}

BOOL CMenu::DestroyMenu() {
    // Detaching first leaves m_hMenu null, so a second call, or the destructor after it, deletes
    // nothing and gets FALSE.
    HMENU menu = Detach();
    return ::DestroyMenu(menu);
}

int CMenu::GetMenuItemCount() const {
    return m_hMenu ? static_cast<int>(m_hMenu->items.size()) : -1;
}

// Separators give 0, while popups and positions out of range give 0xFFFFFFFF.
UINT CMenu::GetMenuItemID(int nPos) const {
    if (m_hMenu == nullptr || nPos < 0 || static_cast<std::size_t>(nPos) >= m_hMenu->items.size())
        return 0xFFFFFFFFu;
    const KorvantMenu::Item& item = m_hMenu->items[static_cast<std::size_t>(nPos)];
    if (item.popup)
        return 0xFFFFFFFFu;
    return (item.flags & MF_SEPARATOR) ? 0 : item.id;
}

UINT CMenu::GetMenuState(UINT nID, UINT nFlags) const {
    const KorvantMenu::Item* item = ItemOf(m_hMenu, nID, nFlags);
    // The failure value has every flag bit set, so callers must test for it before testing a
    // single flag.
    return item ? item->flags : 0xFFFFFFFFu;
}

int CMenu::GetMenuString(UINT nIDItem, CString& rString, UINT nFlags) const {
    const KorvantMenu::Item* item = ItemOf(m_hMenu, nIDItem, nFlags);
    // A missing entry empties rString and returns 0, just as an entry without text does.
    rString = item ? CString(CStringA(item->text.c_str())) : CString();
    return rString.GetLength();
}

HMENU CMenu::GetSubMenu(int nPos) const {
    if (m_hMenu == nullptr || nPos < 0 || static_cast<std::size_t>(nPos) >= m_hMenu->items.size())
        return nullptr;
    // The popup still belongs to this menu; the caller must not destroy it.
    return m_hMenu->items[static_cast<std::size_t>(nPos)].popup;
}

BOOL CMenu::ModifyMenu(UINT nPosition, UINT nFlags, UINT_PTR nIDNewItem, LPCTSTR lpszNewItem) {
    HMENU holder = nullptr;
    std::size_t at = 0;
    if (!Locate(m_hMenu, nPosition, nFlags, holder, at))
        return FALSE;
    KorvantMenu::Item& item = holder->items[at];
    // Refused before anything is touched, so the entry stays as it was.
    if (nFlags & MF_POPUP)
        return FALSE;
    // Frees the whole old submenu; handles taken from it with GetSubMenu are dead afterwards.
    delete item.popup;
    item.popup = nullptr;
    // The flags are replaced, not merged: a check or default mark is lost unless nFlags carries
    // it.
    item.flags = nFlags & ~(KORVANT_MF_END | MF_BYPOSITION);
    item.id = static_cast<UINT>(nIDNewItem);
    item.text = (!(nFlags & MF_SEPARATOR) && lpszNewItem) ? CStringA(lpszNewItem).GetString() : "";
    return TRUE;
}

BOOL CMenu::DeleteMenu(UINT nPosition, UINT nFlags) {
    HMENU holder = nullptr;
    std::size_t at = 0;
    if (!Locate(m_hMenu, nPosition, nFlags, holder, at))
        return FALSE;
    // Erasing the entry does not free its popup, so the popup goes first. By command the entry may
    // lie in a nested popup, which is why the erase works on `holder`.
    delete holder->items[at].popup;
    holder->items.erase(holder->items.begin() + static_cast<std::ptrdiff_t>(at));
    return TRUE;
}

UINT CMenu::CheckMenuItem(UINT nIDCheckItem, UINT nCheck) {
    HMENU holder = nullptr;
    std::size_t at = 0;
    if (!Locate(m_hMenu, nIDCheckItem, nCheck, holder, at))
        return 0xFFFFFFFFu;
    UINT& flags = holder->items[at].flags;
    const UINT previous = flags & MF_CHECKED;
    // Only the check bit changes: a grayed, checked entry called with 0 stays grayed, loses its
    // check, and MF_CHECKED is returned. The same argument also says whether the id is a position.
    flags = (flags & ~MF_CHECKED) | (nCheck & MF_CHECKED);
    return previous;
}

UINT CMenu::EnableMenuItem(UINT nIDEnableItem, UINT nEnable) {
    HMENU holder = nullptr;
    std::size_t at = 0;
    if (!Locate(m_hMenu, nIDEnableItem, nEnable, holder, at))
        return 0xFFFFFFFFu;
    UINT& flags = holder->items[at].flags;
    const UINT previous = flags & (MF_GRAYED | MF_DISABLED);
    // MF_ENABLED has no bit of its own; clearing both of these bits is what enables an entry.
    flags = (flags & ~(MF_GRAYED | MF_DISABLED)) | (nEnable & (MF_GRAYED | MF_DISABLED));
    return previous;
}

BOOL CMenu::SetDefaultItem(UINT uItem, BOOL fByPos) {
    if (m_hMenu == nullptr)
        return FALSE;
    // The item count stands for "none found". With uItem 0xFFFFFFFF the search is skipped and the
    // value stays, so the loop below clears the mark everywhere; an unknown item returns FALSE
    // with the old default kept.
    std::size_t found = m_hMenu->items.size();
    if (uItem != 0xFFFFFFFFu) {
        for (std::size_t i = 0; i < m_hMenu->items.size(); ++i) {
            const KorvantMenu::Item& item = m_hMenu->items[i];
            if (fByPos ? i == uItem
                       : (!item.popup && !(item.flags & MF_SEPARATOR) && item.id == uItem)) {
                found = i;
                break;
            }
        }
        if (found == m_hMenu->items.size())
            return FALSE;
    }
    // Visits every entry of this menu so that at most one keeps the mark; popups are not entered.
    for (std::size_t i = 0; i < m_hMenu->items.size(); ++i) {
        UINT& flags = m_hMenu->items[i].flags;
        flags = i == found ? (flags | MF_DEFAULT) : (flags & ~MF_DEFAULT);
    }
    return TRUE;
}

UINT CMenu::GetDefaultItem(UINT, BOOL fByPos) const {
    if (m_hMenu == nullptr)
        return 0xFFFFFFFFu;
    // Takes the first marked entry, since flags given to AppendMenu or InsertMenu can carry
    // MF_DEFAULT too.
    for (std::size_t i = 0; i < m_hMenu->items.size(); ++i)
        if (m_hMenu->items[i].flags & MF_DEFAULT)
            return fByPos ? static_cast<UINT>(i) : m_hMenu->items[i].id;
    return 0xFFFFFFFFu;
}
