// Big-endian storage types for words the board shares with the host.
//
// Stands in for the natural word order of the board's PowerPC: board memory is
// big-endian, so every record and variable that the host reads or writes over
// the bus keeps its fields in these types. A field converts on every read and
// write; the access is volatile so that a loop polling a word the host writes
// re-reads it on every pass. On a big-endian build the conversion vanishes.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace bsim {

template <typename T> inline T byteswap_value(T v) {
    static_assert(std::is_trivially_copyable_v<T>);
    if constexpr (std::endian::native == std::endian::big || sizeof(T) == 1) {
        return v;
    } else {
        unsigned char b[sizeof(T)];
        std::memcpy(b, &v, sizeof(T));
        for (std::size_t i = 0; i < sizeof(T) / 2; ++i) {
            unsigned char t = b[i];
            b[i] = b[sizeof(T) - 1 - i];
            b[sizeof(T) - 1 - i] = t;
        }
        std::memcpy(&v, b, sizeof(T));
        return v;
    }
}

// Raw unsigned word of the same size, used for the single volatile access.
template <std::size_t N> struct raw_word;
template <> struct raw_word<1> { using type = std::uint8_t; };
template <> struct raw_word<2> { using type = std::uint16_t; };
template <> struct raw_word<4> { using type = std::uint32_t; };
template <> struct raw_word<8> { using type = std::uint64_t; };

// True when this build runs on a big-endian processor (the board's own
// PowerPC): the fields below are then the plain words themselves.
inline constexpr bool kBoardOrderIsNative = std::endian::native == std::endian::big;

template <typename T> class BigEndian {
public:
    using value_type = T;
    using raw_type = typename raw_word<sizeof(T)>::type;
    // A double stays a double on PowerPC, loaded and stored in one access
    // (lfd/stfd) as the board's compiler does, not as two integer words.
    using storage_type = std::conditional_t<kBoardOrderIsNative, T, raw_type>;

    BigEndian() = default;
    BigEndian(T v) { store(v); } // NOLINT: converting on purpose, like a plain word
    BigEndian(const BigEndian& other) { store(other.load()); }
    BigEndian& operator=(const BigEndian& other) {
        store(other.load());
        return *this;
    }
    BigEndian& operator=(T v) {
        store(v);
        return *this;
    }
    operator T() const { return load(); } // NOLINT

    T load() const {
        if constexpr (kBoardOrderIsNative)
            return *reinterpret_cast<const volatile T*>(&raw_);
        raw_type r = *reinterpret_cast<const volatile raw_type*>(&raw_);
        r = byteswap_value(r);
        T v;
        std::memcpy(&v, &r, sizeof(T));
        return v;
    }
    void store(T v) {
        if constexpr (kBoardOrderIsNative) {
            *reinterpret_cast<volatile T*>(&raw_) = v;
            return;
        }
        raw_type r;
        std::memcpy(&r, &v, sizeof(T));
        *reinterpret_cast<volatile raw_type*>(&raw_) = byteswap_value(r);
    }

    BigEndian& operator+=(T v) { return *this = static_cast<T>(load() + v); }
    BigEndian& operator-=(T v) { return *this = static_cast<T>(load() - v); }
    BigEndian& operator|=(T v) { return *this = static_cast<T>(load() | v); }
    BigEndian& operator&=(T v) { return *this = static_cast<T>(load() & v); }
    BigEndian& operator++() { return *this = static_cast<T>(load() + 1); }
    T operator++(int) {
        T old = load();
        store(static_cast<T>(old + 1));
        return old;
    }

private:
    storage_type raw_;
};

using be_u8 = std::uint8_t;
using be_u16 = BigEndian<std::uint16_t>;
using be_i16 = BigEndian<std::int16_t>;
using be_u32 = BigEndian<std::uint32_t>;
using be_i32 = BigEndian<std::int32_t>;
using be_u64 = BigEndian<std::uint64_t>;
using be_f32 = BigEndian<float>;
using be_f64 = BigEndian<double>;

static_assert(sizeof(be_u32) == 4 && alignof(be_u32) == 4);
static_assert(sizeof(be_f64) == 8);
static_assert(alignof(be_f64) == alignof(std::uint64_t), "same record layout in both orders");

// One big-endian word at any 4-byte aligned address, read or written as one
// access: the primitive of word-wise copies and of host readers.
inline std::uint32_t load_be32(const volatile void* p) {
    return byteswap_value(*static_cast<const volatile std::uint32_t*>(p));
}
inline void store_be32(volatile void* p, std::uint32_t v) {
    *static_cast<volatile std::uint32_t*>(p) = byteswap_value(v);
}

} // namespace bsim
