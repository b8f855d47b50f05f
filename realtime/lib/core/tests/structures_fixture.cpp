/*
 * Gives the board-structure tests a working interrupt path and a prepared version and message
 * table. A raised line enters through vector 0x500, where the entry reads the pending number,
 * acknowledges it and calls the handler from the library's vector table. The handler must
 * therefore be installed before its line is raised.
 */
#include "structures_fixture.h"

#include "alvor/alvor_devices.h"
#include "alvor/zualvor_int.h"
#include "cpu.h"
#include "hwaccess.h"
#include "zumsg.h"
#include "zuvcm.h"

#include <cstring>

namespace structtest {

namespace {
// Identify, acknowledge and dispatch through the vector table, as the
// board's interrupt entry does.
void external_interrupt_entry() {
    std::uint32_t n = bsim::hw_read32(ZUALVOR_INT_ID_REG) >> 27;
    if (n == 0)
        return;
    std::uint32_t bit = 1u << (n - 1);
    bsim::hw_write32((n >= 3 && n <= 10) ? ZUALVOR_INT_ACK_REG : ZUALVOR_INT_FLAG_REG, bit);
    if (n < ZUALVOR_VECTOR_COUNT && ptVecTable[n] != nullptr)
        ptVecTable[n]();
}
} // namespace

void install_line_handler(std::uint32_t line, Handler handler) {
    bsim::set_vector_entry(0x500, external_interrupt_entry);
    zualvor_set_interrupt_vector(line, handler, 1);
    zualvor_enable_hardware_int(line);
    zualvor_set_interrupt_status(bsim::MSR_EE);
}

void raise_line(std::uint32_t line) {
    bsim::alvor::alvor_system_controller()->raise_line(line);
}

void library_with_root() {
    vcm_init();
    auto* root =
        vcm_module_register(VCM_ID_TESSAL_ALVOR, nullptr, "TessalAlvor", 1, 4, 0, 15, 0, 0, 0, 0);
    vcm_module_status_set(root, 1);
    msg_init();
}

bool message_posted(std::int32_t number, const char* text) {
    if (msg_descriptor == nullptr)
        return false;
    for (const msg_buffer_entry_type& e : msg_descriptor->msg_buffer) {
        // The whole text must match here, unlike a search for a part of it.
        if (static_cast<std::int32_t>(e.code_l) == number &&
            std::strncmp(e.message, text, MSG_LENGTH) == 0)
            return true;
    }
    return false;
}

} // namespace structtest
