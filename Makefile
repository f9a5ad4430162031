# zelvora: `make run` and `make test` do everything on a fresh Debian 12 machine.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps configure build program test run bench tsan asan fuzz clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The program, its art and what it loads; no tests.
program: configure
	cmake --build $(BUILD) -j $(JOBS) --target program

# The sources must be as .clang-format writes them (scripts/check-format --fix rewrites them).
format-check: deps
	@scripts/check-format

test: format-check build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) --timeout 900

run: program
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
		xvfb-run -a -s "-screen 0 1280x900x24" $(BUILD)/zelvora; \
	else \
		$(BUILD)/zelvora; \
	fi

bench: configure
	cmake --build $(BUILD) -j $(JOBS) --target benches
	scripts/bench-table $(BUILD) bench/pairs.txt

# List-view and job tests under ThreadSanitizer.
tsan: deps
	cmake -S . -B $(BUILD)-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZV_TSAN=ON
	cmake --build $(BUILD)-tsan -j $(JOBS)
	cd $(BUILD)-tsan && QT_QPA_PLATFORM=offscreen TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -L tsan

# The whole suite but the program-level steps under AddressSanitizer and UndefinedBehaviorSanitizer. Leak
# checking is off: Qt, fontconfig and the job tables that are never freed hold memory until the end.
asan: deps
	cmake -S . -B $(BUILD)-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZV_ASAN=ON
	cmake --build $(BUILD)-asan -j $(JOBS)
	cd $(BUILD)-asan && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 \
		UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS) --timeout 1800 -LE e2e

# Fuzzes each reader of outside data with libFuzzer under ASan and UBSan (clang): tests/fuzz/CMakeLists.txt
# defines the targets over the program's own libraries, with their seed folders and run settings. Every target
# runs FUZZ_SECONDS; FUZZ_TARGETS="name ..." picks some. A table of the figures ends the run, which fails when
# any target failed.
FUZZ_SECONDS ?= 120
FUZZ_TARGETS ?=
fuzz: deps
	@command -v clang++ >/dev/null || scripts/install-deps clang
	cmake -S . -B $(BUILD)-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang \
		-DCMAKE_CXX_COMPILER=clang++ -DZV_FUZZ=ON -DZV_TESTS=OFF
	cmake --build $(BUILD)-fuzz -j $(JOBS) --target fuzzers
	scripts/fuzz-run $(BUILD)-fuzz $(FUZZ_SECONDS) $(FUZZ_TARGETS)

clean:
	rm -rf $(BUILD) $(BUILD)-tsan $(BUILD)-asan $(BUILD)-fuzz
