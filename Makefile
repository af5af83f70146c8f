# Thin wrapper around CMake: `make` builds the two programs and their manual pages, `make run`
# starts Quorvex, `make test` builds and runs the tests, `make deb` builds a Debian package.
# Every target that builds first runs tools/install-deps, which installs the Debian packages it
# needs (as root) or names the command that would; when nothing is missing it takes milliseconds.
# `make`, `make install` and `make deb` need no GoogleTest, tmux or man: only the tests do.
BUILD  ?= build
JOBS   ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE  ?= cmake
PREFIX ?= /usr/local
# ON turns compiler warnings into errors (CI sets it); a folder configured with the other value is
# configured again.
WERROR ?= OFF
# The package check; INSTALL_DEPS=true skips it, on a machine without Debian's packages.
INSTALL_DEPS ?= tools/install-deps

.PHONY: all build build-tests run test test-all bench bench-build format clean install uninstall \
	lint lint-tidy lint-format lint-shell check-sanitize check-thread fuzz coverage deb cross \
	cross-test

all: build

# $(call configure,PRESET,FOLDER[,OPTIONS]): configures FOLDER from the preset of CMakePresets.json
# (with CMake's OPTIONS besides) unless it is configured already with the same QUORVEX_WERROR
# (CMake itself reruns the configure step when a CMakeLists.txt changes).
configure_command = grep -qx 'QUORVEX_WERROR:BOOL=$(WERROR)' $(2)/CMakeCache.txt 2>/dev/null || \
	$(CMAKE) --preset $(1) -B $(2) -DQUORVEX_WERROR=$(WERROR) $(3)
configure = @$(configure_command)

# The programs and the manual pages (CMake's default target); the tests are left out.
build:
	@$(INSTALL_DEPS) core
	$(call configure,release,$(BUILD))
	$(CMAKE) --build $(BUILD) -j $(JOBS)

# The programs and every test, in the same folder (the target tests). A folder configured before
# GoogleTest or Node.js was installed (by make alone) is configured again.
build-tests:
	@$(INSTALL_DEPS) core test xtermjs
	$(call configure,release,$(BUILD))
	@grep -qx -e 'QUORVEX_GTEST_FOUND:INTERNAL=OFF' \
	  -e 'NODE_EXECUTABLE:FILEPATH=NODE_EXECUTABLE-NOTFOUND' $(BUILD)/CMakeCache.txt && \
	  $(CMAKE) -S . -B $(BUILD) -U 'GTest*' -U 'GTEST*' >/dev/null || true
	$(CMAKE) --build $(BUILD) -j $(JOBS) --target all tests

run: build
	./$(BUILD)/quorvex

# Every test but those labelled large (the 4 GiB input, the packager's build of the README);
# test-all runs those too.
test: build-tests
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -LE large

test-all: build-tests
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The benchmarks build in a folder of their own, so that a failed build of them leaves $(BUILD)
# as it was. bench-build only compiles them (CI runs it); bench also runs them.
BENCH_BUILD ?= build-bench
bench-build:
	@$(INSTALL_DEPS) core bench
	$(call configure,release,$(BENCH_BUILD))
	$(CMAKE) -S . -B $(BENCH_BUILD) -DQUORVEX_BENCH=ON
	$(CMAKE) --build $(BENCH_BUILD) -j $(JOBS) --target quorvex_bench quorvex

bench: bench-build
	./$(BENCH_BUILD)/bench/quorvex_bench
	bench/run $(BENCH_BUILD)/quorvex

