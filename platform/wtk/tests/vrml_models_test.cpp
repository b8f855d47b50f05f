// The VRML reader on models as users' tools write them: scripts, routes,
// sensors and interpolators passed over by name; colours per face and per
// vertex; VRML97's texture mapping of face sets and primitives with texture
// transforms; crease angles; and files of VRML's relatives named as such.
// Pictures are judged by their colours and where they lie.
#include "wt.h"

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace vrml_models {

namespace fs = std::filesystem;

constexpr int kWidth = 160, kHeight = 120;

// 64 x 64 pixels in four quadrants: red top left, green top right, blue
// bottom left, yellow bottom right; one look tells how an image lies.
std::vector<unsigned char> QuadrantJpeg() {
    jpeg_compress_struct info{};
    jpeg_error_mgr err{};
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = 64;
    info.image_height = 64;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(64 * 3);
    while (info.next_scanline < 64) {
        const bool top = info.next_scanline < 32;
        for (int x = 0; x < 64; ++x) {
            const bool left = x < 32;
            const unsigned char r = (top && left) || (!top && !left) ? 255 : 0;
            const unsigned char g = !left ? 255 : 0;
            const unsigned char b = !top && left ? 255 : 0;
            row[x * 3] = r;
            row[x * 3 + 1] = g;
            row[x * 3 + 2] = b;
        }
        JSAMPROW line = row.data();
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<unsigned char> bytes(out, out + size);
    std::free(out);
    return bytes;
}

std::vector<std::string> g_messages;

struct Spot {
    long count = 0;
    double x = 0, y = 0; // centroid, picture rows grow downward
};

class VrmlModels : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("vrml_models_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        const auto jpeg = QuadrantJpeg();
        std::ofstream(dir_ / "quad.jpg", std::ios::binary)
            .write(reinterpret_cast<const char*>(jpeg.data()), static_cast<long>(jpeg.size()));
        WTuniverse_new();
        ASSERT_TRUE(WTrender_available()) << "no OpenGL renderer (Mesa's EGL) in this process";
        window_ = WTwindow_new(0, 0, kWidth, kHeight);
        WTwindow_setviewpoint(window_, WTviewpoint_new());
        WTwindow_setbgcolor(window_, 0.2f, 0.2f, 0.2f);
        g_messages.clear();
        WTmessage_setsink([](const char* text) { g_messages.emplace_back(text); });
    }
    void TearDown() override {
        WTmessage_setsink(nullptr);
        WTuniverse_delete();
        fs::remove_all(dir_);
    }

    std::string Write(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / name, std::ios::binary) << text;
        return (dir_ / name).string();
    }

    // Loads the model as the only thing in the universe; null when refused.
    WTnode* Show(const std::string& text) {
        while (WTnode_numchildren(WTuniverse_getrootnodes()) > 0)
            WTnode_delete(WTnode_getchild(WTuniverse_getrootnodes(), 0));
        g_messages.clear();
        return WTnode_load(WTuniverse_getrootnodes(), Write("model.wrl", text).c_str(), 1.0f);
    }

    std::vector<unsigned char> Frame() {
        WTuniverse_go1();
        std::vector<unsigned char> rgb(kWidth * kHeight * 3);
        EXPECT_TRUE(WTwindow_readpixels(window_, rgb.data(), static_cast<long>(rgb.size())));
        return rgb;
    }

    // Where the pixels of each pure colour lie: 'r', 'g', 'b', 'y' (yellow).
    std::map<char, Spot> Spots() {
        const auto rgb = Frame();
        std::map<char, Spot> spots;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const unsigned char* c = &rgb[static_cast<size_t>((y * kWidth + x) * 3)];
                const bool r = c[0] > 150, g = c[1] > 150, b = c[2] > 150;
                const bool r0 = c[0] < 100, g0 = c[1] < 100, b0 = c[2] < 100;
                const char name = r && g0 && b0   ? 'r'
                                  : g && r0 && b0 ? 'g'
                                  : b && r0 && g0 ? 'b'
                                  : r && g && b0  ? 'y'
                                                  : 0;
                if (!name)
                    continue;
                Spot& s = spots[name];
                ++s.count;
                s.x += x;
                s.y += y;
            }
        for (auto& [name, s] : spots) {
            s.x /= static_cast<double>(s.count);
            s.y /= static_cast<double>(s.count);
        }
        return spots;
    }

    size_t Shades() {
        const auto rgb = Frame();
        std::set<long> colours;
        for (size_t i = 0; i < rgb.size(); i += 3)
            if (!(rgb[i] == 51 && rgb[i + 1] == 51 && rgb[i + 2] == 51))
                colours.insert(rgb[i] << 16 | rgb[i + 1] << 8 | rgb[i + 2]);
        return colours.size();
    }

    bool Said(const std::string& text) const {
        for (const std::string& m : g_messages)
            if (m.find(text) != std::string::npos)
                return true;
        return false;
    }

    fs::path dir_;
    WTwindow* window_ = nullptr;
};

