# Thin wrapper around CMake. The two commands a newcomer needs:
#   make demo   installs what is missing, builds, runs the end-to-end scenarios
#   make test   installs what is missing, builds with sanitizers, runs every test
# The test build is optimised for debugging (-Og) with line tables only (-g1):
# sanitizer reports keep their file:line stacks and the build takes half the
# time of -O1 -g.
JOBS        ?= $(shell nproc)
# Tests run at once (one per processor by default). Most wait on simulated
# boards, files or Octave, so more fit on a quiet machine, but the boards'
# real-time tests need their share of the processors.
TEST_JOBS   ?= $(JOBS)
TEST_DIR    ?= build/test
RELEASE_DIR ?= build/release
BENCH_DIR   ?= build/bench
PPC_DIR     ?= build/ppc
CTEST_ARGS  ?=
# Seconds each fuzz target runs within `make test`: its seeds and saved
# corpus, then new inputs for the rest of the time. `make fuzz` runs them for
# their configured time (20 s unless a target sets its own), or all for
# KORVANT_FUZZ_SECONDS when that is given.
TEST_FUZZ_SECONDS ?= 5

# Ninja, where it is installed, schedules the steps of all targets together:
# a test program's sources compile while the libraries it links are still
# being built. A build folder keeps the generator it was made with.
generator = $(if $(wildcard $(1)/CMakeCache.txt),,$(if $(shell command -v ninja),-G Ninja))

.PHONY: all deps build test test-ppc fuzz demo bench format format-check clean

all: build

deps:
	@scripts/install-deps

build: deps
	cmake $(call generator,$(RELEASE_DIR)) -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(RELEASE_DIR) -j $(JOBS)

# The board side is also built for PowerPC ($(PPC_DIR)) and tested under
# qemu-ppc; a failure there fails the target but does not stop the native tests.
test: deps
	cmake $(call generator,$(TEST_DIR)) -S . -B $(TEST_DIR) -DCMAKE_BUILD_TYPE=Debug -DKORVANT_SANITIZE=ON \
	      -DCMAKE_CXX_FLAGS_DEBUG="-Og -g1" -DCMAKE_C_FLAGS_DEBUG="-Og -g1" \
	      -DKORVANT_PPC_BUILD=$(abspath $(PPC_DIR)) -DKORVANT_FUZZ_OPTIMIZE=-O0
	cmake --build $(TEST_DIR) -j $(JOBS) --target all korvant_tests
	@status=0; \
	$(MAKE) --no-print-directory format-check || status=1; \
	JOBS=$(JOBS) scripts/test-ppc build $(PPC_DIR) || status=1; \
	(cd $(TEST_DIR) && KORVANT_FUZZ_SECONDS=$(TEST_FUZZ_SECONDS) \
	 ctest --output-on-failure -j $(TEST_JOBS) $(CTEST_ARGS)) || status=1; \
	JOBS=$(TEST_JOBS) scripts/test-ppc run $(PPC_DIR) || status=1; \
	exit $$status

# The fuzz targets alone, each for its configured time; with
# KORVANT_FUZZ_SECONDS=n (make fuzz KORVANT_FUZZ_SECONDS=n) every one for n s.
fuzz: deps
	cmake $(call generator,$(TEST_DIR)) -S . -B $(TEST_DIR) -DCMAKE_BUILD_TYPE=Debug -DKORVANT_SANITIZE=ON \
	      -DCMAKE_CXX_FLAGS_DEBUG="-Og -g1" -DCMAKE_C_FLAGS_DEBUG="-Og -g1" \
	      -DKORVANT_PPC_BUILD=$(abspath $(PPC_DIR)) -DKORVANT_FUZZ_OPTIMIZE=-O1 \
	      -DKORVANT_FUZZ_SECONDS_ALL=$(KORVANT_FUZZ_SECONDS)
	cmake --build $(TEST_DIR) -j $(JOBS) --target korvant_fuzz
	cd $(TEST_DIR) && ctest --output-on-failure -j $(TEST_JOBS) -L fuzz $(CTEST_ARGS)

# The PowerPC board build and its tests alone.
test-ppc: deps
	JOBS=$(JOBS) scripts/test-ppc $(PPC_DIR)

demo: build
	scripts/run-demo $(RELEASE_DIR)

bench: deps
	cmake $(call generator,$(BENCH_DIR)) -S . -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=Release -DKORVANT_BENCH=ON
	cmake --build $(BENCH_DIR) -j $(JOBS)
	scripts/run-bench $(BENCH_DIR)

# The C++ sources git knows, in the layout of .clang-format.
sources = git ls-files -z '*.cpp' '*.h' '*.hpp'

format:
	$(sources) | xargs -0 -r clang-format -i

# Fails, naming the files, where a source is not formatted (part of make test).
format-check:
	@$(sources) | xargs -0 -r clang-format --dry-run --Werror 2>&1 | grep -E '^[^ ]+: error:' \
	  | cut -d: -f1 | sort -u | sed 's/^/format-check: not formatted: /' | grep . \
	  && { echo "format-check: run 'make format'"; exit 1; } || true

clean:
	rm -rf build
