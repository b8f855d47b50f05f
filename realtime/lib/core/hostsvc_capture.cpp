#include "hostsvc_capture.h"

#include <cstring>

namespace {

constexpr std::uint32_t kFinished = 1;

std::uint32_t round8(std::uint32_t a) {
    return (a + 7u) & ~7u;
}

// The sample slot [w, w + size) must lie inside the buffer and in board
// memory; a table whose buffer words were changed at run time (operation 70)
// or that captures without a buffer preparation would otherwise write
// anywhere.
bool sample_fits(const hsvc_word* d, std::uint32_t w, std::uint64_t size) {
    std::uint32_t start = d[HSVC_D_START];
    std::uint32_t end = d[HSVC_D_END];
    return w >= start && std::uint64_t{w} + size <= end && hsvc_mem_ok(w, size);
}

// Value of a pointer item: the pointer variable's content plus the offset,
// read anew on every capture; null when it leaves board memory.
const unsigned char* through_pointer(const hsvc_word* pair, std::uint32_t size) {
    std::uint32_t a = hsvc_load32(pair[0]) + static_cast<std::uint32_t>(pair[1]);
    return hsvc_mem_ok(a, size) ? hsvc_bytes(a) : nullptr;
}

template <std::uint32_t Size> void put(unsigned char*& out, const unsigned char* from) {
    if (from)
        std::memcpy(out, from, Size);
    else
        std::memset(out, 0, Size); // a pointer that leads nowhere captures 0
    out += Size;
}

// Direct items: addresses checked when the table was installed, values
// copied with their big-endian bytes, a fixed number of bytes each.
template <std::uint32_t Size>
void put_direct(unsigned char*& out, const hsvc_word*& item, std::uint32_t count) {
    unsigned char* o = out;
    const hsvc_word* it = item;
    for (std::uint32_t i = 0; i < count; ++i, ++it, o += Size)
        std::memcpy(o, hsvc_bytes(*it), Size);
    out = o;
    item = it;
}

template <std::uint32_t Size>
void put_pointers(unsigned char*& out, const hsvc_word*& item, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i, item += 2)
        put<Size>(out, through_pointer(item, Size));
}

void capture(hsvc_word** ip, ts_timestamp_type* ts, bool with_ts) {
    hsvc_word* w = *ip;
    hsvc_word* d = hsvc_descriptor(w);
    const hsvc_word* counts = w + 2;
    std::uint32_t c[8];
    for (int i = 0; i < 8; ++i)
        c[i] = counts[i];
    std::uint64_t size = hsvc_capture_sample_size(counts, with_ts);
    std::uint32_t at = d[HSVC_D_WRITE];
    if (!sample_fits(d, at, size)) {
        d[HSVC_D_FINISHED] = kFinished;
        hsvc_end_pass(ip, d);
        return;
    }
    unsigned char* out = hsvc_bytes(at);
    const hsvc_word* item = w + 10;
    if (with_ts) {
        std::uint32_t stamp[2] = {ts ? ts->mat : 0xFFFFFFFFu, ts ? ts->mit : 0xFFFFFFFFu};
        bsim::store_be32(stamp, stamp[0]); // the sample is big-endian, as board memory
        bsim::store_be32(stamp + 1, stamp[1]);
        std::memcpy(out, stamp, 8);
        out += 8;
    }
    // 64-, 32- and 16-bit values keep their big-endian bytes: a straight copy.
    put_direct<8>(out, item, c[0]);
    put_pointers<8>(out, item, c[1]);
    put_direct<4>(out, item, c[2]);
    put_pointers<4>(out, item, c[3]);
    put_direct<2>(out, item, c[4]);
    put_pointers<2>(out, item, c[5]);
    // Bytes take a 16-bit slot: zero-extended when direct (class 6) and
    // sign-extended through a pointer (class 7), the record layout of the
    // capture operations. The host takes the byte from the slot's low half,
    // so a host that expects every byte zero-extended reads the same values.
    for (std::uint32_t i = 0; i < c[6]; ++i, ++item) {
        out[0] = 0;
        out[1] = *hsvc_bytes(*item);
        out += 2;
    }
    for (std::uint32_t i = 0; i < c[7]; ++i, item += 2) {
        const unsigned char* p = through_pointer(item, 1);
        unsigned char b = p ? *p : 0;
        out[0] = (b & 0x80u) ? 0xFF : 0x00;
        out[1] = b;
        out += 2;
    }
    std::uint32_t next = at + static_cast<std::uint32_t>(out - hsvc_bytes(at));
    if (with_ts)
        d[HSVC_D_SAMPLE_COUNT] += 1u;
    d[HSVC_D_WRITE] = round8(next);
    *ip = const_cast<hsvc_word*>(item);
}

} // namespace

