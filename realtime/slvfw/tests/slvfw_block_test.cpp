/*
 * Tests the block library directly, then compares it with readelf and drives the command-line tool
 * where the build defines SLVFW_READELF and SLVFWBLOCK_BIN. Blocks come from build_block with
 * pattern data, go through walk_block, compose or flash_image, and are compared with the sections
 * they were made from. Refusals are checked by a piece of the message as well as by the result, so
 * an input refused for the wrong reason fails the test. The last two tests pass files through a
 * temporary directory of their own and remove it at the end.
 */
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "korvant_test_paths.h"
#include "slvfw_block.h"

namespace {

using slvfw::Section;
using slvfw::SectionRef;

// Overwrites four bytes in big-endian order: i = 0 shifts by 24 and stores the top byte. The
// vector must already reach at + 4, since nothing is appended.
void put32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
    for (int i = 0; i < 4; ++i)
        v[at + i] = static_cast<std::uint8_t>(x >> (24 - 8 * i));
}

// The process id and the test name keep parallel runs and different tests apart. It must be called
// inside a running test, because current_test_info() is null elsewhere. The callers sit behind
// #ifdef, hence maybe_unused here and on the helpers below.
[[maybe_unused]] std::filesystem::path temp_dir() {
    auto dir = std::filesystem::temp_directory_path() /
               ("slvfw_test_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    return dir;
}

[[maybe_unused]] void write(const std::filesystem::path& p, const std::vector<std::uint8_t>& data) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
}

[[maybe_unused]] std::vector<std::uint8_t> read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Returns stdout and stderr as one text, so error messages can be searched too. status is the wait
// status from pclose, not the plain exit code; the tests only compare it with 0. It is -1 if the
// command could not be started.
[[maybe_unused]] std::string run(const std::string& command, int& status) {
    std::string out;
    FILE* f = ::popen((command + " 2>&1").c_str(), "r");
    if (!f) {
        status = -1;
        return out;
    }
    char buf[512];
    // A line longer than the buffer arrives in pieces that are joined again. Reading to the end
    // before pclose keeps the child from blocking on a full pipe.
    while (std::fgets(buf, sizeof buf, f))
        out += buf;
    status = ::pclose(f);
    return out;
}

TEST(SlvFwBlock, SectionsComeBackFromTheWalkWithTheirBytes) {
    // The cases cover no sections at all, a single one, odd sizes with and without a name, and a
    // section without data, which the walk must still report.
    const std::vector<std::vector<Section>> cases = {
        {},
        {{0x100, slvfw::pattern(0x400, 1), ""}},
        {{0x0, slvfw::pattern(7, 2), ".text"}, {0x7F8, slvfw::pattern(1, 3), ""}},
        {{0x00000, slvfw::pattern(0x8000, 3), ""}, {0x18000, {0x91, 0x09}, ""}, {0x18002, {}, ""}},
    };
    for (const auto& sections : cases) {
        std::vector<std::uint8_t> block = slvfw::build_block(sections);
        std::vector<SectionRef> found;
        std::string error;
        ASSERT_TRUE(slvfw::walk_block(block, "b", found, error)) << error;
        ASSERT_EQ(found.size(), sections.size());
        for (std::size_t i = 0; i < sections.size(); ++i) {
            EXPECT_EQ(found[i].addr, sections[i].addr);
            ASSERT_EQ(found[i].size, sections[i].data.size());
            // Offsets from the walk count from the ELF image, so 4 is added to step over the
            // length word.
            EXPECT_TRUE(std::equal(sections[i].data.begin(), sections[i].data.end(),
                                   block.begin() + 4 + found[i].offset));
        }
        // The section headers are the last thing in the image.
        std::uint32_t len = (block[0] << 24) | (block[1] << 16) | (block[2] << 8) | block[3];
        // e_shoff is at byte 32 of an ELF32 header, which is byte 36 of the block.
        std::uint32_t shoff =
            (block[4 + 32] << 24) | (block[4 + 33] << 16) | (block[4 + 34] << 8) | block[4 + 35];
        EXPECT_EQ(len, block.size() - 4);
        // The table holds two headers more than there are sections: the first, which the walk
        // skips, and one that it does not report. With no sections, shoff + 80 must equal len.
        EXPECT_EQ(shoff + 40 * (sections.size() + 2), len);
    }
}

