# Thin wrapper around CMake: `make` builds, `make run` starts Quorvex, `make test` runs every test.
BUILD  ?= build
JOBS   ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE  ?= cmake
PREFIX ?= /usr/local

.PHONY: all build run test bench format tidy clean install uninstall lint check-sanitize fuzz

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
	run-clang-tidy -p $(BUILD) -quiet -j $(JOBS) '$(CURDIR)/(cipher|text|console|main|tools)/'

# Every test, built with AddressSanitizer and UndefinedBehaviorSanitizer (g++) in a folder of its
# own. A finding ends the program that made it, so its test fails. AddressSanitizer's and
# LeakSanitizer's reports also go to files, so that a report from a program in a tmux pane, or in
# a child whose status a test ignores, still fails the target.
SANITIZE_BUILD   ?= build-sanitize
SANITIZE_REPORTS  = $(abspath $(SANITIZE_BUILD))/sanitizer-reports
check-sanitize:
	$(CMAKE) -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++ \
	  -DQUORVEX_SANITIZE=ON
	$(CMAKE) --build $(SANITIZE_BUILD) -j $(JOBS)
	@rm -rf "$(SANITIZE_REPORTS)" && mkdir -p "$(SANITIZE_REPORTS)"
	@status=0; cd $(SANITIZE_BUILD) && \
	ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:log_path=$(SANITIZE_REPORTS)/asan \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) || status=$$?; \
	if [ -n "$$(ls -A "$(SANITIZE_REPORTS)")" ]; then \
	  cat "$(SANITIZE_REPORTS)"/*; echo "check-sanitize: the sanitizer reports above" >&2; status=1; \
	fi; \
	exit $$status

# The libFuzzer targets (clang++) in a folder of their own, each run for FUZZ_SECONDS on a copy
# of its seeds from fuzz/corpus (the copy grows, the committed seeds do not). A crash, a leak or
# a failed property fails; the input is kept in $(FUZZ_BUILD)/artifacts and the log printed.
FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 30
FUZZ_TARGETS  = fuzz_keys fuzz_colours fuzz_alert fuzz_resize
fuzz:
	$(CMAKE) -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DQUORVEX_FUZZ=ON -DQUORVEX_TESTS=OFF
	$(CMAKE) --build $(FUZZ_BUILD) -j $(JOBS) --target $(FUZZ_TARGETS)
	@mkdir -p $(FUZZ_BUILD)/artifacts
	@failed=""; \
	for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$t && cp fuzz/corpus/$$t/* $(FUZZ_BUILD)/corpus/$$t/ || exit 1; \
	  $(FUZZ_BUILD)/fuzz/$$t -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 -timeout=10 \
	    -artifact_prefix=$(FUZZ_BUILD)/artifacts/$$t- $(FUZZ_BUILD)/corpus/$$t >$(FUZZ_BUILD)/$$t.log 2>&1; \
	  status=$$?; \
	  runs=$$(sed -n 's/^stat::number_of_executed_units: *//p' $(FUZZ_BUILD)/$$t.log); \
	  if [ $$status -eq 0 ]; then \
	    echo "fuzz: $$t: $${runs:-?} executions in $(FUZZ_SECONDS) s, no crash"; \
	  else \
	    tail -n 60 $(FUZZ_BUILD)/$$t.log; \
	    echo "fuzz: $$t FAILED (status $$status) after $${runs:-?} executions; log $(FUZZ_BUILD)/$$t.log" >&2; \
	    failed="$$failed $$t"; \
	  fi; \
	done; \
	[ -z "$$failed" ] || { echo "fuzz: failed:$$failed" >&2; exit 1; }

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD)
