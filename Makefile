# The two commands of the README, and the builds behind them.
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
# Where 'make deb' leaves the Debian package.
DEB_BUILD ?= build-deb
# How long 'make fuzz' runs each fuzz target, in seconds.
FUZZ_SECONDS ?= 60
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
JOBS ?= $(shell nproc 2>/dev/null || echo 4)

.PHONY: all build demo demo-nws check check-asan fuzz benchmark install deb check-package clean packages

all: build

packages:
	@sh tools/ensure-packages.sh

$(BUILD)/CMakeCache.txt: | packages
	cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: packages $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) --parallel $(JOBS)

# Builds, then runs a whole call: skyrelay, the bundled modem emulator, and wxgate behind it over TCP.
demo: build
	@sh tools/demo.sh $(BUILD)

# The same chain with wxgate's NWS sources, against the API's recorded answers.
demo-nws: build
	@sh tools/demo.sh $(BUILD) nws

# Builds and runs every test: unit, scenario and end-to-end.
check: build
	ctest --test-dir $(BUILD) --output-on-failure --parallel $(JOBS)

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
check-asan: packages
	cmake -S . -B $(ASAN_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DSKYRELAY_SANITIZE=ON -DSKYRELAY_BENCHMARKS=OFF
	cmake --build $(ASAN_BUILD) --parallel $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure --parallel $(JOBS)

# Builds the fuzz targets with clang and runs each for FUZZ_SECONDS, all at once.
fuzz:
	@sh tools/ensure-packages.sh fuzz
	sh tools/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(JOBS)

# The report editor's and the renderer's speed, the capture over a pty next to cat,
# --edit-only of a large capture pair next to cat, then GATEWAY_DIALOGUES
# dialogues at once against wxgate over loopback.
GATEWAY_DIALOGUES ?= 256
benchmark: build
	$(BUILD)/case_engine_benchmark
	$(BUILD)/terminal_renderer_benchmark
	$(BUILD)/capture_benchmark
	sh tests/benchmark/edit_benchmark.sh $(BUILD) tools/modem-sim/reports
	$(BUILD)/gateway_benchmark $(GATEWAY_DIALOGUES)

# The programs stripped; the build is hardened as Debian's packages are.
install: build
	cmake --install $(BUILD) --strip $(if $(PREFIX),--prefix $(PREFIX))

# The Debian package, with its tests run in the build (DEB_BUILD_OPTIONS=nocheck
# skips them), into $(DEB_BUILD)/: then apt install ./$(DEB_BUILD)/skyrelay_*.deb
deb:
	@sh tools/ensure-packages.sh deb
	sh tools/build-deb.sh $(DEB_BUILD) $(JOBS)

# Builds the package without its tests (make check runs the same ones) and
# checks it: its contents, the unpacked programs, lintian, the hardening of
# the package's and of make install's programs, the systemd unit.
check-package: build
	@sh tools/ensure-packages.sh deb check-package
	DEB_BUILD_OPTIONS="nocheck $(DEB_BUILD_OPTIONS)" sh tools/build-deb.sh $(DEB_BUILD) $(JOBS)
	sh tools/check-package.sh $(DEB_BUILD) $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(DEB_BUILD)
