/*
 * Runs the trigger operations of service tables: each reads a watched variable in board memory,
 * compares it and the value kept from an earlier pass with a level, and fires on a crossing.
 * Counters and previous values live in the operation's own table words and change as passes run;
 * the trigger state, time stamp and finished mark live in the descriptor. Pre-trigger operations
 * let the pass go on until their post count is used up, while post-trigger ones end it until the
 * trigger has fired and its delay has run out. Typed opcodes share two templates; the general
 * forms pick the type at run time.
 */
#include "hostsvc_trigger.h"

#include <bit>
#include <cstring>
#include <type_traits>

#include "hostsvc_remote.h"
#include "tessal_board.h"

namespace {

// States held in HSVC_D_TRIGGER_STATE. Zero means triggered, so a cleared state word reads as a
// trigger that has already fired.
constexpr std::uint32_t kTriggered = 0;
constexpr std::uint32_t kArmed = 1;
// Belongs to HSVC_D_FINISHED, not to the trigger state, although it has the same value as kArmed.
constexpr std::uint32_t kFinished = 1;
// Pre-trigger with downsampling, and the present pass skipped by it.
constexpr std::uint32_t kPreDownsampledSkip = 3;

// Reads a value of type T from big-endian board memory.
template <typename T> T read_value(std::uint32_t addr) {
    using U = std::conditional_t<
        sizeof(T) == 8, std::uint64_t,
        std::conditional_t<sizeof(T) == 4, std::uint32_t,
                           std::conditional_t<sizeof(T) == 2, std::uint16_t, std::uint8_t>>>;
    U raw;
    // The copy works for an unaligned address too. The address is not checked here, so callers
    // must have validated it first.
    std::memcpy(&raw, hsvc_bytes(addr), sizeof(U));
    return std::bit_cast<T>(bsim::byteswap_value(raw));
}

// Operand words of level and previous value: one word for values up to 32
// bits (16-bit ones in its low half, bytes in its low byte), two for doubles.
template <typename T> constexpr std::uint32_t operand_words() {
    return sizeof(T) == 8 ? 2 : 1;
}

// Narrow types take only the low-order bits of the word: for int8_t, 0x00000080 and 0xFFFFFF80
// both give -128, so the upper bits of a level operand do not matter.
template <typename T> T operand_get(const hsvc_word* at) {
    if constexpr (sizeof(T) == 8) {
        std::uint64_t bits = std::uint64_t{at[0]} << 32 | std::uint32_t{at[1]};
        return std::bit_cast<T>(bits);
    } else if constexpr (std::is_same_v<T, float>) {
        return std::bit_cast<float>(std::uint32_t{at[0]});
    } else {
        return static_cast<T>(std::uint32_t{at[0]});
    }
}

template <typename T> void operand_set(hsvc_word* at, T v) {
    if constexpr (sizeof(T) == 8) {
        std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
        at[0] = static_cast<std::uint32_t>(bits >> 32);
        at[1] = static_cast<std::uint32_t>(bits);
    } else if constexpr (std::is_same_v<T, float>) {
        at[0] = std::bit_cast<std::uint32_t>(v);
    } else {
        // only the value's own low-order bytes change, as a store of its width would
        constexpr std::uint32_t mask =
            sizeof(T) == 4 ? 0xFFFFFFFFu : (sizeof(T) == 2 ? 0xFFFFu : 0xFFu);
        // Read, merge and write back: storing the int8_t value -1 over 0x12345678 leaves
        // 0x123456FF.
        std::uint32_t word = at[0];
        using U = std::make_unsigned_t<T>;
        at[0] = (word & ~mask) | (static_cast<std::uint32_t>(static_cast<U>(v)) & mask);
    }
}

// Crossing tests; the floating-point forms let an unordered comparison (NaN)
// fire, as the board's comparisons do.
template <typename T> bool crosses(T cur, T prev, T level, bool rising) {
    // Equality counts for the current value but not for the previous one, so a signal resting on
    // the level fires once. Rising with level 10: 9 then 10 fires, 10 then 10 does not.
    if constexpr (std::is_floating_point_v<T>) {
        // Written as negations on purpose: cur >= level would be false for NaN, while !(cur <
        // level) is true. Rewriting these into the integer form would change what happens when any
        // of the three values is NaN.
        if (rising)
            return !(cur < level) && !(level <= prev);
        return !(cur > level) && !(level >= prev);
    } else {
        if (rising)
            return cur >= level && prev < level;
        return cur <= level && prev > level;
    }
}

// Moves the descriptor to the triggered state and records the time of the crossing. Later passes
// then take the triggered branch and no longer read the variable.
void fire(hsvc_word* d, const ts_timestamp_type* ts) {
    d[HSVC_D_TRIGGER_STATE] = kTriggered;
    hsvc_stamp(d + HSVC_D_TRIGGER_MAT, ts);
}

// The watched variable's address: direct, or the pointer variable's content
// plus the offset; false when it leaves board memory.
template <typename T, bool Ptr> bool locate(const hsvc_word* ref, std::uint32_t* addr) {
    if constexpr (!Ptr) {
        *addr = ref[0]; // checked at installation
        return true;
    } else {
        // The pointer is loaded again on each call, so the watched target may move between passes.
        // The sum wraps at 32 bits, which makes an offset word of 0xFFFFFFFC act as -4.
        std::uint32_t a = hsvc_load32(ref[0]) + static_cast<std::uint32_t>(ref[1]);
        *addr = a;
        // The address is stored even when the check fails, so callers must look at the result
        // before reading through it.
        return hsvc_mem_ok(a, sizeof(T));
    }
}

// Post-trigger member: opcode, N, level, previous value, reference, delay.
template <typename T, bool Ptr, bool Rise>
void post_trigger(hsvc_word** ip, ts_timestamp_type* ts) {
    hsvc_word* w = *ip;
    hsvc_word* d = hsvc_descriptor(w);
    // Word offsets follow from the operand size and reference form. A direct int32_t has its
    // previous value at 3, reference at 4 and delay at 5, 6 words in all; a double through a
    // pointer has them at 4, 6 and 8, 9 words in all. hsvc_trigger_family_length must give the
    // same totals.
    constexpr std::uint32_t W = operand_words<T>();
    constexpr std::uint32_t kLevel = 2, kPrev = 2 + W, kRef = 2 + 2 * W;
    constexpr std::uint32_t kDelay = kRef + (Ptr ? 2 : 1);
    std::uint32_t state = d[HSVC_D_TRIGGER_STATE];
    if (state == kArmed) {
        std::uint32_t addr;
        // A pointer that leads outside board memory ends the pass with the state still armed and
        // the previous value untouched, so the next pass tries again.
        if (!locate<T, Ptr>(w + kRef, &addr)) {
            hsvc_end_pass(ip, d);
            return;
        }
        T cur = read_value<T>(addr);
        // The test must come before the store below, which overwrites the previous value it
        // compares with.
        bool fired = crosses<T>(cur, operand_get<T>(w + kPrev), operand_get<T>(w + kLevel), Rise);
        operand_set<T>(w + kPrev, cur);
        if (!fired) {
            hsvc_end_pass(ip, d);
            return;
        }
        fire(d, ts);
        // Falls through to the delay, so the firing pass itself counts as the first delayed one.
        state = kTriggered;
    }
    // Defined for the two states only: any other ends the pass.
    if (state != kTriggered) {
        hsvc_end_pass(ip, d);
        return;
    }
    // With a delay of 2 the firing pass and the next one end here, and the third goes on to the
    // operations behind. The count then stays at 0, so later passes go straight through.
    std::uint32_t delay = w[kDelay];
    if (delay != 0) {
        w[kDelay] = delay - 1;
        hsvc_end_pass(ip, d);
        return;
    }
    *ip = w + kDelay + 1;
}

// Pre-trigger member: opcode, N, post count, pre count, level, previous
// value, reference.
template <typename T, bool Ptr, bool Rise> void pre_trigger(hsvc_word** ip, ts_timestamp_type* ts) {
    hsvc_word* w = *ip;
    hsvc_word* d = hsvc_descriptor(w);
    constexpr std::uint32_t W = operand_words<T>();
    constexpr std::uint32_t kPost = 2, kPre = 3, kLevel = 4, kPrev = 4 + W, kRef = 4 + 2 * W;
    // Total length in words, by which the pass moves on to the next operation: 7 for a direct
    // int32_t, 10 for a double through a pointer.
    constexpr std::uint32_t kLength = kRef + (Ptr ? 2 : 1);
    if (d[HSVC_D_TRIGGER_STATE] == kTriggered) {
        std::uint32_t post = w[kPost];
        // The post count is used up: the service is marked finished and the pass ends before the
        // operations behind this one run.
        if (post == 0) {
            d[HSVC_D_FINISHED] = kFinished;
            hsvc_end_pass(ip, d);
            return;
        }
        w[kPost] = post - 1;
        *ip = w + kLength;
        return;
    }
    std::uint32_t addr;
    bool readable = locate<T, Ptr>(w + kRef, &addr);
    std::uint32_t pre = w[kPre];
    // No crossing is tested while the pre count runs, so one that happens in this phase is not
    // reported. The previous value is still tracked, so the first real test compares with the
    // latest readable value rather than an old one.
    if (pre != 0) {
        w[kPre] = pre - 1;
        if (readable)
            operand_set<T>(w + kPrev, read_value<T>(addr));
        *ip = w + kLength;
        return;
    }
    // Reached only when not yet triggered and the pre count is 0. Unlike the post-trigger form, an
    // unreadable variable does not end the pass here; it only means that no crossing is tested.
    d[HSVC_D_TRIGGER_STATE] = kArmed;
    if (readable) {
        T cur = read_value<T>(addr);
        bool fired = crosses<T>(cur, operand_get<T>(w + kPrev), operand_get<T>(w + kLevel), Rise);
        operand_set<T>(w + kPrev, cur);
        if (fired) {
            // The firing pass uses up one post count itself: with a count of 3 it leaves 2, two
            // more passes go on, and the one after them finishes. The test for 0 keeps the count
            // from wrapping to 0xFFFFFFFF.
            fire(d, ts);
            // a trigger pass that the downsampling skips captures nothing: not counted
            if (d[HSVC_D_FLAGS] != kPreDownsampledSkip && w[kPost] != 0)
                w[kPost] -= 1u;
            // Keeps the write position as it stands at the trigger, before the operations behind
            // this one run in the same pass.
            d[HSVC_D_TRIGGER_POS] = static_cast<std::uint32_t>(d[HSVC_D_WRITE]);
        }
    }
    *ip = w + kLength;
}

// The order within a block is fixed: pre-trigger rising and falling, then post-trigger rising and
// falling. hsvc_trigger_family_length relies on it to tell the two kinds apart.
template <typename T, bool Ptr> void fill_type(hsvc_function_type* at) {
    at[0] = pre_trigger<T, Ptr, true>;
    at[1] = pre_trigger<T, Ptr, false>;
    at[2] = post_trigger<T, Ptr, true>;
    at[3] = post_trigger<T, Ptr, false>;
}

// Type of each block of four family opcodes, from opcode 4 on (block 3, the
// opcodes 16 and 17, belongs to the capture operations).
struct family_block {
    std::uint32_t size;
    bool pointer;
};
// Sizes are in bytes, and the order must match the fill_type calls in hsvc_trigger_family_fill.
// Entry 3 is only a placeholder that keeps the numbering even; block_of does not return it.
constexpr family_block kBlocks[17] = {{4, false}, {4, false}, {4, false}, {0, false}, {8, false},
                                      {2, false}, {2, false}, {1, false}, {1, false}, {4, true},
                                      {4, true},  {4, true},  {8, true},  {2, true},  {2, true},
                                      {1, true},  {1, true}};

const family_block* block_of(std::uint32_t opcode) {
    if (opcode < 4 || opcode > 69 || opcode == 16 || opcode == 17)
        return nullptr;
    // Opcodes 4 to 15 give blocks 0 to 2. Numbering restarts at 18 because block 3 holds only two
    // opcodes: opcode 50 gives (50 - 18) / 4 + 4 = 12, the double read through a pointer.
    std::uint32_t b = (opcode - 4) / 4;
    if (opcode >= 18)
        b = (opcode - 18) / 4 + 4;
    return &kBlocks[b];
}

// --- general forms ---

// Values of the general forms in 8-byte operands: integers and singles in
// the first word (integers in its low-order bits), doubles in both.
bool general_read(std::uint32_t type, std::uint32_t addr, hsvc_word* store) {
    // Only a double writes store[1]; for the other types the caller's second word stays as it was.
    // The type codes here must agree with those of hsvc_trigger_type_size and general_crosses.
    switch (type) {
    case 2:
    case 6:
    case 18:
        store[0] = read_value<std::uint32_t>(addr);
        return true;
    case 4: {
        std::uint64_t v = read_value<std::uint64_t>(addr);
        store[0] = static_cast<std::uint32_t>(v >> 32);
        store[1] = static_cast<std::uint32_t>(v);
        return true;
    }
    // Sign-extended to the full word: the byte 0xFE is stored as 0xFFFFFFFE, and
    // operand_get<std::int8_t> turns it back into -2.
    case 8:
        store[0] =
            static_cast<std::uint32_t>(static_cast<std::int32_t>(read_value<std::int8_t>(addr)));
        return true;
    case 14:
        store[0] = read_value<std::uint8_t>(addr);
        return true;
    case 10:
        store[0] =
            static_cast<std::uint32_t>(static_cast<std::int32_t>(read_value<std::int16_t>(addr)));
        return true;
    case 16:
        store[0] = read_value<std::uint16_t>(addr);
        return true;
    default:
        return false;
    }
}

// Picks the comparison type from the type code, since the operand words alone do not tell signed,
// unsigned and float apart: 0xFFFFFFFF is -1 for code 6 but the largest value for code 18. An
// unknown code does not fire.
bool general_crosses(std::uint32_t type, const hsvc_word* cur, const hsvc_word* prev,
                     const hsvc_word* level, bool rising) {
    switch (type) {
    case 2:
        return crosses<float>(operand_get<float>(cur), operand_get<float>(prev),
                              operand_get<float>(level), rising);
    case 4:
        return crosses<double>(operand_get<double>(cur), operand_get<double>(prev),
                               operand_get<double>(level), rising);
    case 6:
        return crosses<std::int32_t>(operand_get<std::int32_t>(cur),
                                     operand_get<std::int32_t>(prev),
                                     operand_get<std::int32_t>(level), rising);
    case 8:
        return crosses<std::int8_t>(operand_get<std::int8_t>(cur), operand_get<std::int8_t>(prev),
                                    operand_get<std::int8_t>(level), rising);
    case 10:
        return crosses<std::int16_t>(operand_get<std::int16_t>(cur),
                                     operand_get<std::int16_t>(prev),
                                     operand_get<std::int16_t>(level), rising);
    case 14:
        return crosses<std::uint8_t>(operand_get<std::uint8_t>(cur),
                                     operand_get<std::uint8_t>(prev),
                                     operand_get<std::uint8_t>(level), rising);
    case 16:
        return crosses<std::uint16_t>(operand_get<std::uint16_t>(cur),
                                      operand_get<std::uint16_t>(prev),
                                      operand_get<std::uint16_t>(level), rising);
    case 18:
        return crosses<std::uint32_t>(operand_get<std::uint32_t>(cur),
                                      operand_get<std::uint32_t>(prev),
                                      operand_get<std::uint32_t>(level), rising);
    default:
        return false;
    }
}

// Follows the pointer chain (base, then n offsets) and reads the value into
// cur; false when the type is not one the trigger reads or a link of the
// chain leaves board memory.
bool general_value_read(std::uint32_t type, const hsvc_word* chain, hsvc_word* cur) {
    // A size of 0 doubles as the test for an unsupported type, made before any memory is touched.
    std::uint32_t size = hsvc_trigger_type_size(type);
    if (size == 0)
        return false;
    std::uint32_t n = chain[0];
    std::uint32_t a = chain[1];
    // Each round loads a pointer and adds the next offset, after checking the address it loads
    // from. With n = 1, base 0x1000 holding 0x2000 and offset 8, the value is read at 0x2008; with
    // n = 0 it is read at the base itself.
    for (std::uint32_t i = 0; i < n; ++i) {
        if (!hsvc_mem_ok(a, 4))
            return false;
        a = hsvc_load32(a) + static_cast<std::uint32_t>(chain[2 + i]);
    }
    // The final address needs its own check, with the size of the value instead of a pointer's 4
    // bytes. Up to here cur is unchanged, so a failed read keeps the caller's old value.
    if (!hsvc_mem_ok(a, size))
        return false;
    return general_read(type, a, cur);
}

} // namespace

