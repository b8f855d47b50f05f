// Textures: JPEG and PNG images decoded, found by the image search, mapped by
// the polygons' coordinates, VRML97 texCoord or the default box mapping, and
// pictures judged by their colour clusters.
#include "wt.h"

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Judge sizes its buffer by these, and the tests scale their limits from them: a quarter of the
// picture is 160 * 120 / 4 = 4800 pixels.
constexpr int kWidth = 160, kHeight = 120;

// A checkerboard of 8 x 8 squares (black and white), 64 x 64 pixels, as JPEG.
std::vector<unsigned char> CheckerJpeg() {
    jpeg_compress_struct info{};
    jpeg_error_mgr err{};
    // The error manager must be in place before jpeg_create_compress, which already reports
    // through it. The standard one ends the process on a fatal error, so no return codes are
    // checked below.
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0, libjpeg allocates the output itself and may move it as it
    // grows. The pointer and size are to be read only after jpeg_finish_compress.
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = 64;
    info.image_height = 64;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so that is set before this call, and the
    // quality after it, or the defaults would overwrite it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(64 * 3);
    // jpeg_write_scanlines advances next_scanline, so the loop needs no counter of its own.
    while (info.next_scanline < 64) {
        for (int x = 0; x < 64; ++x) {
            const unsigned char v =
                ((x / 8 + static_cast<int>(info.next_scanline) / 8) % 2) ? 255 : 0;
            row[x * 3] = row[x * 3 + 1] = row[x * 3 + 2] = v;
        }
        JSAMPROW line = row.data();
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // Copied first, then released with free, because libjpeg allocated the buffer with malloc.
    std::vector<unsigned char> bytes(out, out + size);
    std::free(out);
    return bytes;
}

// Global because the message sink is a plain function that gets only the text. SetUp empties it,
// and tests clear it again before a step whose messages they count.
std::vector<std::string> g_messages;
void Collect(const char* text) {
    g_messages.emplace_back(text);
}

// Gives each test a folder with the checkerboard, a universe and a window with a coloured
// background. Square or a loaded model supplies the scene, Judge draws a frame and counts its
// colours, and g_messages holds the warnings raised meanwhile.
class Textures : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        dir_ = fs::temp_directory_path() / ("wtk_textures_" + std::to_string(::getpid()));
        fs::create_directories(dir_ / "images");
        const auto jpeg = CheckerJpeg();
        // The unnamed stream closes at the end of the statement, so the whole image is on disk
        // before anything looks for it.
        std::ofstream(dir_ / "images" / "checker.jpg", std::ios::binary)
            .write(reinterpret_cast<const char*>(jpeg.data()), static_cast<long>(jpeg.size()));
        WTuniverse_new();
        // A fatal failure here makes googletest skip the test body, but TearDown still runs.
        ASSERT_TRUE(WTrender_available()) << "no OpenGL renderer (Mesa's EGL) in this process";
        window_ = WTwindow_new(0, 0, kWidth, kHeight);
        WTwindow_setviewpoint(window_, WTviewpoint_new());
        // Judge recognises the background by these values times 255, that is 51, 102 and 153.
        // Change both places together.
        WTwindow_setbgcolor(window_, 0.2f, 0.4f, 0.6f);
        g_messages.clear();
        WTmessage_setsink(Collect);
    }
    void TearDown() override {
        WTmessage_setsink(nullptr);
        WTuniverse_delete();
        fs::remove_all(dir_);
    }

    // A square of edge 2 facing the camera at z = 3 (it fills most of the
    // picture), textured with the name.
    WTgeometry* Square(const char* texture) {
        // The node goes under the root, where tests later find it as child 0 to delete it. The
        // geometry is returned so that a test can change its style or texture placement before the
        // first frame.
        WTgeometry* g = WTgeometry_new();
        const float corners[4][3] = {{-1, -1, 3}, {1, -1, 3}, {1, 1, 3}, {-1, 1, 3}};
        for (const auto& c : corners)
            WTgeometry_addvertex(g, c);
        const int quad[4] = {0, 1, 2, 3};
        WTpoly* poly = WTgeometry_addpoly(g, quad, 4, 0);
        if (texture)
            WTpoly_settexture(poly, texture, WTTEXTURE_FIRST);
        WTgeometrynode_new(WTuniverse_getrootnodes(), g);
        return g;
    }

    // Covered pixels sorted into dark (< 64), bright (> 192) and others.
    struct Clusters {
        long dark = 0, bright = 0, other = 0;
        long covered() const { return dark + bright + other; }
    };
    // Draws a new frame on every call, so it also triggers whatever happens at drawing, such as
    // loading images and warning about them.
    Clusters Judge() {
        WTuniverse_go1();
        std::vector<unsigned char> rgb(kWidth * kHeight * 3);
        EXPECT_TRUE(WTwindow_readpixels(window_, rgb.data(), static_cast<long>(rgb.size())));
        Clusters c;
        for (size_t i = 0; i < rgb.size(); i += 3) {
            // Skips the background, with 2 steps of room per channel for rounding, so only what
            // the scene covers is counted.
            if (std::abs(rgb[i] - 51) <= 2 && std::abs(rgb[i + 1] - 102) <= 2 &&
                std::abs(rgb[i + 2] - 153) <= 2)
                continue;
            // Means of exactly 64 and 192 count as other. White untextured surfaces land in
            // bright.
            const int mean = (rgb[i] + rgb[i + 1] + rgb[i + 2]) / 3;
            (mean < 64 ? c.dark : mean > 192 ? c.bright : c.other)++;
        }
        return c;
    }

    fs::path dir_;
    WTwindow* window_ = nullptr;
};

