// slvfwblock: builds, lists and embeds the image blocks of a slave firmware
// section (SlvFwSection). See README.md beside this file.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "cli.h"
#include "slvfw_block.h"

namespace {

// Every command that writes a file takes its output path first, so OUT is argv[2] in each of them.
// Addresses, sizes, offsets, seeds and fill bytes all go through number() and follow its rules;
// the digits after bytes: are plain hex pairs.
const char* const kUsage = "usage:\n"
                           "  slvfwblock block OUT --section ADDR=SOURCE [--section ...]\n"
                           "      SOURCE: a file of raw bytes, pattern:SIZE[:SEED] or bytes:HEX\n"
                           "  slvfwblock list BLOCK\n"
                           "  slvfwblock source OUT.cpp SYMBOL=BLOCK[@OFFSET] [...]\n"
                           "  slvfwblock flash OUT BLOCK (--vexa | --linear BASE SIZE [FILL])\n"
                           "  slvfwblock -h | --help\n";

// Returns 1 so that a command can report and leave in one statement, and main can pass the value
// on as the exit status.
int fail(const std::string& message) {
    std::cerr << "slvfwblock: " << message << "\n";
    return 1;
}

// Base 0 lets the prefix choose: 16, 0x10 and 020 all give sixteen. The whole text must be used
// up, so 12k is refused. Empty text is turned away first, because strtoull would stop at the
// terminator and look like a valid 0. A number too large for the type comes back as the type's
// maximum, which the callers' upper limits on addresses, sizes, offsets and fill bytes refuse.
bool number(const std::string& text, unsigned long long& value) {
    if (text.empty())
        return false;
    char* end = nullptr;
    value = std::strtoull(text.c_str(), &end, 0);
    return *end == 0 && text[0] != '-';
}

bool read_file(const std::string& path, std::vector<std::uint8_t>& data, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot open";
        return false;
    }
    // Stream buffer iterators copy raw bytes, where formatted input would drop whitespace.
    // Reaching the end of the file is normal, so only bad() counts as a read error.
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = path + ": read error";
        return false;
    }
    return true;
}

// Writes through a temporary, so a failed write keeps the old file.
bool write_file(const std::string& path, const void* data, std::size_t size, std::string& error) {
    // The temporary lies in the same directory as the target, so the rename below stays within one
    // directory.
    const std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) {
            error = tmp + ": cannot create";
            return false;
        }
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
        // Closing here flushes the buffered bytes, so an error such as a full disk shows in the
        // test below; the destructor would flush too, but with no way to report it.
        out.close();
        if (!out) {
            error = tmp + ": write error";
            std::remove(tmp.c_str());
            return false;
        }
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        error = path + ": cannot replace";
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

// Reads and checks every section before build_block and write_file run, so a bad argument leaves
// an existing OUT as it was. Sections keep their command-line order in the block.
int cmd_block(int argc, char** argv) {
    if (argc < 5)
        return fail(std::string("block: missing arguments\n") + kUsage);
    std::vector<slvfw::Section> sections;
    for (int i = 3; i < argc; ++i) {
        std::string arg = argv[i];
        // Arguments are taken in pairs, so a trailing --section without a value is reported as
        // unexpected.
        if (arg != "--section" || i + 1 >= argc)
            return fail("block: unexpected argument '" + arg + "'");
        std::string spec = argv[++i];
        // The first '=' splits the argument; later ones belong to SOURCE, so a file path may
        // contain them.
        auto eq = spec.find('=');
        unsigned long long addr = 0;
        if (eq == std::string::npos || !number(spec.substr(0, eq), addr) || addr > 0xFFFFFFFFull)
            return fail("block: section '" + spec + "' is not ADDR=SOURCE");
        std::string source = spec.substr(eq + 1);
        slvfw::Section s;
        s.addr = static_cast<std::uint32_t>(addr);
        // rfind with position 0 is a prefix test. A file whose own name starts with pattern: or
        // bytes: has to be given with a directory, such as ./bytes:x.
        if (source.rfind("pattern:", 0) == 0) {
            std::string rest = source.substr(8);
            auto colon = rest.find(':');
            unsigned long long size = 0, seed = 1;
            // Without a second colon, substr(0, npos) takes the whole rest as the size and the
            // seed stays 1. For pattern:5:2 the size is 5 and the seed 2.
            if (!number(rest.substr(0, colon), size) || size > 0x1000000 ||
                (colon != std::string::npos && !number(rest.substr(colon + 1), seed)))
                return fail("block: '" + source +
                            "' is not pattern:SIZE[:SEED] (SIZE up to 16 MB)");
            s.data = slvfw::pattern(size, static_cast<unsigned>(seed));
        } else if (source.rfind("bytes:", 0) == 0) {
            std::string hexits = source.substr(6);
            if (hexits.size() % 2)
                return fail("block: '" + source + "' has an odd number of hex digits");
            // Two digits make one byte: 9109 gives 0x91, 0x09. A bare bytes: skips the loop and
            // gives a section without data.
            for (std::size_t k = 0; k < hexits.size(); k += 2) {
                unsigned long long b = 0;
                if (!std::isxdigit(static_cast<unsigned char>(hexits[k])) ||
                    !std::isxdigit(static_cast<unsigned char>(hexits[k + 1])) ||
                    !number("0x" + hexits.substr(k, 2), b))
                    return fail("block: '" + source + "' is not bytes:HEX");
                s.data.push_back(static_cast<std::uint8_t>(b));
            }
        } else {
            std::string error;
            if (!read_file(source, s.data, error))
                return fail("block: " + error);
        }
        sections.push_back(std::move(s));
    }
    std::vector<std::uint8_t> block = slvfw::build_block(sections);
    std::string error;
    if (!write_file(argv[2], block.data(), block.size(), error))
        return fail(error);
    return 0;
}

