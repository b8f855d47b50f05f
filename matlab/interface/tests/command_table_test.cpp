/*
 * Checks the command table, the name lookup that yields -1 for unknown, empty or null names, and
 * the choice of dispatch column.
 */
#include "commands/command_table.h"

#include <gtest/gtest.h>

#include <set>

TEST(CommandTable, IdsRunFromZeroToFiftyWithoutTwo) {
    std::set<int> ids;
    for (const auto& row : command_table)
        ids.insert(row.id);
    // The set drops duplicates, so 50 distinct ids between 0 and 50 leave room for no gap but 2.
    EXPECT_EQ(ids.size(), 50u);
    EXPECT_EQ(ids.count(2), 0u);
    EXPECT_EQ(*ids.begin(), 0);
    EXPECT_EQ(*ids.rbegin(), 50);
}

TEST(CommandTable, NamesMatchWithoutRegardToCase) {
    EXPECT_EQ(command_lookup("selectboard"), 3);
    EXPECT_EQ(command_lookup("SelectBoard"), 3);
    EXPECT_EQ(command_lookup("GETAPPLINFO"), 0);
    EXPECT_EQ(command_lookup("select"), -1);
    EXPECT_EQ(command_lookup(""), -1);
    EXPECT_EQ(command_lookup(nullptr), -1);
}

TEST(CommandTable, ColumnFollowsModeAndSystemType) {
    // In mode 0 the system type has no influence.
    EXPECT_EQ(dispatch_column(0, 103), DispatchColumn::SingleBoard);
    EXPECT_EQ(dispatch_column(1, 103), DispatchColumn::System103);
    EXPECT_EQ(dispatch_column(1, 104), DispatchColumn::OtherSystem);
    EXPECT_FALSE(getapplinfo_system_form(0, 0));
    EXPECT_TRUE(getapplinfo_system_form(0, 2));
    EXPECT_TRUE(getapplinfo_system_form(1, 0));
}
