/*
 * Creates the toolkit's universe and mouse sensor at the first request and deletes the universe in
 * Release. One module-wide pointer decides both, so a request after Release builds everything
 * anew.
 */
#include "ZuCWTKUniverse.h"

#include "mfc/winapp.h"

#include <dlfcn.h>

namespace {

ZuCWTKUniverse* g_pUniverse = nullptr;

// The module's instance handle; the library's own load address when the
// module state has none.
HINSTANCE ModuleInstance() {
    if (HINSTANCE instance = AfxGetInstanceHandle())
        return instance;
    Dl_info info{};
    // dladdr finds the library that contains this function; its base address then serves as the
    // handle.
    if (dladdr(reinterpret_cast<void*>(&ZuCWTKUniverse::GetInstance), &info))
        return reinterpret_cast<HINSTANCE>(info.dli_fbase);
    return nullptr;
}

} // namespace

ZuCWTKUniverse* ZuCWTKUniverse::GetInstance() {
    if (g_pUniverse)
        return g_pUniverse;
    g_pUniverse = new ZuCWTKUniverse;
    // The toolkit gets the instance handle before the universe is made.
    WTinit_sethinstance(ModuleInstance());
    WTuniverse_new(512, 0);
    WTuniverse_setoption(10, FALSE);
    WTmouse_new();
    return g_pUniverse;
}

BOOL ZuCWTKUniverse::Exists() {
    return g_pUniverse != nullptr;
}

void ZuCWTKUniverse::Release() {
    if (g_pUniverse == nullptr)
        return;
    WTuniverse_delete();
    delete g_pUniverse;
    g_pUniverse = nullptr;
}
