// Multiprocessing tests: board code in a child process whose optical links
// are cabled to scripted partners, which run in a thread of the test
// process and play the far end of each cable through its file.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "devices/glink.h"

namespace mptest {

using Script = std::function<void(bsim::glink::CableEnd& far, const std::atomic<bool>& stop)>;

struct Cable {
    std::uint32_t link;
    Script partner; // empty: the far end is attached and idle
};

// Runs body on a board with the given cables (none: no link module); each
// partner runs until the board has ended. Returns the child's exit code.
int run_with_cables(std::function<int()> body, const std::vector<Cable>& cables);

// What every test board sets up before its body: messages, time stamps,
// host services (with the trigger array of one processor).
void board_setup();

// The far end's identification words in page 8 (valid check word unless
// told otherwise).
void identify(bsim::glink::CableEnd& far, std::uint32_t keyword, std::uint32_t serial,
              std::uint32_t cpu, std::uint32_t link, bool valid = true);

// In an exit handler: ends the child with 77 when the expectation failed.
void expect_at_exit(bool ok, const char* what);

// True when a message in the buffer contains text.
bool has_message(const char* text);

} // namespace mptest
