#include "hostsvc_remote.h"

#include <cstring>

#include "tessal_board.h"
#include "runtime.h"
#include "zumsg.h"
#include "zuvcm.h"

hsvc_trigger_array_type* hsvc_trigger_array = nullptr;
hsvc_trigger_array_type* hsvc_trigger_ptr = nullptr;
hsvc_trigger_descriptor_type* hsvc_trigger_descriptor = nullptr;

namespace {

std::uint32_t trigger_array_size = 0;

constexpr std::uint32_t kTriggered = 0;
constexpr std::uint32_t kArmed = 1;
constexpr std::uint32_t kFinished = 1;
constexpr std::uint32_t kPreDownsampledSkip = 3;

class interrupts_masked {
public:
    interrupts_masked() : save_(tessal_get_interrupt_status()) { tessal_set_interrupt_status(0); }
    ~interrupts_masked() { tessal_set_interrupt_status(save_); }
    interrupts_masked(const interrupts_masked&) = delete;
    interrupts_masked& operator=(const interrupts_masked&) = delete;

private:
    tessal_int_status_t save_;
};

[[noreturn]] void fail(std::int32_t number, const char* text) {
    msg_error_set(5, number, text);
    brt::exit(1);
}

// Consumes the mask bits of entry cpu when all of them changed. A cpu outside
// the array is a table writer's error: it never signals.
bool consume(std::uint32_t cpu, std::uint32_t mask) {
    if (cpu >= trigger_array_size)
        return false;
    hsvc_trigger_array_type& e = hsvc_trigger_array[cpu];
    if ((e.changes & mask) != mask)
        return false;
    e.changes &= ~mask;
    return true;
}

void fire(hsvc_word* d, const ts_timestamp_type* ts) {
    d[HSVC_D_TRIGGER_STATE] = kTriggered;
    hsvc_stamp(d + HSVC_D_TRIGGER_MAT, ts);
}

} // namespace

void hsvc_init_trigger_dispatching(std::uint32_t n, std::uint32_t me,
                                   const std::int32_t* connections) {
    if (me >= n) {
        msg_error_printf(5, 1003, "Processor ID %d is invalid in a %d processor system!",
                         static_cast<int>(me), static_cast<int>(n));
        brt::exit(1);
    }
    if (hsvc_trigger_array) {
        brt::free(hsvc_trigger_array);
        hsvc_trigger_array = nullptr;
        trigger_array_size = 0;
    }
    hsvc_trigger_array = static_cast<hsvc_trigger_array_type*>(
        brt::malloc(std::size_t{n} * sizeof(hsvc_trigger_array_type)));
    if (!hsvc_trigger_descriptor)
        hsvc_trigger_descriptor = static_cast<hsvc_trigger_descriptor_type*>(
            vcm_cfg_malloc(sizeof(hsvc_trigger_descriptor_type)));
    if (!hsvc_trigger_array || !hsvc_trigger_descriptor)
        fail(15, "Memory allocation error.");
    hsvc_trigger_ptr = &hsvc_trigger_array[me];
    hsvc_trigger_descriptor_type& desc = *hsvc_trigger_descriptor;
    for (auto& word : desc.array)
        word = 0u;
    desc.proc_id = me;
    desc.num_proc = n;
    desc.array_len = 32u;
    vcm_memory_ptr_set(vcm_module_find(HSVC_VCM_ID, nullptr), hsvc_trigger_descriptor,
                       sizeof(hsvc_trigger_descriptor_type));
    for (std::uint32_t i = 0; i < n; ++i) {
        for (std::uint32_t j = 0; j < n; ++j) {
            bool a = connections[i * n + j] == -1;
            bool b = connections[j * n + i] == -1;
            if (a != b)
                fail(1004, "hsvc_init_trigger_dispatching(): The connections array has to be "
                           "symmentrical!");
        }
    }
    for (std::uint32_t i = 0; i < n; ++i)
        hsvc_trigger_array[i] = hsvc_trigger_array_type{0u, 0u, 0u};
    trigger_array_size = n;
}

std::uint32_t hsvc_trigger_array_size() {
    return trigger_array_size;
}

void hsvc_trigger_toggle(std::uint32_t mask) {
    if (!hsvc_trigger_ptr || mask == 0)
        return;
    interrupts_masked guard;
    hsvc_trigger_ptr->trigger = hsvc_trigger_ptr->trigger ^ mask;
}

