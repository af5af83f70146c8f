# Thin wrapper around CMake: `make` builds, `make run` starts Quorvex, `make test` runs every test.
BUILD  ?= build
JOBS   ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE  ?= cmake

.PHONY: all build run test bench format tidy clean

all: build

$(BUILD)/CMakeCache.txt:
	$(CMAKE) -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

build: $(BUILD)/CMakeCache.txt
	$(CMAKE) --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/quorvex

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: $(BUILD)/CMakeCache.txt
	$(CMAKE) -S . -B $(BUILD) -DQUORVEX_BENCH=ON
	$(CMAKE) --build $(BUILD) -j $(JOBS) --target quorvex_bench quorvex
	./$(BUILD)/bench/quorvex_bench
	bench/throughput.sh $(BUILD)/quorvex

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD)
