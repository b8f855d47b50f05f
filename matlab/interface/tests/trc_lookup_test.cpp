/*
 * Checks that names from the host, given as plain paths or as block paths, lead to the right board
 * symbol, element offset and length. The fixture parses the same TRC file anew for each of its
 * tests and hands the tree, and for block paths also the service list, to the lookup functions.
 * These return -1 when the name is found; 126 comes with the name that failed in the error string.
 * The converter test needs no parsed file, as it only looks at the pattern and index made from a
 * block path.
 */
#include "korvant_test_paths.h"
#include "trc/trc_tree.h"
#include "variables/trc_lookup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The test board program's TRC file, parsed once per test.
class TrcLookup : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string src = std::string(SARNIC_TEST_DATA) + "/sarnic_board.trc";
        // The process id keeps test runs going on at the same time from writing to the same error
        // file.
        err_ = fs::temp_directory_path() / ("sarnic_lookup_" + std::to_string(::getpid()) + ".err");
        char* map = nullptr;
        ASSERT_EQ(trc_parse_file(src.c_str(), err_.c_str(), &map, &tree_, &services_), TRC_OK);
        std::free(map);
    }
    // Runs even when the assertion in SetUp has failed, which is why both pointers start as null.
    void TearDown() override {
        trc_free_services(services_);
        trc_free_tree(tree_, 1);
        fs::remove(err_);
    }
    TrcGroupNode* tree_ = nullptr;
    TrcServiceList* services_ = nullptr;
    fs::path err_;
};

TEST_F(TrcLookup, FindsPathsWithTheirTypeOffsetAndLength) {
    struct Case {
        const char* name;
        const char* symbol;
        std::int32_t type;
        std::uint32_t offset, length;
        int alignment;
    };
    // The T[...] wrapper is taken off before the search, so T[Types/tv_i8] finds the same kind of
    // entry as a bare path.
    const Case cases[] = {
        {"Types/tv_f64", "tv_f64", 4, 0, 4, 0},
        {"T[Types/tv_i8]", "tv_i8", 8, 0, 5, 0},
        {"Types/tv_pi16", "tv_pi16", 11, 0, 1, -1},
        {"Model Root/Sub/Mux/Out2", "tv_model_mux", 4, 0, 2, 1},
    };
    for (const Case& c : cases) {
        TrcFound found;
        std::string error_name;
        // An assertion, since the fields of found mean nothing after a failed lookup.
        ASSERT_EQ(trc_lookup(c.name, tree_, found, error_name), -1) << c.name;
        EXPECT_EQ(found.symbol, c.symbol);
        EXPECT_EQ(found.type, c.type) << c.name;
        EXPECT_EQ(found.offset, c.offset) << c.name;
        EXPECT_EQ(found.length, c.length) << c.name;
        EXPECT_EQ(found.alignment, c.alignment) << c.name;
    }
}

TEST_F(TrcLookup, UnknownAndMalformedNames) {
    struct Case {
        const char* name;
        int result;
        const char* error_name;
    };
    // T[...] is reported without its wrapper, P[...] with it. An unknown letter or an unclosed
    // bracket gives 10 instead, and the error name is then not compared.
    const Case cases[] = {
        {"Types/none", 126, "Types/none"},
        {"T[Types/none]", 126, "Types/none"},
        {"P[Types/tv_f64]", 126, "P[Types/tv_f64]"},
        {"Q[Types/tv_f64]", 10, ""},
        {"P[Types/tv_f64", 10, ""},
        {"42", 126, "42"},
    };
    for (const Case& c : cases) {
        TrcFound found;
        std::string error_name;
        EXPECT_EQ(trc_lookup(c.name, tree_, found, error_name), c.result) << c.name;
        if (c.result == 126) {
            EXPECT_EQ(error_name, c.error_name);
        }
    }
}

