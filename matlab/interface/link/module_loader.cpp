/*
 * Locates a board-access library on disk, loads it and hands out its entry points by ordinal.
 * module_load goes through module_find first, so a library found in neither search place yields
 * null without a load attempt, and module_free and module_ordinal both accept that null.
 */
#include "module_loader.h"

#include "win32/modules.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

std::string own_directory() {
    Dl_info info{};
    // dladdr maps the address of this very function to the binary that contains it, which gives
    // the directory to search first.
    if (!::dladdr(reinterpret_cast<void*>(&own_directory), &info) || !info.dli_fname)
        return {};
    std::string path = info.dli_fname;
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool is_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

std::string module_find(const std::string& dll_name) {
    const std::string file = korvant::SharedLibraryFileName(dll_name);
    std::string dir = own_directory();
    // A relative directory would make the search depend on the current directory.
    if (!dir.empty() && dir[0] == '/' && is_file(dir + "/" + file))
        return dir + "/" + file;
    // A value of "/a::b:/c" tries /a and then /c; the empty piece and the relative "b" are
    // skipped.
    if (const char* env = std::getenv("KORVANT_MODULE_PATH")) {
        std::stringstream dirs(env);
        std::string d;
        while (std::getline(dirs, d, ':'))
            if (!d.empty() && d[0] == '/' && is_file(d + "/" + file))
                return d + "/" + file;
    }
    return {};
}

void* module_load(const std::string& dll_name) {
    std::string path = module_find(dll_name);
    if (path.empty())
        return nullptr;
    return LoadLibraryA(path.c_str());
}

void module_free(void* module) {
    if (module)
        FreeLibrary(static_cast<HMODULE>(module));
}

void* module_ordinal(void* module, int ordinal) {
    if (!module)
        return nullptr;
    FARPROC entry = GetProcAddress(static_cast<HMODULE>(module), MAKEINTRESOURCEA(ordinal));
    if (!entry || IsBadCodePtr(entry))
        return nullptr;
    return reinterpret_cast<void*>(entry);
}
