// The VRML reader against hostile but plausible model files: deep nesting,
// defined nodes used over and over, numbers far outside any list.
#include "wt.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Each test writes a small generated VRML text to one model.wrl in a directory of its own and
// loads it with WTnode_load into a fresh universe. The string builders make short texts that stand
// for huge or very deep node trees. Refused models must return null, leave a located error and add
// nothing under the root, while accepted ones are judged by counting the geometry nodes in the
// returned tree.
class VrmlBounds : public ::testing::Test {
protected:
    void SetUp() override {
        WTuniverse_new();
        // Process id and test name together keep test processes running side by side out of each
        // other's files.
        dir_ = std::filesystem::temp_directory_path() /
               ("vrml_bounds_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        WTuniverse_delete();
        std::filesystem::remove_all(dir_);
    }
    std::string Write(const std::string& text) {
        const auto path = dir_ / "model.wrl";
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the path is returned. A second call in the same test replaces the first model.
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    std::filesystem::path dir_;
};

// Walks the tree recursively and counts a geometry once per place it is reached, so a shape
// brought in by two USEs counts as two.
int CountGeometries(WTnode* node) {
    int n = WTnode_gettype(node) == WTNODE_GEOMETRY ? 1 : 0;
    for (int i = 0; i < WTnode_numchildren(node); ++i)
        n += CountGeometries(WTnode_getchild(node, i));
    return n;
}

const std::string kHead = "#VRML V2.0 utf8\n";
const std::string kTriangle =
    "Shape { geometry IndexedFaceSet { coord Coordinate { point [0 0 0 1 0 0 0 1 0] }"
    " coordIndex [0 1 2 -1] } }";

// N0 is a shape; each N<k> is a group that uses N<k-1> twice, so N<levels>
// stands for 2^levels shapes in a file of levels + 2 lines.
std::string Doublings(int levels, const std::string& shape = kTriangle) {
    std::string text = kHead + "DEF N0 " + shape + "\n";
    for (int k = 1; k <= levels; ++k)
        text += "DEF N" + std::to_string(k) + " Group { children [ USE N" + std::to_string(k - 1) +
                " USE N" + std::to_string(k - 1) + " ] }\n";
    return text;
}

// Nested(2, "X") gives "Group { children [ Group { children [ X ] } ] }", all on one line. Loops
// rather than recursion let it build depths of 200000.
std::string Nested(int depth, const std::string& inner) {
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "Group { children [ ";
    text += inner;
    for (int i = 0; i < depth; ++i)
        text += " ] }";
    return text;
}

TEST_F(VrmlBounds, HostileModelsAreRefusedWithFileLineAndReason) {
    // A shape of 3 points and 1000 corners, 2^11 times: few nodes, many corners.
    std::string corners;
    for (int i = 0; i < 250; ++i)
        corners += "0 1 2 -1 ";
    const std::string wideShape =
        "Shape { geometry IndexedFaceSet { coord Coordinate { point [0 0 0 1 0 0 0 1 0] }"
        " coordIndex [" +
        corners + "] } }";
    // Each defined chain is nested 200 deep inside the next one.
    std::string chain = kHead + "DEF A0 " + Nested(200, kTriangle) + "\n";
    // No chain is written deeper than 200 groups, below the 256 of the first case, yet A3 reaches
    // 800 groups through its USEs, so only a depth that follows USE can refuse it.
    for (int k = 1; k < 4; ++k)
        chain +=
            "DEF A" + std::to_string(k) + " " + Nested(200, "USE A" + std::to_string(k - 1)) + "\n";
    // The expected texts are fragments, so most limits can change without touching the cases. N29
    // alone stands for 536,870,912 shapes, and N40 for more than a 32-bit count can hold.
    struct Case {
        std::string text;
        const char* expected;
    } const cases[] = {
        {kHead + Nested(200000, kTriangle) + "\n", ":2: nodes nest deeper than 256 levels"},
        {kHead + "Transform { children [ " + std::string(100000, '[') + " ] }\n",
         ":2: unexpected \"[\" in a list"},
        {Doublings(29), "nodes (each USE builds its node again)"},
        {Doublings(40), "nodes (each USE builds its node again)"},
        {Doublings(11, wideShape), "points and face corners (each USE builds its node again)"},
        {chain, "levels (counting the nodes that USE brings in)"},
    };
    for (const Case& c : cases) {
        WTnode* root = WTuniverse_getrootnodes();
        // Taken anew for each case because the root node is shared by the whole loop.
        const int before = WTnode_numchildren(root);
        EXPECT_EQ(WTnode_load(root, Write(c.text).c_str(), 1.0f), nullptr) << c.text.substr(0, 80);
        const std::string error = WTuniverse_getlasterror();
        // rfind with position 0 matches only at the start, so this checks that the message begins
        // with the file's path.
        EXPECT_EQ(error.rfind((dir_ / "model.wrl").string() + ":", 0), 0u) << error;
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
        EXPECT_EQ(WTnode_numchildren(root), before);
    }
}

TEST_F(VrmlBounds, UsedNodesAreBuiltAtEveryUseWithinTheBounds) {
    // N10 alone (the earlier definitions are roots too): 2^0 + ... + 2^10 shapes.
    WTnode* model = WTnode_load(nullptr, Write(Doublings(10)).c_str(), 1.0f);
    ASSERT_NE(model, nullptr) << WTuniverse_getlasterror();
    EXPECT_EQ(CountGeometries(model), (1 << 11) - 1);
    WTnode_delete(model);

    // 250 groups plus Shape, IndexedFaceSet and Coordinate make 253 nested nodes, just inside the
    // 256 levels.
    WTnode* deep = WTnode_load(nullptr, Write(kHead + Nested(250, kTriangle) + "\n").c_str(), 1.0f);
    ASSERT_NE(deep, nullptr) << WTuniverse_getlasterror();
    EXPECT_EQ(CountGeometries(deep), 1);
    WTnode_delete(deep);
}

TEST_F(VrmlBounds, ChoicesFarOutsideTheListSelectNothing) {
    // With one choice, 1 is the first index past the end, 2147483648 is one more than a 32-bit int
    // holds, and 3e38 fits a float but no integer type of 64 bits or fewer.
    for (const char* which : {"1", "3e38", "2147483648", "-5"}) {
        const std::string text =
            kHead + "Switch { whichChoice " + which + " choice [ " + kTriangle + " ] }\n";
        WTnode* model = WTnode_load(nullptr, Write(text).c_str(), 1.0f);
        ASSERT_NE(model, nullptr) << which << ": " << WTuniverse_getlasterror();
        EXPECT_EQ(CountGeometries(model), 0) << which;
        WTnode_delete(model);
    }
    // The counterpart to the loop: a valid index does yield the shape, so the zeros above come
    // from the index and not from a Switch that drops its choices.
    WTnode* chosen = WTnode_load(
        nullptr, Write(kHead + "Switch { whichChoice 0 choice [ " + kTriangle + " ] }\n").c_str(),
        1.0f);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(CountGeometries(chosen), 1);
    WTnode_delete(chosen);
}

} // namespace
