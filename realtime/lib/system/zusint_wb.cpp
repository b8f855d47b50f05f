/*
 * Collects the sub-interrupts a slave has requested in shared memory and hands them out one at a
 * time, and tracks whether the slave still beats. After define and startup, each hardware
 * interrupt needs one acknowledge, which latches the requested words into the state array, then
 * decode calls until -1, with each index reported back as handled. The alive check runs apart from
 * this and answers changes of the slave's counter with beats of the master's own.
 */
#include "zusint_wb.h"

#include "zumem.h"

namespace {

std::uint32_t read_word(zusint_wb_type* r, std::uint32_t addr) {
    return r->read_fcn(r->target, addr, 0);
}
void write_word(zusint_wb_type* r, std::uint32_t addr, std::uint32_t v) {
    r->write_fcn(r->target, addr, 0, v);
}
void master_beat(zusint_wb_type* r) {
    write_word(r, r->alive_write_addr, read_word(r, r->alive_write_addr) + 1);
}

} // namespace

zusint_wb_type* zusint_wb_define_receiver(std::int32_t target, std::uint32_t nr_sint,
                                          std::uint32_t block_addr, std::uint32_t operate_addr,
                                          zusint_wb_write_fcn_t write_fcn,
                                          zusint_wb_read_fcn_t read_fcn,
                                          zusint_wb_read_block_fcn_t read_block_fcn) {
    auto* r = static_cast<zusint_wb_type*>(zu_malloc(sizeof(zusint_wb_type)));
    if (r == nullptr)
        return nullptr;
    r->enable_flags = static_cast<std::uint32_t*>(zu_malloc(4 * nr_sint + 4));
    if (r->enable_flags == nullptr)
        return nullptr;
    r->state = static_cast<std::uint32_t*>(zu_malloc(4 * nr_sint + 4));
    if (r->state == nullptr)
        return nullptr;
    r->block_buffer = static_cast<std::uint16_t*>(zu_malloc(2 * nr_sint + 2));
    if (r->block_buffer == nullptr)
        return nullptr;
    r->target = target;
    r->nr_sint = nr_sint;
    r->dpm_block_addr = block_addr;
    r->sint_block_addr = block_addr + 30;
    r->alive_read_addr = block_addr + 4;
    r->alive_write_addr = block_addr + 3;
    r->foreign_still_alive_addr = block_addr + 6;
    r->own_still_alive_addr = block_addr + 5;
    r->alive_read_value = 0;
    r->foreign_alive_flag = 0;
    r->operate_addr = operate_addr;
    r->decode_position = 0;
    r->write_fcn = write_fcn;
    r->read_fcn = read_fcn;
    r->read_block_fcn = read_block_fcn;
    // A request still standing in the block from before is dropped here, because each word is set
    // back to idle.
    for (std::uint32_t n = 0; n < nr_sint; ++n) {
        r->enable_flags[n] = 1;
        r->state[n] = 0;
        r->block_buffer[n] = 0;
        r->write_fcn(target, r->sint_block_addr, n, ZUSINT_WB_IDLE);
    }
    (void)read_word(r, operate_addr); // the read itself serves the hardware
    return r;
}

// Latches before decoding: a request marked after the block read stays in shared memory for the
// next acknowledge. Resetting the position lets decode find latched requests that were not fetched
// last time.
void zusint_wb_acknowledge(zusint_wb_type* r) {
    r->decode_position = 0;
    (void)read_word(r, r->operate_addr);
    r->read_block_fcn(r->target, r->sint_block_addr, r->nr_sint, r->block_buffer);
    for (std::uint32_t n = 0; n < r->nr_sint; ++n) {
        if (r->block_buffer[n] != ZUSINT_WB_REQUESTED)
            continue;
        // Without this mark the next acknowledge would see the same request again and latch it
        // twice.
        r->write_fcn(r->target, r->sint_block_addr, n, ZUSINT_WB_TAKEN);
        r->state[n] = 1;
    }
}

// Returns latched indexes in ascending order and clears each one. With 2 and 5 latched the calls
// give 2, 5, -1, and then -1 until the next acknowledge.
int zusint_wb_decode(zusint_wb_type* r) {
    for (std::uint32_t n = r->decode_position; n < r->nr_sint; ++n) {
        if (r->state[n] == 0)
            continue;
        r->state[n] = 0;
        r->decode_position = n + 1;
        return static_cast<int>(n);
    }
    r->decode_position = r->nr_sint;
    return -1;
}

// An index out of range is ignored, which includes decode's -1 after conversion to unsigned.
void zusint_wb_end_of_sint_set(zusint_wb_type* r, std::uint32_t n) {
    if (n < r->nr_sint)
        r->write_fcn(r->target, r->sint_block_addr, n, ZUSINT_WB_HANDLED);
}

void zusint_wb_subint_enable(zusint_wb_type* r, std::uint32_t n) {
    if (n < r->nr_sint)
        r->enable_flags[n] = 1;
}

void zusint_wb_subint_disable(zusint_wb_type* r, std::uint32_t n) {
    if (n < r->nr_sint)
        r->enable_flags[n] = 0;
}

// Withdraws a request only while it is not yet taken, and returns the word as it was before. The
// latched state is left alone.
std::uint32_t zusint_wb_subint_reset(zusint_wb_type* r, std::uint32_t n) {
    if (n >= r->nr_sint)
        return 0;
    std::uint32_t v = r->read_fcn(r->target, r->sint_block_addr, n);
    if (v == ZUSINT_WB_REQUESTED)
        r->write_fcn(r->target, r->sint_block_addr, n, ZUSINT_WB_IDLE);
    return v;
}

void zusint_wb_startup(zusint_wb_type* r) {
    write_word(r, r->own_still_alive_addr, 1);
    r->alive_read_value = read_word(r, r->alive_read_addr);
    master_beat(r);
}

// Until the slave's counter first moves, this waits. Afterwards it beats on each change while the
// slave's still-alive flag is set.
void zusint_wb_alive(zusint_wb_type* r) {
    if (r->foreign_alive_flag == 0) {
        std::uint32_t v = read_word(r, r->alive_read_addr);
        if (v != r->alive_read_value) {
            r->foreign_alive_flag = 1;
            r->alive_read_value = v;
            master_beat(r);
        }
        return;
    }
    if (read_word(r, r->foreign_still_alive_addr) != 0) {
#if ZUSINT_WB_ALIVE_STEP2
        // Bit 0 of the slave counter is no heartbeat: both sides are compared,
        // and remembered, without it, so an odd counter is not a new beat at
        // every call.
        std::uint32_t v = read_word(r, r->alive_read_addr) & 0xFFFE;
        if (v != (r->alive_read_value & 0xFFFE)) {
            r->foreign_alive_flag = 1;
            r->alive_read_value = v;
            master_beat(r);
        }
#endif
        return;
    }
    // The slave has withdrawn its flag: wait again, with its current counter as the new reference.
    r->foreign_alive_flag = 0;
    r->alive_read_value = read_word(r, r->alive_read_addr);
}

void zusint_wb_suspend(zusint_wb_type* r) {
    write_word(r, r->own_still_alive_addr, 0);
}
