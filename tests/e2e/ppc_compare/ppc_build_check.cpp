// Every test here needs the PowerPC build of the board programs; without it
// (no cross toolchain, or `make test-ppc` not run yet) the tests are skipped
// with the reason instead of failing on a missing program. (A skip here does
// not print gtest's own skip line, so ctest looks for the reason's words.)
#include <gtest/gtest.h>

#include <unistd.h>

#include "korvant_test_paths.h"

namespace {
class PpcBuildPresent : public ::testing::Environment {
public:
    void SetUp() override {
        if (::access(PPC_PROGRAM_FILE, X_OK) != 0)
            GTEST_SKIP() << "PowerPC build missing: no board program at " << PPC_PROGRAM_FILE
                         << " (build it with `make test-ppc` or scripts/test-ppc build)";
        if (::access(QEMU_PPC, X_OK) != 0)
            GTEST_SKIP() << "PowerPC build missing: no qemu-ppc at " QEMU_PPC
                            " (Debian package qemu-user)";
    }
};

[[maybe_unused]] ::testing::Environment* const g_ppc_build =
    ::testing::AddGlobalTestEnvironment(new PpcBuildPresent);
} // namespace
