// libFuzzer target: any bytes as a system description file, read as the
// multiprocessing command reads one, against a fixed board configuration
// file. A read that succeeds must give a system of a known type whose
// processors all have a board; then the TRC and map files are looked for.
#include "korvant_fuzz.h"
#include "multiprocessing/mp_sdf.h"

#include <cstdlib>
#include <fstream>

namespace {

korvant::fuzz::InputFile g_sdf(".sdf");

struct BoardIni {
    BoardIni() {
        dir = korvant::fuzz::ScratchFolder() + "/korvant_fuzz_sdf_" + std::to_string(::getpid());
        std::system(("mkdir -p '" + dir + "/Config'").c_str());
        std::ofstream(dir + "/Config/Korvant.ini")
            << "[alvor1]\nProcessorName=cpu1\n\n[alvor2]\nProcessorName=cpu2\n";
        ::setenv("KORVANT_ROOT", dir.c_str(), 1);
    }
    ~BoardIni() { std::system(("rm -rf '" + dir + "'").c_str()); }
    std::string dir;
};
BoardIni g_ini;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = g_sdf.Write(data, size);
    CMpSystem system;
    const std::int32_t code = system.ReadSdf(path);
    if (code == SDF_OK) {
        const std::int32_t type = system.GetType();
        if (type != MP_SYSTEM_SDF && type != MP_SYSTEM_APL)
            __builtin_trap();
        system.ForEach([](const MpProcessorInfo& p) {
            if (p.board_name.empty() || p.name.empty())
                __builtin_trap();
        });
        system.LoadTrcFiles();
    }
    return 0;
}
