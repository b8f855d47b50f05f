/*
 * Pins down how file names given to commands are resolved: completing a path, finding the map file
 * that belongs to an application, and telling files from directories.
 */
#include "commands/arg_helpers.h"

#include <gtest/gtest.h>

TEST(ArgHelpers, FullPathsKeepAbsoluteNamesAndPrefixOthers) {
    std::string path;
    ASSERT_TRUE(make_full_path("C:\\x\\app.trc", path));
    EXPECT_EQ(path, "C:\\x\\app.trc");
    ASSERT_TRUE(make_full_path("/abs/app.trc", path));
    EXPECT_EQ(path, "/abs/app.trc");
    ASSERT_TRUE(make_full_path("\\rel.trc", path));
    EXPECT_EQ(path, get_current_dir() + "\\rel.trc");
    // A slash and 300 letters is refused as too long, and path is emptied so the previous result
    // does not survive.
    EXPECT_FALSE(make_full_path("/" + std::string(300, 'a'), path));
    EXPECT_EQ(path, "");
}

TEST(ArgHelpers, MapPathComesFromTheApplicationPath) {
    EXPECT_EQ(map_path_from_application("/b/demo.ppc"), "/b/demo.map");
    EXPECT_EQ(map_path_from_application("/b/DEMO.PPC"), "/b/DEMO.map");
    // Both .ppc endings go, not just the last.
    EXPECT_EQ(map_path_from_application("/b/x.ppc.ppc"), "/b/x.map");
    EXPECT_EQ(map_path_from_application("/b/demo.elf"), "/b/demo.elf");
}

TEST(ArgHelpers, FileExistsOnlyForFiles) {
    EXPECT_EQ(file_exists("/"), 0);
    EXPECT_EQ(file_exists("/nonexistent/file"), 0);
    EXPECT_EQ(file_exists("/proc/self/status"), 1);
}
