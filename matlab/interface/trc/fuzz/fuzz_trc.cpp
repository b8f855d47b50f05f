// libFuzzer target: any bytes as a TRC file, read as sarnic's loadvarfile
// reads one (the file and its error file on disk). A file that reads must
// give a whole tree; one that does not must leave nothing behind.
#include "korvant_fuzz.h"
#include "trc_tree.h"

#include <cstdlib>

namespace {

korvant::fuzz::InputFile g_trc(".trc");
korvant::fuzz::InputFile g_err(".err");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = g_trc.Write(data, size);
    char* map = nullptr;
    TrcGroupNode* tree = nullptr;
    TrcServiceList* services = nullptr;
    const std::int32_t result =
        trc_parse_file(path.c_str(), g_err.Path().c_str(), &map, &tree, &services);
    if ((result == TRC_OK) != (tree != nullptr && services != nullptr && map != nullptr))
        __builtin_trap();
    std::free(map);
    trc_free_services(services);
    trc_free_tree(tree, 1);
    return 0;
}