TEST_F(TrcLookup, BlockPathsSelectTheirElement) {
    struct Case {
        const char* name;
        const char* symbol;
        std::uint32_t offset;
    };
    // Indexes in the path count from one and offsets from zero: Value(3) gives offset 2, Out2(2)
    // gives 1, and no index gives 0.
    const Case cases[] = {
        {"Model Root/Sub/P:Gain.Value(3)", "tv_model_gain", 2},
        {"Model Root/Sub/P:Gain.Value", "tv_model_gain", 0},
        {"Model Root/Sub/B:Sum", "tv_model_sum", 0},
        {"Model Root/Sub/B:Mux->Out2(2)", "tv_model_mux", 1},
    };
    for (const Case& c : cases) {
        TrcFound found;
        std::string error_name;
        ASSERT_EQ(blockpath_resolve(c.name, tree_, services_, found, error_name), -1) << c.name;
        EXPECT_EQ(found.symbol, c.symbol);
        EXPECT_EQ(found.offset, c.offset) << c.name;
        EXPECT_EQ(found.length, 1u);
    }
    TrcFound found;
    std::string error_name;
    EXPECT_EQ(blockpath_resolve("Model Root/Sub/B:Nothing", tree_, services_, found, error_name),
              126);
    EXPECT_EQ(error_name, "Model Root/Sub/B:Nothing");
    // An older generator's files are not converted: "3.10" sorts below "3.6".
    char old_version[] = "3.10";
    char* saved = services_->genversion;
    // The list must get its own string back before TearDown frees it, because old_version is a
    // local array. The check below is an EXPECT, so a failure still reaches the line that restores
    // it.
    services_->genversion = old_version;
    EXPECT_EQ(blockpath_resolve("Model Root/Sub/B:Sum", tree_, services_, found, error_name), 126);
    services_->genversion = saved;
}

TEST(BlockPathConverter, PatternsAndIndexes) {
    BlockPathConverter c;
    struct Case {
        const char* path;
        bool block;
        const char* pattern;
        int index;
    };
    // An index of -1 means that none was split off. Value(3) yields 3, but label paths keep their
    // parentheses in the pattern. Paths that are no block path come back unchanged.
    const Case cases[] = {
        {"Model Root/Sub/P:Gain.Value(3)", true, "Model[' ']*['\\n']*Root/Sub/Gain/Value$", 3},
        {"Model Root/P:Look-Up Table (2-D)", true,
         "Model[' ']*['\\n']*Root/Look-Up\\\\nTable[' ']*['\\n']*(2-D)/RowIndex$", -1},
        {"Labels/L:x(0)", true, "Labels/x(0)$", -1},
        {"Labels/L:x(03)", true, "Labels/x(03)$", -1},
        {"Data Stores/DSM:m", true, "Data[' ']*['\\n']*Stores/m$", -1},
        {"Model Root/Xc:I", true, "Model[' ']*['\\n']*Root/I/ContState$", -1},
        {"Other/P:x", false, "Other/P:x", -1},
        {"Model Root/Q:x", false, "Model Root/Q:x", -1},
    };
    for (const Case& k : cases) {
        // Starts at a value other than -1, so a case that expects -1 fails if Convert leaves the
        // index unset.
        int index = 0;
        bool block = false;
        EXPECT_EQ(c.Convert(k.path, index, block), k.pattern) << k.path;
        EXPECT_EQ(block, k.block) << k.path;
        EXPECT_EQ(index, k.index) << k.path;
    }
}

TEST_F(TrcLookup, SearchWalksAllPathsDepthFirst) {
    NamePattern p;
    // Compile returns null on success. The anchor keeps the paths under Types out of the result.
    ASSERT_EQ(p.Compile("^Model"), nullptr);
    std::vector<std::string> paths;
    trc_walk_search(tree_, p, paths);
    const std::vector<std::string> expected = {
        "Model Root/Sub/Gain/Value", "Model Root/Sub/Sum/Out1", "Model Root/Sub/Mux/Out2"};
    EXPECT_EQ(paths, expected);
}

} // namespace
