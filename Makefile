# The two commands a newcomer needs: `make run` and `make test`. Both install what is missing first.
NPROC    := $(shell nproc)
BUILD    ?= build/release
GRAMMARS ?= $(CURDIR)/build/grammars
CMAKE_FLAGS ?=

.PHONY: all bootstrap grammars configure build run test bench asan tsan asan-tests tsan-tests test-asan test-tsan fuzz clean

all: build

bootstrap:
	@bash tools/bootstrap

# The grammar library is built once and shared by every build configuration.
grammars:
	@test -f $(GRAMMARS)/build.ninja || cmake -S cmake/grammars -B $(GRAMMARS) -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@ninja -C $(GRAMMARS) --quiet

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DORVEX_GRAMMAR_LIBRARY=$(GRAMMARS)/liborvex_grammars.so $(CMAKE_FLAGS)

configure: grammars $(BUILD)/build.ninja

build: bootstrap configure
	@ninja -C $(BUILD)

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "No display is available here. To run Orvex on a virtual screen: xvfb-run -a $(BUILD)/orvex"; fi
	@$(BUILD)/orvex

# CTEST_FLAGS narrows a run, e.g. -L parser (the AddressSanitizer run's tests, see cmake/orvex.cmake).
CTEST_FLAGS ?=
test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(NPROC) $(CTEST_FLAGS)

bench: build
	@for b in $(BUILD)/bench/*; do [ -x "$$b" ] && [ -f "$$b" ] && { echo "== $$b"; "$$b" || exit 1; }; done; true

# Sanitizer builds for developers: AddressSanitizer + UndefinedBehaviorSanitizer, ThreadSanitizer.
asan:
	@$(MAKE) --no-print-directory build BUILD=build/asan CMAKE_FLAGS="-DORVEX_SANITIZE=address -DORVEX_BENCH=OFF"
tsan:
	@$(MAKE) --no-print-directory build BUILD=build/tsan CMAKE_FLAGS="-DORVEX_SANITIZE=thread -DORVEX_BENCH=OFF"
# Each sanitizer build registers with ctest only the programs its sanitizer is for (see
# cmake/orvex.cmake): AddressSanitizer the "parser" tests, ThreadSanitizer the "threaded" ones.
# asan-tests / tsan-tests build only those programs; test-asan / test-tsan build and run them.
asan-tests: bootstrap
	@$(MAKE) --no-print-directory configure BUILD=build/asan CMAKE_FLAGS="-DORVEX_SANITIZE=address -DORVEX_BENCH=OFF"
	@ninja -C build/asan parser_tests
tsan-tests: bootstrap
	@$(MAKE) --no-print-directory configure BUILD=build/tsan CMAKE_FLAGS="-DORVEX_SANITIZE=thread -DORVEX_BENCH=OFF"
	@ninja -C build/tsan threaded_tests
test-asan: asan-tests
	@ctest --test-dir build/asan --output-on-failure -j $(NPROC) $(CTEST_FLAGS)
test-tsan: tsan-tests
	@ctest --test-dir build/tsan --output-on-failure -j $(NPROC) $(CTEST_FLAGS)

# Coverage-guided fuzzers (clang's libFuzzer with AddressSanitizer), kept out of `make test`: CI
# builds with GCC. Run one with e.g. build/fuzz/fuzz/json5_fuzz -max_total_time=600 CORPUS_DIR.
FUZZ_BUILD ?= build/fuzz
FUZZ_FLAGS := -fsanitize=fuzzer-no-link -isystem $(CURDIR)/tests/fuzz/compat
fuzz: bootstrap grammars
	@test -f $(FUZZ_BUILD)/build.ninja || CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja \
	  -DORVEX_GRAMMAR_LIBRARY=$(GRAMMARS)/liborvex_grammars.a -DORVEX_FUZZ=ON -DORVEX_SANITIZE=address \
	  -DORVEX_BENCH=OFF -DCMAKE_C_FLAGS="$(FUZZ_FLAGS)" -DCMAKE_CXX_FLAGS="$(FUZZ_FLAGS)"
	@ninja -C $(FUZZ_BUILD) fuzzers

clean:
	rm -rf build