// Size in bytes of a value of the general forms, or 0 for a type code they do not read.
std::uint32_t hsvc_trigger_type_size(std::uint32_t type_code) {
    switch (type_code) {
    case 2:
    case 6:
    case 18:
        return 4;
    case 4:
        return 8;
    case 10:
    case 16:
        return 2;
    case 8:
    case 14:
        return 1;
    default:
        return 0;
    }
}

// Length in words including the opcode and N, or 0 for an opcode outside the family. It must equal
// the distance the operations advance: opcode 6 gives 2 + 2 + 1 + 1 = 6, opcode 50 gives 4 + 4 + 2
// = 10.
std::uint32_t hsvc_trigger_family_length(std::uint32_t opcode) {
    const family_block* b = block_of(opcode);
    if (!b)
        return 0;
    // The first two opcodes of a block are the pre-trigger ones, as fill_type lays them out.
    bool pre = (opcode - (opcode >= 18 ? 18 : 4)) % 4 < 2;
    std::uint32_t words = b->size == 8 ? 2 : 1;
    std::uint32_t ref = b->pointer ? 2 : 1;
    return pre ? 4 + 2 * words + ref : 2 + 2 * words + ref + 1;
}

// Size in bytes of the watched value, or 0 when the opcode is not in the family.
std::uint32_t hsvc_trigger_family_value_size(std::uint32_t opcode) {
    const family_block* b = block_of(opcode);
    return b ? b->size : 0;
}

