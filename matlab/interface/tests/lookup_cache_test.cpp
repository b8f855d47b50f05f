/*
 * Checks that a loaded symbol table is served again only while its map file looks unchanged, and
 * that file stamps are fine enough to notice a quick rebuild. The fixture writes a one-symbol map
 * with a chosen time, loads it and hands the table to the cache. The cache outlives a test, so
 * TearDown clears it.
 */
#include "Zucoml32.h"
#include "variables/lookup_cache.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

class LookupCache : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("sarnic_cache_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        map_ = (dir_ / "app.map").string();
    }
    void TearDown() override {
        lookup_caches_clear();
        fs::remove_all(dir_);
    }
    void WriteMap(const char* symbol, long nanoseconds) {
        std::ofstream(map_) << "00001000 D " << symbol << "\n";
        // Second and file size stay the same between alpha and bravo, which leaves the nanoseconds
        // as the only difference in the stamp.
        const timespec times[2] = {{1700000000, nanoseconds}, {1700000000, nanoseconds}};
        ASSERT_EQ(::utimensat(AT_FDCWD, map_.c_str(), times, 0), 0);
    }
    VAR_AddrTable* Load() {
        VAR_AddrTable* table = nullptr;
        EXPECT_EQ(VAR_init_addr_table(map_.c_str(), &table), 0);
        return table;
    }
    fs::path dir_;
    std::string map_;
};

TEST_F(LookupCache, ServesAnUnchangedFileAndDropsOneRebuiltWithinTheSameSecond) {
    WriteMap("alpha", 100);
    VAR_AddrTable* table = Load();
    map_cache_store(map_, table);
    EXPECT_EQ(map_cache_lookup(map_), table);
    // The path is compared without regard to case.
    std::string upper = map_;
    // Only the last 7 characters, app.map, change. On a case-sensitive file system no such file
    // exists.
    upper.replace(upper.size() - 7, 7, "APP.MAP");
    EXPECT_EQ(map_cache_lookup(upper), nullptr);
    map_cache_store(map_, Load());

    // Same size, same second, other nanoseconds: a rebuilt file.
    WriteMap("bravo", 200);
    EXPECT_EQ(map_cache_lookup(map_), nullptr);
    // The lookup of the rebuilt file has already dropped the entry, so nothing is left to release.
    EXPECT_EQ(map_cache_release(), nullptr);
}

TEST_F(LookupCache, FileStampsCarryNanoseconds) {
    WriteMap("alpha", 5);
    const FileStamp a = file_stamp(map_);
    WriteMap("alpha", 6);
    const FileStamp b = file_stamp(map_);
    EXPECT_TRUE(a.exists);
    EXPECT_EQ(a.seconds, b.seconds);
    EXPECT_NE(a, b);
    EXPECT_FALSE(file_stamp((dir_ / "none").string()).exists);
}

} // namespace
