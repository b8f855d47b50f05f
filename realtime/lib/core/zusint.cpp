/*
 * Implements a toggle handshake that carries numbered requests over one interrupt line through
 * shared request and acknowledge words. The sender flips a request bit and then raises the
 * interrupt; the receiver compares each request word with its own acknowledge copy, collects the
 * differing bits as pending state and writes the acknowledge word back to match. Decoding then
 * hands out the collected numbers one per call, so zusint_acknowledge has to run before a series
 * of zusint_decode calls. Each side keeps local copies of the words it writes, and both records
 * reach memory through the same word helpers.
 */
#include "zusint.h"

#include <cstring>

#include "hwaccess.h"
#include "runtime.h"

namespace {

// Accepts 1, 2, 4, 8, 16 and 32. The shifts and masks below replace division and remainder by the
// width, which works only for powers of two; 12 fails because 12 & 11 is 8.
bool valid_width(std::uint32_t width) {
    return width != 0 && width <= 32 && (width & (width - 1)) == 0;
}

// Base-2 logarithm of the width, so that n >> shift is the word holding bit n: width 8 gives 3,
// and number 10 lies in word 1.
std::uint32_t shift_of(std::uint32_t width) {
    std::uint32_t s = 0;
    while ((1u << s) < width)
        ++s;
    return s;
}

// Width 32 is handled apart because shifting a 32-bit value by 32 is undefined in C++.
std::uint32_t word_mask(std::uint32_t width) {
    return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1;
}

// Widths below 8 still take a whole byte per word, so a row of 4-bit words advances one address at
// a time.
std::uint32_t bytes_per_word(std::uint32_t width) {
    return width <= 8 ? 1 : width / 8;
}

std::uint32_t direct_read(std::uint32_t width, std::uint32_t address, std::uint32_t index) {
    std::uint32_t a = address + index * bytes_per_word(width);
    if (width <= 8)
        return bsim::hw_read8(a);
    if (width <= 16)
        return bsim::hw_read16(a);
    return bsim::hw_read32(a);
}

void direct_write(std::uint32_t width, std::uint32_t address, std::uint32_t index,
                  std::uint32_t value) {
    std::uint32_t a = address + index * bytes_per_word(width);
    if (width <= 8)
        bsim::hw_write8(a, static_cast<std::uint8_t>(value));
    else if (width <= 16)
        bsim::hw_write16(a, static_cast<std::uint16_t>(value));
    else
        bsim::hw_write32(a, value);
    // The barrier keeps successive shared-memory writes in order, so a request word goes out
    // before the write that raises the interrupt.
    bsim::eieio();
}

// A template because sender and receiver records are separate types with the same access fields.
// Masking drops bits the row does not use, such as the upper half of a byte read at width 4, which
// would otherwise look like changed requests.
template <typename Record>
std::uint32_t read_word(const Record* r, std::uint32_t address, std::uint32_t index) {
    std::uint32_t v = r->read_fcn != nullptr ? r->read_fcn(r->target, address, index)
                                             : direct_read(r->sint_mem_width, address, index);
    return v & word_mask(r->sint_mem_width);
}

template <typename Record>
void write_word(const Record* r, std::uint32_t address, std::uint32_t index, std::uint32_t value) {
    if (r->write_fcn != nullptr)
        r->write_fcn(r->target, address, index, value);
    else
        direct_write(r->sint_mem_width, address, index, value);
}

// Index of the request word that lies at the sender's interrupt address, or
// nr_words when that address is no request word.
std::uint32_t sender_word(const zusint_sender_type* s) {
    // With width 16, request row 0x100 and interrupt address 0x104 the step is 2 and the result is
    // word 2, provided the row has at least three words. The lower-bound test comes first because
    // the unsigned subtraction would wrap for an address below the row.
    std::uint32_t step = bytes_per_word(s->sint_mem_width);
    if (s->sender_addr < s->sint_addr || (s->sender_addr - s->sint_addr) % step != 0)
        return s->nr_words;
    std::uint32_t w = (s->sender_addr - s->sint_addr) / step;
    return w < s->nr_words ? w : s->nr_words;
}

// Words of nr_sint bits at width bits each; 0 when the row cannot exist.
std::uint32_t count_words(std::uint32_t nr_sint, std::uint32_t width) {
    // Rounds up, so 17 bits at width 8 need 3 words. The 64-bit sum keeps a count near 2^32 from
    // wrapping to a small number.
    std::uint64_t words = (std::uint64_t{nr_sint} + width - 1) / width;
    return static_cast<std::uint32_t>(words);
}

// Moves new requests from shared memory into the local state and answers them. With request 0110
// and acknowledge 0010 the change is 0100: that bit joins the state and the acknowledge word
// becomes 0110. Scanning restarts at number 0 so that new low numbers are found.
void take_requests(zusint_receiver_type* r) {
    r->state_position = 0;
    // The hardware interrupt is cleared before the request words are read, so a request arriving
    // after its word was read can raise a fresh interrupt. When both addresses are equal, reading
    // word 0 in the loop does the clearing.
    if (r->receiver_addr != r->sint_addr)
        read_word(r, r->receiver_addr, 0);
    for (std::uint32_t w = 0; w < r->nr_words; ++w) {
        std::uint32_t changed = read_word(r, r->sint_addr, w) ^ r->acknowledge[w];
        // OR keeps requests that were taken earlier but not yet decoded.
        r->state[w] |= changed;
        r->acknowledge[w] ^= changed;
        write_word(r, r->ack_addr, w, r->acknowledge[w]);
    }
}

std::uint32_t bit_of(std::uint32_t n, std::uint32_t width) {
    return 1u << (n & (width - 1));
}

} // namespace

