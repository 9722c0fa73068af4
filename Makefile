# A thin wrapper over the CMake presets. `make test` and `make run` work on a fresh machine:
# both install what is missing first.
.PHONY: all bootstrap configure build test asan-test tsan-test bench fuzz fuzz-run run release install clean

JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 600

all: build

bootstrap:
	@scripts/bootstrap

configure: bootstrap
	cmake --preset dev

build: bootstrap configure
	cmake --build --preset dev -j $(JOBS)

test: build
	ctest --preset dev

asan-test: bootstrap
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan

# The tests under ThreadSanitizer, for the engine's threads.
tsan-test: bootstrap
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan

bench: build
	scripts/run-benchmarks build/bin

fuzz: bootstrap
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)

# Every fuzz target side by side for FUZZ_SECONDS each.
fuzz-run: fuzz
	scripts/fuzz -k -t $(FUZZ_SECONDS) -b build/fuzz/bin

release: bootstrap
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

run: build
	@scripts/run build/bin

install: release
	cmake --install build/release

clean:
	rm -rf build
