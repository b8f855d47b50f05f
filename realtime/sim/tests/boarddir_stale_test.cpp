// A board folder left behind by an ended runner is replaced; one whose
// description names a live runner is not, and a process id out of range
// names no process at all. A killed board process that is still a zombie
// counts as ended, for the board directory and for the host's view.
#include "boardalive.h"
#include "boarddir.h"
#include "hostview.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

TEST(BoardDirectory, LeftoverFolderIsReplacedUnlessItsRunnerLives) {
    const std::string root =
        std::filesystem::temp_directory_path() / ("boarddir_stale_" + std::to_string(::getpid()));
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
        {"name=unit1\nx=" + std::string(300, 'x') + "pid=" + std::to_string(::getpid()) + "\n",
         true},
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

// A board killed with -9 stays a zombie until its parent collects it: a
// board started again at once under its name must not be refused meanwhile.
TEST(BoardDirectory, ZombieBoardProcessIsGoneForEveryone) {
    const std::string root =
        std::filesystem::temp_directory_path() / ("boarddir_zombie_" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    const pid_t child = ::fork();
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    EXPECT_TRUE(bsim::process_alive(child));
    ::kill(child, SIGKILL);
    // Dead, not collected: a zombie.
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), nullptr, WEXITED | WNOWAIT), 0);
    EXPECT_FALSE(bsim::process_alive(child));
    std::filesystem::create_directories(root + "/unit1");
    std::ofstream(root + "/unit1/description") << "name=unit1\npid=" << child << "\n";
    EXPECT_EQ(bsim::board_life(root + "/unit1"), bsim::BoardLife::Gone);
    bsim::BoardDirectory dir;
    std::string error;
    EXPECT_TRUE(dir.create(root, {"unit1"}, &error)) << error;
    dir.remove();
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(bsim::board_life(root + "/unit1"), bsim::BoardLife::Absent);
    std::filesystem::remove_all(root);
}

// Without a memory_size line the host maps what the board's regions span,
// not the processor board's 128 MB.
TEST(HostBoardView, MemorySizeComesFromTheRegionsWithoutMemorySize) {
    const std::string folder =
        std::filesystem::temp_directory_path() / ("hostview_size_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/description")
        << "name=unit1\ntype=9\nmap=p.map\nbus_base=0\nlocal_base=0\n"
           "region=0x00000000:0x00100000\nregion=0x03000000:0x00100000\n";
    std::ofstream(folder + "/p.map") << "030ffffc D last_word\n";
    std::filesystem::resize_file((std::ofstream(folder + "/memory"), folder + "/memory"),
                                 0x03100000);
    std::filesystem::resize_file((std::ofstream(folder + "/control"), folder + "/control"), 4096);
    bsim::HostBoardView view;
    std::string error;
    ASSERT_TRUE(view.open(folder, &error)) << error;
    EXPECT_TRUE(view.write32(0x030FFFFC, 0x12345678));
    std::uint32_t v = 0;
    EXPECT_TRUE(view.read32(0x030FFFFC, &v));
    EXPECT_EQ(v, 0x12345678u);
    EXPECT_FALSE(view.read32(0x03100000, &v));
    view.close();
    std::filesystem::remove_all(folder);
}

} // namespace