bool hsvc_trigger_family_is_pointer(std::uint32_t opcode) {
    const family_block* b = block_of(opcode);
    return b && b->pointer;
}

// The table needs at least 70 entries, since the last block fills 66 to 69. Entries 0 to 3, 16 and
// 17 are left alone. Changing a start index or type here also means changing kBlocks.
void hsvc_trigger_family_fill(hsvc_function_type* table) {
    fill_type<std::int32_t, false>(table + 4);
    fill_type<float, false>(table + 8);
    fill_type<std::uint32_t, false>(table + 12);
    fill_type<double, false>(table + 18);
    fill_type<std::int16_t, false>(table + 22);
    fill_type<std::uint16_t, false>(table + 26);
    fill_type<std::int8_t, false>(table + 30);
    fill_type<std::uint8_t, false>(table + 34);
    fill_type<std::int32_t, true>(table + 38);
    fill_type<float, true>(table + 42);
    fill_type<std::uint32_t, true>(table + 46);
    fill_type<double, true>(table + 50);
    fill_type<std::int16_t, true>(table + 54);
    fill_type<std::uint16_t, true>(table + 58);
    fill_type<std::int8_t, true>(table + 62);
    fill_type<std::uint8_t, true>(table + 66);
}

// Gives the templates, which are local to this file, names with external linkage. The opcode table
// holds the template instances themselves, so its entries do not compare equal to the addresses of
// these functions.
#define HSVC_TRIGGER_DEFINE(name, T, Ptr)                                                          \
    void hsvc_pre_trigger_##name##_rise(hsvc_word** ip, ts_timestamp_type* ts) {                   \
        pre_trigger<T, Ptr, true>(ip, ts);                                                         \
    }                                                                                              \
    void hsvc_pre_trigger_##name##_fall(hsvc_word** ip, ts_timestamp_type* ts) {                   \
        pre_trigger<T, Ptr, false>(ip, ts);                                                        \
    }                                                                                              \
    void hsvc_post_trigger_##name##_rise(hsvc_word** ip, ts_timestamp_type* ts) {                  \
        post_trigger<T, Ptr, true>(ip, ts);                                                        \
    }                                                                                              \
    void hsvc_post_trigger_##name##_fall(hsvc_word** ip, ts_timestamp_type* ts) {                  \
        post_trigger<T, Ptr, false>(ip, ts);                                                       \
    }
