// libFuzzer target: any bytes as a model file. The first byte chooses the
// reader (text or binary neutral file, material table, light file, or the
// whole lookup through WTnode_load); whatever a neutral-file reader builds
// is written back in both formats, so a geometry that points anywhere wrong
// shows up under the sanitizers.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "modelfiles.h"
#include "modelfiles_internal.h"

namespace {

void Quiet(const char*) {}

// A scratch folder in TMPDIR (or /tmp), removed when the run ends.
std::string g_folder;

void RemoveFolder() {
    std::error_code ec;
    std::filesystem::remove_all(g_folder, ec);
}

std::string Folder() {
    if (g_folder.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_modelfiles_XXXXXX";
        if (::mkdtemp(name.data()) == nullptr)
            std::abort();
        g_folder = name;
        std::atexit(RemoveFolder);
    }
    return g_folder;
}

std::string WriteFile(const std::string& name, const uint8_t* data, size_t size) {
    const std::string path = Folder() + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    return path;
}

void WriteBack(const WTgeometrylist& list) {
    for (WTgeometry* g : list) {
        FILE* sink = std::fopen("/dev/null", "wb");
        if (!sink)
            return;
        nff_write_geometry(sink, g, nullptr);
        bff_write_geometry(sink, g);
        std::fclose(sink);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    WTmessage_setsink(Quiet);
    WTuniverse_new();
    WTuniverse_setmodelpath(Folder().c_str());
    WTuniverse_setoption(WTOPTION_SAVETEXTUREUV, (data[0] & 0x10) != 0);
    WTuniverse_setoption(WTOPTION_FILE210, (data[0] & 0x20) != 0);
    WTuniverse_setoption(WTOPTION_COLOR24, (data[0] & 0x40) != 0);
    korvant::modelfiles::SetOutputFolder(Folder());
    const uint8_t* body = data + 1;
    const size_t n = size - 1;
    WTviewrecord view;
    switch (data[0] % 5) {
    case 0: {
        FILE* f = std::fopen(WriteFile("in.nff", body, n).c_str(), "r");
        if (f) {
            WTgeometrylist list = nff_read(f, "in.nff", &view, 1.0f, data[0] & 0x80, nullptr);
            std::fclose(f);
            WriteBack(list);
            for (WTgeometry* g : list)
                WTgeometry_delete(g);
        }
        break;
    }
    case 1: {
        FILE* f = std::fopen(WriteFile("in.bnff", body, n).c_str(), "rb");
        if (f) {
            WTportallist portals;
            WTgeometrylist list = bff_read(f, "in.bnff", &view, 1.0f, data[0] & 0x80, &portals);
            std::fclose(f);
            WriteBack(list);
            for (WTgeometry* g : list)
                WTgeometry_delete(g);
        }
        break;
    }
    case 2:
        WriteFile("in.mat", body, n);
        if (WTmtable* t = mat_load("in"))
            WTmtable_delete(t);
        break;
    case 3:
        WTlightnode_load(WTuniverse_getrootnodes(), WriteFile("in.lights", body, n).c_str());
        break;
    default:
        WTnode_load(WTuniverse_getrootnodes(), WriteFile("in.model", body, n).c_str(), 1.0f);
        break;
    }
    WTuniverse_delete();
    return 0;
}
