/*
 * Maps the Windows module calls onto the dynamic loader, using the library's link map pointer as
 * the HMODULE. That pointer is also what dlopen returns, so handles from a load, from a walk of
 * the loader's list and from an address lookup can be compared and exchanged. A load turns the
 * Windows name into a file name, looks for it in a fixed order of directories and opens the first
 * file that exists. Calls that take a handle from outside check it against the loader's list
 * before using it, and symbol lookups then discard what another library defines. Most failures are
 * reported through SetLastError alongside a null, zero or FALSE result.
 */
#include "win32/modules.h"

#include "win32/textconv.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

// readlink writes no terminating null, so the string is built from the returned length. A failure
// gives an empty string, which CopyModulePath reports as ERROR_FILE_NOT_FOUND.
std::string ExecutablePath() {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    return std::string(buffer, static_cast<size_t>(n));
}

struct link_map* MapOf(HMODULE module) {
    return reinterpret_cast<struct link_map*>(module);
}

// Opening a null name yields the program's own handle, from which dlinfo reads the link map. This
// happens once, on first use; the handle stays open and later calls return the stored pointer.
struct link_map* MainMap() {
    static struct link_map* main = [] {
        void* handle = ::dlopen(nullptr, RTLD_NOW);
        struct link_map* map = nullptr;
        if (handle)
            ::dlinfo(handle, RTLD_DI_LINKMAP, &map);
        return map;
    }();
    return main;
}

// A module handle is valid while its library is in the loader's list; checking
// it keeps a stale or made-up handle from reaching the loader.
bool IsLoaded(HMODULE module) {
    if (!module)
        return false;
    // The program's map need not be the head of the list, so the walk first goes back to the
    // start. Only pointer values are compared; the handle being checked is never dereferenced.
    struct link_map* map = MainMap();
    while (map && map->l_prev)
        map = map->l_prev;
    for (; map; map = map->l_next)
        if (map == MapOf(module))
            return true;
    return false;
}

// The loader leaves the program's own name empty, so its path comes from ExecutablePath instead.
std::string PathOfMap(struct link_map* map) {
    if (!map || !map->l_name || !map->l_name[0] || map == MainMap())
        return ExecutablePath();
    return map->l_name;
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size())
        return false;
    for (size_t i = 0; i < suffix.size(); ++i) {
        const char a = text[text.size() - suffix.size() + i];
        const char b = suffix[i];
        // The cast matters: tolower is undefined for negative values, which a plain char can hold
        // for bytes above 0x7F.
        if (std::tolower(static_cast<unsigned char>(a)) !=
            std::tolower(static_cast<unsigned char>(b)))
            return false;
    }
    return true;
}

// Library names compare without regard to case, as file names do on Windows.
bool EqualNoCase(std::string_view a, std::string_view b) {
    // With equal lengths the suffix is the whole text, so the suffix test becomes a full
    // comparison.
    return a.size() == b.size() && EndsWithNoCase(a, b);
}

