# make setup | build | test | run. test and run do the set-up and the build first.
BUILD ?= build
# Second and third build folders: the core and service under sanitizers, without the window.
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
SANITIZER_FLAGS = -DKA_WITH_WINDOW=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)

.PHONY: package test-package setup build ui test test-core test-asan test-tsan test-reliability test-ui test-e2e format-check run fuzz bench clean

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

# Every core and service test again under AddressSanitizer and UndefinedBehaviorSanitizer.
# -O1 with line tables only: the sanitizer build compiles in little over half the time, and
# its reports still name file and line.
ASAN_OPT_FLAGS = "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1"
test-asan: setup
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DKA_SANITIZE=ON $(SANITIZER_FLAGS) $(ASAN_OPT_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS)

# The threaded parts (worker pool, dispatcher, log service) under ThreadSanitizer; not in CI.
test-tsan: setup
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DKA_TSAN=ON $(SANITIZER_FLAGS)
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target kestrune-cli dispatcher_test worker_pool_test log_test
	cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --output-on-failure -j $(JOBS) -R '^(Dispatcher|Cli|WorkerPool|LogTest|LogService)\.'

# The CI subset of the reliability figures (bench/reliability/run without --quick for all of them).
test-reliability: build
	JOBS=$(JOBS) bash bench/reliability/run --quick --build $(BUILD)

test-ui: setup
	@if [ -f ui/package.json ]; then cd ui && npm run --silent typecheck && npm run --silent lint && npm test --silent; fi

test-e2e: build
	KA_BUILD_DIR=$(abspath $(BUILD)) bash e2e/run.sh

# The Debian package (build/kestrune-manager_VERSION_amd64.deb) and its checks.
package: build
	cd $(BUILD) && cpack -G DEB

test-package: build
	@bash scripts/check-package.sh $(BUILD)

test: build format-check test-core test-asan test-reliability test-ui test-e2e test-package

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
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD)
