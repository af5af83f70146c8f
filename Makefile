# Thin wrapper around CMake: `make` builds, `make run` starts Quorvex, `make test` runs every test.
BUILD  ?= build
JOBS   ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE  ?= cmake
PREFIX ?= /usr/local

.PHONY: all build run test bench format tidy clean install uninstall lint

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
	bench/run $(BUILD)/quorvex

# Installs quorvex, quorvex-alert and their manual pages under PREFIX (DESTDIR, when set, is put
# in front). The installed files are listed in $(BUILD)/install_manifest.txt.
install: build
	$(CMAKE) --install $(BUILD) --prefix "$(PREFIX)"

# Removes the files listed in the manifest of the last install from $(BUILD), under the same
# DESTDIR (the manifest leaves it out). The manifest has no final line break, hence the test of a
# last line without one.
uninstall:
	@if [ ! -f "$(BUILD)/install_manifest.txt" ]; then \
	  echo "uninstall: no $(BUILD)/install_manifest.txt: nothing was installed from $(BUILD)" >&2; \
	  exit 1; \
	fi
	@while IFS= read -r file || [ -n "$$file" ]; do \
	  file="$(DESTDIR)$$file"; \
	  if [ -e "$$file" ] || [ -L "$$file" ]; then echo "-- Removing: $$file"; rm -f -- "$$file"; fi; \
	done <"$(BUILD)/install_manifest.txt"

# clang-tidy with the checks of .clang-tidy on the program's sources (tests, fuzz targets and
# benchmarks are left out); any finding fails.
lint: $(BUILD)/CMakeCache.txt
	run-clang-tidy -p $(BUILD) -quiet -j $(JOBS) '$(CURDIR)/(cipher|console|main|tools)/'

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD)