HSVC_TRIGGER_DEFINE(int32, std::int32_t, false)
HSVC_TRIGGER_DEFINE(flt32, float, false)
HSVC_TRIGGER_DEFINE(uint32, std::uint32_t, false)
HSVC_TRIGGER_DEFINE(flt64, double, false)
HSVC_TRIGGER_DEFINE(int16, std::int16_t, false)
HSVC_TRIGGER_DEFINE(uint16, std::uint16_t, false)
HSVC_TRIGGER_DEFINE(int8, std::int8_t, false)
HSVC_TRIGGER_DEFINE(uint8, std::uint8_t, false)
HSVC_TRIGGER_DEFINE(pint32, std::int32_t, true)
HSVC_TRIGGER_DEFINE(pflt32, float, true)
HSVC_TRIGGER_DEFINE(puint32, std::uint32_t, true)
HSVC_TRIGGER_DEFINE(pflt64, double, true)
HSVC_TRIGGER_DEFINE(pint16, std::int16_t, true)
HSVC_TRIGGER_DEFINE(puint16, std::uint16_t, true)
HSVC_TRIGGER_DEFINE(pint8, std::int8_t, true)
HSVC_TRIGGER_DEFINE(puint8, std::uint8_t, true)
#undef HSVC_TRIGGER_DEFINE

