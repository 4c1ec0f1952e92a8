# Entry points: `make demo` converts the bundled example statements into
# $(DEMO_OUT), `make run` opens the window, `make check` builds and runs every
# test (plain and sanitized, the window tests under Xvfb) and a short fuzz run.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 20
# The demo's own folder: each demo run replaces it, and nothing else.
DEMO_OUT ?= $(BUILD)/demo

.PHONY: deps node-deps build program demo run check test test-asan fuzz bench clean

deps:
	@tools/install-deps

# Only the page's browser tests need node packages.
node-deps: deps
	@tools/install-node-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

# The program alone, without the tests and benchmarks.
program: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS) --target brinvel

demo: program
	rm -rf $(DEMO_OUT)
	$(BUILD)/brinvel --rescue-run examples $(DEMO_OUT)

run: program
	$(BUILD)/brinvel

test: build node-deps
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DBRINVEL_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

fuzz: deps
	CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DBRINVEL_FUZZ=ON -DBRINVEL_TESTS=OFF -DBRINVEL_BENCH=OFF \
	  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	tools/run-fuzzers $(FUZZ_BUILD) $(FUZZ_SECONDS)

check: test test-asan fuzz

bench: build
	for b in $(BUILD)/*_bench; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
