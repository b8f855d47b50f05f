// The table variant exchanged with the table editor: an array of three
// variants (x index vector, y index vector, table with x running fastest),
// each tagged array-of-double while its elements are double variants.
#pragma once

#include "com/com.h"

#include <vector>

namespace zufiletypes {

struct Table {
    std::vector<double> x;
    std::vector<double> y;
    std::vector<double> values; // x.size() * y.size(), x runs fastest
};

enum class TableCheck { Ok, Malformed, WrongCount };

// Reads a table variant; every element must be a double variant, and the
// table must hold nx times ny values.
TableCheck ReadTableVariant(const VARIANT& variant, Table& table);

// Builds a table variant into out (cleared first); false when an array
// cannot be created.
bool MakeTableVariant(const Table& table, VARIANT* out);

} // namespace zufiletypes