// Each case damages one thing in a copy of a good block, so that one check should refuse it. The
// message must carry the block name and the reason.
TEST(SlvFwBlock, MalformedBlocksAreRefusedNamingWhat) {
    const std::vector<std::uint8_t> good = slvfw::build_block({{0x200, slvfw::pattern(64, 1), ""}});
    struct Case {
        const char* what;
        std::vector<std::uint8_t> block;
        const char* message;
    };
    std::vector<Case> cases;
    cases.push_back({"short", {0, 0}, "shorter than its length word"});
    {
        auto b = good;
        // The right length is b.size() - 4, so this one claims four bytes more than the block has.
        put32(b, 0, static_cast<std::uint32_t>(b.size()));
        cases.push_back({"length past the block", b, "runs past the block"});
    }
    {
        auto b = good;
        // Image byte 0 is the first byte of the ELF magic, 0x7F.
        b[4] = 0;
        cases.push_back({"no magic", b, "not an ELF image"});
    }
    {
        auto b = good;
        // Byte 5 of the ELF identification gives the byte order: 1 is little-endian, 2 big-endian.
        b[4 + 5] = 1;
        cases.push_back({"little-endian", b, "not a 32-bit big-endian"});
    }
    {
        auto b = good;
        // Bytes 46 and 47 hold e_shentsize; changing the low one turns 40 into 32.
        b[4 + 47] = 32;
        cases.push_back({"header size", b, "section header size 32"});
    }
    {
        auto b = good;
        // Move the header table so that its last header straddles the end.
        std::uint32_t len = static_cast<std::uint32_t>(b.size() - 4);
        // The table now starts at len - 60. Header 0 is skipped, and header 1 starts at len - 20:
        // still below the end, so the walk goes on to it, but only 20 of its 40 bytes are there.
        put32(b, 4 + 32, len - 40 - 20);
        cases.push_back({"header past the end", b, "runs past the image's end"});
    }
    {
        auto b = good;
        std::uint32_t len = static_cast<std::uint32_t>(b.size() - 4);
        // One section makes three headers, so the table starts 120 bytes before the end. Below, +
        // 40 steps over header 0 and + 20 reaches sh_size.
        std::uint32_t shoff = len - 3 * 40;
        // A size this near 2^32 also catches a bounds check that adds in 32 bits: 0x40 +
        // 0xFFFFFFF0 would wrap to 0x30 and seem to fit.
        put32(b, 4 + shoff + 40 + 20, 0xFFFFFFF0u); // sh_size of the program-data section
        cases.push_back({"data outside", b, "lie outside the image"});
    }
    for (const Case& c : cases) {
        std::vector<SectionRef> found;
        std::string error;
        EXPECT_FALSE(slvfw::walk_block(c.block, "blk", found, error)) << c.what;
        EXPECT_NE(error.find("blk: "), std::string::npos) << c.what << ": " << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    }
}

TEST(SlvFwBlock, ComposedBlocksStartOn32ByteBoundariesOrTheirOffsets) {
    std::vector<slvfw::Placed> blocks = {
        {"a", slvfw::build_block({{0, slvfw::pattern(5, 1), ""}}), -1},
        {"b", slvfw::build_block({{0, slvfw::pattern(9, 1), ""}}), -1},
        {"c", slvfw::build_block({{0, slvfw::pattern(9, 1), ""}}), 0x940},
    };
    std::vector<std::uint8_t> section;
    std::string error;
    ASSERT_TRUE(slvfw::compose(blocks, section, error)) << error;
    EXPECT_EQ(blocks[0].offset, 0);
    EXPECT_EQ(blocks[1].offset % 32, 0);
    // An aligned offset alone would not show that b starts after the end of a.
    EXPECT_GE(static_cast<std::size_t>(blocks[1].offset), blocks[0].block.size());
    EXPECT_EQ(blocks[2].offset, 0x940);
    EXPECT_EQ(section.size() % 32, 0u);
    for (std::size_t i = blocks[0].block.size(); i < static_cast<std::size_t>(blocks[1].offset);
         ++i)
        EXPECT_EQ(section[i], 0) << "padding at " << i;
    std::string source = slvfw::section_source(blocks, section);
    EXPECT_NE(source.find("section(\"SlvFwSection\")"), std::string::npos);
    // The source gives offsets in decimal: 0x940 is 2368, or 74 * 32.
    EXPECT_NE(source.find("const unsigned char* const c = slvfw_section + 2368;"),
              std::string::npos);

    // Offset 32 is aligned but lies inside the first block, whose length word and ELF header alone
    // take 56 bytes, so the overlap check has to refuse it.
    std::vector<slvfw::Placed> overlap = {{"a", blocks[0].block, -1}, {"b", blocks[1].block, 32}};
    EXPECT_FALSE(slvfw::compose(overlap, section, error));
    EXPECT_NE(error.find("b: offset 0x20 overlaps"), std::string::npos) << error;
    // 0x41 is 65, one past a multiple of 32. With no block before it, only the alignment can be at
    // fault.
    std::vector<slvfw::Placed> unaligned = {{"a", blocks[0].block, 0x41}};
    EXPECT_FALSE(slvfw::compose(unaligned, section, error));
    EXPECT_NE(error.find("not on a 32-byte boundary"), std::string::npos) << error;
}

