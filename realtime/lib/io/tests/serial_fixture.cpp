#include "serial_fixture.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "alvor/zualvor_int.h"
#include "alvor/zualvor_tmr.h"
#include "board.h"
#include "cpu.h"
#include "testing.h"
#include "zualvor_init.h"
#include "zualvor_startup.h"

namespace sertest {

namespace {
Body g_body;
bsim::hil::HilProfile* g_profile = nullptr;

int trampoline() {
    zualvor_init();
    zualvor_set_interrupt_status(bsim::MSR_EE);
    return g_body(*g_profile);
}
} // namespace

bsim::hil::HilSystem system_with(std::vector<std::uint32_t> serial_slots,
                                 std::vector<std::uint32_t> hil_slots) {
    bsim::hil::HilSystem s;
    for (std::uint32_t slot : serial_slots) {
        bsim::serial::SerialBoardSettings b;
        b.slot = slot;
        s.serial_boards.push_back(b);
    }
    for (std::uint32_t slot : hil_slots) {
        bsim::hil::HilBoardSettings b;
        b.slot = slot;
        s.boards.push_back(b);
    }
    return s;
}

bool has_message(const startuptest::Outcome& o, const std::string& text) {
    for (const std::string& m : o.messages()) {
        if (m.find(text) != std::string::npos)
            return true;
    }
    return false;
}

bool wait_for(const std::function<bool()>& cond, double seconds) {
    std::uint32_t start = zualvor_timebase_low_read();
    while (!cond()) {
        if ((zualvor_timebase_low_read() - start) * 4.0 * zualvor_bus_prd > seconds)
            return false;
        bsim::poll();
    }
    return true;
}

startuptest::Outcome run(Body body, bsim::hil::HilSystem system, double time_limit_s,
                         std::uint64_t poll_step_cycles) {
    startuptest::Outcome out;
    char tmpl[] = "/tmp/serial_test_XXXXXX";
    std::string dir = ::mkdtemp(tmpl);
    std::string memory = dir + "/memory", result = dir + "/result";
    int rc = bsim::testing::run_in_child([&] {
        g_body = std::move(body);
        bsim::hil::HilProfile profile(system);
        g_profile = &profile;
        bsim::BoardConfig config;
        config.publish = false;
        config.memory_file = memory;
        config.clocks.time_limit_s = time_limit_s;
        config.clocks.poll_step_cycles = poll_step_cycles;
        config.stop_at_exit = true;
        bsim::RunResult r = bsim::run_board(config, profile, trampoline, _zualvor_reset);
        std::ofstream f(result);
        f << static_cast<int>(r.reason) << " " << r.exit_status << "\n";
        if (r.reason != bsim::BoardStop::Exit)
            std::fprintf(stderr, "board run ended by %s: %s\n", bsim::stop_reason_name(r.reason),
                         r.message.c_str());
        return 0;
    });
    if (rc != 0) {
        out.error = "child failed with " + std::to_string(rc);
    } else {
        std::ifstream f(result);
        f >> out.reason >> out.status;
        int fd = ::open(memory.c_str(), O_RDONLY);
        struct stat st {};
        if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_size > 0) {
            std::size_t size = static_cast<std::size_t>(st.st_size);
            void* p = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
            if (p != MAP_FAILED) {
                out.memory_size = size;
                out.memory =
                    std::shared_ptr<unsigned char>(static_cast<unsigned char*>(p),
                                                   [size](unsigned char* q) { ::munmap(q, size); });
            }
        }
        if (fd >= 0)
            ::close(fd);
    }
    std::remove(memory.c_str());
    std::remove(result.c_str());
    ::rmdir(dir.c_str());
    return out;
}

} // namespace sertest
