# Thin wrapper over the CMake presets (see CMakePresets.json).
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

.PHONY: all build demo test format-check test-default test-asan test-xterm bench fuzz install clean

all: build

build:
	cmake --preset default
	cmake --build --preset default -j $(JOBS)

demo: build
	cmake --build --preset default --target demo_files
	@# Esc (status 1) is an ordinary end of the demo, not a failure of make.
	cd build/demo && { ../varocfg; status=$$?; [ $$status -le 1 ]; }

test: format-check test-default test-asan

# Every C++ file of the project as .clang-format has it (clang-format -i on a file mends it).
format-check:
	find src tests fuzz bench tools -name '*.cpp' -o -name '*.h' | sort | \
		xargs clang-format --dry-run -Werror

test-default:
	cmake --preset default
	cmake --build --preset default -j $(JOBS)
	ctest --preset default -j $(JOBS)

test-asan:
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

# The program in real terminal emulators under Xvfb, keys and pointer sent through the X
# server; not part of make test. TERMINALS: any of xterm urxvt st kitty alacritty mlterm.
TERMINALS ?= xterm
test-xterm: build
	@for t in $(TERMINALS); do \
		echo "== $$t"; \
		bash tests/xterm/real_terminal_check.sh $(CURDIR)/build/varocfg \
			$(CURDIR)/build/tools/make_sample_com $$t || exit 1; \
	done

bench:
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)
	bash bench/run.sh build/bench

fuzz:
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	bash fuzz/run.sh build/fuzz $${FUZZ_SECONDS:-60}

install: build
	cmake --install build --prefix $(PREFIX) --strip

clean:
	rm -rf build
