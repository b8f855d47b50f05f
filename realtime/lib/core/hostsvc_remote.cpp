/*
 * Carries trigger signals between linked processors and lets service tables wait for them. A
 * processor signals by toggling bits of its own trigger word, which hsvc_local_trigger_dispatch
 * sends over the links. hsvc_remote_trigger_dispatch compares arriving words with the last known
 * ones, collects the differences as change bits and forwards the words along a spanning tree. The
 * table operations then consume those change bits. hsvc_init_trigger_dispatching must run first,
 * since it builds the tree, the entries and the address blocks that the other routines use.
 */
#include "hostsvc_remote.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "boardmem.h"
#include "hwaccess.h"

#include "runtime.h"
#include "tessal_board.h"
#include "zumsg.h"
#include "zuvcm.h"

hsvc_trigger_array_type* hsvc_trigger_array = nullptr;
hsvc_trigger_array_type* hsvc_trigger_ptr = nullptr;
hsvc_trigger_descriptor_type* hsvc_trigger_descriptor = nullptr;
// Indexed by link number: 0 is unused by the tree, 1 leads to a tree neighbour, 2 is the link
// towards processor 0.
std::int32_t hsvc_links[4] = {};
std::uint32_t hsvc_links_used = 0;
// Link number towards processor 0; -2 on processor 0 itself, -1 when no tree link leads there.
std::int32_t hsvc_master_link = -2;
std::uint32_t hsvc_num_existing_cpus = 1;
// Holds board addresses. Block 0 is this processor's own: its slots on the links, then its entry.
// In the later blocks the first word is the slot to read, the second the local entry, and the rest
// are slots to forward to.
std::uint32_t* hsvc_dispatch_array = nullptr;
std::uint32_t hsvc_dispatch_block_words = 1;

