# Thin wrapper over the CMake presets (see CMakePresets.json). Each command first checks for
# the tools it needs (tools/requirements.sh) and stops at once, naming a missing one.
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
PHASE := bash tools/phase.sh

# The phases run one after another even under make -j: each builds with $(JOBS) jobs itself,
# and the end-to-end tests must not share the machine with another preset's run.
.NOTPARALLEL:

.PHONY: all build demo test format-check test-default test-asan test-xterm bench fuzz install package \
	requirements-demo requirements-test requirements-package clean

all: build

requirements-demo requirements-test requirements-package: requirements-%:
	@bash tools/requirements.sh $*

build: requirements-demo
	cmake --preset default
	cmake --build --preset default -j $(JOBS)

# The program and its sample only (the demo preset leaves the tests and GoogleTest out).
demo: requirements-demo
	@echo "Building varocfg and its sample (build/logs/ has the output)"
	@$(PHASE) "configure (demo)" cmake --preset demo
	@$(PHASE) "build (demo)" cmake --build --preset demo -j $(JOBS) --target varocfg demo_files
	@bash tools/demo.sh

# One line per phase; a failing phase prints its output in full.
test: requirements-test
	@$(MAKE) --no-print-directory format-check test-default test-asan

# Every C++ file of the project as .clang-format has it (clang-format -i on a file mends it).
format-check:
	@$(PHASE) "format check" sh -c "find src tests fuzz bench tools -name '*.cpp' -o -name '*.h' | \
		sort | xargs clang-format --dry-run -Werror"

test-default:
	@$(PHASE) "configure (default)" cmake --preset default
	@$(PHASE) "build (default)" cmake --build --preset default -j $(JOBS)
	@$(PHASE) --ctest "tests (default)" --preset default -j $(JOBS)

test-asan:
	@$(PHASE) "configure (asan)" cmake --preset asan
	@$(PHASE) "build (asan)" cmake --build --preset asan -j $(JOBS)
	@$(PHASE) --ctest "tests (asan)" --preset asan -j $(JOBS)

# The program in real terminal emulators under Xvfb, keys and pointer sent through the X
# server, looked at in screenshots; not part of make test. TERMINALS: any of xterm urxvt st
# kitty alacritty mlterm xfce4-terminal sakura lxterminal konsole terminology tmux screen.
TERMINALS ?= xterm
test-xterm: build
	@failed=""; for t in $(TERMINALS); do \
		echo "== $$t"; \
		bash tests/xterm/real_terminal_check.sh $(CURDIR)/build/varocfg \
			$(CURDIR)/build/tools/make_sample_com $$t || failed="$$failed $$t"; \
	done; \
	if [ -n "$$failed" ]; then echo "FAILED in:$$failed"; exit 1; fi

bench:
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)
	bash bench/run.sh build/bench

fuzz:
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	bash fuzz/run.sh build/fuzz $${FUZZ_SECONDS:-60}

# The program and its manual page; like the demo, without the tests.
install: requirements-demo
	@$(PHASE) "configure (demo)" cmake --preset demo
	@$(PHASE) "build (demo)" cmake --build --preset demo -j $(JOBS) --target varocfg
	cmake --install build --prefix $(PREFIX) --strip

# A Debian package of the program, its manual page and its copyright, in build/package/,
# then checked: its contents listed, unpacked and run from a scratch directory, and lintian.
package: requirements-package
	@$(PHASE) "configure (package)" cmake --preset package
	@$(PHASE) "build (package)" cmake --build --preset package -j $(JOBS)
	@$(PHASE) "package" cpack --preset package
	@bash tools/package_check.sh build/package

clean:
	rm -rf build
