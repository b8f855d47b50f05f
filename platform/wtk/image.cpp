// Decoding of texture images: JPEG through libjpeg, PNG through libpng, both
// from memory into RGBA rows. Images come from outside (model folders), so
// every failure of the libraries ends in a clear error, never in an abort.
#include "wt.h"

#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// With this limit an RGBA image takes at most 4096 * 4096 * 4 = 67108864 bytes, so the size
// products below cannot overflow.
constexpr int kMaxSide = 4096;

// The decoders keep their state in a record outside the function that calls
// setjmp, and that function holds no C++ objects: the libraries' errors end
// in a longjmp back to it.
struct Decoding {
    const unsigned char* data = nullptr;
    size_t size = 0;
    size_t at = 0; // PNG source position
    // Both buffers come from malloc and are recorded here as soon as they exist, so they can still
    // be freed after a longjmp has left the decoder. DecodePng frees rows; WTimage_decode frees
    // pixels or hands them to the caller.
    unsigned char* pixels = nullptr;
    png_bytep* rows = nullptr;
    int width = 0, height = 0, channels = 0;
    char error[JMSG_LENGTH_MAX + 64] = "";
};

// ------------------------------------------------------------------- JPEG
struct JpegError {
    // Must stay the first member: libjpeg only knows the address of the manager, and the callbacks
    // cast that address back to JpegError to reach jump.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg requires that error_exit does not return. The message stays in the manager, and JpegRun
// formats it after the jump.
void JpegFail(j_common_ptr info) {
    auto* e = reinterpret_cast<JpegError*>(info->err);
    std::longjmp(e->jump, 1);
}

// Keeps warnings and trace messages off stderr. Damage that libjpeg can recover from therefore
// does not refuse the image.
void JpegQuiet(j_common_ptr, int) {}

// A progressive image of endless scans would keep the decoder busy for
// minutes; real ones have a few dozen.
constexpr int kMaxScans = 200;

// libjpeg calls this repeatedly while it decodes. The jump value 2 tells JpegRun to write the scan
// limit as the reason, since the library itself has reported no error.
void JpegProgress(j_common_ptr info) {
    auto* d = reinterpret_cast<j_decompress_ptr>(info);
    if (d->input_scan_number > kMaxScans) {
        auto* e = reinterpret_cast<JpegError*>(info->err);
        e->manager.msg_code = 0;
        std::longjmp(e->jump, 2);
    }
}

struct JpegState {
    jpeg_decompress_struct info;
    JpegError e;
    jpeg_progress_mgr progress;
};

bool JpegRun(JpegState* st, Decoding* d) {
    jpeg_decompress_struct* info = &st->info;
    // Zero on the direct call, 1 after JpegFail and 2 after JpegProgress. Everything needed after
    // a jump is reached through st and d, not through locals changed since.
    const int jumped = setjmp(st->e.jump);
    if (jumped) {
        char text[JMSG_LENGTH_MAX] = "";
        if (jumped == 2)
            std::snprintf(text, sizeof text, "more than %d scans", kMaxScans);
        else
            (*info->err->format_message)(reinterpret_cast<j_common_ptr>(info), text);
        std::snprintf(d->error, sizeof d->error, "broken JPEG image: %s", text);
        jpeg_destroy_decompress(info);
        return false;
    }
    // Creating the decompressor clears the structure except for a few fields such as err. So err
    // is set before this call, in DecodeJpeg, and progress after it.
    jpeg_create_decompress(info);
    st->progress.progress_monitor = JpegProgress;
    info->progress = &st->progress;
    jpeg_mem_src(info, d->data, static_cast<unsigned long>(d->size));
    jpeg_read_header(info, TRUE);
    // The size is checked before the decoder allocates for it. A JPEG holds
    // at most 64 pixels (one block of one component) in about half a byte:
    // an image claiming far more pixels than its bytes can carry is refused
    // before it costs seconds of decoding nothing.
    const double pixels = static_cast<double>(info->image_width) * info->image_height;
    if (info->image_width > static_cast<unsigned>(kMaxSide) ||
        info->image_height > static_cast<unsigned>(kMaxSide)) {
        std::snprintf(d->error, sizeof d->error,
                      "JPEG image of %u x %u pixels: at most %d on each side", info->image_width,
                      info->image_height, kMaxSide);
        jpeg_destroy_decompress(info);
        return false;
    }
    // Twice the density worked out above is allowed, and images up to 65536 pixels are exempt. A
    // 4096 x 4096 image has 16777216 pixels and so needs at least 65536 bytes.
    if (pixels > 65536.0 && pixels > 256.0 * static_cast<double>(d->size)) {
        std::snprintf(d->error, sizeof d->error, "JPEG image of %u x %u pixels in only %zu bytes",
                      info->image_width, info->image_height, d->size);
        jpeg_destroy_decompress(info);
        return false;
    }
    // Grayscale images are converted as well, so a row is three bytes per pixel. A color space
    // libjpeg cannot convert to RGB ends in JpegFail.
    info->out_color_space = JCS_RGB;
    jpeg_start_decompress(info);
    d->width = static_cast<int>(info->output_width);
    d->height = static_cast<int>(info->output_height);
    if (d->width <= 0 || d->height <= 0 || d->width > kMaxSide || d->height > kMaxSide ||
        info->output_components != 3) {
        std::snprintf(d->error, sizeof d->error,
                      "JPEG image of %d x %d pixels: at most %d on each side", d->width, d->height,
                      kMaxSide);
        jpeg_destroy_decompress(info);
        return false;
    }
    const size_t row = static_cast<size_t>(d->width) * 3;
    d->pixels = static_cast<unsigned char*>(std::malloc(row * static_cast<size_t>(d->height)));
    if (!d->pixels) {
        std::snprintf(d->error, sizeof d->error, "no memory for the JPEG image");
        jpeg_destroy_decompress(info);
        return false;
    }
    // output_scanline advances with each row read, so it serves both as the loop counter and as
    // the index of the target row.
    while (info->output_scanline < info->output_height) {
        JSAMPROW line = d->pixels + row * info->output_scanline;
        jpeg_read_scanlines(info, &line, 1);
    }
    jpeg_finish_decompress(info);
    jpeg_destroy_decompress(info);
    d->channels = 3;
    return true;
}

bool DecodeJpeg(Decoding& d) {
    auto st = std::make_unique<JpegState>();
    st->info.err = jpeg_std_error(&st->e.manager);
    st->e.manager.error_exit = JpegFail;
    st->e.manager.emit_message = JpegQuiet;
    return JpegRun(st.get(), &d);
}

// -------------------------------------------------------------------- PNG
void PngRead(png_structp png, png_bytep into, png_size_t n) {
    auto* d = static_cast<Decoding*>(png_get_io_ptr(png));
    // at never exceeds size, so the subtraction cannot wrap, while at + n could. png_error does
    // not return, so the copy below stays within the data.
    if (n > d->size - d->at)
        png_error(png, "the image ends early");
    std::memcpy(into, d->data + d->at, n);
    d->at += n;
}

// Must not return to libpng. The text is saved first because the jump ends in PngRun, which only
// returns false.
void PngFail(png_structp png, png_const_charp text) {
    auto* d = static_cast<Decoding*>(png_get_error_ptr(png));
    std::snprintf(d->error, sizeof d->error, "broken PNG image: %s", text ? text : "unknown");
    png_longjmp(png, 1);
}

void PngQuiet(png_structp, png_const_charp) {}

struct PngState {
    png_structp png = nullptr;
    png_infop info = nullptr;
};

bool PngRun(PngState* st, Decoding* d) {
    if (setjmp(png_jmpbuf(st->png)))
        return false;
    png_set_read_fn(st->png, d, PngRead);
    // Set before the header is read, so that libpng refuses a larger image through PngFail before
    // any pixels are allocated.
    png_set_user_limits(st->png, kMaxSide, kMaxSide);
    png_read_info(st->png, st->info);
    // These conversions bring every color type to 8-bit RGBA: palettes, low bit depths and
    // transparency chunks are expanded, 16-bit samples cut to 8, gray spread to RGB, and opaque
    // alpha added where there is none. They must precede png_read_update_info, which applies them
    // to the row size checked below.
    png_set_expand(st->png);
    png_set_strip_16(st->png);
    png_set_gray_to_rgb(st->png);
    png_set_add_alpha(st->png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(st->png);
    png_read_update_info(st->png, st->info);
    d->width = static_cast<int>(png_get_image_width(st->png, st->info));
    d->height = static_cast<int>(png_get_image_height(st->png, st->info));
    const size_t row = static_cast<size_t>(d->width) * 4;
    if (png_get_rowbytes(st->png, st->info) != row)
        png_error(st->png, "unexpected pixel layout");
    d->pixels = static_cast<unsigned char*>(std::malloc(row * static_cast<size_t>(d->height)));
    d->rows =
        static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * static_cast<size_t>(d->height)));
    if (!d->pixels || !d->rows)
        png_error(st->png, "no memory for the image");
    for (int y = 0; y < d->height; ++y)
        d->rows[y] = d->pixels + row * static_cast<size_t>(y);
    // An interlaced image is filled in several passes over the whole picture, so all row pointers
    // must be ready at once.
    png_read_image(st->png, d->rows);
    // Reads on to the end chunk, so a file cut off after its pixel data is still refused.
    png_read_end(st->png, nullptr);
    d->channels = 4;
    return true;
}

