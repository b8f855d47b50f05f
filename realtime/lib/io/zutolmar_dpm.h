// Dual-port access of the ECU function-interface protocol, shared by its two
// sources (set-up and supervision, engine functions): one big-endian packed
// 16-bit word of the handle's channel at a time, the stable read of a word
// the unit may be writing, and the message-and-exit of every set-up fault.
#pragma once

#include <cstdint>

#include "runtime.h"
#include "zuesquin.h"
#include "zumsg.h"
#include "zutolmar.h"

namespace zutolmar_dpm {

[[noreturn]] inline void fail(std::int32_t number, const char* text) {
    msg_error_printf(5, number, "%s", text);
    brt::exit(1);
}

inline std::uint16_t rd(const zutolmar_handle_type* h, std::uint32_t word) {
    std::uint16_t v = 0;
    zuesquin_be_p_int_read16(h->ModuleAddr, h->ChannelNo, 1, &word, &v);
    return v;
}

inline void wr(const zutolmar_handle_type* h, std::uint32_t word, std::uint16_t value) {
    zuesquin_be_p_int_write16(h->ModuleAddr, h->ChannelNo, 1, &word, &value);
}

// A word the other side may be writing: read until two reads agree.
inline std::uint16_t rd_stable(const zutolmar_handle_type* h, std::uint32_t word) {
    for (;;) {
        std::uint16_t a = rd(h, word);
        if (rd(h, word) == a)
            return a;
    }
}

// ECU-to-host exchange of one block: the set in the buffer that the stable
// write counter's parity selects, acknowledged (read counter = write
// counter) when it is new. True when it was new.
bool exchange_get(const zutolmar_handle_type* h, std::uint32_t wr_d_word, std::uint32_t rd_d_word,
                  std::uint32_t first, std::uint32_t second, std::uint32_t count,
                  std::uint16_t* out);

} // namespace zutolmar_dpm
