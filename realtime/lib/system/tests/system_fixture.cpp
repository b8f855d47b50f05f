#include "system_fixture.h"

#include <cstring>
#include <string>

#include "alvor/zualvor_cfg.h"
#include "alvor/zualvor_tmr.h"
#include "board.h"
#include "testing.h"
#include "zumem.h"
#include "zumsg.h"
#include "zuvcm.h"

namespace systest {

namespace {
std::function<int(bsim::hil::HilProfile&)> g_body;
bsim::hil::HilProfile* g_profile = nullptr;

int trampoline() {
    cfg_section_type* cfg = zualvor_cfg_section;
    _ZU_HEAP = _ZU_HEAP_START = (cfg->__cfg_memptr_program_end + 1 + 15) & 0xFFFFFFF0u;
    _ZU_HEAP_END = (_ZU_HEAP_START + 0xFFFF) & 0xFFFFFFF0u;
    zualvor_clock_constants_init(cfg->__cfg_bus_clock);
    zumem_init();
    vcm_module_register(VCM_ID_TESSAL_ALVOR, nullptr, "TessalAlvor", 1, 3, 0, 15, 0, 0, 0, 0);
    msg_init();
    vcm_module_register(12288, vcm_module_find(VCM_ID_TESSAL_ALVOR, nullptr), "I/O Board Modules",
                        0, 0, 0, 0, 0, 0, 0, 6);
    return g_body(*g_profile);
}

const msg_descriptor_type* messages() {
    std::uint32_t offs = zualvor_cfg_section->__cfg_msg_offs;
    if (offs == 0)
        return nullptr;
    return static_cast<const msg_descriptor_type*>(vcm_address_of(offs));
}
} // namespace

bsim::hil::HilSystem one_board(std::uint32_t slot) {
    bsim::hil::HilSystem s;
    bsim::hil::HilBoardSettings b;
    b.slot = slot;
    s.boards.push_back(b);
    return s;
}

int run_on_hil(std::function<int(bsim::hil::HilProfile&)> body, bsim::hil::HilSystem system,
               double time_limit_s) {
    return bsim::testing::run_in_child([&] {
        g_body = body;
        bsim::hil::HilProfile profile(system);
        g_profile = &profile;
        bsim::BoardConfig config;
        config.publish = false;
        config.stop_at_exit = true;
        config.clocks.time_limit_s = time_limit_s;
        config.clocks.poll_step_cycles = 640;
        bsim::RunResult r = bsim::run_board(config, profile, trampoline);
        if (r.reason == bsim::BoardStop::Exit)
            return r.exit_status;
        std::fprintf(stderr, "board run ended by %s: %s\n", bsim::stop_reason_name(r.reason),
                     r.message.c_str());
        return 200 + static_cast<int>(r.reason);
    });
}

std::string last_message() {
    const msg_descriptor_type* d = messages();
    if (d == nullptr || d->msg_counter == 0)
        return "";
    std::uint32_t n = (d->msg_counter - 1) % MSG_BUFFER_LENGTH;
    return std::string(d->msg_buffer[n].message, strnlen(d->msg_buffer[n].message, MSG_LENGTH));
}

bool message_posted(int number, const char* text) {
    const msg_descriptor_type* d = messages();
    if (d == nullptr)
        return false;
    std::uint32_t count = d->msg_counter;
    std::uint32_t first = count > MSG_BUFFER_LENGTH ? count - MSG_BUFFER_LENGTH : 0;
    for (std::uint32_t i = first; i < count; ++i) {
        const msg_buffer_entry_type& e = d->msg_buffer[i % MSG_BUFFER_LENGTH];
        std::string m(e.message, strnlen(e.message, MSG_LENGTH));
        if (static_cast<std::int32_t>(std::uint32_t(e.code_l)) == number &&
            m.find(text) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace systest
