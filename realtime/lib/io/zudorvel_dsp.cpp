/*
 * Loads and starts the slave signal processor's application, then exchanges parameters and results
 * with it through shared memory. Words are grouped under numbered semaphores: 8 covers the
 * control, error and timing words, while each knock channel or wheel block uses the semaphore of
 * its own number. Initialisation waits for a semaphore and treats a timeout as fatal, whereas the
 * update and access functions try once and return 1 when it is busy. The load must succeed before
 * the other functions have a partner to talk to.
 */
#include "zudorvel_dsp.h"

#include "alvor/zualvor_cfg.h"
#include "alvor/zualvor_info.h"
#include "cpu.h"
#include "runtime.h"
#include "zudorvel.h"
#include "zudorvel_hw.h"
#include "zukelb.h"
#include "zumsg.h"

using namespace zudorvel_hw;

// Set before the board check and the copy, so it also names the image of a load that failed.
std::uint32_t zudorvel_appl_ptr = 0;

namespace {

constexpr std::uint32_t kSemaphoreWaits = 10000;
constexpr std::uint32_t kStartPolls = 666666;

// Word index to byte offset on the board: word 0x3FFE lies at 0x18FFF8.
std::uint32_t shared(std::uint32_t word) {
    return ZUDORVEL_DSP_MEM + 4 * word;
}
// Semaphores count from 1, so n must be 1 to 8; number 8 lies at 0x1C001C.
std::uint32_t semaphore(std::uint32_t n) {
    return ZUDORVEL_DSP_SEM + 4 * (n - 1);
}

// The signal processor does not use IEEE floats, so every real-valued parameter passes through
// here. The value is narrowed to single precision first.
std::uint32_t ti(double v) {
    return zualvor_conv32_ieee_to_ti(static_cast<float>(v));
}

double clamp(double v, double lo, double hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// Requests a semaphore and waits for it, at most kSemaphoreWaits reads.
void sem_wait(std::uint32_t base, std::uint32_t n, const char* text) {
    // The request is written once and stays pending while the loop reads it back; a value below
    // the free mark means it was granted. zudorvel_slave_dsp_sem_req, in contrast, withdraws after
    // one look.
    reg_write(base, semaphore(n), 0);
    for (std::uint32_t i = 0; i < kSemaphoreWaits; ++i) {
        if (reg_read(base, semaphore(n)) < ZUDORVEL_DSP_SEM_FREE)
            return;
        bsim::poll();
    }
    fatal(104, text, base);
}

// Fills the eight words of one knock channel; i counts from 0, so block 0 takes words 6 to 13 and
// block 1 words 14 to 21. The caller must hold the channel's semaphore, or the signal processor
// could pick up a half-written set.
void knock_block(std::uint32_t base, std::uint32_t i, std::uint32_t p13, std::uint32_t number,
                 std::uint32_t rate, double p6, double p7, double p8, double angle, double window) {
    // The order is the layout in shared memory: five converted floats, then three plain integers.
    // Changing it would feed parameters to the wrong place.
    const std::uint32_t words[8] = {ti(p6),     ti(p7), ti(p8), ti(angle),
                                    ti(window), rate,   number, p13};
    for (std::uint32_t k = 0; k < 8; ++k)
        reg_write(base, shared(6 + 8 * i + k), words[k]);
}

// Fills three words per wheel, starting at word 1. This range overlaps the knock layout, so the
// two parameter sets cannot be in use at the same time.
void wheel_block(std::uint32_t base, std::uint32_t i, double p1, double v, std::int32_t n,
                 double p2) {
    // The factor is 1/(2*pi), turning an angular speed times a count per turn into a frequency: v
    // = 62.83 and n = 48 give about 480. Negative results are written as 0.
    double f = v * n * 0.1591549430919;
    reg_write(base, shared(1 + 3 * i), ti(p1));
    reg_write(base, shared(2 + 3 * i), ti(p2));
    reg_write(base, shared(3 + 3 * i), ti(f > 0.0 ? f : 0.0));
}

const char* const kKnockNoAnswer =
    "zudorvel_slave_dsp_knock_init(0x%02lX): slave-DSP is not responding!";
const char* const kWheelNoAnswer =
    "zudorvel_slave_dsp_wheel_init(0x%02lX): slave-DSP is not responding!";

} // namespace

// Stops the processor, copies and checks the image, then starts it and waits for a sign of life.
// The order matters: the memory is written without semaphores, which works only while the
// processor is halted.
void zudorvel_slave_dsp_appl_load(std::uint32_t base, std::uint32_t address) {
    std::uint32_t image = address;
    // An address with bits 28 and 29 both set is not used directly but translated by
    // slave_firmware_address, and only while the boot flag is still nonzero.
    if ((address & 0x30000000u) == 0x30000000u) {
        if (zualvor_cfg_section->__cfg_slv_boot_flag == 0)
            fatal(107,
                  "zudorvel_slave_dsp_appl_load(0x%02lX): slave-load has already been "
                  "acknowledged!",
                  base);
        image = slave_firmware_address(address);
    }
    zudorvel_appl_ptr = image;
    if ((bsim::hw_read32(kelb_id_register(zudorvel_slot(base))) >> 16) != ZUDORVEL_BOARD_ID)
        fatal(100, "zudorvel_slave_dsp_appl_load(0x%02lX): Board not found!", base);
    reg_write(base, ZUDORVEL_MODE_REG, reg_read(base, ZUDORVEL_MODE_REG) & ~ZUDORVEL_DSP_RUN);
    // Frees all eight, so that nothing held from an earlier run blocks the new application or the
    // start poll below.
    for (std::uint32_t n = 1; n <= 8; ++n)
        reg_write(base, semaphore(n), ZUDORVEL_DSP_SEM_FREE);
    // The image begins with its length in bytes, followed by the data. A length of 4096 gives 1024
    // words; a remainder below 4 bytes is dropped.
    std::uint32_t words = bsim::hw_read32(image) / 4;
    if (words > ZUDORVEL_DSP_IMAGE_MAX) {
        // Longer images would overwrite the error and interrupt words and run
        // past the shared memory: refused before anything is copied.
        msg_error_printf(5, 103,
                         "zudorvel_slave_dsp_appl_load(0x%02lX): Load error at offset #%ld!",
                         static_cast<unsigned long>(zudorvel_offset(base)),
                         static_cast<long>(ZUDORVEL_DSP_IMAGE_MAX));
        brt::exit(1);
    }
    for (std::uint32_t k = 0; k < words; ++k)
        reg_write(base, shared(k), bsim::hw_read32(image + 4 + 4 * k));
    // Compared in a second pass after the whole copy, so a write that disturbed an earlier word is
    // noticed too.
    for (std::uint32_t k = 0; k < words; ++k) {
        if (reg_read(base, shared(k)) != bsim::hw_read32(image + 4 + 4 * k)) {
            msg_error_printf(
                5, 103, "zudorvel_slave_dsp_appl_load(0x%02lX): Load error at offset #%ld!",
                static_cast<unsigned long>(zudorvel_offset(base)), static_cast<long>(k));
            brt::exit(1);
        }
    }
    // Has to be in place before the run bit is set; written later, it could wipe out the
    // application's first report.
    reg_write(base, shared(ZUDORVEL_DSP_ERROR_WORD), ZUDORVEL_DSP_START_SENTINEL);
    if (reg_read(base, shared(ZUDORVEL_DSP_ERROR_WORD)) != ZUDORVEL_DSP_START_SENTINEL) {
        msg_error_printf(5, 103,
                         "zudorvel_slave_dsp_appl_load(0x%02lX): Load error at offset #%ld!",
                         static_cast<unsigned long>(zudorvel_offset(base)),
                         static_cast<long>(ZUDORVEL_DSP_ERROR_WORD));
        brt::exit(1);
    }
    reg_write(base, ZUDORVEL_MODE_REG, reg_read(base, ZUDORVEL_MODE_REG) | ZUDORVEL_DSP_RUN);
    // Starts as the sentinel because a failed read leaves it untouched; any other start value
    // would look like an answer at once.
    std::uint32_t error = ZUDORVEL_DSP_START_SENTINEL;
    for (std::uint32_t i = 0; i < kStartPolls; ++i) {
        zudorvel_slave_dsp_error(base, &error); // a busy semaphore keeps the old value
        // Any changed value counts as started, even one that reports an error. The value is not
        // judged here; callers can fetch it with zudorvel_slave_dsp_error.
        if (error != ZUDORVEL_DSP_START_SENTINEL) {
            if (kelb_peripheral_init & KELB_NOTICES)
                msg_info_printf(5, 0,
                                "zudorvel_slave_dsp_appl_load(0x%02lX): application loaded "
                                "successfully.",
                                static_cast<unsigned long>(zudorvel_offset(base)));
            return;
        }
        bsim::poll();
    }
    fatal(104, "zudorvel_slave_dsp_appl_load(0x%02lX): slave-DSP is not responding!", base);
}

// Makes a single attempt: 0 means the caller now holds the semaphore and must release it, 1 means
// it was busy.
int zudorvel_slave_dsp_sem_req(std::uint32_t base, std::uint32_t n) {
    reg_write(base, semaphore(n), 0);
    if (reg_read(base, semaphore(n)) < ZUDORVEL_DSP_SEM_FREE)
        return 0;
    // Withdraws the request. Left pending, it could be granted later with no one here to release
    // it, locking the signal processor out.
    reg_write(base, semaphore(n), ZUDORVEL_DSP_SEM_FREE);
    return 1;
}

void zudorvel_slave_dsp_sem_rel(std::uint32_t base, std::uint32_t n) {
    reg_write(base, semaphore(n), ZUDORVEL_DSP_SEM_FREE);
}

int zudorvel_slave_dsp_read(std::uint32_t base, std::uint32_t n, std::uint32_t word,
                            std::uint32_t* value) {
    return zudorvel_slave_dsp_block_read(base, n, word, 1, value);
}

int zudorvel_slave_dsp_write(std::uint32_t base, std::uint32_t n, std::uint32_t word,
                             const std::uint32_t* value) {
    return zudorvel_slave_dsp_block_write(base, n, word, 1, value);
}

// Copies a run of words under one hold of the semaphore, so the block is consistent. When busy,
// the buffer keeps its old content. The caller must pick the semaphore that belongs to these words
// and keep word + count within 16384; neither is checked.
int zudorvel_slave_dsp_block_read(std::uint32_t base, std::uint32_t n, std::uint32_t word,
                                  std::uint32_t count, std::uint32_t buffer[]) {
    tessal_interrupts_masked m;
    if (zudorvel_slave_dsp_sem_req(base, n))
        return 1;
    for (std::uint32_t k = 0; k < count; ++k)
        buffer[k] = reg_read(base, shared(word + k));
    zudorvel_slave_dsp_sem_rel(base, n);
    return 0;
}

int zudorvel_slave_dsp_block_write(std::uint32_t base, std::uint32_t n, std::uint32_t word,
                                   std::uint32_t count, const std::uint32_t buffer[]) {
    // The semaphore arbitrates with the signal processor, not between callers on this side, so
    // interrupts stay masked while it is held. This also keeps the hold short.
    tessal_interrupts_masked m;
    if (zudorvel_slave_dsp_sem_req(base, n))
        return 1;
    for (std::uint32_t k = 0; k < count; ++k)
        reg_write(base, shared(word + k), buffer[k]);
    zudorvel_slave_dsp_sem_rel(base, n);
    return 0;
}

void zudorvel_slave_dsp_read_direct(std::uint32_t base, std::uint32_t word, std::uint32_t* value) {
    zudorvel_slave_dsp_block_read_di(base, word, 1, value);
}

void zudorvel_slave_dsp_write_direct(std::uint32_t base, std::uint32_t word,
                                     const std::uint32_t* value) {
    zudorvel_slave_dsp_block_write_di(base, word, 1, value);
}

// Takes no semaphore and therefore cannot fail as busy, but the signal processor may change words
// during the copy. Values that belong together need the guarded version.
void zudorvel_slave_dsp_block_read_di(std::uint32_t base, std::uint32_t word, std::uint32_t count,
                                      std::uint32_t buffer[]) {
    tessal_interrupts_masked m;
    for (std::uint32_t k = 0; k < count; ++k)
        buffer[k] = reg_read(base, shared(word + k));
}

void zudorvel_slave_dsp_block_write_di(std::uint32_t base, std::uint32_t word, std::uint32_t count,
                                       const std::uint32_t buffer[]) {
    tessal_interrupts_masked m;
    for (std::uint32_t k = 0; k < count; ++k)
        reg_write(base, shared(word + k), buffer[k]);
}

// Written without a semaphore, so the request gets through even while the signal processor holds
// one.
void zudorvel_slave_dsp_interrupt_set(std::uint32_t base, const std::uint32_t* value) {
    zudorvel_slave_dsp_write_direct(base, ZUDORVEL_DSP_INT_WORD, value);
}

// Replaces the whole mask in word 0; zudorvel_slave_dsp_channel_enable changes a single bit of the
// same word.
int zudorvel_slave_dsp_signal_enable(std::uint32_t base, std::uint32_t mask) {
    return zudorvel_slave_dsp_write(base, 8, 0, &mask);
}

int zudorvel_slave_dsp_channel_enable(std::uint32_t base, std::uint32_t channel,
                                      std::uint32_t enable) {
    tessal_interrupts_masked m;
    // One hold spans both the read and the write back. Using the separate read and write functions
    // would release it in between, and a change made there would be lost.
    if (zudorvel_slave_dsp_sem_req(base, 8))
        return 1;
    std::uint32_t bit = 1u << ((channel - 1) & 31u);
    std::uint32_t v = reg_read(base, shared(0));
    reg_write(base, shared(0), enable ? v | bit : v & ~bit);
    zudorvel_slave_dsp_sem_rel(base, 8);
    return 0;
}

// On a result of 1 the value is left as it was, which the start poll in
// zudorvel_slave_dsp_appl_load relies on.
int zudorvel_slave_dsp_error(std::uint32_t base, std::uint32_t* value) {
    return zudorvel_slave_dsp_read(base, 8, ZUDORVEL_DSP_ERROR_WORD, value);
}

// Sets up count knock channels and leaves all signals off, so the caller has to enable them
// afterwards. Interrupts stay masked throughout, including the semaphore waits.
void zudorvel_slave_dsp_knock_init(std::uint32_t base, std::uint32_t count,
                                   const std::uint32_t p13[], const double p6[], const double p7[],
                                   const double p8[], double angles[], double windows[],
                                   const std::uint32_t kn_number[], const std::uint32_t kn_rate[]) {
    tessal_interrupts_masked m;
    sem_wait(base, 8, kKnockNoAnswer);
    reg_write(base, shared(0), 0); // all signals off
    reg_write(base, shared(1), count);
    zudorvel_slave_dsp_sem_rel(base, 8);
    for (std::uint32_t i = 0; i < count; ++i) {
        // The limited values are written back to the caller's arrays, which then show what was
        // really sent: an angle of 725 becomes 719.99.
        angles[i] = clamp(angles[i], 0.0, 719.99);
        windows[i] = clamp(windows[i], 0.0, 359.0);
        sem_wait(base, i + 1, kKnockNoAnswer);
        knock_block(base, i, p13[i], kn_number[i], kn_rate[i], p6[i], p7[i], p8[i], angles[i],
                    windows[i]);
        zudorvel_slave_dsp_sem_rel(base, i + 1);
    }
}

// Replaces one channel's block while the application runs. Channels count from 1, matching
// semaphore and block. Unlike at initialisation, the limits on angle and window are not reported
// back.
int zudorvel_slave_dsp_knock_update(std::uint32_t base, std::uint32_t channel, std::uint32_t p13,
                                    std::uint32_t kn_number, std::uint32_t kn_rate, double p6,
                                    double p7, double p8, double angle, double window) {
    tessal_interrupts_masked m;
    if (zudorvel_slave_dsp_sem_req(base, channel))
        return 1;
    knock_block(base, channel - 1, p13, kn_number, kn_rate, p6, p7, p8, clamp(angle, 0.0, 719.99),
                clamp(window, 0.0, 359.0));
    zudorvel_slave_dsp_sem_rel(base, channel);
    return 0;
}

int zudorvel_slave_dsp_knock_noise(std::uint32_t base, std::uint32_t channel, double level) {
    std::uint32_t w = ti(level);
    // Channels 1 to 4 use words 2 to 5, between the channel count and the first knock block at
    // word 6. A higher channel would write into that block.
    return zudorvel_slave_dsp_write(base, 8, 1 + channel, &w);
}

// Expects four entries in each array. As with the knock setup, signals are switched off first and
// not switched on again here.
void zudorvel_slave_dsp_wheel_init(std::uint32_t base, const double p1[], const double v[],
                                   const std::int32_t n[], const double p2[]) {
    tessal_interrupts_masked m;
    sem_wait(base, 8, kWheelNoAnswer);
    reg_write(base, shared(0), 0);
    zudorvel_slave_dsp_sem_rel(base, 8);
    for (std::uint32_t i = 0; i < 4; ++i) {
        sem_wait(base, i + 1, kWheelNoAnswer);
        wheel_block(base, i, p1[i], v[i], n[i], p2[i]);
        zudorvel_slave_dsp_sem_rel(base, i + 1);
    }
}

int zudorvel_slave_dsp_wheel_update(std::uint32_t base, std::uint32_t wheel, std::int32_t n,
                                    double p1, double v, double p2) {
    tessal_interrupts_masked m;
    if (zudorvel_slave_dsp_sem_req(base, wheel))
        return 1;
    wheel_block(base, wheel - 1, p1, v, n, p2);
    zudorvel_slave_dsp_sem_rel(base, wheel);
    return 0;
}

// Fetches the measured times about once per thousand calls, so it can be called in every cycle at
// little cost. Outputs are written only when new values exist; otherwise the caller's variables
// keep their content.
void zudorvel_slave_dsp_speedchk(std::uint32_t base, double* t1, double* t2, double* t3) {
    zudorvel_parm_t* p = record(base);
    // The counter belongs to the board record, so each board is paced separately. Starting from 0,
    // the first 1000 calls return at once and the next one reads.
    std::uint32_t calls = p->countDorvel++;
    if (calls < 1000)
        return;
    p->countDorvel = 0;
    std::int32_t w[3] = {};
    {
        tessal_interrupts_masked m;
        if (zudorvel_slave_dsp_sem_req(base, 8)) {
            p->countDorvel = 1000; // the next call tries again
            return;
        }
        const std::uint32_t words[3] = {0x3FFC, 0x3FFD, 0x3FFB};
        for (int k = 0; k < 3; ++k) {
            w[k] = static_cast<std::int32_t>(reg_read(base, shared(words[k])));
            // Zero marks a word as consumed; the checks below then skip it until the signal
            // processor has stored a new measurement.
            reg_write(base, shared(words[k]), 0);
        }
        zudorvel_slave_dsp_sem_rel(base, 8);
    }
    // Each count is worth 4 / 8e7 s, or 0.05 us, after an offset of 3 is taken off: a word of 2003
    // gives 100 us.
    auto micros = [](std::int32_t word) { return static_cast<float>(word - 3) * 4.0 / 8e7 * 1e6; };
    // The first two times are updated only as a pair, so they come from the same reading; the
    // third stands on its own.
    if (w[0] > 0 && w[1] > 0) {
        *t1 = micros(w[0]);
        *t2 = micros(w[1]);
    }
    if (w[2] > 0)
        *t3 = micros(w[2]);
}