// The three sections fill module addresses 0 to 0x4FFFF without a gap. Different seeds tell them
// apart: mid starts with byte 4 and high with 5, so taking the wrong one for flash 0x8000 shows at
// once.
TEST(SlvFwBlock, VexaFlashTakesTheLow32KAndTheSameAddressesAbove) {
    std::vector<std::uint8_t> low = slvfw::pattern(0x8000, 3), mid = slvfw::pattern(0x10000, 4),
                              high = slvfw::pattern(0x38000, 5);
    std::vector<std::uint8_t> block =
        slvfw::build_block({{0, low, ""}, {0x8000, mid, ""}, {0x18000, high, ""}});
    std::vector<std::uint8_t> flash;
    std::string error;
    ASSERT_TRUE(slvfw::flash_image(block, "fw", slvfw::Layout::vexa, 0, 0, 0, flash, error))
        << error;
    // 0x8000 bytes of low and 0x38000 of high make up exactly 0x40000. The bytes of mid have no
    // place in the flash, yet they are no error.
    ASSERT_EQ(flash.size(), 0x40000u);
    EXPECT_TRUE(std::equal(low.begin(), low.end(), flash.begin()));
    // Flash segment 1 offset 0x8000 holds module address 0x18000: the image
    // bytes 0x08000 to 0x17FFF are never written.
    EXPECT_TRUE(std::equal(high.begin(), high.end(), flash.begin() + 0x8000));

    // The first byte takes the last valid address, 0x4FFFF; the second falls on 0x50000, just past
    // the end.
    std::vector<std::uint8_t> outside = slvfw::build_block({{0x4FFFF, {1, 2}, ""}});
    EXPECT_FALSE(slvfw::flash_image(outside, "fw", slvfw::Layout::vexa, 0, 0, 0, flash, error));
    EXPECT_NE(error.find("outside the 0x50000-byte image buffer"), std::string::npos) << error;
}

TEST(SlvFwBlock, LinearFlashPlacesSectionsFromTheBaseOnTheFill) {
    std::vector<std::uint8_t> block = slvfw::build_block({{0x100, {1, 2, 3}, ""}});
    std::vector<std::uint8_t> flash;
    std::string error;
    ASSERT_TRUE(
        slvfw::flash_image(block, "fw", slvfw::Layout::linear, 0x80, 0x200, 0xFF, flash, error));
    ASSERT_EQ(flash.size(), 0x200u);
    // Address 0x100 less base 0x80 gives flash byte 0x80. The bytes just before and just after the
    // three data bytes must keep the fill.
    EXPECT_EQ(flash[0x7F], 0xFF);
    EXPECT_EQ(flash[0x80], 1);
    EXPECT_EQ(flash[0x82], 3);
    EXPECT_EQ(flash[0x83], 0xFF);
    // With base 0 the flash ends at address 0x100, so the first data byte fits and the other two
    // do not. A section that fits only in part is refused.
    EXPECT_FALSE(
        slvfw::flash_image(block, "fw", slvfw::Layout::linear, 0, 0x101, 0xFF, flash, error));
    EXPECT_NE(error.find("outside the flash"), std::string::npos) << error;
}

#ifdef SLVFW_READELF
// binutils reads the same program-data sections from the image as the walk.
TEST(SlvFwBlock, ReadelfListsTheSectionsTheWalkFinds) {
    std::vector<std::uint8_t> block =
        slvfw::build_block({{0x0, slvfw::pattern(0x400, 11), ".loader"},
                            {0x500, slvfw::pattern(0x2FF, 12), ""},
                            {0x18000, {1}, ""}});
    auto dir = temp_dir();
    // readelf expects the ELF header at the start of the file, so the length word is left out.
    write(dir / "image.elf", std::vector<std::uint8_t>(block.begin() + 4, block.end()));
    int status = 0;
    // -S lists the section headers and -W keeps each on one line, which the parsing below relies
    // on.
    std::string out =
        run(std::string(SLVFW_READELF) + " -S -W " + (dir / "image.elf").string(), status);
    ASSERT_EQ(status, 0) << out;
    std::vector<SectionRef> walked;
    std::string error;
    ASSERT_TRUE(slvfw::walk_block(block, "b", walked, error)) << error;
    std::vector<SectionRef> listed;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        // Parsing starts after the type name, so an empty or unusual section name cannot shift the
        // columns. The next three fields are address, offset and size, in hex without a prefix.
        auto p = line.find("PROGBITS");
        if (p == std::string::npos)
            continue;
        std::istringstream fields(line.substr(p + 8));
        std::string addr, off, size;
        fields >> addr >> off >> size;
        listed.push_back({static_cast<std::uint32_t>(std::stoul(addr, nullptr, 16)),
                          static_cast<std::uint32_t>(std::stoul(off, nullptr, 16)),
                          static_cast<std::uint32_t>(std::stoul(size, nullptr, 16))});
    }
    ASSERT_EQ(listed.size(), walked.size()) << out;
    for (std::size_t i = 0; i < walked.size(); ++i) {
        EXPECT_EQ(listed[i].addr, walked[i].addr);
        EXPECT_EQ(listed[i].offset, walked[i].offset);
        EXPECT_EQ(listed[i].size, walked[i].size);
    }
    // SectionRef carries no name, so the name is looked for in the readelf text instead.
    EXPECT_NE(out.find(".loader"), std::string::npos) << out;
    std::filesystem::remove_all(dir);
}
#endif