// Returns a record from brt::malloc, or null for an invalid width or when memory runs out. Unless
// keep is 1 it zeroes both shared rows, which makes all request and acknowledge bits equal and so
// leaves nothing pending.
zusint_sender_type* zusint_define_int_sender_fcn(std::uint32_t nr_sint, std::uint32_t sint_addr,
                                                 std::uint32_t ack_addr, std::uint32_t sender_addr,
                                                 std::int32_t target, std::uint32_t width,
                                                 dpm_write_fcn_t write_fcn, dpm_read_fcn_t read_fcn,
                                                 std::uint32_t keep) {
    // A word must hold a whole number of bits of a 32-bit value.
    if (!valid_width(width))
        return nullptr;
    auto* s = static_cast<zusint_sender_type*>(brt::malloc(sizeof(zusint_sender_type)));
    if (s == nullptr)
        return nullptr;
    s->nr_sint = nr_sint;
    s->sint_addr = sint_addr;
    s->ack_addr = ack_addr;
    s->sender_addr = sender_addr;
    s->nr_words = count_words(nr_sint, width);
    s->target = target;
    s->sint_mem_width = width;
    s->write_fcn = write_fcn;
    s->read_fcn = read_fcn;
    s->sint_mem_shift = shift_of(width);
    // At least one word is requested even for zero sub-interrupts, so a zero-size allocation
    // cannot be mistaken for a failure.
    s->request = static_cast<std::uint32_t*>(
        brt::malloc(std::size_t{s->nr_words == 0 ? 1 : s->nr_words} * sizeof(std::uint32_t)));
    if (s->request == nullptr) {
        brt::free(s);
        return nullptr;
    }
    if (keep == 1) {
        // A partner already running keeps its state: nothing is written.
        for (std::uint32_t w = 0; w < s->nr_words; ++w)
            s->request[w] = read_word(s, sint_addr, w);
        return s;
    }
    // The request word that raises the interrupt is written once, last, so
    // that initialisation raises it at most once.
    std::uint32_t raising = sender_word(s);
    for (std::uint32_t w = 0; w < s->nr_words; ++w) {
        s->request[w] = 0;
        write_word(s, ack_addr, w, 0);
        if (w != raising)
            write_word(s, sint_addr, w, 0);
    }
    // When the interrupt address lies outside the request row, raising equals nr_words and
    // initialisation writes nothing to it.
    if (raising < s->nr_words)
        write_word(s, sint_addr, raising, 0);
    return s;
}

// Returns 0 when the request was placed. If the previous request of the same number is still
// unanswered, its bit mask is returned and nothing is written, since a second toggle would cancel
// the first. A mask has a single bit set, so it never equals ZUSINT_INVALID.
std::uint32_t zusint_interrupt(zusint_sender_type* sender, std::uint32_t n) {
    // A number past the rows would toggle a bit of some other memory.
    if (sender == nullptr || n >= sender->nr_sint)
        return ZUSINT_INVALID;
    // At width 8, number 10 gives word 1 and bit mask 4.
    std::uint32_t w = n >> sender->sint_mem_shift;
    std::uint32_t b = bit_of(n, sender->sint_mem_width);
    std::uint32_t pending = (sender->request[w] ^ read_word(sender, sender->ack_addr, w)) & b;
    if (pending != 0)
        return pending;
    sender->request[w] ^= b;
    write_word(sender, sender->sint_addr, w, sender->request[w]);
    if (sender->sender_addr == sender->sint_addr)
        return 0;
    // An interrupt address inside the request row is raised by rewriting
    // that word as it is; a zero there would withdraw its requests.
    std::uint32_t raising = sender_word(sender);
    if (raising < sender->nr_words) {
        if (raising != w)
            write_word(sender, sender->sint_addr, raising, sender->request[raising]);
        return 0;
    }
    write_word(sender, sender->sender_addr, 0, 0);
    return 0;
}

