// Build-time generator of the images the LIN slave programmer carries: the
// flash programmer (8192 words), the LIN firmware (25539 words) and the
// BIOS (32768 words), as big-endian byte arrays in a C++ source.
//
//   lin_imagegen OUT_DIR [--loader FILE] [--firmware FILE] [--bios FILE]
//
// The test loader's words 0x1FF0 to 0x1FF7 (the communication block) are 0.
// A FILE is a raw image of big-endian 32-bit words of exactly the size
// above. Without one a deterministic test image is made: the BIOS's last
// non-zero byte below byte 0x1FFFA lies in word 276 (277 words to program)
// and its last word (byte 0x1FFFC) is non-zero. OUT_DIR receives
// galdir_images.cpp and the three images as loader.bin, firmware.bin and
// bios.bin, plus bios_multiple.bin: a BIOS counting 0x6000 words, for tests.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "cli.h"

namespace {

constexpr std::size_t kLoaderWords = 8192;
constexpr std::size_t kFirmwareWords = 25539;
constexpr std::size_t kBiosWords = 32768;

std::uint32_t mix(std::uint32_t seed, std::uint32_t i) {
    std::uint32_t x = seed ^ (i * 2654435761u);
    x ^= x >> 13;
    x *= 0x5BD1E995u;
    x ^= x >> 15;
    return (x & 0x7FFFFFFFu) | 1u; // never 0, bit 31 clear
}

bool read_image(const std::string& path, std::size_t words, std::vector<std::uint8_t>* out,
                std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = path + ": cannot open";
        return false;
    }
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (out->size() != 4 * words) {
        *error = path + ": " + std::to_string(out->size()) + " bytes, expected " +
                 std::to_string(4 * words);
        return false;
    }
    return true;
}

std::vector<std::uint8_t> bytes_of(const std::vector<std::uint32_t>& words) {
    std::vector<std::uint8_t> b;
    for (std::uint32_t w : words) {
        b.push_back(static_cast<std::uint8_t>(w >> 24));
        b.push_back(static_cast<std::uint8_t>(w >> 16));
        b.push_back(static_cast<std::uint8_t>(w >> 8));
        b.push_back(static_cast<std::uint8_t>(w));
    }
    return b;
}

std::vector<std::uint8_t> test_image(std::uint32_t seed, std::size_t words) {
    std::vector<std::uint32_t> w(words);
    for (std::size_t i = 0; i < words; ++i)
        w[i] = mix(seed, static_cast<std::uint32_t>(i));
    return bytes_of(w);
}

// A BIOS with count words to program and a last word.
std::vector<std::uint8_t> test_bios(std::size_t count) {
    std::vector<std::uint32_t> w(kBiosWords, 0);
    for (std::size_t i = 0; i < count; ++i)
        w[i] = mix(0xB105, static_cast<std::uint32_t>(i));
    w[kBiosWords - 1] = 0x4C494E21; // "LIN!"
    return bytes_of(w);
}

bool write_file(const std::string& path, const std::vector<std::uint8_t>& b) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return static_cast<bool>(out);
}

void emit(std::FILE* f, const char* name, const std::vector<std::uint8_t>& b) {
    std::fprintf(f, "extern const unsigned char %s[%zu];\n", name, b.size());
    std::fprintf(f, "const unsigned char %s[%zu] = {", name, b.size());
    for (std::size_t i = 0; i < b.size(); ++i)
        std::fprintf(f, "%s0x%02X,", i % 16 == 0 ? "\n" : "", b[i]);
    std::fprintf(f, "\n};\n");
}
} // namespace

int main(int argc, char** argv) {
    const char* const usage =
        "usage: lin_imagegen OUT_DIR [--loader FILE] [--firmware FILE] [--bios FILE]\n"
        "  OUT_DIR          receives galdir_images.cpp, loader.bin, firmware.bin, bios.bin\n"
        "                   and bios_multiple.bin\n"
        "  --loader FILE    the flash programmer: raw big-endian words (default: a test image)\n"
        "  --firmware FILE  the LIN firmware, the same way (default: a test image)\n"
        "  --bios FILE      the BIOS, the same way (default: a test image)\n"
        "  -h, --help       this text\n";
    for (int i = 1; i < argc; ++i) {
        if (korvant::cli::IsHelp(argv[i]))
            return korvant::cli::Help(usage);
    }
    if (argc >= 2 && korvant::cli::IsOption(argv[1]))
        return korvant::cli::UnknownOption("lin_imagegen", argv[1], usage);
    if (argc < 2)
        return korvant::cli::UsageError("lin_imagegen", "no OUT_DIR given", usage);
    std::string dir = argv[1];
    std::vector<std::uint8_t> loader = test_image(0x10AD, kLoaderWords);
    // The communication block (dual-port words 0x7FF0 to 0x7FF7) lies in the
    // programmer's data: zero in its image.
    for (std::size_t i = 4 * 0x1FF0; i < 4 * 0x1FF8; ++i)
        loader[i] = 0;
    std::vector<std::uint8_t> firmware = test_image(0xF1F1, kFirmwareWords);
    std::vector<std::uint8_t> bios = test_bios(277);
    std::string error;
    for (int i = 2; i < argc; ++i) {
        std::string opt = argv[i];
        if (!korvant::cli::OneOf(opt, {"--loader", "--firmware", "--bios"}))
            return korvant::cli::UnknownOption("lin_imagegen", opt, usage);
        if (i + 1 >= argc)
            return korvant::cli::UsageError("lin_imagegen", opt + " needs a value", usage);
        std::string path = argv[++i];
        bool ok = opt == "--loader"     ? read_image(path, kLoaderWords, &loader, &error)
                  : opt == "--firmware" ? read_image(path, kFirmwareWords, &firmware, &error)
                                        : read_image(path, kBiosWords, &bios, &error);
        if (!ok) {
            std::fprintf(stderr, "lin_imagegen: %s\n", error.c_str());
            return 1;
        }
    }
    std::string src = dir + "/galdir_images.cpp";
    std::FILE* f = std::fopen(src.c_str(), "w");
    if (f == nullptr) {
        std::fprintf(stderr, "lin_imagegen: cannot write %s\n", src.c_str());
        return 1;
    }
    std::fprintf(f, "// Generated by lin_imagegen: the LIN slave programmer's images.\n");
    emit(f, "zugaldir_loader_array", loader);
    emit(f, "zugaldir_fw_array", firmware);
    emit(f, "zugaldir_bios_array", bios);
    bool ok = std::fclose(f) == 0;
    ok = ok && write_file(dir + "/loader.bin", loader) &&
         write_file(dir + "/firmware.bin", firmware) && write_file(dir + "/bios.bin", bios) &&
         write_file(dir + "/bios_multiple.bin", test_bios(0x6000));
    if (!ok) {
        std::fprintf(stderr, "lin_imagegen: cannot write the images in %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