namespace {

// Bound for processor numbers that tables supply; it is 0 whenever no array exists, so lookups are
// refused.
std::uint32_t trigger_array_size = 0;
std::uint32_t local_last_sent = 0; // kept over a new set-up, as the board's own word restarts at 0

// Zero means triggered, so a table that shall wait for a signal must start with a nonzero state
// word.
constexpr std::uint32_t kTriggered = 0;
constexpr std::uint32_t kArmed = 1;
constexpr std::uint32_t kFinished = 1;
// Compared with the whole flags word; it includes the bit of value 2 that hsvc_downsampling sets.
constexpr std::uint32_t kPreDownsampledSkip = 3;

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
    // With mask 6 and changes 2 the result is false and bit 2 stays pending for a later pass. A
    // mask of 0 is met at once.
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

namespace {

// Work arrays of the set-up, released together.
struct setup_arrays {
    // n x n matrix: 0 no connection, 1 connected, 2 connection chosen for the tree.
    std::int32_t* tree = nullptr;
    // n x n matrix of the neighbour to go through from row to column, -1 without a route.
    std::int32_t* next = nullptr;
    std::int32_t* hops = nullptr;
    // Per processor at first; once the dispatch blocks are reordered it tells which block
    // positions are in use.
    std::int32_t* reached = nullptr;
    void release() {
        brt::free(tree);
        brt::free(next);
        brt::free(hops);
        brt::free(reached);
        tree = next = hops = reached = nullptr;
    }
};

[[noreturn]] void setup_fail(setup_arrays& w, std::int32_t number, const char* text) {
    w.release();
    hsvc_dispatch_array = nullptr;
    fail(number, text);
}

void print_tree(std::uint32_t n, const std::int32_t* t) {
    msg_info_printf(5, 0,
                    "MP routing tree (0 = n/c, 1 = connected, 2 = tree), %i CPUs (%i existing):",
                    static_cast<int>(n), static_cast<int>(hsvc_num_existing_cpus));
    std::uint32_t cols = n < 6 ? n : 6;
    for (std::uint32_t i = 0; i < n; ++i) {
        char line[64];
        int pos = std::snprintf(line, sizeof line, "CPU %2i:", static_cast<int>(i));
        // snprintf returns the length it wanted, so pos is checked before it is subtracted from
        // the size. Six columns need 7 + 6 * 3 = 25 characters.
        for (std::uint32_t j = 0; j < cols && pos > 0 && pos < static_cast<int>(sizeof line); ++j)
            pos += std::snprintf(line + pos, sizeof line - static_cast<std::size_t>(pos), " %2i",
                                 static_cast<int>(t[i * n + j]));
        msg_info_set(5, 0, line);
    }
}

} // namespace

// connections is an n x n matrix by rows: entry (i, j) is the link number on which i reaches j, or
// -1. A repeated call replaces the arrays of the previous one; errors end the program.
void hsvc_init_trigger_dispatching(std::uint32_t n, std::uint32_t me,
                                   const std::int32_t* connections) {
    // When this module is registered, processors that the tree cannot reach are tolerated instead
    // of ending the program.
    bool optional_members = vcm_module_find(4615, nullptr) != nullptr;
    for (auto& l : hsvc_links)
        l = 0;
    hsvc_links_used = 0;
    // Slots of processors from 32 on would overwrite page 8's interrupt and
    // scan words: such a system is refused like a processor number that does
    // not fit.
    if (me >= n || n > HSVC_MAX_CPUS) {
        // n = 0 also ends here, as me >= 0 always holds, so n - 1 cannot wrap below.
        msg_error_printf(5, 1003, "Processor ID %d is invalid in a %d processor system!",
                         static_cast<int>(me), static_cast<int>(n));
        brt::exit(1);
    }
    brt::free(hsvc_dispatch_array);
    hsvc_dispatch_array = nullptr;
    if (hsvc_trigger_array) {
        brt::free(hsvc_trigger_array);
        hsvc_trigger_array = nullptr;
        hsvc_trigger_ptr = nullptr;
        trigger_array_size = 0;
    }
    setup_arrays w;
    std::size_t nn = std::size_t{n} * n;
    // Five words per processor: at most four links plus the address of the local entry.
    hsvc_dispatch_array = static_cast<std::uint32_t*>(brt::malloc(5 * std::size_t{n} * 4));
    hsvc_trigger_array = static_cast<hsvc_trigger_array_type*>(
        brt::malloc(std::size_t{n} * sizeof(hsvc_trigger_array_type)));
    // Allocated by the first set-up only; later ones reuse the block and rewrite its contents.
    if (!hsvc_trigger_descriptor)
        hsvc_trigger_descriptor = static_cast<hsvc_trigger_descriptor_type*>(
            vcm_cfg_malloc(sizeof(hsvc_trigger_descriptor_type)));
    w.tree = static_cast<std::int32_t*>(brt::malloc(nn * 4));
    w.next = static_cast<std::int32_t*>(brt::malloc(nn * 4));
    w.hops = static_cast<std::int32_t*>(brt::malloc(nn * 4));
    w.reached = static_cast<std::int32_t*>(brt::malloc(std::size_t{n} * 4));
    if (!hsvc_dispatch_array || !hsvc_trigger_array || !hsvc_trigger_descriptor || !w.tree ||
        !w.next || !w.hops || !w.reached) {
        brt::free(hsvc_dispatch_array);
        brt::free(hsvc_trigger_array);
        hsvc_trigger_array = nullptr;
        setup_fail(w, 15, "Memory allocation error.");
    }
    hsvc_trigger_ptr = &hsvc_trigger_array[me];
    hsvc_trigger_descriptor_type& desc = *hsvc_trigger_descriptor;
    for (auto& word : desc.array)
        word = 0u;
    desc.proc_id = me;
    desc.num_proc = n;
    desc.array_len = 32u;
    // The entry must be registered by now; hsvc_init_hostsvc does so before it calls this
    // function.
    vcm_memory_ptr_set(vcm_module_find(HSVC_VCM_ID, nullptr), hsvc_trigger_descriptor,
                       sizeof(hsvc_trigger_descriptor_type));

    std::int32_t* T = w.tree;
    std::int32_t* R = w.next;
    std::int32_t* H = w.hops;
    std::int32_t* reached = w.reached;
    auto c = [&](std::uint32_t i, std::uint32_t j) { return connections[i * n + j]; };
    for (std::uint32_t i = 0; i < n; ++i)
        reached[i] = i == 0 ? 1 : 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        for (std::uint32_t j = 0; j < n; ++j) {
            // Only the presence of a connection must agree, because the two ends may use different
            // link numbers.
            if ((c(i, j) == -1) != (c(j, i) == -1))
                setup_fail(w, 1004,
                           "hsvc_init_trigger_dispatching(): The connections array has to be "
                           "symmentrical!");
            T[i * n + j] = c(i, j) == -1 ? 0 : 1;
        }
    }
    // Spanning tree, breadth first from processor 0, lowest numbers first.
    std::uint32_t count = 0;
    // A processor reached in this pass extends the tree in the same pass if its number is higher
    // than i. The choice depends only on which connections exist, so boards given the same
    // topology derive the same tree.
    for (std::uint32_t pass = 1; pass < n; ++pass) {
        for (std::uint32_t i = 0; i < n; ++i) {
            if (!reached[i])
                continue;
            for (std::uint32_t j = 0; j < n; ++j) {
                if (reached[j] || T[i * n + j] != 1)
                    continue;
                T[i * n + j] = T[j * n + i] = 2;
                reached[j] = 1;
                ++count;
            }
        }
    }
    for (std::uint32_t j = 0; j < n; ++j) {
        std::int32_t link = c(me, j);
        if (T[me * n + j] == 2 && link >= 0 && link <= 3) {
            hsvc_links[link] = 1;
            ++hsvc_links_used;
        }
    }
    if (count < n - 1 && !optional_members) {
        msg_error_set(
            5, 1005,
            "hsvc_init_trigger_dispatching(): The specified MP topology is not connected!");
        for (std::uint32_t i = 0; i < n; ++i) {
            if (!reached[i])
                msg_info_printf(5, 1006,
                                "hsvc_init_trigger_dispatching(): CPU %i ist not connected to the "
                                "MP system!",
                                static_cast<int>(i));
        }
        w.release();
        hsvc_dispatch_array = nullptr;
        brt::exit(1);
    }
    // Each tree edge added one processor to processor 0, so 3 edges mean 4 processors.
    hsvc_num_existing_cpus = count + 1;
    if ((tessal_debug() & 1u) != 0 && n > 1)
        print_tree(n, T);

