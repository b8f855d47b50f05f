#include "flash_fixture.h"

#include <unistd.h>

#include <cstring>

#include "alvor/zualvor_cfg.h"
#include "alvor/zualvor_tmr.h"
#include "board.h"
#include "testing.h"
#include "zumem.h"
#include "zumsg.h"
#include "zuvcm.h"

namespace flashtest {

namespace {
std::function<int()> g_body;

int trampoline() {
    cfg_section_type* cfg = zualvor_cfg_section;
    _ZU_HEAP = _ZU_HEAP_START = (cfg->__cfg_memptr_program_end + 1 + 15) & 0xFFFFFFF0u;
    _ZU_HEAP_END = (_ZU_HEAP_START + 0xFFFF) & 0xFFFFFFF0u;
    zualvor_clock_constants_init(cfg->__cfg_bus_clock);
    zumem_init();
    vcm_module_register(VCM_ID_TESSAL_ALVOR, nullptr, "TessalAlvor", 1, 3, 0, 15, 0, 0, 0, 0);
    msg_init();
    return g_body();
}

const msg_descriptor_type* messages() {
    std::uint32_t offs = zualvor_cfg_section->__cfg_msg_offs;
    if (offs == 0)
        return nullptr;
    return static_cast<const msg_descriptor_type*>(vcm_address_of(offs));
}
} // namespace

int run_on_flash(std::function<int()> body, const bsim::alvor::AlvorBootSettings& settings,
                 double time_limit_s) {
    return bsim::testing::run_in_child([&] {
        g_body = body;
        bsim::alvor::AlvorProfile profile(settings);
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

bsim::alvor::AlvorBootSettings with_image(const std::string& file, std::uint32_t block_size) {
    bsim::alvor::AlvorBootSettings s;
    s.flash_file = file;
    s.flash_block_size = block_size;
    return s;
}

TempImage::TempImage(const char* tag) {
    char buf[256];
    static int n = 0;
    std::snprintf(buf, sizeof buf, "/tmp/korvant-flash-%s-%d-%d.img", tag,
                  static_cast<int>(getpid()), n++);
    path_ = buf;
    ::unlink(path_.c_str());
}

TempImage::~TempImage() {
    ::unlink(path_.c_str());
}

bsim::flash::NorFlash& device() {
    return *bsim::flash::nor_flash();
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

unsigned message_count() {
    const msg_descriptor_type* d = messages();
    return d == nullptr ? 0 : static_cast<unsigned>(d->msg_counter);
}

} // namespace flashtest