TEST_F(Textures, ACheckeredJpegGivesTwoColourClusters) {
    const std::string path = (dir_ / "images" / "checker.jpg").string();
    Square(path.c_str());
    const Clusters c = Judge();
    EXPECT_GT(c.covered(), kWidth * kHeight / 4);
    // The board is half black and half white, so each colour should take about half of the covered
    // pixels; a quarter leaves room for blended edges and perspective.
    EXPECT_GT(c.dark, c.covered() / 4);
    EXPECT_GT(c.bright, c.covered() / 4);
    EXPECT_LT(c.other, c.covered() / 5); // only the squares' edges blend
    // One 64 x 64 image at four bytes a pixel, 16384 bytes; smaller levels made from it would not
    // be counted.
    EXPECT_EQ(WTuniverse_gettexturememory(), 64 * 64 * 4);
    EXPECT_EQ(WTwindow_numpolys(window_), 1);
    EXPECT_TRUE(g_messages.empty());
}

TEST_F(Textures, APolygonsTexturePlacementScalesTheImage) {
    const std::string path = (dir_ / "images" / "checker.jpg").string();
    WTgeometry* g = Square(path.c_str());
    // Scaled up 16 times, one square of the board covers the whole polygon.
    WTpoly_scaletexture(WTgeometry_getpolys(g), 16);
    // At 16 times the size the polygon shows 64 / 16 = 4 image pixels across, less than a square's
    // 8. Which colour that is stays open, so either may dominate.
    const Clusters c = Judge();
    EXPECT_GT(c.covered(), kWidth * kHeight / 4);
    EXPECT_TRUE(c.dark > c.covered() * 9 / 10 || c.bright > c.covered() * 9 / 10)
        << c.dark << " dark, " << c.bright << " bright of " << c.covered();
}

TEST_F(Textures, AGeometryWithoutTheTexturedStyleIsDrawnInItsColour) {
    const std::string path = (dir_ / "images" / "checker.jpg").string();
    WTgeometry* g = Square(path.c_str());
    // Switched off before the first frame, which is why the texture memory can still be 0
    // afterwards: an image is loaded when it is first drawn.
    WTgeometry_setrenderingstyle(g, WTRENDER_TEXTURED, FALSE);
    const Clusters c = Judge();
    EXPECT_EQ(c.bright, c.covered());            // the white material
    EXPECT_EQ(WTuniverse_gettexturememory(), 0); // never loaded
}

TEST_F(Textures, ImagesAreFoundInTheImageFolderThenWTIMAGES) {
    // The texture is named before the image folder is set, so the name must be looked up when
    // drawing, not when it is given.
    Square("checker.jpg");
    WTuniverse_setimagepath((dir_ / "images").string().c_str());
    Clusters c = Judge();
    EXPECT_GT(c.dark, c.covered() / 4);
    // The window went with its universe, so window_ has to be made again before Judge can use it.
    // TearDown deletes this second universe.
    WTuniverse_delete();
    WTuniverse_new();
    window_ = WTwindow_new(0, 0, kWidth, kHeight);
    WTwindow_setviewpoint(window_, WTviewpoint_new());
    WTwindow_setbgcolor(window_, 0.2f, 0.4f, 0.6f);
    // No folder named sub exists here, so only the base name can lead to the image.
    Square("sub\\checker.jpg"); // a Windows-style name: its base name is found too
    ::setenv("WTIMAGES", ("/nonexistent;" + (dir_ / "images").string()).c_str(), 1);
    // WTIMAGES must still be set during this frame, as the search happens in it. Its first folder
    // does not exist, so the search has to go on past the semicolon to the next one. It is unset
    // right after to keep it from later tests.
    c = Judge();
    ::unsetenv("WTIMAGES");
    EXPECT_GT(c.dark, c.covered() / 4);
    EXPECT_GT(c.bright, c.covered() / 4);
}