bool DecodePng(Decoding& d) {
    PngState st;
    st.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &d, PngFail, PngQuiet);
    if (!st.png) {
        std::snprintf(d.error, sizeof d.error, "no memory for the PNG reader");
        return false;
    }
    st.info = png_create_info_struct(st.png);
    const bool ok = st.info && PngRun(&st, &d);
    png_destroy_read_struct(&st.png, st.info ? &st.info : nullptr, nullptr);
    std::free(d.rows);
    d.rows = nullptr;
    return ok;
}

} // namespace

// Picks the decoder by the leading bytes, not by a file name. The outputs are written only on
// success, and the pixels then belong to the caller, who releases them with WTimage_free. On
// failure only error is written, cut to error_size.
FLAG WTimage_decode(const unsigned char* data, long size, unsigned char** rgba, int* width,
                    int* height, char* error, int error_size) {
    Decoding d;
    d.data = data;
    d.size = size > 0 ? static_cast<size_t>(size) : 0;
    bool ok = false;
    if (!data || size <= 0 || !rgba || !width || !height)
        std::snprintf(d.error, sizeof d.error, "no image data");
    else if (size >= 3 && data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff)
        ok = DecodeJpeg(d);
    else if (size >= 8 && png_sig_cmp(data, 0, 8) == 0)
        ok = DecodePng(d);
    else
        std::snprintf(d.error, sizeof d.error, "neither a JPEG nor a PNG image");
    if (ok && d.channels == 3) {
        // RGB rows widened to RGBA in place, from the end.
        const size_t n = static_cast<size_t>(d.width) * static_cast<size_t>(d.height);
        // If this fails, the old block remains valid in d.pixels and is freed below.
        auto* wide = static_cast<unsigned char*>(std::realloc(d.pixels, n * 4));
        if (!wide) {
            ok = false;
            std::snprintf(d.error, sizeof d.error, "no memory for the image");
        } else {
            d.pixels = wide;
            // Going forward, the alpha of pixel 0 would overwrite byte 3, the red of pixel 1. The
            // order within a pixel matters too: for pixel 2, byte 10 takes byte 8 before byte 8
            // takes byte 6.
            for (size_t i = n; i-- > 0;) {
                wide[i * 4 + 3] = 255;
                wide[i * 4 + 2] = wide[i * 3 + 2];
                wide[i * 4 + 1] = wide[i * 3 + 1];
                wide[i * 4] = wide[i * 3];
            }
        }
    }
    if (!ok) {
        std::free(d.pixels);
        if (error && error_size > 0)
            std::snprintf(error, static_cast<size_t>(error_size), "%s", d.error);
        return FALSE;
    }
    *rgba = d.pixels;
    *width = d.width;
    *height = d.height;
    return TRUE;
}

// Matches the malloc and realloc above; null is allowed.
void WTimage_free(unsigned char* rgba) {
    std::free(rgba);
}
