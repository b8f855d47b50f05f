// libFuzzer target: any bytes as a texture image (JPEG or PNG), decoded the
// way the renderer decodes a texture file. A decoded image must have a sane
// size and its pixels must all be readable; a refused one must say why.
#include "wt.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    unsigned char* rgba = nullptr;
    int width = 0, height = 0;
    char error[256] = "";
    if (WTimage_decode(data, static_cast<long>(size), &rgba, &width, &height, error,
                       sizeof error)) {
        if (width <= 0 || height <= 0 || width > 4096 || height > 4096 || !rgba)
            __builtin_trap();
        unsigned sum = 0;
        for (long i = 0, n = static_cast<long>(width) * height * 4; i < n; ++i)
            sum += rgba[i];
        WTimage_free(rgba);
        if (sum == 0xffffffffu) // keeps the reads
            return 1;
    } else if (error[0] == '\0') {
        __builtin_trap();
    }
    return 0;
}