// Ownership and null results follow the sender's definition. Unless keep is 1 the shared
// acknowledge words are not written; the local copy starts at zero, matching the zeros a sender
// defined without keep puts there.
zusint_receiver_type* zusint_define_int_receiver_fcn(std::uint32_t nr_sint, std::uint32_t sint_addr,
                                                     std::uint32_t ack_addr,
                                                     std::uint32_t receiver_addr,
                                                     std::int32_t target, std::uint32_t width,
                                                     dpm_write_fcn_t write_fcn,
                                                     dpm_read_fcn_t read_fcn, std::uint32_t keep) {
    if (!valid_width(width))
        return nullptr;
    auto* r = static_cast<zusint_receiver_type*>(brt::malloc(sizeof(zusint_receiver_type)));
    if (r == nullptr)
        return nullptr;
    r->nr_sint = nr_sint;
    r->sint_addr = sint_addr;
    r->ack_addr = ack_addr;
    r->receiver_addr = receiver_addr;
    r->nr_words = count_words(nr_sint, width);
    r->target = target;
    r->sint_mem_width = width;
    r->state_position = 0;
    r->write_fcn = write_fcn;
    r->read_fcn = read_fcn;
    r->sint_mem_shift = shift_of(width);
    std::size_t words = r->nr_words == 0 ? 1 : r->nr_words;
    // One block holds three rows of equal length, and acknowledge points to its start. With 3
    // words, state begins at element 3 and enable_flags at element 6.
    auto* rows = static_cast<std::uint32_t*>(brt::malloc(3 * words * sizeof(std::uint32_t)));
    if (rows == nullptr) {
        brt::free(r);
        return nullptr;
    }
    r->acknowledge = rows;
    r->state = rows + words;
    r->enable_flags = rows + 2 * words;
    for (std::size_t w = 0; w < words; ++w) {
        r->acknowledge[w] = 0;
        r->state[w] = 0;
        // Every sub-interrupt starts enabled.
        r->enable_flags[w] = word_mask(width);
    }
    if (keep == 1) {
        // Requests made before this receiver existed are taken as answered.
        for (std::uint32_t w = 0; w < r->nr_words; ++w) {
            r->acknowledge[w] = read_word(r, sint_addr, w);
            write_word(r, ack_addr, w, r->acknowledge[w]);
        }
    }
    // Clears a hardware interrupt that may have been left over from before this receiver was
    // defined.
    read_word(r, receiver_addr, 0);
    return r;
}

void zusint_acknowledge(zusint_receiver_type* receiver) {
    if (receiver == nullptr)
        return;
    take_requests(receiver);
}

// Returns the next pending and enabled number at or after state_position and removes it from the
// state, or -1 when none is left. At width 8 with 16 numbers and state words 0x00 and 0x05,
// successive calls return 8, 10 and -1. Lower numbers that become ready later wait until taking
// requests resets the position.
int zusint_decode(zusint_receiver_type* receiver) {
    if (receiver == nullptr)
        return -1;
    std::uint32_t shift = receiver->sint_mem_shift;
    std::uint32_t width = receiver->sint_mem_width;
    // A 64-bit counter lets the jump to the next word pass 2^32 without wrapping back to 0.
    for (std::uint64_t n = receiver->state_position; n < receiver->nr_sint;) {
        std::uint32_t w = static_cast<std::uint32_t>(n >> shift);
        std::uint32_t ready = receiver->state[w] & receiver->enable_flags[w];
        if (ready == 0) {
            n = (std::uint64_t{w} + 1) << shift; // nothing further in this word
            continue;
        }
        std::uint32_t b = bit_of(static_cast<std::uint32_t>(n), width);
        if (ready & b) {
            receiver->state[w] &= ~b;
            receiver->state_position = static_cast<std::uint32_t>(n + 1);
            return static_cast<int>(n);
        }
        ++n;
    }
    return -1;
}

void zusint_subint_enable(zusint_receiver_type* receiver, std::uint32_t n) {
    if (receiver == nullptr || n >= receiver->nr_sint)
        return;
    receiver->enable_flags[n >> receiver->sint_mem_shift] |= bit_of(n, receiver->sint_mem_width);
}

// Only withholds the number from zusint_decode. Its requests are still acknowledged and stay in
// the state, so they can be delivered after it is enabled again.
void zusint_subint_disable(zusint_receiver_type* receiver, std::uint32_t n) {
    if (receiver == nullptr || n >= receiver->nr_sint)
        return;
    receiver->enable_flags[n >> receiver->sint_mem_shift] &= ~bit_of(n, receiver->sint_mem_width);
}

// Drops a pending request of one number. Requests are taken first because one still waiting in
// shared memory would otherwise reappear at the next acknowledge; requests of other numbers stay
// in the state.
void zusint_subint_reset(zusint_receiver_type* receiver, std::uint32_t n) {
    if (receiver == nullptr || n >= receiver->nr_sint)
        return;
    take_requests(receiver);
    receiver->state[n >> receiver->sint_mem_shift] &= ~bit_of(n, receiver->sint_mem_width);
}