std::uint64_t hsvc_capture_item_words(const hsvc_word* counts) {
    std::uint64_t n = 0;
    for (int i = 0; i < 8; ++i)
        n += std::uint64_t{counts[i]} * ((i & 1) ? 2u : 1u);
    return n;
}

std::uint64_t hsvc_capture_sample_size(const hsvc_word* counts, bool with_ts) {
    std::uint64_t bytes = with_ts ? 8 : 0;
    constexpr std::uint32_t kSize[8] = {8, 8, 4, 4, 2, 2, 2, 2};
    for (int i = 0; i < 8; ++i)
        bytes += std::uint64_t{counts[i]} * kSize[i];
    return (bytes + 7) & ~std::uint64_t{7};
}

std::uint32_t hsvc_load32(std::uint32_t addr) {
    std::uint32_t raw;
    std::memcpy(&raw, hsvc_bytes(addr), 4);
    return bsim::load_be32(&raw);
}

void hsvc_store32(std::uint32_t addr, std::uint32_t value) {
    std::uint32_t raw;
    bsim::store_be32(&raw, value);
    std::memcpy(hsvc_bytes(addr), &raw, 4);
}

void hsvc_lin_buffer_prepare(hsvc_word** ip, ts_timestamp_type*) {
    hsvc_word* d = hsvc_descriptor(*ip);
    std::uint64_t next = std::uint64_t{d[HSVC_D_WRITE]} + d[HSVC_D_SAMPLE_SIZE];
    if (next > d[HSVC_D_END] || d[HSVC_D_FINISHED] == kFinished) {
        d[HSVC_D_FINISHED] = kFinished;
        hsvc_end_pass(ip, d);
        return;
    }
    *ip += 2;
}

void hsvc_ring_buffer_prepare(hsvc_word** ip, ts_timestamp_type*) {
    hsvc_word* d = hsvc_descriptor(*ip);
    if (d[HSVC_D_FINISHED] == kFinished) {
        hsvc_end_pass(ip, d);
        return;
    }
    if (std::uint64_t{d[HSVC_D_WRITE]} + d[HSVC_D_SAMPLE_SIZE] > d[HSVC_D_END])
        d[HSVC_D_WRITE] = static_cast<std::uint32_t>(d[HSVC_D_START]);
    *ip += 2;
}

void hsvc_stream_buffer_prepare(hsvc_word** ip, ts_timestamp_type*) {
    hsvc_word* d = hsvc_descriptor(*ip);
    if (d[HSVC_D_FINISHED] == kFinished) {
        hsvc_end_pass(ip, d);
        return;
    }
    std::uint32_t w = d[HSVC_D_WRITE];
    std::uint32_t r = d[HSVC_D_READ_LIMIT];
    // The board stops for good where its write address would meet the host's
    // read position: overwriting unread samples would lose them silently.
    bool stop = w == r;
    if (std::uint64_t{w} + d[HSVC_D_SAMPLE_SIZE] > d[HSVC_D_END] && !stop) {
        std::uint32_t start = d[HSVC_D_START];
        d[HSVC_D_WRITE] = start;
        stop = start == r;
    }
    if (stop) {
        d[HSVC_D_FINISHED] = kFinished;
        hsvc_end_pass(ip, d);
        return;
    }
    *ip += 2;
}

void hsvc_data_capture(hsvc_word** ip, ts_timestamp_type* ts) {
    capture(ip, ts, false);
}

void hsvc_data_capture_ts(hsvc_word** ip, ts_timestamp_type* ts) {
    capture(ip, ts, true);
}

void hsvc_downsampling(hsvc_word** ip, ts_timestamp_type*) {
    hsvc_word* w = *ip;
    hsvc_word* d = hsvc_descriptor(w);
    std::uint32_t factor = w[2];
    std::uint32_t counter = w[3];
    constexpr std::uint32_t kSkipNext = 2;
    if (factor == 1) {
        d[HSVC_D_FLAGS] &= ~kSkipNext;
        *ip += 4;
        return;
    }
    if (counter == 1) {
        w[3] = factor;
        d[HSVC_D_FLAGS] |= kSkipNext;
        *ip += 4;
        return;
    }
    --counter;
    w[3] = counter;
    if (counter != 1)
        d[HSVC_D_FLAGS] |= kSkipNext;
    else
        d[HSVC_D_FLAGS] &= ~kSkipNext;
    hsvc_end_pass(ip, d);
}

void hsvc_set_global_from_pointer(hsvc_word** ip, ts_timestamp_type*) {
    hsvc_word* w = *ip;
    hsvc_word* d = hsvc_descriptor(w);
    std::uint32_t k = w[2];
    // Only descriptor words exist to be set; the source address was checked
    // when the table was installed.
    if (k < HSVC_DESCRIPTOR_WORDS)
        d[k] = hsvc_load32(w[3]);
    *ip += 4;
}