TEST_F(Textures, AnUnreadableImageIsReportedOnceAndItsPolygonsDrawnUntextured) {
    // Begins with the JPEG start marker, so it is taken for a JPEG and fails in decoding, unlike
    // the missing file, which fails in the search.
    std::ofstream(dir_ / "images" / "broken.jpg") << "\xff\xd8\xff not really a JPEG";
    const std::string broken = (dir_ / "images" / "broken.jpg").string();
    struct Case {
        const char* name;
        const char* says;
    } cases[] = {{"missing.png", "image not found"}, {broken.c_str(), "broken JPEG image"}};
    for (const Case& k : cases) {
        g_messages.clear();
        // Removes the square of the pass before, so that one polygon is drawn; on the first pass
        // there is none yet.
        WTnode_delete(WTnode_getchild(WTuniverse_getrootnodes(), 0));
        Square(k.name);
        const Clusters first = Judge();
        // The second frame draws the same polygon again, and the single message expected below
        // shows that the failure is remembered.
        const Clusters again = Judge();
        EXPECT_EQ(first.bright, first.covered()) << k.name;
        EXPECT_EQ(again.bright, again.covered()) << k.name;
        EXPECT_EQ(WTwindow_numpolys(window_), 1);
        ASSERT_EQ(g_messages.size(), 1u) << k.name;
        EXPECT_NE(g_messages[0].find(k.says), std::string::npos) << g_messages[0];
        EXPECT_NE(g_messages[0].find("WTK Warning: "), std::string::npos) << g_messages[0];
    }
    EXPECT_EQ(WTuniverse_gettexturememory(), 0);
}

TEST_F(Textures, VrmlTexCoordPicksThePartOfTheImage) {
    // Beside the model: found by the model's folder.
    fs::copy_file(dir_ / "images" / "checker.jpg", dir_ / "checker.jpg");
    const auto write = [&](const char* name, const std::string& extra) {
        std::ofstream(dir_ / name)
            << "#VRML V2.0 utf8\n"
               "Shape {\n"
               "  appearance Appearance { texture ImageTexture { url \"checker.jpg\" } }\n"
               "  geometry IndexedFaceSet {\n"
               // VRML's -Z: in front of the kit's viewpoint once the kit turned the model.
               "    coord Coordinate { point [ -1 -1 -3, 1 -1 -3, 1 1 -3, -1 1 -3 ] }\n"
               "    coordIndex [ 0 1 2 3 -1 ]\n"
            << extra << "  }\n}\n";
        return (dir_ / name).string();
    };
    // One square of the board: a single colour.
    const std::string one = write("one.wrl", "    texCoord TextureCoordinate { point [ 0.01 0.01, "
                                             "0.1 0.01, 0.1 0.1, 0.01 0.1 ] }\n"
                                             "    texCoordIndex [ 0 1 2 3 -1 ]\n");
    ASSERT_NE(WTnode_load(WTuniverse_getrootnodes(), one.c_str(), 1.0f), nullptr)
        << WTuniverse_getlasterror();
    // The coordinates end at 0.1, which is 6.4 of the 64 image pixels and inside the first square
    // of 8. No edge comes near enough to blend, so every covered pixel must have the same colour.
    Clusters c = Judge();
    EXPECT_GT(c.covered(), kWidth * kHeight / 4);
    EXPECT_TRUE(c.dark == c.covered() || c.bright == c.covered())
        << c.dark << " dark, " << c.bright << " bright of " << c.covered();
    // Without this the first model would stay in front of the camera and mix its single colour
    // into the next count.
    WTnode_delete(WTnode_getchild(WTuniverse_getrootnodes(), 0));
    // The default mapping over the bounding box: the whole board.
    const std::string all = write("all.wrl", "");
    ASSERT_NE(WTnode_load(WTuniverse_getrootnodes(), all.c_str(), 1.0f), nullptr);
    c = Judge();
    EXPECT_GT(c.dark, c.covered() / 4);
    EXPECT_GT(c.bright, c.covered() / 4);
    // An index beyond the texture coordinates is drawn past, as browsers
    // do: the model loads and the face set is named with its file and line.
    g_messages.clear();
    // Entries count from 0, so entry 2 is the 5, while the list holds a single point.
    const std::string bad = write("bad.wrl", "    texCoord TextureCoordinate { point [ 0 0 ] }\n"
                                             "    texCoordIndex [ 0 0 5 0 -1 ]\n");
    EXPECT_NE(WTnode_load(WTuniverse_getrootnodes(), bad.c_str(), 1.0f), nullptr)
        << WTuniverse_getlasterror();
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_NE(g_messages[0].find(bad + ":4: texCoordIndex entry 2 refers to no point of the 1"),
              std::string::npos)
        << g_messages[0];
}