# Installs quorvex, quorvex-alert and their manual pages under PREFIX (DESTDIR, when set, is put
# in front; a DESTDIR that does not exist yet is made). The record of the install is kept in
# INSTALL_RECORD, outside the build folders, so that `make clean` leaves it: files.txt lists the
# installed files (CMake's manifest), folders.txt the folders the install made (those missing
# before it, PREFIX and its parents among them), deepest first, both without DESTDIR. The climb
# to the folders above stops at the root (and at "." for a relative PREFIX).
INSTALL_RECORD ?= .install-record
install: build
	@made=""; \
	for folder in "$(PREFIX)/bin" "$(PREFIX)/share/man/man1"; do \
	  while [ "$$folder" != / ] && [ "$$folder" != . ] && [ ! -d "$(DESTDIR)$$folder" ]; do \
	    made="$$made$$folder\n"; folder=$$(dirname "$$folder"); \
	  done; \
	done; \
	$(CMAKE) --install $(BUILD) --prefix "$(PREFIX)" && \
	mkdir -p -- "$(INSTALL_RECORD)" && \
	cp -- "$(BUILD)/install_manifest.txt" "$(INSTALL_RECORD)/files.txt" && \
	printf %b "$$made" | LC_ALL=C sort -ru >"$(INSTALL_RECORD)/folders.txt"

# Removes the files of the last install's record, under the same DESTDIR (the record leaves it
# out), then the folders that install made, where they are empty now, and the record. CMake's
# manifest has no final line break, hence the test of a last line without one.
uninstall:
	@if [ ! -f "$(INSTALL_RECORD)/files.txt" ]; then \
	  echo "uninstall: no $(INSTALL_RECORD)/files.txt: nothing was installed from here" >&2; \
	  exit 1; \
	fi
	@while IFS= read -r file || [ -n "$$file" ]; do \
	  file="$(DESTDIR)$$file"; \
	  if [ -e "$$file" ] || [ -L "$$file" ]; then echo "-- Removing: $$file"; rm -f -- "$$file"; fi; \
	done <"$(INSTALL_RECORD)/files.txt"
	@if [ -f "$(INSTALL_RECORD)/folders.txt" ]; then \
	  while IFS= read -r folder; do \
	    folder="$(DESTDIR)$$folder"; \
	    if [ -d "$$folder" ] && rmdir -- "$$folder" 2>/dev/null; then echo "-- Removing: $$folder/"; fi; \
	  done <"$(INSTALL_RECORD)/folders.txt"; \
	fi
	@rm -f -- "$(INSTALL_RECORD)/files.txt" "$(INSTALL_RECORD)/folders.txt"; \
	rmdir -- "$(INSTALL_RECORD)" 2>/dev/null || true

# clang-tidy, clang-format and shellcheck; any finding fails.
lint: lint-format lint-shell lint-tidy

# clang-tidy with the checks of .clang-tidy on the program's sources (tests, fuzz targets and
# benchmarks are left out), and on the headers they include from the same folders, JOBS files at
# a time. The build keeps compile_commands.json up to date. Silent when all is clean: clang's
# count of the diagnostics it filtered out ("N warnings generated.") is dropped, every finding
# is shown and fails (.clang-tidy makes warnings errors).
# The folders are those of .clang-tidy's header filter, so sources and headers have one scope.
LINT_FOLDERS = $(shell awk -F'[()]' '/^HeaderFilterRegex:/ { gsub(/[|]/, " ", $$2); print $$2 }' .clang-tidy)
empty :=
space := $(empty) $(empty)
LINT_SOURCES = $(CURDIR)/($(subst $(space),|,$(LINT_FOLDERS)))/
LINT_TIDY_FILES = $(shell git ls-files $(foreach f,$(LINT_FOLDERS),'$(f)/*.cpp'))
LINT_TIDY_RUN = status=0; \
	out=$$(printf '%s\n' $(LINT_TIDY_FILES) | xargs -P $(JOBS) -n 1 \
	  clang-tidy -p $(BUILD) --quiet -header-filter='^$(LINT_SOURCES)' 2>&1) || status=$$?; \
	[ -z "$$out" ] || printf '%s\n' "$$out" | \
	  grep -Ev '^[0-9]+ (warnings?|errors?)( and [0-9]+ (warnings?|errors?))? generated\.$$' || true; \
	exit $$status
