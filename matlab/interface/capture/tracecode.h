// Capture code for the older signal-processor boards: the processor routine
// that tests the trigger, counts delay and pre-trigger samples, applies
// downsampling and copies the traced words into the buffer, assembled from
// fixed instruction words; and the parameter block above it.
#pragma once

#include <cstdint>
#include <vector>

struct CaptureInstance;

struct TracecodeInput {
    std::uint32_t L = 0;        // last word of the buffer
    std::uint32_t code_top = 0; // the code's last word
    int nd = 0, np = 0;
    std::uint32_t board_type_word = 0;
    int acquisition_mode = 0;
    int trigger_on = 0;
    int delay = 0;
    int downsampling = 1;
    std::int32_t trigger_type = 0;
    int older_trigger_direct = 1;
    int trigger_edge = 0; // 0 rising, 1 falling
};

// The routine's words with every fix-up applied; code_start receives the
// address of its first word (code top - word count + 1).
std::vector<std::uint32_t> tracecode_assemble(const TracecodeInput& in, std::uint32_t* code_start);

// The parameter block, from the word at L - u up to the word at L, for the
// write position a (the word below the code).
std::vector<std::uint32_t> tracecode_params(std::uint32_t a, const CaptureInstance* c);

// Assembles for instance c, writes the code to the board and reads it back:
// 0 success, 1 transfer error or mismatch, 2 no memory.
int tracecode_build(std::uint32_t L, std::uint32_t code_top, const CaptureInstance* c,
                    std::uint32_t* code_start, std::uint32_t board_type_word);
// Writes the parameter block of instance i and reads it back; 1 when identical.
int tracecode_write_params(std::uint32_t a, int i);