// opcode, N, reserved, post count, pre count, reserved, level (2), mask, edge,
// previous value (2), last time stamp (2), type code, n, base, n offsets
void hsvc_pre_trigger_ts(hsvc_word** ip, ts_timestamp_type* ts) {
    hsvc_word* w = *ip;
    hsvc_word* d = hsvc_descriptor(w);
    constexpr std::uint32_t kPost = 3, kPre = 4, kLevel = 6, kMask = 8, kEdge = 9, kPrev = 10,
                            kLastTs = 12, kType = 14, kChain = 15;
    // The length varies with the chain: 15 words up to n, then n, the base and n offsets. With n =
    // 2 the next operation starts at word 19.
    hsvc_word* next = w + 17 + static_cast<std::uint32_t>(w[kChain]);
    if (d[HSVC_D_TRIGGER_STATE] == kTriggered) {
        std::uint32_t post = w[kPost];
        if (post == 0) {
            d[HSVC_D_FINISHED] = kFinished;
            hsvc_end_pass(ip, d);
            return;
        }
        w[kPost] = post - 1;
        *ip = next;
        return;
    }
    std::uint32_t type = w[kType];
    std::uint32_t pre = w[kPre];
    if (pre != 0) {
        w[kPre] = pre - 1;
        // Reads straight into the previous value. The result can be ignored because a failed read
        // leaves those words unchanged.
        general_value_read(type, w + kChain, w + kPrev);
        hsvc_stamp(w + kLastTs, ts);
        *ip = next;
        return;
    }
    d[HSVC_D_TRIGGER_STATE] = kArmed;
    // the trigger word is shared with the trigger distribution and interrupts
    tessal_interrupts_masked masked;
    // Starts as a copy of the previous value because types of up to 32 bits fill only the first
    // word; the second is then written back unchanged below.
    hsvc_word cur[2] = {std::uint32_t{w[kPrev]}, std::uint32_t{w[kPrev + 1]}};
    bool fired = false;
    if (general_value_read(type, w + kChain, cur)) {
        // An edge word of 0 selects rising, any other value falling.
        fired = general_crosses(type, cur, w + kPrev, w + kLevel, w[kEdge] == 0);
        w[kPrev] = std::uint32_t{cur[0]};
        w[kPrev + 1] = std::uint32_t{cur[1]};
    }
    if (fired) {
        fire(d, ts);
        // Beyond what the typed members do on firing, the general forms also flip the mask bits in
        // this processor's trigger word.
        hsvc_trigger_toggle(w[kMask]);
        if (d[HSVC_D_FLAGS] != kPreDownsampledSkip && w[kPost] != 0)
            w[kPost] -= 1u;
        d[HSVC_D_TRIGGER_POS] = static_cast<std::uint32_t>(d[HSVC_D_WRITE]);
    } else {
        // The stamp is renewed only in passes that do not fire, so after the trigger it still
        // holds the time of the pass before, and the descriptor's stamp the time of the crossing.
        hsvc_stamp(w + kLastTs, ts);
    }
    *ip = next;
}

