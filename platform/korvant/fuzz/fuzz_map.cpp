// libFuzzer target: any bytes as an nm-format map file, read as sarnic and
// the board-access library read one (VAR_init_addr_table of a file), then
// every symbol looked up again by its name.
#include "Zucoml32.h"
#include "korvant_fuzz.h"

#include <cstring>

namespace {

korvant::fuzz::InputFile g_map(".map");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = g_map.Write(data, size);
    VAR_AddrTable* table = nullptr;
    if (VAR_init_addr_table(path.c_str(), &table) != VAR_OK) {
        if (table)
            __builtin_trap();
        return 0;
    }
    // Names are looked up as C strings: one with a zero byte in it is kept
    // but cannot be found by its whole name.
    const bool plain = std::memchr(data, 0, size) == nullptr;
    const std::uint32_t count = plain ? VAR_get_symbol_count(table) : 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t address = 0;
        if (VAR_get_addr(VAR_get_symbol_name(table, i), &address, table) != 0)
            __builtin_trap();
    }
    std::uint32_t hostmem = 0;
    VAR_get_hostmem_size(table, &hostmem);
    VAR_dispose_addr_table(table);
    return 0;
}
