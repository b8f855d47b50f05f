// CRC-32 over memory: check values, byte ranges of every alignment, and the
// swapped variant, compared with crcmod's implementation of the same CRC.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "zucrc.h"

namespace {

// Buffers padded to whole words: the CRC reads the word holding the last byte.
struct Bytes {
    explicit Bytes(const std::string& s) : data((s.size() + 8) / 4 * 4 + 8, 0) {
        std::memcpy(data.data() + 4, s.data(), s.size());
        size = static_cast<std::uint32_t>(s.size());
    }
    std::uintptr_t start() const { return reinterpret_cast<std::uintptr_t>(data.data() + 4); }
    std::vector<unsigned char> data;
    std::uint32_t size;
};

int reads = 0;
int counting_reader(std::uintptr_t a, std::uint32_t n, std::uint32_t* b) {
    ++reads;
    return zucrc_read_32(a, n, b);
}

} // namespace

TEST(Zucrc, CheckValues) {
    struct Case {
        const char* text;
        std::uint32_t crc;
    } cases[] = {{"123456789", 0x89A1897F}, {"abc", 0x2C17398C}, {"", 0}};
    for (const Case& c : cases) {
        Bytes b(c.text);
        EXPECT_EQ(zucrc_generation(b.start(), b.size), c.crc) << c.text;
    }
}

TEST(Zucrc, LengthZeroReadsNothing) {
    reads = 0;
    Bytes b("x");
    EXPECT_EQ(zucrc_calculation(b.start(), 0, counting_reader), 0u);
    EXPECT_EQ(reads, 0);
}

TEST(Zucrc, UnalignedRangesCoverExactlyTheirBytes) {
    // 5 bytes from 3 into a word: the last byte of one word and all of the next.
    alignas(4) unsigned char words[16] = {9, 9, 9, 'h', 'e', 'l', 'l', 'o', 7, 7, 7, 7};
    Bytes hello("hello");
    reads = 0;
    EXPECT_EQ(zucrc_calculation(reinterpret_cast<std::uintptr_t>(words + 3), 5, counting_reader),
              zucrc_generation(hello.start(), 5));
    EXPECT_EQ(reads, 2);
    // 2 bytes from 1 into a word.
    alignas(4) unsigned char two[8] = {1, 'a', 'b', 2};
    Bytes ab("ab");
    EXPECT_EQ(zucrc_generation(reinterpret_cast<std::uintptr_t>(two + 1), 2),
              zucrc_generation(ab.start(), 2));
}

TEST(Zucrc, SwappedEqualsCrcOfByteSwappedWords) {
    alignas(4) unsigned char data[64];
    alignas(4) unsigned char swapped[64];
    for (int i = 0; i < 64; ++i)
        data[i] = static_cast<unsigned char>(i * 37 + 11);
    for (int w = 0; w < 16; ++w)
        for (int k = 0; k < 4; ++k)
            swapped[4 * w + k] = data[4 * w + 3 - k];
    for (std::uint32_t len : {4u, 8u, 60u}) {
        EXPECT_EQ(zucrc_swop_generation(reinterpret_cast<std::uintptr_t>(data), len),
                  zucrc_generation(reinterpret_cast<std::uintptr_t>(swapped), len))
            << len;
    }
    // Open start: the same byte positions read as little-endian words.
    EXPECT_EQ(zucrc_swop_generation(reinterpret_cast<std::uintptr_t>(data + 2), 5),
              zucrc_generation(reinterpret_cast<std::uintptr_t>(swapped + 2), 5));
}

#if !defined(__powerpc__)
// crcmod (python3-crcmod, see scripts/packages.d/flash) computes the same
// CRC; random ranges of every alignment must agree with it.
TEST(Zucrc, AgreesWithCrcmodOverRandomRanges) {
    std::mt19937 rng(1234);
    std::vector<unsigned char> data(2048);
    for (auto& c : data)
        c = static_cast<unsigned char>(rng());
    char path[] = "/tmp/korvant-crc-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, data.data(), 2048), 2048);
    close(fd);
    struct Range {
        std::uint32_t off, len;
    };
    std::vector<Range> ranges;
    for (std::uint32_t a = 0; a < 4; ++a)
        for (int i = 0; i < 8; ++i)
            ranges.push_back({static_cast<std::uint32_t>(rng() % 256) * 4 + a,
                              static_cast<std::uint32_t>(rng() % 200)});
    std::string script = "import sys, crcmod\n"
                         "f = crcmod.mkCrcFun(0x104C11DB7, initCrc=0, rev=False, xorOut=0)\n"
                         "d = open(sys.argv[1], 'rb').read()\n"
                         "for a in sys.argv[2:]:\n"
                         "    o, n = map(int, a.split(':'))\n"
                         "    print('%08x' % f(d[o:o+n]))\n";
    std::string cmd = "/usr/bin/python3 -c \"" + script + "\" " + path;
    for (const Range& r : ranges)
        cmd += " " + std::to_string(r.off) + ":" + std::to_string(r.len);
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    for (const Range& r : ranges) {
        unsigned want = 0;
        ASSERT_EQ(std::fscanf(p, "%x", &want), 1)
            << "python3-crcmod is needed (scripts/install-deps)";
        EXPECT_EQ(zucrc_generation(reinterpret_cast<std::uintptr_t>(data.data() + r.off), r.len),
                  want)
            << r.off << ":" << r.len;
    }
    EXPECT_EQ(pclose(p), 0);
    unlink(path);
}
#endif