    // Next hop and hop count from every processor to every other over the tree.
    for (std::size_t k = 0; k < nn; ++k) {
        R[k] = T[k] == 2 ? static_cast<std::int32_t>(k % n) : -1;
        H[k] = T[k] == 2 ? 1 : 0;
    }
    // Routes grow by one hop per round: i reaches j in d hops through a neighbour k that needs d -
    // 1. In the chain 0-1-2, round 2 gives 0 the next hop 1 towards 2.
    for (std::uint32_t d = 2; d < n; ++d) {
        for (std::uint32_t i = 0; i < n; ++i) {
            for (std::uint32_t j = 0; j < n; ++j) {
                if (j == i || R[i * n + j] != -1)
                    continue;
                for (std::uint32_t k = 0; k < n; ++k) {
                    if (R[i * n + k] != -1 && H[i * n + k] == 1 && R[k * n + j] != -1 &&
                        H[k * n + j] == static_cast<std::int32_t>(d - 1)) {
                        R[i * n + j] = static_cast<std::int32_t>(k);
                        H[i * n + j] = static_cast<std::int32_t>(d);
                        break;
                    }
                }
            }
        }
    }
    for (std::uint32_t i = 0; i < n; ++i)
        hsvc_trigger_array[i] = hsvc_trigger_array_type{0u, 0u, 0u};
    trigger_array_size = n;