bool hsvc_trigger_acknowledge(std::uint32_t cpu, std::uint32_t mask) {
    if (cpu >= trigger_array_size)
        return false;
    interrupts_masked guard;
    hsvc_trigger_array[cpu].changes &= ~mask;
    return true;
}

// opcode, N, done flag, mask
void hsvc_trigger_set(hsvc_word** ip, ts_timestamp_type*) {
    hsvc_word* w = *ip;
    hsvc_word* d = hsvc_descriptor(w);
    if (d[HSVC_D_TRIGGER_STATE] == kTriggered && w[2] == 0) {
        w[2] = 1u; // a table signals its trigger once
        hsvc_trigger_toggle(w[3]);
    }
    *ip = w + 4;
}

// opcode, N, cpu, mask, last time stamp (2)
void hsvc_trigger_remote(hsvc_word** ip, ts_timestamp_type* ts) {
    hsvc_word* w = *ip;
    hsvc_word* d = hsvc_descriptor(w);
    bool changed;
    {
        interrupts_masked guard;
        changed = consume(w[2], w[3]);
    }
    if (!changed) {
        hsvc_stamp(w + 4, ts);
        hsvc_end_pass(ip, d);
        return;
    }
    fire(d, ts);
    *ip = w + 6;
}

// opcode, N, cpu, mask, last time stamp (2)
void hsvc_trigger_remote_stop(hsvc_word** ip, ts_timestamp_type* ts) {
    hsvc_word* w = *ip;
    hsvc_word* d = hsvc_descriptor(w);
    bool changed;
    {
        interrupts_masked guard;
        changed = consume(w[2], w[3]);
    }
    if (!changed) {
        hsvc_stamp(w + 4, ts);
        *ip = w + 6;
        return;
    }
    d[HSVC_D_FINISHED] = kFinished;
    hsvc_stamp(d + HSVC_D_TRIGGER_MAT, ts);
    hsvc_end_pass(ip, d);
}

// opcode, N, reserved, post count, pre count, reserved, cpu, mask, last time
// stamp (2)
void hsvc_pre_trigger_remote_ts(hsvc_word** ip, ts_timestamp_type* ts) {
    hsvc_word* w = *ip;
    hsvc_word* d = hsvc_descriptor(w);
    if (d[HSVC_D_TRIGGER_STATE] == kTriggered) {
        std::uint32_t post = w[3];
        if (post == 0) {
            d[HSVC_D_FINISHED] = kFinished;
            hsvc_end_pass(ip, d);
            return;
        }
        w[3] = post - 1;
        *ip = w + 10;
        return;
    }
    std::uint32_t pre = w[4];
    if (pre != 0) {
        w[4] = pre - 1;
        hsvc_stamp(w + 8, ts);
        *ip = w + 10;
        return;
    }
    d[HSVC_D_TRIGGER_STATE] = kArmed;
    bool changed;
    {
        interrupts_masked guard;
        changed = consume(w[6], w[7]);
    }
    if (changed) {
        fire(d, ts);
        if (d[HSVC_D_FLAGS] != kPreDownsampledSkip && w[3] != 0)
            w[3] -= 1u;
        d[HSVC_D_TRIGGER_POS] = static_cast<std::uint32_t>(d[HSVC_D_WRITE]);
    } else {
        hsvc_stamp(w + 8, ts);
    }
    *ip = w + 10;
}

// opcode, N, reserved, mask, delay, reserved, last time stamp (2), cpu
void hsvc_post_trigger_remote_ts(hsvc_word** ip, ts_timestamp_type* ts) {
    hsvc_word* w = *ip;
    hsvc_word* d = hsvc_descriptor(w);
    std::uint32_t state = d[HSVC_D_TRIGGER_STATE];
    if (state == kArmed) {
        bool changed;
        {
            interrupts_masked guard;
            changed = consume(w[8], w[3]);
        }
        if (!changed) {
            hsvc_stamp(w + 6, ts);
            hsvc_end_pass(ip, d);
            return;
        }
        fire(d, ts);
        state = kTriggered;
    }
    // Defined for the two states only: any other ends the pass.
    if (state != kTriggered) {
        hsvc_end_pass(ip, d);
        return;
    }
    std::uint32_t delay = w[4];
    if (delay != 0) {
        w[4] = delay - 1;
        hsvc_end_pass(ip, d);
        return;
    }
    *ip = w + 9;
}
