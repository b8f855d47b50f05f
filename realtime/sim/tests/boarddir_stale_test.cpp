// A board folder left behind by an ended runner is replaced; one whose
// description names a live runner is not, and a process id out of range
// names no process at all.
#include "boarddir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

TEST(BoardDirectory, LeftoverFolderIsReplacedUnlessItsRunnerLives) {
    const std::string root = std::filesystem::temp_directory_path() /
                             ("boarddir_stale_" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    const struct {
        std::string description;
        bool replaced;
    } cases[] = {
        {"name=unit1\npid=" + std::to_string(::getpid()) + "\n", false},
        {"name=unit1\npid=0\n", true},
        // Truncated to 32 bits this would be our own process id.
        {"name=unit1\npid=" + std::to_string((1LL << 32) + ::getpid()) + "\n", true},
        {"name=unit1\npid=-" + std::to_string(::getpid()) + "\n", true},
        {"name=unit1\n# pid=" + std::to_string(::getpid()) + "\n", true},
        {"name=unit1\nx=" + std::string(300, 'x') + "pid=" + std::to_string(::getpid()) + "\n", true},
    };
    for (const auto& c : cases) {
        std::filesystem::create_directories(root + "/unit1");
        std::ofstream(root + "/unit1/description") << c.description;
        bsim::BoardDirectory dir;
        std::string error;
        EXPECT_EQ(dir.create(root, {"unit1"}, &error), c.replaced) << c.description << error;
        dir.remove();
        std::filesystem::remove_all(root);
    }
}

} // namespace
