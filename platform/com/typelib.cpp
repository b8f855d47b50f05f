/*
 * Removes one registered version of a type library from the registry, and the library's key with
 * it when no other version remains.
 */
#include "com/typelib.h"

#include "win32/registry.h"

#include <cstdio>
#include <string>

extern "C" HRESULT UnRegisterTypeLib(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID, SYSKIND) {
    const std::string library = "TypeLib\\" + korvant::GuidToString(libID);
    char version[16];
    // Both parts are written in hexadecimal, so version 2.10 becomes "2.a". The longest result,
    // "ffff.ffff", takes 10 bytes with its terminator.
    std::snprintf(version, sizeof version, "%x.%x", wVerMajor, wVerMinor);
    const std::string key = library + "\\" + version;
    HKEY probe = nullptr;
    // Opening the key first turns a version that is not registered into an error before anything
    // is deleted.
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &probe) != ERROR_SUCCESS)
        return TYPE_E_REGISTRYACCESS;
    RegCloseKey(probe);
    if (RegDeleteTreeA(HKEY_CLASSES_ROOT, key.c_str()) != ERROR_SUCCESS)
        return TYPE_E_REGISTRYACCESS;
    // Fails, and so keeps the key, while other versions are registered.
    RegDeleteKeyA(HKEY_CLASSES_ROOT, library.c_str());
    return S_OK;
}