    // Dispatch blocks: L + 1 words each, first as link numbers.
    const std::uint32_t L = hsvc_links_used;
    const std::uint32_t B = L + 1;
    std::uint32_t* D = hsvc_dispatch_array;
    for (std::uint32_t k = 0; k < 5 * n; ++k)
        D[k] = 0;
    std::uint32_t s = 0;
    for (std::uint32_t j = 0; j < n; ++j) {
        if (T[me * n + j] != 2)
            continue;
        // Every block starts with the same list of this processor's tree links; the order is
        // adapted per block next.
        for (std::uint32_t k = 0; k < n; ++k)
            D[k * B + s] = static_cast<std::uint32_t>(c(me, j));
        ++s;
    }
    if (reached[me]) {
        for (std::uint32_t k = 0; k < n; ++k) {
            if (k == me || !reached[k] || R[me * n + k] < 0)
                continue;
            // The link towards k moves to the front of block k, since words of k arrive there and
            // must not be sent back on it.
            std::uint32_t towards =
                static_cast<std::uint32_t>(c(me, static_cast<std::uint32_t>(R[me * n + k])));
            for (std::uint32_t x = 0; x < L; ++x) {
                if (D[k * B + x] == towards) {
                    std::swap(D[k * B], D[k * B + x]);
                    break;
                }
            }
        }
    }
    if (me != 0 && L > 0 && reached[me]) {
        // Block 0 still belongs to processor 0 and holds link numbers, so its first word is the
        // link towards it. This must precede the conversion to addresses.
        hsvc_master_link = static_cast<std::int32_t>(D[0]);
        hsvc_links[D[0]] = 2;
    } else {
        hsvc_master_link = me == 0 ? -2 : -1;
    }
    for (std::uint32_t k = 0; k < n; ++k) {
        // Each processor has an 8-byte slot on a link's page, so processor 3 lies 24 bytes after
        // the first slot.
        for (std::uint32_t x = 0; x < L; ++x)
            D[k * B + x] = tessal_link_page_addr(static_cast<std::int32_t>(D[k * B + x]), 8) +
                           HSVC_TRIGGER_SLOT_OFFSET + 8 * k;
        D[k * B + L] = bsim::board_addr(&hsvc_trigger_array[k]);
    }
    // The marks follow the block swap below: position me receives the block of processor 0, which
    // is always reached.
    reached[0] = reached[me];
    reached[me] = 1;
    for (std::uint32_t x = 0; x < B; ++x)
        std::swap(D[x], D[me * B + x]);
    // Moves the entry address behind the first link: with two links, (a, b, entry) becomes (a,
    // entry, b). The dispatch can then write words 1 onwards in one loop.
    for (std::uint32_t k = 1; k < n; ++k) {
        std::uint32_t entry = D[k * B + L];
        for (std::uint32_t x = L; x > 1; --x)
            D[k * B + x] = D[k * B + x - 1];
        if (L > 0)
            D[k * B + 1] = entry;
    }
    // Fills gaps with reached blocks from the end, because the dispatch walks the first
    // hsvc_num_existing_cpus blocks without looking for holes. With processor 1 of 4 unreached,
    // block 3 moves to position 1.
    for (std::uint32_t i = 0; i + 1 < n; ++i) {
        if (reached[i])
            continue;
        for (std::uint32_t j = n - 1; j > i; --j) {
            if (!reached[j])
                continue;
            for (std::uint32_t x = 0; x < B; ++x)
                D[i * B + x] = D[j * B + x];
            reached[i] = 1;
            reached[j] = 0;
            break;
        }
    }
    hsvc_dispatch_block_words = B;
    w.release();
}

void hsvc_remote_trigger_dispatch() {
    const std::uint32_t* D = hsvc_dispatch_array;
    if (D == nullptr || hsvc_links_used == 0)
        return;
    const std::uint32_t B = hsvc_dispatch_block_words;
    tessal_interrupts_masked guard;
    // Starts at 1 because block 0 is this processor's own word, which hsvc_local_trigger_dispatch
    // sends.
    for (std::uint32_t b = 1; b < hsvc_num_existing_cpus; ++b) {
        const std::uint32_t* block = D + b * B;
        std::uint32_t t = bsim::hw_read32(block[0]);
        std::uint32_t entry = block[1];
        std::uint32_t last = bsim::hw_read32(entry);
        if (t == last)
            continue;
        bsim::eieio(); // the change bits are complete before the word goes on
        // Differences are ORed in, so earlier unconsumed signals survive: last 5 and new 6 add the
        // bits 3.
        bsim::hw_write32(entry + 8, bsim::hw_read32(entry + 8) | (last ^ t));
        // The first write updates the local entry, which makes this word the last known one; the
        // others forward it to the remaining tree neighbours.
        for (std::uint32_t x = 1; x < B; ++x)
            bsim::hw_write32(block[x], t);
    }
}