// A texture without its image is named with the model that asks for it:
// with file and line when the model is read, with the model when drawn.
TEST_F(Textures, AMissingImageIsNamedWithItsModel) {
    const fs::path model = dir_ / "crate.wrl";
    std::ofstream(model)
        << "#VRML V2.0 utf8\nShape {\n"
           "  appearance Appearance { texture ImageTexture { url \"paint.jpg\" } }\n"
           "  geometry Box { } }\n";
    // Loaded without a parent, so the first warning comes from reading alone, before any frame
    // could draw the model.
    WTnode* node = WTnode_load(nullptr, model.c_str(), 1.0f);
    ASSERT_NE(node, nullptr) << WTuniverse_getlasterror();
    WTnode_addchild(WTuniverse_getrootnodes(), node);
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_NE(g_messages[0].find(model.string() + ":3: texture paint.jpg: image not found"),
              std::string::npos)
        << g_messages[0];
    // Drawing looks for the image again and adds a second warning, worded for the model, beside
    // the one from reading.
    Judge();
    ASSERT_EQ(g_messages.size(), 2u);
    EXPECT_NE(g_messages[1].find("Texture paint.jpg of the model " + model.string() +
                                 ":3: image not found"),
              std::string::npos)
        << g_messages[1];
}

// An image that is there but cannot be read (not an image, cut short) does
// not refuse the model: it is drawn untextured, and the warning names the
// model file and the line of the texture.
TEST_F(Textures, AnUnreadableImageIsNamedWithItsModelFileAndLine) {
    const auto jpeg = CheckerJpeg();
    std::ofstream(dir_ / "notes.jpg") << "a text file under an image's name\n";
    // Forty bytes keep the JPEG start marker but end before any picture data, so the type is
    // recognised and decoding still fails.
    std::ofstream(dir_ / "cut.jpg", std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()), 40);
    for (const char* image : {"notes.jpg", "cut.jpg"}) {
        g_messages.clear();
        const fs::path model = dir_ / "crate.wrl";
        std::ofstream(model) << "#VRML V2.0 utf8\nTransform { translation 0 0 -3 children Shape {\n"
                                "  appearance Appearance { material Material { }\n"
                                "    texture ImageTexture { url \""
                             << image << "\" } }\n  geometry Box { } } }\n";
        WTnode* node = WTnode_load(nullptr, model.c_str(), 1.0f);
        ASSERT_NE(node, nullptr) << image << ": " << WTuniverse_getlasterror();
        WTnode_addchild(WTuniverse_getrootnodes(), node);
        // Reading the model only finds that the file exists; its content is tried when drawn. The
        // call to front() is evaluated only if the check fails, so never on an empty list.
        EXPECT_TRUE(g_messages.empty()) << g_messages.front();
        const Clusters c = Judge();
        EXPECT_GT(c.covered(), kWidth * kHeight / 10) << image << ": the box is not drawn";
        ASSERT_EQ(g_messages.size(), 1u) << image;
        EXPECT_NE(g_messages[0].find(std::string("Texture ") + image + " of the model " +
                                     model.string() + ":4: "),
                  std::string::npos)
            << g_messages[0];
        // The next pass writes the same model file again and needs a scene without this box.
        WTnode_delete(node);
    }
}

