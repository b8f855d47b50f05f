// instrumentbars NAME: loads the library NAME ("Sabrat", "Lindquor",
// "Pomvade", or a path) the way the experiment desk does and prints what it
// answers: the product identity library's two texts, or each toolbar and
// button group of an instrument with its name and every button's tool tip,
// found through the desk's resource chain. A bare name is looked for as the
// desk would (KORVANT_MODULE_PATH), then in the build's own library folder.
#include "cli.h"
#include "com/bstr.h"
#include "com/hresult.h"
#include "mfc/winapp.h"
#include "selfregister.h"

#include <cstdio>
#include <string>

namespace {

// Looks exports up by name at run time, and main chooses what to print from the ones it finds. For
// a toolbar library, PrintToolbars runs the library's init export, then finds the toolbar and
// bitmap resources, then has PrintArrays go through two pairs of count and query exports. The init
// call must come first, because the resource and string lookups rely on what it links. Once the
// command line is accepted, a failure prints a line to stderr and gives status 1.
const char* const kUsage =
    "usage: instrumentbars NAME\n"
    "  NAME         Sabrat (product identity), Lindquor or Pomvade (instrument toolbars),\n"
    "               or a library path; a bare name is looked for in KORVANT_MODULE_PATH,\n"
    "               then in the build's lib/ folder beside this program's folder\n"
    "  -h, --help   this text\n";

using TextExport = const char* (*)();
using InitResources = CDynLinkLibrary* (*)();
using Count = short (*)();
using QueryArray = HRESULT (*)(short, const UINT**, short*, BSTR*);
using ResourceId = UINT (*)();

// The cast is unchecked, so F must match the exported function's real signature. A missing export
// comes back as null, which callers must test before calling.
template <typename F> F Export(HMODULE module, const char* name) {
    return reinterpret_cast<F>(GetProcAddress(module, name));
}

// The tool tip of a command: what follows the status text.
std::string ToolTip(UINT id) {
    CStringA text;
    if (!KorvantLoadString(text, id))
        return "<no string>";
    const std::string value = text.GetString();
    // Only the first newline splits the text: "Open a file\nOpen" gives "Open", and a text without
    // a newline is returned whole.
    const std::size_t newline = value.find('\n');
    return newline == std::string::npos ? value : value.substr(newline + 1);
}

// Toolbars and button groups share this code because their exports have the same signatures. The
// first failed query ends the listing with false, though earlier entries are already printed.
bool PrintArrays(HMODULE module, const char* kind, const char* countName, const char* queryName) {
    auto count = Export<Count>(module, countName);
    auto query = Export<QueryArray>(module, queryName);
    if (!count || !query) {
        std::fprintf(stderr, "instrumentbars: the library exports no %s or %s\n", countName,
                     queryName);
        return false;
    }
    const short n = count();
    for (short index = 0; index < n; ++index) {
        const UINT* ids = nullptr;
        short entries = 0;
        BSTR name = nullptr;
        if (FAILED(query(index, &ids, &entries, &name))) {
            std::fprintf(stderr, "instrumentbars: %s %d could not be queried\n", kind, index);
            return false;
        }
        std::printf("%s %d \"%s\": %d entries\n", kind, index, korvant::Utf8FromBstr(name).c_str(),
                    entries);
        // Each successful query hands over a name that is freed here once printed, while the ids
        // array is only read and not freed.
        SysFreeString(name);
        // A null ids array skips the button lines even if entries is positive. An id of 0 prints
        // as a separator and is not looked up.
        for (short at = 0; ids && at < entries; ++at) {
            if (ids[at] == 0)
                std::printf("  ----\n");
            else
                std::printf("  %u %s\n", ids[at], ToolTip(ids[at]).c_str());
        }
    }
    return true;
}

int PrintToolbars(HMODULE module) {
    auto init = Export<InitResources>(module, "ZuInitResources");
    auto resourceId = Export<ResourceId>(module, "GetToolBarResourceID");
    if (!init || !resourceId) {
        std::fprintf(stderr, "instrumentbars: not a toolbar library\n");
        return 1;
    }
    if (init() == nullptr) {
        std::fprintf(stderr, "instrumentbars: the library could not link its resources\n");
        return 1;
    }
    // One id serves for both the toolbar template and its bitmap, and both must be found before
    // either is read.
    const UINT id = resourceId();
    const KorvantToolBarTemplate* bar = KorvantLoadToolBar(id);
    const KorvantResource* bitmap = KorvantFindResource(KORVANT_RT_BITMAP, id);
    if (bar == nullptr || bitmap == nullptr) {
        std::fprintf(stderr, "instrumentbars: toolbar resource %u not found\n", id);
        return 1;
    }
    const auto* image = static_cast<const KorvantImageTemplate*>(bitmap->data);
    std::printf("toolbar resource %u: %u buttons of %ux%u, bitmap %ux%u\n", id, bar->count,
                bar->width, bar->height, image->width, image->height);
    // The && stops at the first failure, so button groups are not queried when the toolbars fail.
    const bool ok =
        PrintArrays(module, "toolbar", "GetNumberOfDefaultToolBars", "QueryDefaultToolBar") &&
        PrintArrays(module, "button group", "GetNumberOfBtnGroups", "QueryBtnGroup");
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (int status = 0;
        !korvant::cli::SingleOperand(argc, argv, "instrumentbars", "library NAME", kUsage, &status))
        return status;
    const std::string name = argv[1];
    HMODULE module = LoadLibraryA(name.c_str());
    // A name with a slash is taken as a path and gets no second try. "Sabrat" is tried again as
    // lib/libSabrat.so style: the own library folder, then "/libSabrat.so".
    if (module == nullptr && name.find('/') == std::string::npos) {
        const std::string own = korvant::tools::OwnLibraryFolder() + "/lib" + name + ".so";
        module = LoadLibraryA(own.c_str());
    }
    if (module == nullptr) {
        std::fprintf(stderr,
                     "instrumentbars: cannot load %s (error %lu; set KORVANT_MODULE_PATH to the "
                     "folder of the libraries)\n",
                     argv[1], static_cast<unsigned long>(GetLastError()));
        return 1;
    }
    int status = 0;
    auto appName = Export<TextExport>(module, "GetKorvantAppName");
    auto regPath = Export<TextExport>(module, "GetKorvantRegPath");
    // Both texts must be exported to count as the identity library; with one or none, the module
    // is handled as a toolbar library.
    if (appName && regPath) {
        std::printf("product: %s\nregistry root: %s\n", appName(), regPath());
    } else {
        status = PrintToolbars(module);
    }
    FreeLibrary(module);
    return status;
}
