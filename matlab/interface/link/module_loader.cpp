#include "module_loader.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

struct OrdinalEntry {
    int ordinal;
    const char* name;
};

std::string own_directory()
{
    Dl_info info{};
    if (!::dladdr(reinterpret_cast<void*>(&own_directory), &info) || !info.dli_fname)
        return {};
    std::string path = info.dli_fname;
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool is_file(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

std::string module_find(const std::string& dll_name)
{
    std::string base = dll_name;
    if (base.size() > 4 && ::strcasecmp(base.c_str() + base.size() - 4, ".dll") == 0)
        base.resize(base.size() - 4);
    const std::string file = "lib" + base + ".so";
    std::string dir = own_directory();
    // A relative directory would make the search depend on the current directory.
    if (!dir.empty() && dir[0] == '/' && is_file(dir + "/" + file))
        return dir + "/" + file;
    if (const char* env = std::getenv("KORVANT_MODULE_PATH")) {
        std::stringstream dirs(env);
        std::string d;
        while (std::getline(dirs, d, ':'))
            if (!d.empty() && d[0] == '/' && is_file(d + "/" + file))
                return d + "/" + file;
    }
    return {};
}

void* module_load(const std::string& dll_name)
{
    std::string path = module_find(dll_name);
    if (path.empty())
        return nullptr;
    return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void module_free(void* module)
{
    if (module)
        ::dlclose(module);
}

void* module_ordinal(void* module, int ordinal)
{
    if (!module)
        return nullptr;
    auto* table = static_cast<const OrdinalEntry*>(::dlsym(module, "korvant_ordinal_table"));
    if (!table)
        return nullptr;
    for (; table->name; ++table) {
        if (table->ordinal != ordinal)
            continue;
        void* entry = ::dlsym(module, table->name);
        // Only an address inside a loaded object counts as code of the library.
        Dl_info info{};
        if (!entry || !::dladdr(entry, &info))
            return nullptr;
        return entry;
    }
    return nullptr;
}