TEST(ImageDecode, RefusesWhatIsNoImageWithAReason) {
    const auto jpeg = CheckerJpeg();
    std::vector<unsigned char> truncated(jpeg.begin(), jpeg.begin() + 200);
    // A PNG header claiming 5000 x 5000 pixels.
    const unsigned char huge[] = {0x89, 'P',  'N', 'G', '\r', '\n', 0x1a, '\n', 0,    0, 0,
                                  13,   'I',  'H', 'D', 'R',  0,    0,    0x13, 0x88, 0, 0,
                                  0x13, 0x88, 8,   2,   0,    0,    0,    0,    0,    0, 0};
    const unsigned char text[] = "GIF89a not supported";
    // The PNG case holds only the signature and the header chunk, 33 bytes, whose 0x1388 is 5000.
    // As RGBA that size would take 100,000,000 bytes, so it must be refused with an error.
    struct Case {
        const unsigned char* data;
        long size;
        const char* says;
    } cases[] = {
        {nullptr, 0, "no image data"},
        {text, sizeof text, "neither a JPEG nor a PNG"},
        {truncated.data(), static_cast<long>(truncated.size()), "JPEG"},
        {huge, sizeof huge, "broken PNG image"},
    };
    for (const Case& k : cases) {
        // Fresh in every pass, so a result or reason left by the case before cannot satisfy the
        // checks.
        unsigned char* rgba = nullptr;
        int width = 0, height = 0;
        char error[200] = "";
        const FLAG ok = WTimage_decode(k.data, k.size, &rgba, &width, &height, error, sizeof error);
        // A truncated JPEG may decode (libjpeg fills the rest grey): then its
        // size must be right.
        if (ok && k.data == truncated.data()) {
            EXPECT_EQ(width, 64);
            // Pixels are released only after a successful decode; the refused cases have none to
            // free.
            WTimage_free(rgba);
            continue;
        }
        EXPECT_FALSE(ok) << k.says;
        EXPECT_NE(std::string(error).find(k.says), std::string::npos) << error;
    }
}

TEST(ImageDecode, ReadsJpegAndPngIntoRgbaRows) {
    const auto jpeg = CheckerJpeg();
    unsigned char* rgba = nullptr;
    int width = 0, height = 0;
    // Passes no error buffer, with size 0, so a caller that needs no reason may leave it out.
    ASSERT_TRUE(WTimage_decode(jpeg.data(), static_cast<long>(jpeg.size()), &rgba, &width, &height,
                               nullptr, 0));
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 64);
    // A pixel starts at (row * width + column) * 4. Row 4, column 4 is the middle of the first
    // square, away from its edges, and the limits of 40 and 215 allow for JPEG loss.
    EXPECT_LT(rgba[(4 * 64 + 4) * 4], 40);   // top left square black
    EXPECT_GT(rgba[(4 * 64 + 12) * 4], 215); // the next one white
    EXPECT_EQ(rgba[3], 255);
    // Released here because the PNG decode below stores its own pixels in the same pointer.
    WTimage_free(rgba);
    // A PNG: the renderer's own snapshot of a 16 x 8 window.
    WTuniverse_new();
    ASSERT_TRUE(WTrender_available());
    WTwindow* w = WTwindow_new(0, 0, 16, 8);
    WTwindow_setbgcolor(w, 1, 0, 0);
    // The frame has to be drawn before the snapshot; with no geometry the picture is the red
    // background alone.
    WTuniverse_go1();
    const std::string path =
        (fs::temp_directory_path() / ("wtk_decode_" + std::to_string(::getpid()) + ".png"))
            .string();
    ASSERT_TRUE(WTwindow_savepng(w, path.c_str()));
    WTuniverse_delete();
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep this from being read as a function declaration. The empty braces
    // make the end-of-stream iterator.
    const std::vector<unsigned char> png((std::istreambuf_iterator<char>(in)), {});
    // Removed before the decode is checked, so a failure there leaves no file behind.
    std::remove(path.c_str());
    ASSERT_TRUE(WTimage_decode(png.data(), static_cast<long>(png.size()), &rgba, &width, &height,
                               nullptr, 0));
    EXPECT_EQ(width, 16);
    EXPECT_EQ(height, 8);
    // PNG is lossless, so the red background must come back exactly, without the room the JPEG
    // checks need.
    EXPECT_EQ(rgba[0], 255);
    EXPECT_EQ(rgba[1], 0);
    EXPECT_EQ(rgba[3], 255);
    WTimage_free(rgba);
}

} // namespace