// Prints address, image offset and size per program-data section. The offset does not count the
// length word, so the bytes lie at offset + 4 in the block file.
int cmd_list(int argc, char** argv) {
    if (argc != 3)
        return fail(std::string("list: give one block\n") + kUsage);
    std::vector<std::uint8_t> block;
    std::vector<slvfw::SectionRef> sections;
    std::string error;
    // The walk runs only after a successful read, and whichever step fails leaves its message in
    // error. Nothing is printed for a block that fails.
    if (!read_file(argv[2], block, error) || !slvfw::walk_block(block, argv[2], sections, error))
        return fail(error);
    for (const slvfw::SectionRef& s : sections)
        std::printf("0x%08X 0x%08X 0x%08X\n", s.addr, s.offset, s.size);
    return 0;
}

// Checks each block with walk_block before embedding it; the section list it returns is not used
// further.
int cmd_source(int argc, char** argv) {
    if (argc < 4)
        return fail(std::string("source: missing arguments\n") + kUsage);
    std::vector<slvfw::Placed> blocks;
    std::string error;
    for (int i = 3; i < argc; ++i) {
        std::string spec = argv[i];
        auto eq = spec.find('=');
        // Refusing an empty symbol here matters for the name check below, whose loop would accept
        // one without testing anything.
        if (eq == std::string::npos || eq == 0)
            return fail("source: '" + spec + "' is not SYMBOL=BLOCK[@OFFSET]");
        slvfw::Placed p;
        p.symbol = spec.substr(0, eq);
        for (char c : p.symbol)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_') ||
                std::isdigit(static_cast<unsigned char>(p.symbol[0])))
                return fail("source: '" + p.symbol + "' is not a C++ name");
        std::string path = spec.substr(eq + 1);
        auto at = path.rfind('@');
        if (at != std::string::npos) {
            unsigned long long off = 0;
            if (!number(path.substr(at + 1), off) || off > 0x10000000)
                return fail("source: '" + spec + "' has a bad offset");
            p.offset = static_cast<long>(off);
            path.resize(at);
        }
        std::vector<slvfw::SectionRef> sections;
        if (!read_file(path, p.block, error) || !slvfw::walk_block(p.block, path, sections, error))
            return fail(error);
        blocks.push_back(std::move(p));
    }
    std::vector<std::uint8_t> section;
    // compose must come before section_source: it fills in the offsets that the generated symbols
    // are written with.
    if (!slvfw::compose(blocks, section, error))
        return fail("source: " + error);
    std::string text = slvfw::section_source(blocks, section);
    if (!write_file(argv[2], text.data(), text.size(), error))
        return fail(error);
    return 0;
}

int cmd_flash(int argc, char** argv) {
    if (argc < 5)
        return fail(std::string("flash: missing arguments\n") + kUsage);
    std::vector<std::uint8_t> block, flash;
    std::string error;
    if (!read_file(argv[3], block, error))
        return fail(error);
    std::string mode = argv[4];
    bool ok = false;
    if (mode == "--vexa" && argc == 5) {
        ok = slvfw::flash_image(block, argv[3], slvfw::Layout::vexa, 0, 0, 0, flash, error);
    } else if (mode == "--linear" && (argc == 7 || argc == 8)) {
        // The fill byte is 0xFF unless an eighth argument replaces it. SIZE 0 is refused, and the
        // limits keep the narrowing casts below from losing bits.
        unsigned long long base = 0, size = 0, fill = 0xFF;
        if (!number(argv[5], base) || !number(argv[6], size) ||
            (argc == 8 && !number(argv[7], fill)) || base > 0xFFFFFFFFull || size == 0 ||
            size > 0x4000000 || fill > 0xFF)
            return fail("flash: --linear BASE SIZE [FILL] (SIZE up to 64 MB, FILL a byte)");
        ok = slvfw::flash_image(block, argv[3], slvfw::Layout::linear,
                                static_cast<std::uint32_t>(base), static_cast<std::uint32_t>(size),
                                static_cast<std::uint8_t>(fill), flash, error);
    } else {
        return fail(std::string("flash: give --vexa or --linear BASE SIZE [FILL]\n") + kUsage);
    }
    if (!ok)
        return fail(error);
    if (!write_file(argv[2], flash.data(), flash.size(), error))
        return fail(error);
    return 0;
}

} // namespace

// Only argv[1] is tested for help and options; the commands get the full argument list and check
// the rest themselves. Help is tested first, so a help request is not reported as an unknown
// option.
int main(int argc, char** argv) {
    if (argc < 2)
        return korvant::cli::UsageError("slvfwblock", "no command given", kUsage);
    std::string cmd = argv[1];
    if (korvant::cli::IsHelp(cmd))
        return korvant::cli::Help(kUsage);
    if (korvant::cli::IsOption(cmd))
        return korvant::cli::UnknownOption("slvfwblock", cmd, kUsage);
    if (cmd == "block")
        return cmd_block(argc, argv);
    if (cmd == "list")
        return cmd_list(argc, argv);
    if (cmd == "source")
        return cmd_source(argc, argv);
    if (cmd == "flash")
        return cmd_flash(argc, argv);
    return fail("unknown command '" + cmd + "'\n" + kUsage);
}