// A Script's interface, routes in a node's body and at the top, sensors and
// interpolators: each is named once with its line, and the geometry loads.
TEST_F(VrmlModels, ScriptsRoutesSensorsAndInterpolatorsArePassedOverByName) {
    WTnode* model = Show(R"(#VRML V2.0 utf8
DEF Door Transform { translation 0 0 -4
  children [
    DEF Vault Shape { geometry Box { } }
    DEF Touch TouchSensor { }
    ROUTE Touch.isOver TO Opener.openVault
  ]
  ROUTE Touch.touchTime TO Opener.openVault
}
DEF Opener Script {
  eventIn SFTime openVault
  eventOut SFBool opened
  field SFNode door USE Door
  field MFFloat keys [ 0, 0.5, 1 ]
  exposedField SFString label "vault"
  url "javascript: function openVault(t) { opened = true; }"
}
DEF Clock TimeSensor { cycleInterval 2 }
DEF Swing OrientationInterpolator { key [ 0 1 ] keyValue [ 0 1 0 0, 0 1 0 1.57 ] }
ROUTE Clock.fraction_changed TO Swing.set_fraction
ROUTE Swing.value_changed TO Door.set_rotation
Script { url "vrmlscript: function initialize() { }" }
)");
    ASSERT_NE(model, nullptr) << WTuniverse_getlasterror();
    EXPECT_EQ(WTnode_numchildren(WTuniverse_getrootnodes()), 1);
    Frame();
    EXPECT_EQ(WTwindow_numpolys(window_), 6); // the box
    const std::string path = (dir_ / "model.wrl").string();
    const std::vector<std::string> named = {
        ":5: TouchSensor is not drawn", ":6: ROUTE is not drawn",
        ":8: ROUTE is not drawn",       ":10: Script is not drawn",
        ":18: TimeSensor is not drawn", ":19: OrientationInterpolator is not drawn",
        ":20: ROUTE is not drawn",      ":21: ROUTE is not drawn",
        ":22: Script is not drawn"};
    for (const std::string& n : named)
        EXPECT_TRUE(Said(path + n)) << n;
    EXPECT_EQ(g_messages.size(), named.size());
    for (const std::string& m : g_messages)
        EXPECT_EQ(m.rfind("WTK Warning: ", 0), 0u) << m;

    // An animated model names its first hundred and counts the rest.
    std::string clocks = "#VRML V2.0 utf8\n";
    for (int i = 0; i < 105; ++i)
        clocks += "TimeSensor { }\n";
    ASSERT_NE(Show(clocks), nullptr) << WTuniverse_getlasterror();
    ASSERT_EQ(g_messages.size(), 101u);
    EXPECT_TRUE(Said(path + ":101: TimeSensor is not drawn"));
    EXPECT_TRUE(Said(path + ": 5 more nodes and routes are not drawn"));

    // What is not VRML97 stays an error with its line.
    struct Case {
        const char* text;
        const char* says;
    } cases[] = {
        {"Script {\n eventIn SFTme go }\n", ":3: unknown field type \"SFTme\""},
        {"Script {\n field SFFloat }\n", ":3: expected the name of the field"},
        {"Group {\n eventIn SFTime go }\n",
         ":3: eventIn is declared only in a Script, not in a Group"},
        {"Group { }\nROUTE A.b\n", ":3: expected ROUTE node.event TO node.event"},
        {"Group { ROUTE A.b TO }\n", ":2: expected ROUTE node.event TO node.event"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Show(std::string("#VRML V2.0 utf8\n") + c.text), nullptr) << c.text;
        EXPECT_NE(std::string(WTuniverse_getlasterror()).find(c.says), std::string::npos)
            << WTuniverse_getlasterror();
    }
}

