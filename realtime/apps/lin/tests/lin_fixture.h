// Runs LIN board code on a simulated processor board with simulated LIN
// interface boards, in a child process: library code after the library's
// start-up (run_on_lin), or the LIN slave programmer from reset with a
// scripted host that writes the destination and, once the program has
// reported its end and served the host a while, runs the checks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "devices/linprofile.h"

namespace lintest {

struct Update {
    bsim::lin::LinSystem system;
    std::uint32_t dest = 0;   // 0: the host never names a board
    double dest_at_s = 0.05;  // board time at which the host writes it
    bool dest_preset = false; // written before the program starts
    // The BIOS image load_bios takes (empty: the embedded one).
    std::vector<unsigned char> bios;
};

using Checks = std::function<int(bsim::lin::LinProfile&)>;

// The checks' result, or 100 + reason when the program's state never became
// final within the time limit.
int run_update(const Update& u, Checks checks, double time_limit_s = 120.0);

int run_on_lin(std::function<int(bsim::lin::LinProfile&)> body, bsim::lin::LinSystem system,
               double time_limit_s = 20.0);

bsim::lin::LinSystem one_board(std::uint32_t slot, bool with_loader = true);
std::uint32_t window(std::uint32_t slot);
std::uint32_t appl_state();
double board_seconds();
// The posted messages, oldest first, as "submodule/number: text".
std::vector<std::string> messages();
bool posted(const std::string& line);
std::vector<std::uint32_t> image_words(const std::string& file);

} // namespace lintest

#define LIN_REQUIRE(cond)                                                                          \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(stderr, "%s:%d: board check failed: %s\n", __FILE__, __LINE__, #cond);    \
            return 1;                                                                              \
        }                                                                                          \
    } while (0)
