# make setup | build | test | run. test and run do the set-up and the build first.
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)

.PHONY: setup build ui test test-core test-ui test-e2e format-check run fuzz bench clean

setup:
	@bash scripts/setup.sh

ui:
	@if [ -f ui/package.json ]; then cd ui && npm run --silent build; fi

build: setup ui
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

format-check:
	@bash scripts/format-check.sh

test-core: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-ui: setup
	@if [ -f ui/package.json ]; then cd ui && npm run --silent typecheck && npm test --silent; fi

test-e2e: build
	KA_BUILD_DIR=$(abspath $(BUILD)) bash e2e/run.sh

test: build format-check test-core test-ui test-e2e

run: build
	@bash scripts/run.sh $(BUILD)

# The extraction fuzzer for a bounded time (FUZZ_SECONDS, default 60). Not part of test.
fuzz: setup
	@bash scripts/setup.sh fuzz
	@bash scripts/fuzz.sh $(FUZZ_SECONDS)

# Benchmarks: install engine against the shell pipeline, service against python http.server
# (bench/README.md). Not part of test.
bench: build
	@bash bench/install.sh $(BUILD)
	@bash bench/service.sh $(BUILD)

clean:
	rm -rf $(BUILD)
