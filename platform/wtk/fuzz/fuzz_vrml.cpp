// libFuzzer target: any bytes as a VRML97 model file, loaded as the scene
// loads a body's model (WTnode_load of a .wrl file). A failed load must leave
// the parent as it was.
#include "korvant_fuzz.h"
#include "wt.h"

namespace {

korvant::fuzz::InputFile g_model(".wrl");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = g_model.Write(data, size);
    WTuniverse_new();
    WTnode* root = WTuniverse_getrootnodes();
    WTnode* model = WTnode_load(root, path.c_str(), 1.0f);
    if (!model && WTnode_numchildren(root) != 0)
        __builtin_trap();
    WTuniverse_delete();
    return 0;
}