#ifdef SLVFWBLOCK_BIN
TEST(SlvFwBlockTool, BuildsListsEmbedsAndMapsBlocks) {
    auto dir = temp_dir();
    const std::string tool = SLVFWBLOCK_BIN;
    write(dir / "raw.bin", {0xAA, 0xBB, 0xCC});
    int status = 0;
    // One section for each kind of SOURCE: a file, hex bytes and a pattern.
    std::string out = run(tool + " block " + (dir / "fw.blk").string() +
                              " --section 0x100=" + (dir / "raw.bin").string() +
                              " --section 0x18000=bytes:9109 --section 0x200=pattern:5:2",
                          status);
    ASSERT_EQ(status, 0) << out;
    out = run(tool + " list " + (dir / "fw.blk").string(), status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find("0x00000100 "), std::string::npos) << out;
    EXPECT_NE(out.find("0x00018000 "), std::string::npos) << out;
    // Size is the last column, so the newline ties the match to the five-byte pattern section.
    EXPECT_NE(out.find(" 0x00000005\n"), std::string::npos) << out;
    // The same block file is embedded twice, once placed by compose and once at a fixed offset.
    out = run(tool + " source " + (dir / "s.cpp").string() + " first=" + (dir / "fw.blk").string() +
                  " second=" + (dir / "fw.blk").string() + "@0x940",
              status);
    ASSERT_EQ(status, 0) << out;
    std::vector<std::uint8_t> src = read(dir / "s.cpp");
    std::string text(src.begin(), src.end());
    EXPECT_NE(text.find("first = slvfw_section + 0;"), std::string::npos);
    EXPECT_NE(text.find("second = slvfw_section + 2368;"), std::string::npos);
    out = run(tool + " flash " + (dir / "fw.flash").string() + " " + (dir / "fw.blk").string() +
                  " --vexa",
              status);
    ASSERT_EQ(status, 0) << out;
    std::vector<std::uint8_t> flash = read(dir / "fw.flash");
    ASSERT_EQ(flash.size(), 0x40000u);
    // Below 0x8000 flash and module addresses are equal; above, 0x18000 - 0x10000 gives 0x8000 for
    // the two hex bytes.
    EXPECT_EQ(flash[0x100], 0xAA);
    EXPECT_EQ(flash[0x8000], 0x91);
    EXPECT_EQ(flash[0x8001], 0x09);

    struct Bad {
        std::string args;
        const char* message;
    };
    // The flash file makes a useful bad block: its first four bytes were never written and read as
    // length 0, which passes the length check, so the missing ELF magic is what refuses it. In the
    // --linear case the flash has 16 bytes, while the lowest section is at 0x100.
    const std::vector<Bad> bad = {
        {"", "usage"},
        {"frobnicate", "unknown command"},
        {"block x --section 12", "is not ADDR=SOURCE"},
        {"block x --section 0=pattern:zz", "is not pattern:SIZE"},
        {"block x --section 0=bytes:123", "odd number of hex digits"},
        {"block x --section 0=/nonexistent/file", "cannot open"},
        {"list " + (dir / "raw.bin").string(), "shorter than its length word"},
        {"list " + (dir / "fw.flash").string(), "not an ELF image"},
        {"source y.cpp 1x=" + (dir / "fw.blk").string(), "is not a C++ name"},
        {"source y.cpp bad-name=" + (dir / "fw.blk").string(), "is not a C++ name"},
        {"flash z " + (dir / "fw.blk").string() + " --linear 0 0x10", "outside the flash"},
        {"flash z " + (dir / "fw.blk").string() + " --round", "give --vexa or --linear"},
    };
    for (const Bad& b : bad) {
        // Running inside the temporary directory keeps relative outputs such as x, y.cpp and z
        // there if a command should wrongly succeed. The tool path must still resolve after the
        // cd, so a relative one would not do.
        out = run("cd " + dir.string() + " && " + tool + " " + b.args, status);
        EXPECT_NE(status, 0) << b.args;
        EXPECT_NE(out.find(b.message), std::string::npos) << b.args << ": " << out;
    }
    std::filesystem::remove_all(dir);
}
#endif

} // namespace