// Finds the folder of the library or program that contains the address, without a trailing slash.
// An empty result means it is unknown, and Load then leaves it out of the search.
std::string DirectoryOfAddress(const void* address) {
    Dl_info info{};
    if (!address || !::dladdr(address, &info) || !info.dli_fname)
        return {};
    std::string path = info.dli_fname;
    // The program itself may be reported by the name it was started with.
    if (path.empty() || path.find('/') == std::string::npos)
        path = ExecutablePath();
    // Symbolic links are resolved, so neighbours are looked for beside the real file and not
    // beside a link to it. If that fails, the unresolved path is used.
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved))
        path = resolved;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool IsRegularFile(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

HMODULE Open(const std::string& file) {
    char resolved[PATH_MAX];
    const std::string path = ::realpath(file.c_str(), resolved) ? std::string(resolved) : file;
    // RTLD_NOW resolves every function reference during the load, so an unresolved one fails here
    // and not at its first call. RTLD_LOCAL keeps the library's symbols from serving libraries
    // loaded later.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle)
        return reinterpret_cast<HMODULE>(handle);
    // dlerror clears its message once read, so it is fetched a single time and kept for both the
    // log line and the choice of error code.
    const char* reason = ::dlerror();
    std::fprintf(stderr, "LoadLibrary: cannot load %s: %s\n", path.c_str(),
                 reason ? reason : "unknown reason");
    // A library that needs a missing library fails as "module not found" on
    // Windows too; anything else means the file is no loadable library.
    const bool missingDependency = reason && std::strstr(reason, "cannot open shared object");
    SetLastError(missingDependency ? ERROR_MOD_NOT_FOUND : ERROR_BAD_EXE_FORMAT);
    return nullptr;
}

// Absolute names are tried as given and then under their mapped name; other names go through the
// directory search. The caller address only serves to find the folder searched first.
HMODULE Load(std::string name, const void* caller) {
    if (name.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    for (char& c : name)
        if (c == '\\')
            c = '/';
    const size_t slash = name.rfind('/');
    if (name.front() == '/') {
        if (IsRegularFile(name))
            return Open(name);
        // A registered Windows path ("/opt/x/lib/Trelmist.Dll") names the
        // shared library of that name in the same folder.
        const std::string mapped =
            name.substr(0, slash + 1) + korvant::SharedLibraryFileName(name.substr(slash + 1));
        // The mapping leaves some names unchanged, such as those ending in ".so"; a second check
        // of the same path would gain nothing.
        if (mapped != name && IsRegularFile(mapped))
            return Open(mapped);
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    const std::string relativeDirectory =
        slash == std::string::npos ? "" : name.substr(0, slash + 1);
    // For a bare name slash is npos, and npos + 1 wraps to 0, so the whole name is mapped.
    // "plugins\Trelmist.dll" becomes "plugins/libTrelmist.so", which is then looked up under each
    // search directory.
    const std::string file =
        relativeDirectory + korvant::SharedLibraryFileName(name.substr(slash + 1));

    // The order of this list is the order of the search: the caller's folder, then the entries of
    // KORVANT_MODULE_PATH from left to right.
    std::vector<std::string> directories;
    if (std::string beside = DirectoryOfAddress(caller); !beside.empty())
        directories.push_back(beside);
    if (const char* path = std::getenv("KORVANT_MODULE_PATH")) {
        std::string_view rest = path;
        while (true) {
            // With "/a::/b" the passes see "/a", an empty entry and "/b", so two directories are
            // added. The last entry has no colon, and npos as a length takes all that remains.
            const size_t colon = rest.find(':');
            // An empty entry would mean the current directory: skipped.
            if (std::string_view entry = rest.substr(0, colon); !entry.empty())
                directories.emplace_back(entry);
            if (colon == std::string_view::npos)
                break;
            rest.remove_prefix(colon + 1);
        }
    }
    // The first existing file settles the search. If it fails to load, later directories are not
    // tried and the error set by Open stands.
    for (const auto& directory : directories) {
        const std::string candidate = directory + '/' + file;
        if (IsRegularFile(candidate))
            return Open(candidate);
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

// The loader's lookup also sees the libraries a library depends on; only what
// the library itself defines counts as its export.
void* OwnSymbol(HMODULE module, const char* name) {
    // A module handle is the library's link map. The loader accepts a link map as
    // a handle only for libraries opened with dlopen (a library that came in as
    // another's dependency has no search list and dlsym would crash), so look the
    // symbol up through a proper handle of the same library.
    struct link_map* self = MapOf(module);
    // The program has no name to open, hence the null. RTLD_NOLOAD returns a handle only if the
    // library is already loaded, so no second load can start here. The dlclose below gives back
    // just the reference taken here.
    void* handle = self == MainMap() ? ::dlopen(nullptr, RTLD_NOW)
                                     : ::dlopen(self->l_name, RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return nullptr;
    ::dlerror();
    void* symbol = ::dlsym(handle, name);
    ::dlclose(handle);
    if (!symbol)
        return nullptr;
    // dlsym on a handle also searches dependencies. The link map of the object holding the found
    // address shows who defines it, and a symbol from another library is dropped.
    Dl_info info{};
    struct link_map* owner = nullptr;
    if (!::dladdr1(symbol, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP))
        return nullptr;
    return owner == self ? symbol : nullptr;
}

// The table function goes through OwnSymbol too, so a library without a table does not answer with
// that of a dependency. Ordinal 0 is refused because it marks the table's end.
FARPROC ByOrdinal(HMODULE module, WORD ordinal) {
    using TableFunction = const KorvantOrdinalEntry* (*)();
    const auto tableOf =
        reinterpret_cast<TableFunction>(OwnSymbol(module, "korvant_ordinal_table"));
    if (!tableOf || ordinal == 0)
        return nullptr;
    const KorvantOrdinalEntry* table = tableOf();
    if (!table)
        return nullptr;
    for (; table->ordinal != 0; ++table) {
        if (table->ordinal != ordinal)
            continue;
        // A stored address wins; an entry with only a name is looked up as an ordinary export. The
        // first entry with the ordinal decides, even when it leads to null.
        if (table->address)
            return table->address;
        return table->name ? reinterpret_cast<FARPROC>(OwnSymbol(module, table->name)) : nullptr;
    }
    return nullptr;
}

// Serves both character widths. A null module means the program; other handles must still be in
// the loader's list before their name is read.
template <typename C> DWORD CopyModulePath(HMODULE module, C* buffer, DWORD size) {
    if (module && !IsLoaded(module)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    const std::string path = PathOfMap(module ? MapOf(module) : MainMap());
    if (path.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    // A null buffer passes only with size 0. Any count then reaches the size, so such a call
    // returns 0 with ERROR_INSUFFICIENT_BUFFER.
    if (!buffer && size > 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const DWORD copied = korvant::CopyOut(path, buffer, size);
    if (copied >= size) {
        // Truncated: the buffer holds what fits and the result is its size.
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    // Clearing the error lets a caller tell a complete copy from a truncated one by the last error
    // alone.
    SetLastError(ERROR_SUCCESS);
    return copied;
}

// An absolute name is compared with full paths as given. Any other name loses its folder and is
// mapped first, so "sub\Trelmist.DLL" becomes "libTrelmist.so" and matches a library of that file
// name in any folder. The first match in the loader's order wins, and no reference is taken.
HMODULE FindLoaded(const std::string& name) {
    std::string wanted = name;
    for (char& c : wanted)
        if (c == '\\')
            c = '/';
    const bool absolute = !wanted.empty() && wanted.front() == '/';
    if (!absolute)
        wanted = korvant::SharedLibraryFileName(wanted.substr(wanted.rfind('/') + 1));
    struct link_map* map = MainMap();
    while (map && map->l_prev)
        map = map->l_prev;
    for (; map; map = map->l_next) {
        // Entries without a name, such as the program itself, cannot be found by name;
        // ModuleHandle reaches the program through a null name.
        if (!map->l_name || !map->l_name[0])
            continue;
        std::string path = map->l_name;
        if (!absolute)
            path = path.substr(path.rfind('/') + 1);
        if (EqualNoCase(path, wanted))
            return reinterpret_cast<HMODULE>(map);
    }
    return nullptr;
}

HMODULE ModuleHandle(const std::optional<std::string>& name) {
    if (!name)
        return reinterpret_cast<HMODULE>(MainMap());
    if (HMODULE found = FindLoaded(*name))
        return found;
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

// Keeps a null pointer, which asks for the program, distinct from an empty string, which is a name
// to look up.
template <typename C> std::optional<std::string> NameOf(const C* text) {
    if (!text)
        return std::nullopt;
    return korvant::ToUtf8(std::basic_string_view<C>(text));
}

template <typename C> BOOL ModuleHandleEx(DWORD flags, const C* name, HMODULE* result) {
    if (!result) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *result = nullptr;
    // With the address flag the name argument is a pointer into a module, not text, so it must not
    // reach NameOf.
    HMODULE module = (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS)
                         ? korvant::ModuleFromAddress(name)
                         : ModuleHandle(NameOf(name));
    if (!module) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    // Opening the loaded library again raises its count; the returned handle is dropped on
    // purpose, and a later FreeLibrary gives the reference back. With the pin flag RTLD_NODELETE
    // keeps the library in memory even when its count falls to zero. The program needs no
    // counting.
    if (!(flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) && MapOf(module) != MainMap()) {
        const int pin = (flags & GET_MODULE_HANDLE_EX_FLAG_PIN) ? RTLD_NODELETE : 0;
        if (!::dlopen(MapOf(module)->l_name, RTLD_NOW | RTLD_NOLOAD | pin)) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return FALSE;
        }
    }
    *result = module;
    return TRUE;
}

} // namespace

namespace korvant {

HMODULE ModuleFromAddress(const void* address) {
    Dl_info info{};
    struct link_map* map = nullptr;
    if (!address || !::dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP))
        return nullptr;
    return reinterpret_cast<HMODULE>(map);
}

// The checks run in order: "x.so" stays, "Trelmist.Dll" loses its last four characters and becomes
// "libTrelmist.so", and "Trelmist" becomes the same. A name with any other dot, such as
// "libx.so.1", is returned unchanged. The case of the stem is kept.
std::string SharedLibraryFileName(const std::string& windowsName) {
    if (EndsWithNoCase(windowsName, ".so"))
        return windowsName;
    if (EndsWithNoCase(windowsName, ".dll"))
        return "lib" + windowsName.substr(0, windowsName.size() - 4) + ".so";
    if (windowsName.find('.') == std::string::npos)
        return "lib" + windowsName + ".so";
    return windowsName;
}

} // namespace korvant

extern "C" {

HMODULE LoadLibraryA(LPCSTR lpLibFileName) {
    // This must be read in the exported function itself: taken inside Load, it would point into
    // this library and the search would start in the wrong folder. The other load functions repeat
    // it for the same reason.
    const void* caller = __builtin_return_address(0);
    if (!lpLibFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return Load(lpLibFileName, caller);
}

HMODULE LoadLibraryW(LPCWSTR lpLibFileName) {
    const void* caller = __builtin_return_address(0);
    if (!lpLibFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return Load(korvant::ToUtf8(std::wstring_view(lpLibFileName)), caller);
}

HMODULE LoadLibraryExA(LPCSTR lpLibFileName, HANDLE, DWORD) {
    const void* caller = __builtin_return_address(0);
    if (!lpLibFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return Load(lpLibFileName, caller);
}

HMODULE LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE, DWORD) {
    const void* caller = __builtin_return_address(0);
    if (!lpLibFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return Load(korvant::ToUtf8(std::wstring_view(lpLibFileName)), caller);
}

BOOL FreeLibrary(HMODULE hLibModule) {
    if (!IsLoaded(hLibModule)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The program cannot be unloaded, so freeing it succeeds without touching the loader.
    if (MapOf(hLibModule) == MainMap())
        return TRUE;
    return ::dlclose(hLibModule) == 0 ? TRUE : FALSE;
}

FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
    if (!IsLoaded(hModule)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Null must be caught before the ordinal test, because IS_INTRESOURCE also accepts it.
    if (!lpProcName) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    // MAKEINTRESOURCE(3) is a pointer whose value is 3: nothing remains above the low 16 bits, so
    // it is read as ordinal 3. A real string lies at a higher address and is looked up by name.
    FARPROC found =
        IS_INTRESOURCE(lpProcName)
            ? ByOrdinal(hModule, static_cast<WORD>(reinterpret_cast<ULONG_PTR>(lpProcName)))
            : reinterpret_cast<FARPROC>(OwnSymbol(hModule, lpProcName));
    if (!found)
        SetLastError(ERROR_PROC_NOT_FOUND);
    return found;
}

DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
    return CopyModulePath(hModule, lpFilename, nSize);
}

DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
    return CopyModulePath(hModule, lpFilename, nSize);
}

// The handle carries no reference of its own, so a FreeLibrary on it would release one held by
// someone else.
HMODULE GetModuleHandleA(LPCSTR lpModuleName) {
    return ModuleHandle(NameOf(lpModuleName));
}

HMODULE GetModuleHandleW(LPCWSTR lpModuleName) {
    return ModuleHandle(NameOf(lpModuleName));
}

BOOL GetModuleHandleExA(DWORD dwFlags, LPCSTR lpModuleName, HMODULE* phModule) {
    return ModuleHandleEx(dwFlags, lpModuleName, phModule);
}

BOOL GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule) {
    return ModuleHandleEx(dwFlags, lpModuleName, phModule);
}

// The address is only looked up in the loader's records, never read or called. Null and addresses
// outside every loaded object give TRUE.
BOOL IsBadCodePtr(FARPROC lpfn) {
    Dl_info info{};
    if (!lpfn || !::dladdr(reinterpret_cast<const void*>(lpfn), &info))
        return TRUE;
    return info.dli_fbase ? FALSE : TRUE;
}

} // extern "C"
