// Runs flash code on a simulated processor board with its flash, in a child
// process, the way a board program would run it.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "../../core/tests/board_check.h"
#include "alvor/alvor_boot.h"
#include "devices/norflash.h"

namespace flashtest {

// body runs as main after the library's start-up (board heap, clock
// constants, global heap, version table, messages). Returns the body's
// result, the program's exit code, 200 + the stop reason, or
// bsim::flash::kPowerCutExit when the flash lost its power.
int run_on_flash(std::function<int()> body, const bsim::alvor::AlvorBootSettings& settings = {},
                 double time_limit_s = 60.0);

// Settings with the flash kept in a file (and the given block size).
bsim::alvor::AlvorBootSettings with_image(const std::string& file,
                                          std::uint32_t block_size = 0x40000);

// A fresh path for a flash image, removed when the object goes.
class TempImage {
public:
    explicit TempImage(const char* tag);
    ~TempImage();
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The device (valid inside a body).
bsim::flash::NorFlash& device();

bool message_posted(int number, const char* text);
// Number of messages posted so far.
unsigned message_count();

} // namespace flashtest
