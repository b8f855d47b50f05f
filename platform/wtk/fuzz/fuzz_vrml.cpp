// libFuzzer target: any bytes as a VRML97 model file, read by the toolkit's
// VRML97 reader the way WTnode_load hands it a .wrl file: into an unattached
// transform-separator. A failed read must attach nothing to the root.
#include "korvant_fuzz.h"
#include "wt.h"
#include "wtk_internal.h"

namespace {

korvant::fuzz::InputFile g_model(".wrl");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = g_model.Write(data, size);
    WTuniverse_new();
    WTnode* root = WTuniverse_getrootnodes();
    WTnode* top = WTxformsepnode_new(nullptr);
    std::string error;
    if (korvant::wtk::LoadVrml(path, top, error))
        WTnode_addchild(root, top);
    else
        WTnode_delete(top);
    if (error.empty() != (WTnode_numchildren(root) == 1))
        __builtin_trap();
    WTuniverse_delete();
    return 0;
}