// opcode, N, reserved, mask, delay, reserved, level (2), edge, type code,
// previous value (2), last time stamp (2), n, base, n offsets
void hsvc_post_trigger_ts(hsvc_word** ip, ts_timestamp_type* ts) {
    hsvc_word* w = *ip;
    hsvc_word* d = hsvc_descriptor(w);
    constexpr std::uint32_t kMask = 3, kDelay = 4, kLevel = 6, kEdge = 8, kType = 9, kPrev = 10,
                            kLastTs = 12, kChain = 14;
    // Here n is at word 14, so the fixed part with n and the base is 16 words, one fewer than in
    // the pre-trigger form.
    hsvc_word* next = w + 16 + static_cast<std::uint32_t>(w[kChain]);
    std::uint32_t state = d[HSVC_D_TRIGGER_STATE];
    if (state == kArmed) {
        // Covers only the test, the toggle and the stamps; the guard is opened again before the
        // pass ends or goes on to the delay.
        tessal_interrupts_masked masked;
        std::uint32_t type = w[kType];
        hsvc_word cur[2] = {std::uint32_t{w[kPrev]}, std::uint32_t{w[kPrev + 1]}};
        bool fired = false;
        if (general_value_read(type, w + kChain, cur)) {
            fired = general_crosses(type, cur, w + kPrev, w + kLevel, w[kEdge] == 0);
            w[kPrev] = std::uint32_t{cur[0]};
            w[kPrev + 1] = std::uint32_t{cur[1]};
        }
        if (fired) {
            fire(d, ts);
            hsvc_trigger_toggle(w[kMask]);
            // The local copy must follow the descriptor, or the state test below would end the
            // firing pass even with a delay of 0.
            state = kTriggered;
        } else {
            hsvc_stamp(w + kLastTs, ts);
        }
        masked.open(); // the rest of the pass runs as the caller did
        if (!fired) {
            hsvc_end_pass(ip, d);
            return;
        }
    }
    if (state != kTriggered) {
        hsvc_end_pass(ip, d);
        return;
    }
    // Counts as in post_trigger: the firing pass uses up the first unit of a nonzero delay.
    std::uint32_t delay = w[kDelay];
    if (delay != 0) {
        w[kDelay] = delay - 1;
        hsvc_end_pass(ip, d);
        return;
    }
    *ip = next;
}