void hsvc_local_trigger_dispatch() {
    const std::uint32_t* D = hsvc_dispatch_array;
    if (D == nullptr || hsvc_trigger_ptr == nullptr)
        return;
    tessal_interrupts_masked guard;
    std::uint32_t t = hsvc_trigger_ptr->trigger;
    // After a new set-up the own word is 0, so a last sent 5 makes that 0 go out once.
    if (t == local_last_sent)
        return;
    for (std::uint32_t x = 0; x < hsvc_links_used; ++x)
        bsim::hw_write32(D[x], t);
    local_last_sent = t;
}

std::uint32_t hsvc_trigger_array_size() {
    return trigger_array_size;
}

// Changes only the local word; the neighbours see it after the next hsvc_local_trigger_dispatch. A
// bit toggled twice before that is back at its old value and sends nothing.
void hsvc_trigger_toggle(std::uint32_t mask) {
    if (!hsvc_trigger_ptr || mask == 0)
        return;
    tessal_interrupts_masked guard;
    hsvc_trigger_ptr->trigger = hsvc_trigger_ptr->trigger ^ mask;
}

// Drops pending change bits whether or not all of the mask is set, unlike consume; false only
// means that cpu is out of range.
bool hsvc_trigger_acknowledge(std::uint32_t cpu, std::uint32_t mask) {
    if (cpu >= trigger_array_size)
        return false;
    tessal_interrupts_masked guard;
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
        tessal_interrupts_masked guard;
        // Interrupts are masked for the test and clear only, so a dispatch cannot add bits between
        // the two.
        changed = consume(w[2], w[3]);
    }
    if (!changed) {
        hsvc_stamp(w + 4, ts);
        // Later operations of the table, such as a capture, run only in passes that consume a new
        // signal.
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
        tessal_interrupts_masked guard;
        changed = consume(w[2], w[3]);
    }
    if (!changed) {
        hsvc_stamp(w + 4, ts);
        *ip = w + 6;
        return;
    }
    // The buffer preparations test this word and end later passes, so the recording stays stopped.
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
        // The post count has run out: the recording is finished and this pass takes no further
        // sample.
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
    // Signals are not consumed while the pre count runs; their change bits stay pending and can
    // fire on the first armed pass.
    if (pre != 0) {
        w[4] = pre - 1;
        hsvc_stamp(w + 8, ts);
        *ip = w + 10;
        return;
    }
    d[HSVC_D_TRIGGER_STATE] = kArmed;
    bool changed;
    {
        tessal_interrupts_masked guard;
        changed = consume(w[6], w[7]);
    }
    if (changed) {
        fire(d, ts);
        // The trigger pass counts as one post pass: a count of 3 leaves 2 more. With the flags at
        // 3 it is not counted, and the test for 0 prevents a wrap.
        if (d[HSVC_D_FLAGS] != kPreDownsampledSkip && w[3] != 0)
            w[3] -= 1u;
        // Buffer write address at the trigger pass, before a later capture in this pass moves it
        // on.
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
            tessal_interrupts_masked guard;
            changed = consume(w[8], w[3]);
        }
        if (!changed) {
            hsvc_stamp(w + 6, ts);
            hsvc_end_pass(ip, d);
            return;
        }
        fire(d, ts);
        // Falls through to the delay, so the trigger pass itself already counts as a delay pass.
        state = kTriggered;
    }
    // Defined for the two states only: any other ends the pass.
    if (state != kTriggered) {
        hsvc_end_pass(ip, d);
        return;
    }
    std::uint32_t delay = w[4];
    // A delay of 2 ends the trigger pass and the one after it; the third pass and later ones
    // continue to the next operation.
    if (delay != 0) {
        w[4] = delay - 1;
        hsvc_end_pass(ip, d);
        return;
    }
    *ip = w + 9;
}
