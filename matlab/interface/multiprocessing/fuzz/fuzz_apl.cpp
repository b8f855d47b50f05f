// libFuzzer target: any bytes as an application file, read as the command
// library reads one against a fixed board configuration file. The reader
// must never read beyond the data; a file it accepts names every processor.
#include "apl_file.h"
#include "korvant_fuzz.h"

#include <cstdlib>
#include <fstream>

namespace {

korvant::fuzz::InputFile g_apl(".apl");
korvant::fuzz::InputFile g_ini(".ini");
bool g_ini_written = false;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!g_ini_written) {
        const std::string text = "[jor1]\nType=ZuJorvan\nProcessorName=master\n\n"
                                 "[kes1]\nType=ZuKestrin\nProcessorName=slave\n";
        g_ini.Write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        g_ini_written = true;
    }
    const std::string& path = g_apl.Write(data, size);
    std::unique_ptr<MpcmdSystemRecord> system;
    std::string error_file;
    const std::int32_t code = apl_read_file(path, g_ini.Path(), system, error_file);
    if ((code == APL_OK) != (system != nullptr))
        __builtin_trap();
    if (system)
        for (const auto& p : system->processors)
            if (p->name.size() > 9 || p->app_path.empty())
                __builtin_trap();
    return 0;
}
