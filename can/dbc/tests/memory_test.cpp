// Netlex when memory runs out: the parse ends with result 3 and says on the
// standard error stream what it could not get. Allocations fail on request
// through a replaced global operator new, which is why these tests have a
// program of their own.
#include "netlex.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "dbcscanner.h"
#include "recorder.h"

namespace {

// Allocations still granted before every further one fails; negative: no failures.
long allocations_left = -1;

bool Refuse() {
    if (allocations_left < 0)
        return false;
    if (allocations_left == 0)
        return true;
    --allocations_left;
    return false;
}

void* Allocate(std::size_t size) noexcept {
    return Refuse() ? nullptr : std::malloc(size == 0 ? 1 : size);
}

// Allocations fail (after `granted` more) while this lives.
struct ShortOfMemory {
    explicit ShortOfMemory(long granted = 0) { allocations_left = granted; }
    ~ShortOfMemory() { allocations_left = -1; }
};

} // namespace

void* operator new(std::size_t size) {
    if (void* p = Allocate(size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

namespace {

using netlex_test::TempDir;

constexpr char kStatement[] = "BO_ 100 Engine: 8 Node\n";

int Parse(const std::string& path, long granted, std::string& errors) {
    netlex_test::Register(netlex_test::kAll);
    testing::internal::CaptureStderr();
    int result;
    {
        ShortOfMemory shortage(granted);
        result = Netlex(path.c_str());
    }
    errors = testing::internal::GetCapturedStderr();
    return result;
}

TEST(NetlexMemory, NoRoomForTheScannerEndsWithResult3AndSaysSo) {
    TempDir dir;
    // A small file is read into one buffer, a large one through the scanner's
    // window: neither can be had.
    std::string large;
    while (large.size() <= netlex::Scanner::kDefaultWindow)
        large += kStatement;
    for (const std::string& path :
         {dir.Write("small.dbc", kStatement), dir.Write("large.dbc", large)}) {
        SCOPED_TRACE(path);
        netlex_test::recorded() = {};
        std::string errors;
        EXPECT_EQ(Parse(path, 0, errors), NetlexOutOfMemory);
        EXPECT_EQ(errors, "1: No space for scanner!\n");
        EXPECT_TRUE(netlex_test::recorded().events.empty());
    }
}

TEST(NetlexMemory, NoRoomForTheParserEndsWithResult3AndSaysSo) {
    TempDir dir;
    const std::string path = dir.Write("small.dbc", kStatement);
    netlex_test::recorded() = {};
    std::string errors;
    // The one allocation granted holds the file for the scanner.
    EXPECT_EQ(Parse(path, 1, errors), NetlexOutOfMemory);
    EXPECT_EQ(errors, "1: Not enough space for parser stacks\n");
    EXPECT_TRUE(netlex_test::recorded().events.empty());
    // With memory the same file parses.
    EXPECT_EQ(Parse(path, -1, errors), NetlexOk);
    EXPECT_EQ(errors, "");
}

} // namespace