lint-tidy:
	@$(INSTALL_DEPS) core lint
	@out=$$( { $(call configure_command,release,$(BUILD)) && $(CMAKE) --build $(BUILD) -j $(JOBS); } 2>&1 ) || \
	  { printf '%s\n' "$$out"; exit 1; }
	@$(LINT_TIDY_RUN)

# Every C++ source as clang-format (make format) would leave it.
lint-format:
	@$(INSTALL_DEPS) lint
	@clang-format --dry-run -Werror $$(git ls-files '*.cpp' '*.h')

# Every shell script of the repository: the *.sh files and those whose first line names sh or bash.
SHELL_SCRIPTS = $(shell { git ls-files '*.sh'; git ls-files -z | xargs -0 awk \
	'FNR == 1 && /^\#!(\/usr)?\/bin\/(env +)?(ba|da)?sh( |$$)/ { print FILENAME } { nextfile }'; } | sort -u)
lint-shell:
	@$(INSTALL_DEPS) lint
	@shellcheck $(SHELL_SCRIPTS)

# Every test, built with AddressSanitizer and UndefinedBehaviorSanitizer (g++) in a folder of its
# own. A finding ends the program that made it, so its test fails. AddressSanitizer's and
# LeakSanitizer's reports also go to files, so that a report from a program in a tmux pane, or in
# a child whose status a test ignores, still fails the target.
SANITIZE_BUILD   ?= build-sanitize
SANITIZE_REPORTS  = $(abspath $(SANITIZE_BUILD))/sanitizer-reports
check-sanitize:
	@$(INSTALL_DEPS) core test
	$(call configure,sanitize,$(SANITIZE_BUILD))
	$(CMAKE) --build $(SANITIZE_BUILD) -j $(JOBS) --target all tests
	@rm -rf "$(SANITIZE_REPORTS)" && mkdir -p "$(SANITIZE_REPORTS)"
	@status=0; cd $(SANITIZE_BUILD) && \
	ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:log_path=$(SANITIZE_REPORTS)/asan \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) || status=$$?; \
	if [ -n "$$(ls -A "$(SANITIZE_REPORTS)")" ]; then \
	  cat "$(SANITIZE_REPORTS)"/*; echo "check-sanitize: the sanitizer reports above" >&2; status=1; \
	fi; \
	exit $$status

# The copy's tests, built with ThreadSanitizer (g++) in a folder of their own: those labelled
# thread (tests/CMakeLists.txt), the copy's unit tests and the real binary under faults, growth
# and SIGTERM. Reports also go to files, so that one from a child process fails the target too.
THREAD_BUILD   ?= build-thread
THREAD_REPORTS  = $(abspath $(THREAD_BUILD))/sanitizer-reports
check-thread:
	@$(INSTALL_DEPS) core test
	$(call configure,thread,$(THREAD_BUILD))
	$(CMAKE) --build $(THREAD_BUILD) -j $(JOBS) --target all tests
	@rm -rf "$(THREAD_REPORTS)" && mkdir -p "$(THREAD_REPORTS)"
	@status=0; cd $(THREAD_BUILD) && \
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:log_path=$(THREAD_REPORTS)/tsan \
	  ctest --output-on-failure -j $(JOBS) -L thread || status=$$?; \
	if [ -n "$$(ls -A "$(THREAD_REPORTS)")" ]; then \
	  cat "$(THREAD_REPORTS)"/*; echo "check-thread: the sanitizer reports above" >&2; status=1; \
	fi; \
	exit $$status

# The libFuzzer targets (clang++) in a folder of their own, each run for FUZZ_SECONDS on a copy
# of its seeds from fuzz/corpus (the copy grows, the committed seeds do not). A crash, a leak or
# a failed property fails; the input is kept in $(FUZZ_BUILD)/artifacts and the log printed.
FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 24
FUZZ_TARGETS  = fuzz_screen_prompt fuzz_plain_prompt fuzz_colours fuzz_alert fuzz_resize
fuzz:
	@$(INSTALL_DEPS) core fuzz
	$(call configure,fuzz,$(FUZZ_BUILD))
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

# Line and function coverage of the program's sources by the tests that make test runs, from a
# g++ build with gcov counters in a folder of its own; the counters start from zero each time.
# Prints the summary; the table per file goes to $(COVERAGE_BUILD)/coverage.txt and the
# annotated sources to $(COVERAGE_BUILD)/html/index.html.
COVERAGE_BUILD ?= build-coverage
# Left out, besides the large test: those labelled address_limit, whose smallest limits crash the
# counters' start-up code (SIGSEGV where the release build's loader fails cleanly with 127).
coverage:
	@$(INSTALL_DEPS) core test coverage
	$(call configure,coverage,$(COVERAGE_BUILD))
	$(CMAKE) --build $(COVERAGE_BUILD) -j $(JOBS) --target all tests
	find $(COVERAGE_BUILD) -name '*.gcda' -delete
	cd $(COVERAGE_BUILD) && ctest --output-on-failure -j $(JOBS) -LE '^(large|address_limit)$$'
	@mkdir -p $(COVERAGE_BUILD)/html
	gcovr --root . --object-directory $(COVERAGE_BUILD) -j $(JOBS) \
	  --exclude '(.*/)?(tests|fuzz|bench)/' --exclude '$(COVERAGE_BUILD)/' \
	  --txt $(COVERAGE_BUILD)/coverage.txt --html-details $(COVERAGE_BUILD)/html/index.html \
	  --print-summary

