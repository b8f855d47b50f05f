// Registration of the plug-ins a command-line tool needs, so that a user can
// run the tool straight after a build: each named library is taken from the
// build's library folder beside the tool's own folder (bin/../lib) and its
// DllRegisterServer writes into the registry the tool uses (KORVANT_REGISTRY).
#pragma once

#include "com/hresult.h"
#include "win32/modules.h"

#include <filesystem>
#include <initializer_list>
#include <string>

namespace korvant::tools {

// Loads one library by path and runs its DllRegisterServer.
inline bool RegisterLibrary(const std::string& library, std::string& error) {
    std::error_code ignored;
    const std::string path = std::filesystem::absolute(library, ignored).string();
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) {
        error = "cannot load \"" + library + "\"";
        return false;
    }
    auto reg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
    const HRESULT hr = reg != nullptr ? reg() : E_FAIL;
    FreeLibrary(module);
    if (reg == nullptr)
        error = "\"" + library + "\" has no DllRegisterServer";
    else if (FAILED(hr))
        error = "registering \"" + library + "\" failed";
    return reg != nullptr && SUCCEEDED(hr);
}

// The build's library folder: lib/ beside the folder of the running program.
inline std::string OwnLibraryFolder() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    return (self.parent_path().parent_path() / "lib").string();
}

// Registers lib<Name>.so for each name from the tool's own library folder.
inline bool RegisterOwnLibraries(std::initializer_list<const char*> names, std::string& error) {
    const std::string folder = OwnLibraryFolder();
    for (const char* name : names) {
        const std::string path = folder + "/lib" + name + ".so";
        std::error_code ec;
        if (folder.empty() || !std::filesystem::is_regular_file(path, ec)) {
            error = std::string("the library ") + name + " is not at " + path;
            return false;
        }
        if (!RegisterLibrary(path, error))
            return false;
    }
    return true;
}

} // namespace korvant::tools
