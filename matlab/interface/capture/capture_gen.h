// Host-service program generation: the word program that the board's
// host-service interpreter runs for one capture instance, its staging in the
// instance's capture buffer and the read-back check.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

struct CaptureInstance;

// Snapshot of an instance taken at the start of every capture preparation.
struct CaptureGenParams {
    std::int32_t downsampling = 1;
    std::int32_t delay = 0;
    std::int32_t num_samples = 0;
    std::int32_t trigger_type = 0;
    double trigger_level = 0;
    std::int32_t trigger_level_int = 0;
    std::uint32_t trigger_address = 0;
    std::uint32_t trigger_offset = 0;
    std::int32_t edge_sign = 1; // 1 rising, -1 falling
    std::int32_t trigger_flag = 0;
    std::int32_t acquisition_mode = 0;
    std::int32_t time_stamping = 0;
    std::int32_t hs_counts[8] = {};
};
extern CaptureGenParams capture_gen_params;

// Storage class (0..7) of a data-type code on host-service boards, -1 when
// the type cannot be traced there; and its element size in bytes.
int hs_storage_class(std::int32_t type);
unsigned hs_element_size(std::int32_t type);
// Opcode base of a trigger type, 0 when the type has no trigger instruction.
std::uint32_t hs_trigger_base(std::int32_t type);

// Bytes of one sample record of the instance on a host-service board.
std::int32_t capture_record_size(const CaptureInstance* c);
// Records the data area must hold: num_samples, or max(num_samples, -delay)
// with the trigger on.
std::int64_t capture_record_count(const CaptureInstance* c);

void capture_load_gen_params(int i);

// The word-program builder shared by the capture instances and the service
// captures of multiprocessor systems: words, and the positions of offset
// words that point at the trailer once the program's length is known.
struct HsWordProgram {
    std::vector<std::uint32_t> words;
    std::vector<std::size_t> marks;
    void emit(std::uint32_t w);
    // An offset word (0 until relocate).
    void mark();
    void pad_to_four();
    // Each offset word := distance from it to the word after the program.
    void relocate();
    void clear();
};

// Level and start (bound) words of a trigger of the given type and edge;
// false when the type has no trigger instruction.
bool hs_trigger_words(const CaptureGenParams& g, std::vector<std::uint32_t>& level,
                      std::vector<std::uint32_t>& start);
// The trigger instruction (pre- or post-trigger form) of opcodes 4 to 69.
void hs_emit_trigger(HsWordProgram& p, bool pre, const CaptureGenParams& g);
// The buffer preparation of the program (continuous 70 + 3, linear 1, ring 2)
// with the trigger instruction that follows it.
void hs_emit_prepare(HsWordProgram& p, const CaptureGenParams& g, std::uint32_t buffer);
void hs_emit_downsampling(HsWordProgram& p, std::int32_t downsampling);
// Records between data start and data end: the sample count, or -delay when
// the trigger is on and that is larger.
std::int64_t hs_trailer_records(const CaptureGenParams& g);
// The 16-word trailer; copy_words is the number of words the board copies
// into the host's header after every run.
std::array<std::uint32_t, 16> hs_trailer(const CaptureGenParams& g, std::uint32_t buffer,
                                         std::int32_t record_size, std::uint32_t copy_words);

// Builds the program for instance i into the module's program buffer.
int hsvcgen_build(std::uint32_t buffer, std::int32_t record_size, int i);
// The program built last (empty after a download).
const std::vector<std::uint32_t>& hsvcgen_program();

// The 16 header words written at download: the trailer's first eight words,
// so the header never reads as triggered before the board's first pass, and
// the data end in word 15.
std::vector<std::uint32_t> hsvcgen_header();

// Bytes the capture buffer needs: the header, then room for the larger of the
// data area and the staged program; at least 140. -1 when it exceeds 32 bits.
std::int64_t capture_buffer_bytes(std::int32_t record_size, std::int64_t records,
                                  std::size_t program_words);

int hsvcgen_download(std::int32_t board, std::uint32_t buffer, std::uint32_t* stream_ptr, int i);

// Per-instance download record (index 1..10).
struct HsvcDownload {
    std::uint32_t table_address = 0;
    std::uint32_t table_words = 0;
    std::int32_t handle = -1;
};
extern HsvcDownload hsvc_download[11];