# A build for another Debian architecture, ARCH (s390x, ppc64el, arm64, armhf, i386, riscv64):
# the programs and the unit tests in $(CROSS_BUILD), with Debian's cross compiler and the
# target's libraries, which tools/cross-setup sets up there (a sysroot and a toolchain file).
# cross-test runs the unit tests under qemu-user (the terminal tests are left to a build on the
# architecture itself), then tests/same_bytes.sh: the same outputs as the native program's.
ARCH ?=
CROSS_BUILD ?= build-cross-$(ARCH)
cross:
	@[ -n "$(ARCH)" ] || { echo "make $@: name the architecture, as in: make $@ ARCH=s390x" >&2; exit 2; }
	@$(INSTALL_DEPS) core
	tools/cross-setup $(ARCH) $(CROSS_BUILD)
	$(call configure,release,$(CROSS_BUILD),-DCMAKE_TOOLCHAIN_FILE=$(abspath $(CROSS_BUILD))/toolchain.cmake)
	$(CMAKE) --build $(CROSS_BUILD) -j $(JOBS) --target all tests

cross-test: cross build
	cd $(CROSS_BUILD) && ctest --output-on-failure -j $(JOBS) -LE large
	tests/same_bytes.sh $(BUILD)/quorvex $(CROSS_BUILD)

# The Debian package of the two programs and their manual pages, from the Release build in
# $(BUILD) (its default target only: no tests) staged in $(DEB_BUILD)/root, checked by lintian:
# $(DEB_BUILD)/quorvex_VERSION_ARCH.deb. See packaging/make-deb. With ARCH, the package for that
# architecture, from the build of make cross ARCH=... (in $(DEB_BUILD)-ARCH).
DEB_BUILD ?= build-deb$(if $(ARCH),-$(ARCH))
deb: $(if $(ARCH),cross,build)
	@$(INSTALL_DEPS) deb
	packaging/make-deb $(if $(ARCH),$(CROSS_BUILD),$(BUILD)) $(DEB_BUILD)

format:
	@$(INSTALL_DEPS) lint
	clang-format -i $$(git ls-files '*.cpp' '*.h')

# Every folder the targets above make; the record of the last install stays, for make uninstall.
clean:
	rm -rf -- $(BUILD) $(SANITIZE_BUILD) $(THREAD_BUILD) $(FUZZ_BUILD) $(COVERAGE_BUILD) \
	  $(or $(BENCH_BUILD),build-bench) $(DEB_BUILD) build-cross-* build-deb-*
