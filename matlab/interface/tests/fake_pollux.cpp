// A board-access library for tests: one board of a chosen type, a call log and
// no entry for ordinal 28, so that the link's missing-entry path shows.
#include "win32/modules.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {
// The ordinal is the number a function is exported under in the table at the end; lock and unlock
// store 0 for address and count, having neither.
struct Call {
    int ordinal;
    std::uint32_t address;
    std::uint32_t count;
};
// Oldest call first. Only locks, unlocks and block transfers are recorded, so registering a client
// or asking for the type does not shift the indexes.
std::vector<Call> calls;
std::uint32_t board_type = 10;
std::string registered_name;
int lock_result = 0;
} // namespace

extern "C" {

int fake_register(std::int32_t* h, const char* name, std::uint32_t*) {
    registered_name = name;
    *h = 7;
    return 0;
}
int fake_unregister(std::int32_t* h) {
    *h = 0;
    return 0;
}
// The call is logged whatever lock_result holds, so a refused lock still leaves an entry.
int fake_lock(std::int32_t, std::int32_t) {
    calls.push_back({4, 0, 0});
    return lock_result;
}
int fake_unlock(std::int32_t, std::int32_t) {
    calls.push_back({5, 0, 0});
    return 0;
}
int fake_type(std::int32_t, std::int32_t, std::uint32_t* t) {
    *t = board_type;
    return 0;
}
// The data buffer is not touched: a read answers 0 and leaves the caller's array as it was.
int fake_block32(std::int32_t, std::int32_t, std::uint32_t a, std::uint32_t n, std::uint32_t*) {
    calls.push_back({44, a, n});
    return 0;
}
int fake_wblock32(std::int32_t, std::int32_t, std::uint32_t a, std::uint32_t n,
                  const std::uint32_t*) {
    calls.push_back({42, a, n});
    return 0;
}
int fake_block16(std::int32_t, std::int32_t, std::uint32_t a, std::uint32_t n, std::uint16_t*) {
    calls.push_back({103, a, n});
    return 0;
}
int fake_block64(std::int32_t, std::int32_t, std::uint32_t a, std::uint32_t n, std::uint64_t*) {
    calls.push_back({107, a, n});
    return 0;
}

// Test controls, found through dlsym on the loaded module.
void fake_set_type(std::uint32_t t) {
    board_type = t;
}
void fake_set_lock_result(int r) {
    lock_result = r;
}
int fake_call_count() {
    return static_cast<int>(calls.size());
}
// Requires 0 <= i < fake_call_count().
void fake_call(int i, int* ordinal, std::uint32_t* address, std::uint32_t* count) {
    *ordinal = calls[static_cast<std::size_t>(i)].ordinal;
    *address = calls[static_cast<std::size_t>(i)].address;
    *count = calls[static_cast<std::size_t>(i)].count;
}
void fake_clear_calls() {
    calls.clear();
}
// The pointer belongs to registered_name and stays valid only until the next registration changes
// that string.
const char* fake_registered_name() {
    return registered_name.c_str();
}
}

// Each transfer and lock ordinal here must equal the one its function logs, such as 42 for
// fake_wblock32 and 44 for fake_block32.
KORVANT_ORDINAL_TABLE(KORVANT_ORDINAL(1, fake_register), KORVANT_ORDINAL(2, fake_unregister),
                      KORVANT_ORDINAL(4, fake_lock), KORVANT_ORDINAL(5, fake_unlock),
                      KORVANT_ORDINAL(12, fake_type), KORVANT_ORDINAL(42, fake_wblock32),
                      KORVANT_ORDINAL(44, fake_block32), KORVANT_ORDINAL(103, fake_block16),
                      KORVANT_ORDINAL(107, fake_block64));
