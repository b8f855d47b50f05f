// Toolbar resource library of an instrument of the experiment desk.
//
// One source for every instrument's library; the values and strings come from
// the header named by KORVANT_TOOLBAR_VALUES. The desk loads the library,
// links its resources into its own chain (ZuInitResources), asks which
// commands form the default toolbar and the button group and what they are
// called, and builds the toolbar from the toolbar resource and the command
// strings ("status text\ntool tip") it then finds through the chain.
#include "com/bstr.h"
#include "com/hresult.h"
#include "mfc/resources.h"

#include KORVANT_TOOLBAR_VALUES

// Each library is built with its own character type (Lindquor Unicode,
// Pomvade ANSI); the values header and the build must agree.
static_assert((sizeof(TCHAR) == sizeof(wchar_t)) == (KORVANT_TOOLBAR_WIDE_TEXT != 0),
              "the library's character type does not match its values");

namespace {

constexpr WORD kGerman = 0x407;

// The library joins the caller's resource chain as an extension module.
AFX_EXTENSION_MODULE extensionModule = {FALSE, nullptr, nullptr};

struct StartUp {
    StartUp() { AfxInitExtensionModule(extensionModule, KorvantThisModule()); }
    // Ending takes the library's entries out of every chain.
    ~StartUp() { AfxTermExtensionModule(extensionModule); }
} startUp;

const UINT kDefaultToolBar[] = {KORVANT_DEFAULT_TOOLBAR};
const UINT kBtnGroup[] = {KORVANT_BTN_GROUP};

// The toolbar resource holds the button-group commands; its bitmap one
// 16 x 15 image per button.
const WORD kToolBarItems[] = {KORVANT_BTN_GROUP};
constexpr UINT kButtons = sizeof kToolBarItems / sizeof kToolBarItems[0];
const KorvantToolBarTemplate kToolBar = {16, 15, kToolBarItems, kButtons};
const KorvantImageTemplate kToolBarImage = {16 * kButtons, 15};

// A new BSTR with a string of this library's own string table, empty when
// it has none.
BSTR NameString(UINT id) {
    TCHAR text[256] = {};
    LoadString(KorvantThisModule(), id, text, sizeof text / sizeof text[0]);
#ifdef UNICODE
    return SysAllocString(text);
#else
    return korvant::BstrFromUtf8(text);
#endif
}

HRESULT Query(short index, const UINT* array, short entries, UINT nameId, const UINT** ids,
              short* count, BSTR* name) {
    // A caller that passes nowhere to write gets nothing written.
    if (ids == nullptr || count == nullptr || name == nullptr)
        return E_POINTER;
    if (index == 0) {
        *ids = array;
        *count = entries;
        *name = NameString(nameId);
    } else {
        *ids = nullptr;
        *count = 0;
        *name = SysAllocString(L"");
    }
    return S_OK;
}

} // namespace

// clang-format off
KORVANT_RESOURCE_TABLE(
    KORVANT_TOOLBAR(KORVANT_TOOLBAR_ID, kGerman, kToolBar),
    KORVANT_BITMAP(KORVANT_TOOLBAR_ID, kGerman, kToolBarImage),
    KORVANT_TOOLBAR_STRINGS(kGerman)
);
// clang-format on

extern "C" {

__attribute__((visibility("default"))) CDynLinkLibrary* ZuInitResources() {
    // A library that could not start as an extension module has nothing to link.
    if (!extensionModule.bInitialized)
        return nullptr;
    return new CDynLinkLibrary(extensionModule);
}

__attribute__((visibility("default"))) short GetNumberOfDefaultToolBars() {
    return 1;
}

__attribute__((visibility("default"))) HRESULT QueryDefaultToolBar(short index, const UINT** ids,
                                                                   short* count, BSTR* name) {
    return Query(index, kDefaultToolBar, sizeof kDefaultToolBar / sizeof kDefaultToolBar[0],
                 KORVANT_DEFAULT_TOOLBAR_NAME, ids, count, name);
}

__attribute__((visibility("default"))) short GetNumberOfBtnGroups() {
    return GetNumberOfDefaultToolBars();
}

__attribute__((visibility("default"))) HRESULT QueryBtnGroup(short index, const UINT** ids,
                                                             short* count, BSTR* name) {
    return Query(index, kBtnGroup, sizeof kBtnGroup / sizeof kBtnGroup[0], KORVANT_BTN_GROUP_NAME,
                 ids, count, name);
}

__attribute__((visibility("default"))) UINT GetToolBarResourceID() {
    return KORVANT_TOOLBAR_ID;
}

} // extern "C"

KORVANT_ORDINAL_TABLE(KORVANT_ORDINAL(1, ZuInitResources),
                      KORVANT_ORDINAL(2, GetNumberOfDefaultToolBars),
                      KORVANT_ORDINAL(3, QueryDefaultToolBar),
                      KORVANT_ORDINAL(4, GetNumberOfBtnGroups), KORVANT_ORDINAL(5, QueryBtnGroup),
                      KORVANT_ORDINAL(6, GetToolBarResourceID));
