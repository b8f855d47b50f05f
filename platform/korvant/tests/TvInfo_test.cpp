/*
 * Checks that GetWorkingBoardName follows KORVANT_WORKING_BOARD on every call.
 */
#include "TvInfo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

TEST(TvInfo, WorkingBoardComesFromTheEnvironment) {
    ::unsetenv("KORVANT_WORKING_BOARD");
    EXPECT_EQ(std::string(GetWorkingBoardName()), "");
    ::setenv("KORVANT_WORKING_BOARD", "alvor1", 1);
    EXPECT_EQ(std::string(GetWorkingBoardName()), "alvor1");
    ::setenv("KORVANT_WORKING_BOARD", "a_name_too_long", 1);
    // Fifteen characters are too many, and the result is empty, not cut short.
    EXPECT_EQ(std::string(GetWorkingBoardName()), "");
    ::unsetenv("KORVANT_WORKING_BOARD");
}
