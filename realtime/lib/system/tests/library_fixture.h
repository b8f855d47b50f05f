// Test support for tests that run library code as the board program's main
// on the simulator: the library's start as a program's main does it before
// its own modules (heaps, clocks, version control, messages; io_root adds
// the root entry of the I/O board modules), and the program's messages as
// the message module keeps them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "alvor/zualvor_cfg.h"
#include "alvor/zualvor_tmr.h"
#include "zumem.h"
#include "zumsg.h"
#include "zuvcm.h"

namespace libtest {

inline void start_library(std::uint8_t minor_version, bool io_root) {
    cfg_section_type* cfg = zualvor_cfg_section;
    _ZU_HEAP = _ZU_HEAP_START = (cfg->__cfg_memptr_program_end + 1 + 15) & 0xFFFFFFF0u;
    _ZU_HEAP_END = (_ZU_HEAP_START + 0xFFFF) & 0xFFFFFFF0u;
    zualvor_clock_constants_init(cfg->__cfg_bus_clock);
    zumem_init();
    vcm_module_register(VCM_ID_TESSAL_ALVOR, nullptr, "TessalAlvor", 1, minor_version, 0, 15, 0, 0,
                        0, 0);
    msg_init();
    if (io_root)
        vcm_module_register(12288, vcm_module_find(VCM_ID_TESSAL_ALVOR, nullptr),
                            "I/O Board Modules", 0, 0, 0, 0, 0, 0, 0, 6);
}

// The message module's record; nullptr before the module started.
inline const msg_descriptor_type* message_descriptor() {
    std::uint32_t offs = zualvor_cfg_section->__cfg_msg_offs;
    if (offs == 0)
        return nullptr;
    return static_cast<const msg_descriptor_type*>(vcm_address_of(offs));
}

// Calls f(entry, text) for every message the buffer still holds, oldest first.
template <typename F> void for_each_message(F f) {
    const msg_descriptor_type* d = message_descriptor();
    if (d == nullptr)
        return;
    std::uint32_t count = d->msg_counter;
    std::uint32_t first = count > MSG_BUFFER_LENGTH ? count - MSG_BUFFER_LENGTH : 0;
    for (std::uint32_t i = first; i < count; ++i) {
        const msg_buffer_entry_type& e = d->msg_buffer[i % MSG_BUFFER_LENGTH];
        f(e, std::string(e.message, strnlen(e.message, MSG_LENGTH)));
    }
}

// The message's number (its low code word).
inline std::int32_t message_number(const msg_buffer_entry_type& e) {
    return static_cast<std::int32_t>(std::uint32_t(e.code_l));
}

} // namespace libtest
