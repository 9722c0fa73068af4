# A thin wrapper over the CMake presets. `make test` and `make run` work on a fresh machine:
# both install what is missing first.
.PHONY: all bootstrap configure build test asan-test bench fuzz run release install clean

JOBS ?= $(shell nproc)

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

bench: build
	scripts/run-benchmarks build/bin

fuzz: bootstrap
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)

release: bootstrap
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

run: build
	@scripts/run build/bin

install: release
	cmake --install build/release

clean:
	rm -rf build