const char* const kCubeHead = R"(#VRML V2.0 utf8
Transform { translation 0 0 -4 children Shape {
  appearance Appearance { material Material { diffuseColor 1 1 1 } }
  geometry IndexedFaceSet {
    coord Coordinate { point [ -1 -1 1, 1 -1 1, 1 1 1, -1 1 1,
                               -1 -1 -1, 1 -1 -1, 1 1 -1, -1 1 -1 ] }
    # front (toward the viewer) first, then back, left, right, bottom, top
    coordIndex [ 0 1 2 3 -1, 5 4 7 6 -1, 4 0 3 7 -1, 1 5 6 2 -1, 4 5 1 0 -1, 3 2 6 7 -1 ]
)";

// Colours replace the material's diffuse colour, per face or per vertex, by
// colorIndex or in order; the viewer sees the front face of the cube.
TEST_F(VrmlModels, ColoursPerFaceAndPerVertexReplaceTheDiffuseColour) {
    struct Case {
        const char* fields;
        const char* shows; // the colours seen, in the front face's left-to-right order
    } cases[] = {
        {"color Color { color [ 1 0 0 ] } colorPerVertex FALSE colorIndex [ 0 0 0 0 0 0 ]", "r"},
        {"color Color { color [ 0 1 0, 1 0 0, 1 0 0, 1 0 0, 1 0 0, 1 0 0 ] }"
         " colorPerVertex FALSE",
         "g"},
        // Per vertex by colorIndex: the front face's left corners blue, right yellow.
        {"color Color { color [ 0 0 1, 1 1 0 ] }"
         " colorIndex [ 0 1 1 0 -1, 0 0 0 0 -1, 0 0 0 0 -1, 0 0 0 0 -1, 0 0 0 0 -1, 0 0 0 0 -1 ]",
         "by"},
        // Per vertex by coordIndex: points 0 and 3 left, 1 and 2 right.
        {"color Color { color [ 1 0 0, 0 1 0, 0 1 0, 1 0 0, 0 0 0, 0 0 0, 0 0 0, 0 0 0 ] }", "rg"},
    };
    for (const Case& c : cases) {
        ASSERT_NE(Show(std::string(kCubeHead) + c.fields + " } } }\n"), nullptr)
            << c.fields << ": " << WTuniverse_getlasterror();
        const auto spots = Spots();
        const std::string shows = c.shows;
        for (size_t i = 0; i < shows.size(); ++i) {
            ASSERT_TRUE(spots.count(shows[i])) << c.fields;
            EXPECT_GT(spots.at(shows[i]).count, kWidth * kHeight / (8 * shows.size())) << c.fields;
            if (i > 0) {
                EXPECT_LT(spots.at(shows[i - 1]).x, spots.at(shows[i]).x) << c.fields;
            }
        }
        for (const auto& [name, spot] : spots)
            EXPECT_NE(shows.find(name), std::string::npos)
                << c.fields << ": " << spot.count << " pixels of " << name;
    }
}

const char* const kGreenCubeHead = R"(#VRML V2.0 utf8
Transform { translation 0 0 -4 children Shape {
  appearance Appearance { material Material { diffuseColor 0 1 0 } }
  geometry IndexedFaceSet {
    coord Coordinate { point [ -1 -1 1, 1 -1 1, 1 1 1, -1 1 1,
                               -1 -1 -1, 1 -1 -1, 1 1 -1, -1 1 -1 ] }
    # front (toward the viewer) first, then back, left, right, bottom, top
    coordIndex [ 0 1 2 3 -1, 5 4 7 6 -1, 4 0 3 7 -1, 1 5 6 2 -1, 4 5 1 0 -1, 3 2 6 7 -1 ]
)";

// Colour lists as exporters write them, shorter than the faces or corners
// they colour or naming colours the Color lacks: the model loads, each
// defect named once with the face set's file and line, and what has no
// colour of its own keeps the material's (green) diffuse colour.
TEST_F(VrmlModels, ColourListsShortOfTheirFacesLoadWithTheMaterialColourAndAWarning) {
    struct Case {
        const char* fields;
        const char* shows; // the pure colours seen on the front face
        std::vector<std::string> says;
    } cases[] = {
        {"color Color { color [ 1 0 0 ] } colorPerVertex FALSE",
         "r",
         {":4: the Color holds 1 colours for 6 faces: the rest take the material's colour"}},
        {"color Color { color [ 1 0 0, 1 0 0 ] } colorPerVertex FALSE colorIndex [ 3 0 0 0 0 0 ]",
         "g",
         {":4: colorIndex entry 0 refers to no colour of the 2 of the Color: those faces take "
          "the material's colour"}},
        {"color Color { color [ 1 0 0 ] } colorPerVertex FALSE colorIndex [ 0 ]",
         "r",
         {":4: colorIndex holds 1 entries for 6 faces: the rest take the material's colour"}},
        {"color Color { color [ 0 0 1 ] } colorPerVertex FALSE colorIndex [ 0 0 7 -1 2 0 ]",
         "b",
         {":4: colorIndex entry 2 and 2 more refer to no colour of the 1 of the Color: those "
          "faces take the material's colour"}},
        // Per vertex by coordIndex: the front's lower points red, its upper
        // ones without a colour.
        {"color Color { color [ 1 0 0, 1 0 0 ] }",
         "rg",
         {":4: the Color holds 2 colours for 8 points: the rest take the material's colour"}},
        {"color Color { color [ 0 0 1 ] } colorIndex [ 0 0 0 0 -1 ]",
         "b",
         {":4: colorIndex holds 5 entries, fewer than the 30 of coordIndex: the rest take the "
          "material's colour"}},
        {"color Color { color [ 0 0 1 ] } colorIndex [ 0 0 4 4 -1 ]",
         "bg",
         {":4: colorIndex holds 5 entries, fewer than the 30 of coordIndex",
          ":4: colorIndex entry 2 and 1 more refer to no colour of the 1 of the Color: those "
          "corners take the material's colour"}},
        // A colour cut short is left out.
        {"color Color { color [ 1 0 0, 1 0 ] } colorPerVertex FALSE",
         "r",
         {":9: color of Color holds 5 numbers, not a multiple of 3: the last 2 are left out",
          ":4: the Color holds 1 colours for 6 faces"}},
    };
    const std::string path = (dir_ / "model.wrl").string();
    for (const Case& c : cases) {
        ASSERT_NE(Show(std::string(kGreenCubeHead) + c.fields + " } } }\n"), nullptr)
            << c.fields << ": " << WTuniverse_getlasterror();
        const auto spots = Spots();
        for (const char name : std::string(c.shows)) {
            ASSERT_TRUE(spots.count(name)) << c.fields << ": no " << name;
            EXPECT_GT(spots.at(name).count, kWidth * kHeight / 40) << c.fields << ": " << name;
        }
        for (const auto& [name, spot] : spots)
            EXPECT_NE(std::string(c.shows).find(name), std::string::npos)
                << c.fields << ": " << spot.count << " pixels of " << name;
        for (const std::string& said : c.says)
            EXPECT_TRUE(Said(path + said)) << c.fields << ": " << said << "\n"
                                           << (g_messages.empty() ? "" : g_messages.front());
        EXPECT_EQ(g_messages.size(), c.says.size()) << c.fields;
    }
    // Lower points red, upper ones the material's green.
    ASSERT_NE(Show(std::string(kGreenCubeHead) + "color Color { color [ 1 0 0, 1 0 0 ] } } } }\n"),
              nullptr);
    const auto spots = Spots();
    EXPECT_GT(spots.at('r').y, spots.at('g').y);
    // Used again, a face set is named once.
    ASSERT_NE(Show(R"(#VRML V2.0 utf8
DEF Part Shape { geometry IndexedFaceSet {
  coord Coordinate { point [ 0 0 0, 1 0 0, 1 1 0 ] } coordIndex [ 0 1 2 -1, 0 2 1 ]
  color Color { color [ 1 0 0 ] } colorPerVertex FALSE } }
Transform { translation 2 0 0 children USE Part }
)"),
              nullptr)
        << WTuniverse_getlasterror();
    EXPECT_EQ(g_messages.size(), 1u);
    // A model of many such face sets names the first hundred and counts the rest.
    std::string parts = "#VRML V2.0 utf8\n";
    for (int i = 0; i < 105; ++i)
        parts +=
            "Shape { geometry IndexedFaceSet { coord Coordinate { point [ 0 0 0, 1 0 0, "
            "1 1 0 ] } coordIndex [ 0 1 2 ] color Color { color [ 1 0 0 ] } colorIndex [ 0 ] } }\n";
    ASSERT_NE(Show(parts), nullptr) << WTuniverse_getlasterror();
    ASSERT_EQ(g_messages.size(), 101u);
    EXPECT_TRUE(Said(path + ":101: colorIndex holds 1 entries, fewer than the 3 of coordIndex"));
    EXPECT_TRUE(Said(path + ": 5 more defects are drawn past"));
    // What cannot be read as colours stays an error with its line.
    EXPECT_EQ(Show(std::string(kGreenCubeHead) + "color Color { color [ 1 0 0..5 ] } } } }\n"),
              nullptr);
    EXPECT_NE(std::string(WTuniverse_getlasterror()).find(":9: color of Color: \"0..5\" is not"),
              std::string::npos)
        << WTuniverse_getlasterror();
}

// A face naming a point the Coordinate lacks (also one far past any a cast
// could hold) is left out with a warning naming the face set's line; the
// other faces are drawn and keep the colours of their place in coordIndex.
TEST_F(VrmlModels, FacesNamingPointsTheCoordinateLacksAreLeftOut) {
    struct Case {
        const char* index;
        int polygons;
        const char* says;
    } cases[] = {
        {"5 4 9 6 -1, 0 1 2 3 -1, 4 0 3 7 -1, 1 5 6 2 -1, 4 5 1 0 -1, 3 2 6 7", 5,
         ":4: coordIndex entry 2 refers to no point of the 8 of the Coordinate: 1 face is left "
         "out"},
        {"5 4 3e9 6 -1, 0 1 2 3 -1, 4 0 3 7 -1, 1 5 6 2 -1, 4 5 8 0 -1, 3 2 6 7", 4,
         ":4: coordIndex entry 2 and 1 more refer to no point of the 8 of the Coordinate: 2 "
         "faces are left out"},
    };
    const std::string path = (dir_ / "model.wrl").string();
    for (const Case& c : cases) {
        const std::string text = std::string(R"(#VRML V2.0 utf8
Transform { translation 0 0 -4 children Shape {
  appearance Appearance { material Material { diffuseColor 0 1 0 } }
  geometry IndexedFaceSet {
    coord Coordinate { point [ -1 -1 1, 1 -1 1, 1 1 1, -1 1 1,
                               -1 -1 -1, 1 -1 -1, 1 1 -1, -1 1 -1 ] }
    coordIndex [ )") + c.index + R"( ]
    color Color { color [ 0 0 1, 1 0 0, 0 0 1, 0 0 1, 0 0 1, 0 0 1 ] }
    colorPerVertex FALSE
} } }
)";
        ASSERT_NE(Show(text), nullptr) << c.index << ": " << WTuniverse_getlasterror();
        const auto spots = Spots();
        EXPECT_EQ(WTwindow_numpolys(window_), c.polygons) << c.index;
        ASSERT_TRUE(spots.count('r')) << c.index << ": the front is not red";
        EXPECT_GT(spots.at('r').count, kWidth * kHeight / 10) << c.index;
        EXPECT_TRUE(Said(path + c.says))
            << c.index << ": " << (g_messages.empty() ? "" : g_messages.front());
        EXPECT_EQ(g_messages.size(), 1u) << c.index;
    }
}

// Texture coordinates short of the corners: those corners take VRML97's
// default mapping, the face set is named with its line, and the image lies
// as it does with whole lists. A face set's own normals are not read, so
// their lists cannot refuse a model.
TEST_F(VrmlModels, TextureAndNormalListsShortOfTheirCornersLoadWithAWarning) {
    struct Case {
        const char* fields;
        std::vector<std::string> says;
    } cases[] = {
        {"texCoord TextureCoordinate { point [ 0 0, 1 0, 1 1, 0 1 ] } texCoordIndex [ 0 1 ]",
         {":5: texCoordIndex holds 2 entries, fewer than the 4 of coordIndex: the rest take the "
          "default mapping"}},
        {"texCoord TextureCoordinate { point [ 0 0, 1 0, 1 1, 0 1 ] } texCoordIndex [ 0 1 2 9 ]",
         {":5: texCoordIndex entry 3 refers to no point of the 4 of the TextureCoordinate: those "
          "corners take the default mapping"}},
        {"texCoord TextureCoordinate { point [ 0 0, 1 0, 1 1, 0 ] }",
         {":7: point of TextureCoordinate holds 7 numbers, not a multiple of 2: the last 1 are "
          "left out",
          ":5: coordIndex entry 3 refers to no point of the 3 of the TextureCoordinate"}},
        {"normal Normal { vector [ 0 0 1 ] } normalIndex [ 0 ]", {}},
        {"normal Normal { vector [ 0 0 1 ] } normalIndex [ 0 5 7 ] normalPerVertex TRUE", {}},
    };
    const std::string path = (dir_ / "model.wrl").string();
    for (const Case& c : cases) {
        const std::string text = std::string("#VRML V2.0 utf8\nTransform { translation 0 0 -4 "
                                             "children Shape {\n"
                                             "  appearance Appearance { texture ImageTexture { "
                                             "url \"quad.jpg\" } }\n") +
                                 "  geometry\n"
                                 "  IndexedFaceSet { coord Coordinate { point [ -1 -1 0, 1 -1 0, "
                                 "1 1 0, -1 1 0 ] }\n  coordIndex [ 0 1 2 3 ]\n  " +
                                 c.fields + " } } }\n";
        ASSERT_NE(Show(text), nullptr) << c.fields << ": " << WTuniverse_getlasterror();
        const auto spots = Spots();
        ASSERT_EQ(spots.size(), 4u) << c.fields;
        EXPECT_LT(spots.at('r').x, spots.at('g').x) << c.fields;
        EXPECT_LT(spots.at('r').y, spots.at('b').y) << c.fields;
        EXPECT_LT(spots.at('b').x, spots.at('y').x) << c.fields;
        for (const std::string& said : c.says)
            EXPECT_TRUE(Said(path + said)) << c.fields << ": " << said << "\n"
                                           << (g_messages.empty() ? "" : g_messages.front());
        EXPECT_EQ(g_messages.size(), c.says.size()) << c.fields;
    }
}

// A Script's field may name the node whose DEF encloses it (a script that
// moves its own group) and the script itself; the model loads and draws.
// Anywhere else a node that contains itself stays an error.
TEST_F(VrmlModels, ScriptFieldsMayNameTheNodesAroundThem) {
    ASSERT_NE(Show(R"(#VRML V2.0 utf8
DEF G Transform { translation 0 0 -4 children [
  Shape { geometry Box { } }
  DEF S Script {
    field SFNode group USE G
    field MFNode both [ USE G USE S ]
    url "javascript: function initialize() { }"
  }
] }
Transform { children USE G }
)"),
              nullptr)
        << WTuniverse_getlasterror();
    Frame();
    EXPECT_EQ(WTwindow_numpolys(window_), 12); // the box, and again where it is used
    const std::string path = (dir_ / "model.wrl").string();
    EXPECT_TRUE(Said(path + ":4: Script is not drawn"));
    EXPECT_EQ(g_messages.size(), 1u);

    struct Case {
        const char* text;
        const char* says;
    } cases[] = {
        {"DEF G Group { children [\n USE G ] }\n",
         ":3: USE of \"G\" inside the node it names: a node cannot contain itself"},
        {"DEF G Group { children [ Shape { geometry DEF B Box { size\n USE B } } ] }\n",
         ":3: USE of \"B\" inside the node it names"},
        {"DEF G Group { children [ Script { url \"\" }\n USE H ] }\n",
         ":3: USE of undefined name \"H\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Show(std::string("#VRML V2.0 utf8\n") + c.text), nullptr) << c.text;
        EXPECT_NE(std::string(WTuniverse_getlasterror()).find(c.says), std::string::npos)
            << WTuniverse_getlasterror();
    }

    // A DEF of the same name completed inside the node is the newer one: the
    // USE after it names the inner box, no cycle.
    ASSERT_NE(Show(R"(#VRML V2.0 utf8
DEF A Transform { translation 0 0 -4 children [
  DEF A Shape { geometry Box { } }
  Transform { translation 0 2 0 children USE A }
] }
)"),
              nullptr)
        << WTuniverse_getlasterror();
    Frame();
    EXPECT_EQ(WTwindow_numpolys(window_), 12); // counted as in the case above
}

// The image lies on each face of a primitive as VRML97 wraps it, and on a
// face set by the default mapping, moved by the texture transform: seen from
// the viewer, red and green are above blue and yellow, red and blue left.
TEST_F(VrmlModels, TexturesWrapPrimitivesAndFaceSetsAsVrml97Says) {
    struct Case {
        const char* rotation; // turns the face to the viewer
        const char* geometry;
        const char* transform; // TextureTransform fields
        const char* order;     // top left, top right, bottom left, bottom right
    } cases[] = {
        {"0 1 0 0", "Box { }", "", "rgby"},       // front
        {"0 1 0 3.14159", "Box { }", "", "rgby"}, // back
        {"0 1 0 -1.5708", "Box { }", "", "rgby"}, // right
        {"0 1 0 1.5708", "Box { }", "", "rgby"},  // left
        {"1 0 0 1.5708", "Box { }", "", "rgby"},  // top
        {"1 0 0 -1.5708", "Box { }", "", "rgby"}, // bottom
        // The seam of a cylinder, cone and sphere lies at the back: the
        // front shows the image's middle, its left half left of its right.
        {"0 1 0 0", "Cylinder { }", "", "rgby"},
        {"0 1 0 0", "Sphere { }", "", "rgby"},
        {"0 1 0 0", "Cone { }", "", "rgby"},
        {"1 0 0 1.5708", "Cylinder { }", "", "rgby"},  // the top cap
        {"1 0 0 -1.5708", "Cylinder { }", "", "rgby"}, // the bottom cap
        {"0 1 0 0", "Box { }", "rotation 3.14159 center 0.5 0.5", "ybgr"},
        {"0 1 0 0", "Box { }", "translation 0.5 0", "gryb"},
        {"0 1 0 0",
         "IndexedFaceSet { coord Coordinate { point [ -1 -1 0, 1 -1 0, 1 1 0, -1 1 0 ] }"
         " coordIndex [ 0 1 2 3 ] }",
         "", "rgby"},
        {"0 1 0 0",
         "IndexedFaceSet { coord Coordinate { point [ -1 -1 0, 1 -1 0, 1 1 0, -1 1 0 ] }"
         " coordIndex [ 0 1 2 3 ] }",
         "scale 1 -1", "byrg"},
    };
    for (const Case& c : cases) {
        const std::string text =
            std::string("#VRML V2.0 utf8\nTransform { translation 0 0 -4 rotation ") + c.rotation +
            " children Shape {\n"
            "  appearance Appearance { texture ImageTexture { url \"quad.jpg\" }\n"
            "    textureTransform TextureTransform { " +
            c.transform + " } }\n  geometry " + c.geometry + " } }\n";
        ASSERT_NE(Show(text), nullptr) << WTuniverse_getlasterror();
        const auto spots = Spots();
        const std::string what =
            std::string(c.geometry) + " turned " + c.rotation + " " + c.transform;
        ASSERT_EQ(spots.size(), 4u) << what;
        for (const auto& [name, spot] : spots)
            EXPECT_GT(spot.count, 100) << what << ": " << name;
        const Spot tl = spots.at(c.order[0]), tr = spots.at(c.order[1]);
        const Spot bl = spots.at(c.order[2]), br = spots.at(c.order[3]);
        EXPECT_LT(tl.x, tr.x) << what;
        EXPECT_LT(bl.x, br.x) << what;
        EXPECT_LT(tl.y, bl.y) << what;
        EXPECT_LT(tr.y, br.y) << what;
    }
    EXPECT_TRUE(g_messages.empty()) << (g_messages.empty() ? "" : g_messages.front());
}

// A ball of 12 x 8 faces under a light: creaseAngle 0 draws its facets, a
// crease angle above the angle between neighbours draws it smooth.
TEST_F(VrmlModels, CreaseAngleDecidesBetweenFacetsAndSmoothShading) {
    std::string points, index;
    constexpr int kSlices = 12, kStacks = 8;
    for (int i = 0; i <= kStacks; ++i)
        for (int j = 0; j < kSlices; ++j) {
            const double th = M_PI * i / kStacks, ph = 2 * M_PI * j / kSlices;
            char p[80];
            std::snprintf(p, sizeof p, "%.5f %.5f %.5f, ", std::sin(th) * std::cos(ph),
                          std::cos(th), std::sin(th) * std::sin(ph));
            points += p;
        }
    for (int i = 0; i < kStacks; ++i)
        for (int j = 0; j < kSlices; ++j) {
            const int a = i * kSlices + j, b = i * kSlices + (j + 1) % kSlices;
            index += std::to_string(a) + " " + std::to_string(b) + " " +
                     std::to_string(b + kSlices) + " " + std::to_string(a + kSlices) + " -1 ";
        }
    const auto ball = [&](const char* crease) {
        return std::string("#VRML V2.0 utf8\nTransform { translation 0 0 -4 children Shape {\n"
                           "  appearance Appearance { material Material { } }\n"
                           "  geometry IndexedFaceSet { creaseAngle ") +
               crease + " coord Coordinate { point [ " + points + " ] } coordIndex [ " + index +
               " ] } } }\n";
    };
    WTnode* sun = WTlightnode_newdirected(WTuniverse_getrootnodes());
    const WTp3 along = {0.5f, 0.7f, 1};
    WTlightnode_setdirection(sun, along);
    std::map<std::string, size_t> shades;
    for (const char* crease : {"0", "1", "4"}) {
        ASSERT_NE(
            WTnode_load(WTuniverse_getrootnodes(), Write("ball.wrl", ball(crease)).c_str(), 1.0f),
            nullptr)
            << WTuniverse_getlasterror();
        shades[crease] = Shades();
        WTnode_delete(WTnode_getchild(WTuniverse_getrootnodes(), 1));
    }
    EXPECT_LE(shades["0"], static_cast<size_t>(kSlices * kStacks));
    EXPECT_GT(shades["1"], 3 * shades["0"]);
    EXPECT_GT(shades["4"], 3 * shades["0"]);
    // Below 0 draws the facets, as 0 does, with a warning.
    g_messages.clear();
    ASSERT_NE(WTnode_load(WTuniverse_getrootnodes(), Write("ball.wrl", ball("-1")).c_str(), 1.0f),
              nullptr)
        << WTuniverse_getlasterror();
    EXPECT_EQ(Shades(), shades["0"]);
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_NE(
        g_messages[0].find("ball.wrl:4: creaseAngle of IndexedFaceSet is below 0: taken as 0"),
        std::string::npos)
        << g_messages[0];
}

// VRML 1.0 and X3D files are named for what they are, with what is expected.
TEST_F(VrmlModels, Vrml1AndX3dFilesAreNamedForWhatTheyAre) {
    struct Case {
        const char* text;
        const char* says;
    } cases[] = {
        {"#VRML V1.0 ascii\nSeparator { Cube { } }\n", "a VRML 1.0 file"},
        {"#X3D V3.0 utf8\nPROFILE Immersive\n", "an X3D file (classic VRML encoding)"},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE X3D>\n<X3D profile='Immersive'>\n",
         "an X3D file (XML encoding)"},
        {"\xEF\xBB\xBF<X3D version='3.2'><Scene/></X3D>\n", "an X3D file (XML encoding)"},
    };
    for (const Case& c : cases) {
        const std::string path = Write("model.x", c.text);
        EXPECT_EQ(WTnode_load(WTuniverse_getrootnodes(), path.c_str(), 1.0f), nullptr);
        const std::string error = WTuniverse_getlasterror();
        EXPECT_NE(error.find(path + ":1: " + c.says +
                             ", not a VRML97 file (the first line must "
                             "start with #VRML V2.0)"),
                  std::string::npos)
            << error;
        EXPECT_TRUE(Said(c.says)) << c.says;
    }
    // Other files stay unknown to the kit.
    g_messages.clear();
    EXPECT_EQ(WTnode_load(nullptr, Write("notes.txt", "<html>\n").c_str(), 1.0f), nullptr);
    EXPECT_TRUE(Said("Unknown file type: 4 of file")) << (g_messages.empty() ? "" : g_messages[0]);
}

} // namespace vrml_models
