/*
 * Starts the library in a child process with the simulated boards, runs the test's body there and
 * looks up the messages it posted. The message functions read the memory of the process that calls
 * them, so they belong inside a body and not after run_on_hil().
 */
#include "system_fixture.h"

#include <cstring>
#include <string>

#include "alvor/zualvor_cfg.h"
#include "board.h"
#include "childboard.h"
#include "library_fixture.h"
#include "zumsg.h"
#include "zuvcm.h"

namespace systest {

namespace {
void start_library() {
    libtest::start_library(3, true);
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
    return bsim::testing::run_body_in_child(std::move(body), system, time_limit_s, start_library);
}

std::string last_message() {
    const msg_descriptor_type* d = libtest::message_descriptor();
    if (d == nullptr || d->msg_counter == 0)
        return "";
    // The counter keeps growing while the buffer wraps, so the newest message is at counter - 1
    // modulo the length.
    std::uint32_t n = (d->msg_counter - 1) % MSG_BUFFER_LENGTH;
    return std::string(d->msg_buffer[n].message, strnlen(d->msg_buffer[n].message, MSG_LENGTH));
}

bool message_posted(int number, const char* text) {
    bool found = false;
    // Only messages still in the buffer are searched; one that was overwritten counts as not
    // posted.
    libtest::for_each_message([&](const msg_buffer_entry_type& e, const std::string& m) {
        found =
            found || (libtest::message_number(e) == number && m.find(text) != std::string::npos);
    });
    return found;
}

} // namespace systest
