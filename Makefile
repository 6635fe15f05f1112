# The two entry points: `make demo` runs a full update of a simulated
# appliance, `make test` runs every test under the sanitizers in the jail.
# `make soak` is the long power-loss run (SOAK_CUTS cuts, seed SOAK_SEED).
# `make demo DEMO_FLASH=raw` shows a raw-flash appliance.
JOBS ?= 2
BUILD := build
BUILD_ASAN := build-asan
BUILD_BENCH := build-bench

SOAK_CUTS ?= 300
SOAK_SEED ?= 20261213
DEMO_FLASH ?= nor

.PHONY: setup build demo test test-build soak bench clean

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
	  bash scripts/jail.sh $(BUILD_ASAN)/orva_tests --gtest_filter='FlashPowerLoss.*:RawFlashPowerLoss.Every*'


bench: setup
	cmake -S . -B $(BUILD_BENCH) -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVA_TESTS=OFF -DORVA_BENCH=ON
	cmake --build $(BUILD_BENCH) -j $(JOBS)
	bash scripts/jail.sh $(BUILD_BENCH)/orva_bench

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_BENCH)
