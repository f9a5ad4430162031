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

# Fuzzes each reader of outside data with libFuzzer under ASan and UBSan (clang). Every tests/fuzz/<name>.fuzz
# lists the sources of one target (its first line), its seed folder (second line) and, when it needs them, the
# flags of the libraries it links (third line, shell words) and environment settings of its run (fourth line).
# FUZZ_SECONDS sets each run.
FUZZ_SECONDS ?= 120
FUZZ_TARGETS ?= $(basename $(notdir $(wildcard tests/fuzz/*.fuzz)))
fuzz:
	@command -v clang++ >/dev/null || scripts/install-deps clang
	@set -e; for t in $(FUZZ_TARGETS); do \
		srcs=$$(sed -n 1p tests/fuzz/$$t.fuzz); seeds=$$(sed -n 2p tests/fuzz/$$t.fuzz); \
		libs=$$(eval echo "$$(sed -n 3p tests/fuzz/$$t.fuzz)"); runenv=$$(sed -n 4p tests/fuzz/$$t.fuzz); \
		mkdir -p $(BUILD)-fuzz/$$t-corpus; \
		echo "fuzz: $$t"; \
		clang++ -std=c++20 -O1 -g -I. -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
			$$srcs $$libs -o $(BUILD)-fuzz/$$t; \
		env $$runenv $(BUILD)-fuzz/$$t -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 \
			-print_final_stats=1 $(BUILD)-fuzz/$$t-corpus $$seeds; \
	done

clean:
	rm -rf $(BUILD) $(BUILD)-tsan $(BUILD)-asan
