// The SDF reader keeps a version table per processor but never reads one;
// the fuzz target has no board link, so the table's board side is empty.
#include "link/vcm_table.h"

CVcmTable::~CVcmTable() = default;
std::int32_t CVcmTable::Read(int) {
    return 1;
}
std::int32_t CVcmTable::AllocEntries() {
    return 1;
}
void CVcmTable::FreeEntries() {}
std::int32_t CVcmTable::ReadEntry(int&, std::uint32_t, int) {
    return 1;
}
std::int32_t CVcmTable::ReadHeader(int) {
    return 1;
}
