/*
 * Starts a simulated board in a child process and runs a test body on it once the library is up.
 * The body passes through a static to trampoline, the board's main function; the remaining helpers
 * prepare flash images and look at the device and the posted messages.
 */
#include "flash_fixture.h"

#include <unistd.h>

#include <cstring>

#include "board.h"
#include "childboard.h"
#include "library_fixture.h"

namespace flashtest {

namespace {
// Set in the child just before the board starts.
std::function<int()> g_body;

int trampoline() {
    libtest::start_library(3, false);
    return g_body();
}
} // namespace

int run_on_flash(std::function<int()> body, const bsim::alvor::AlvorBootSettings& settings,
                 double time_limit_s) {
    // Everything is built inside the child, so no board state reaches the next test.
    return bsim::testing::run_in_child([&] {
        g_body = body;
        bsim::alvor::AlvorProfile profile(settings);
        bsim::BoardConfig config;
        config.publish = false;
        config.stop_at_exit = true;
        config.clocks.time_limit_s = time_limit_s;
        config.clocks.poll_step_cycles = 640;
        return bsim::testing::board_exit_status(bsim::run_board(config, profile, trampoline));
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
    // Process id and counter keep paths apart between parallel runs and within one.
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

// The number must match exactly, the text only as a part of the message.
bool message_posted(int number, const char* text) {
    bool found = false;
    libtest::for_each_message([&](const msg_buffer_entry_type& e, const std::string& m) {
        found =
            found || (libtest::message_number(e) == number && m.find(text) != std::string::npos);
    });
    return found;
}

unsigned message_count() {
    const msg_descriptor_type* d = libtest::message_descriptor();
    // Without a message descriptor the count is 0.
    return d == nullptr ? 0 : static_cast<unsigned>(d->msg_counter);
}

} // namespace flashtest
