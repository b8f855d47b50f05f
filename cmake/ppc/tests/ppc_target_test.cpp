// What the board side relies on when it runs on the boards' own processor
// family under qemu-ppc: the word order and width of the target, host-visible
// fields that are the plain words, and board memory at its fixed addresses.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <bit>
#include <cstring>
#include <string>

#include "bigendian.h"
#include "boardmem.h"
#include "testing.h"

namespace {

TEST(PpcTarget, IsThirtyTwoBitBigEndian) {
    EXPECT_TRUE(std::endian::native == std::endian::big);
    EXPECT_TRUE(bsim::kBoardOrderIsNative);
    EXPECT_EQ(sizeof(void*), 4u);
    EXPECT_EQ(sizeof(long), 4u);
}

template <typename Field, typename Plain> void expect_plain_word(Plain value) {
    Field field;
    field = value;
    Plain plain = value;
    static_assert(sizeof(Field) == sizeof(Plain));
    EXPECT_EQ(std::memcmp(&field, &plain, sizeof plain), 0) << "value " << value;
    EXPECT_EQ(static_cast<Plain>(field), value);
}

TEST(PpcTarget, BigEndianFieldsHoldThePlainWords) {
    expect_plain_word<bsim::be_u16>(std::uint16_t{0x0102});
    expect_plain_word<bsim::be_i16>(std::int16_t{-2});
    expect_plain_word<bsim::be_u32>(std::uint32_t{0x01020304});
    expect_plain_word<bsim::be_i32>(std::int32_t{-5});
    expect_plain_word<bsim::be_u64>(std::uint64_t{0x0102030405060708});
    expect_plain_word<bsim::be_f32>(1.5f);
    expect_plain_word<bsim::be_f64>(-0.1);
    bsim::be_u32 word = 0x01020304u;
    unsigned char bytes[4];
    std::memcpy(bytes, &word, 4);
    EXPECT_EQ(bytes[0], 0x01);
    EXPECT_EQ(bytes[3], 0x04);
}

// qemu-user 7.2 takes MAP_FIXED_NOREPLACE as a hint and maps elsewhere when
// the address is taken; the simulator must notice, say so and leave what was
// there alone, as it does on a kernel that refuses the mapping.
TEST(PpcTarget, TakenBoardAddressIsReportedAndLeftAlone) {
    EXPECT_EQ(0, bsim::testing::run_in_child([] {
                  void* taken = ::mmap(reinterpret_cast<void*>(std::uintptr_t{bsim::kAliasBase}),
                                       4096, PROT_READ | PROT_WRITE,
                                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
                  if (taken != reinterpret_cast<void*>(std::uintptr_t{bsim::kAliasBase}))
                      return 2;
                  *static_cast<volatile std::uint32_t*>(taken) = 0x5A5A5A5A;
                  char path[] = "/tmp/ppc_target_test_XXXXXX";
                  int fd = ::mkstemp(path);
                  if (fd < 0)
                      return 3;
                  ::close(fd);
                  std::string error;
                  bool mapped = bsim::board_memory_map(path, &error);
                  ::unlink(path);
                  if (mapped)
                      return 4;
                  if (error.find("0x20000000") == std::string::npos)
                      return 5;
                  if (*static_cast<volatile std::uint32_t*>(taken) != 0x5A5A5A5A)
                      return 6;
                  return bsim::board_memory_mapped() ? 7 : 0;
              }));
}

} // namespace
