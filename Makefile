# The two entry points: `make demo` runs a full update of a simulated
# appliance, `make test` runs every test under the sanitizers in the jail.
# `make soak` is the long power-loss run: a cut at every change of the flash
# and at every counted call of the account operations (SOAK_CUTS=K: K of
# them, drawn with seed SOAK_SEED).
# `make demo DEMO_FLASH=raw` shows a raw-flash appliance.
# `make package` makes the Debian packages; `make check-powerpc`,
# `make test-bigendian` and `make fuzz` are the appliance-architecture and
# fuzzing runs (README).
JOBS ?= 2
BUILD := build
BUILD_ASAN := build-asan
BUILD_BENCH := build-bench
BUILD_PACKAGE := build-package
BUILD_BE := build-s390x
BUILD_FUZZ := build-fuzz
FUZZ_SECONDS ?= 60

SOAK_CUTS ?= all
SOAK_SEED ?= 20261213
DEMO_FLASH ?= nor

.PHONY: setup build demo test test-build soak bench package check-powerpc test-bigendian fuzz clean

setup:
	@bash scripts/setup.sh

build: setup
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVA_TESTS=OFF
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	@bash scripts/demo.sh $(BUILD) $(DEMO_FLASH)

test-build: setup
	cmake -S . -B $(BUILD_ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVA_SANITIZE=ON -DORVA_WERROR=ON
	cmake --build $(BUILD_ASAN) -j $(JOBS)

test: test-build
	bash scripts/jail.sh ctest --test-dir $(BUILD_ASAN) --output-on-failure -j $(JOBS)

soak: test-build
	ORVA_POWER_LOSS_CUTS=$(SOAK_CUTS) ORVA_POWER_LOSS_SEED=$(SOAK_SEED) \
	  bash scripts/jail.sh $(BUILD_ASAN)/orva_tests --gtest_filter='Cuts/*PowerLoss.*'


bench: setup
	cmake -S . -B $(BUILD_BENCH) -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVA_TESTS=OFF -DORVA_BENCH=ON
	cmake --build $(BUILD_BENCH) -j $(JOBS)
	bash scripts/jail.sh $(BUILD_BENCH)/orva_bench

package: setup
	cmake -S . -B $(BUILD_PACKAGE) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVA_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr
	cmake --build $(BUILD_PACKAGE) -j $(JOBS)
	cd $(BUILD_PACKAGE) && cpack -G DEB

# s390x: Debian's cross toolchain, the s390x libraries, qemu-user.
test-bigendian:
	@bash scripts/setup_bigendian.sh $(CURDIR)/$(BUILD_BE)-sysroot
	cmake -S . -B $(BUILD_BE) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-s390x.cmake -DORVA_S390X_SYSROOT=$(CURDIR)/$(BUILD_BE)-sysroot
	cmake --build $(BUILD_BE) -j $(JOBS)
	bash scripts/jail.sh ctest --test-dir $(BUILD_BE) --output-on-failure -j $(JOBS)

# libFuzzer targets, FUZZ_SECONDS each (FUZZ_TARGETS: some of them).
fuzz: setup
	@bash scripts/setup_fuzz.sh
	CC=clang-16 CXX=clang++-16 cmake -S . -B $(BUILD_FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVA_FUZZ=ON -DORVA_TESTS=OFF
	cmake --build $(BUILD_FUZZ) -j $(JOBS) --target orva_fuzzers
	FUZZ_SECONDS=$(FUZZ_SECONDS) bash scripts/jail.sh bash scripts/fuzz.sh $(BUILD_FUZZ) $(FUZZ_TARGETS)

check-powerpc:
	@bash scripts/setup_powerpc.sh
	bash scripts/check_powerpc.sh

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_BENCH) $(BUILD_PACKAGE) $(BUILD_BE) $(BUILD_BE)-sysroot $(BUILD_FUZZ)
