# A thin wrapper over the CMake presets. `make test` and `make run` work on a fresh machine:
# both install what is missing first.
.PHONY: all bootstrap configure build test check-sources asan-test tsan-test headless-test bench \
	fuzz fuzz-run run release install package package-test clean

JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 600
# CI's builds (CI set, as .ci/run and CI services set it) take the ci- presets: the same
# builds, with warnings as errors.
CI_PRESET := $(if $(filter-out 0 false no,$(CI)),ci-,)

all: build

bootstrap:
	@scripts/bootstrap

configure: bootstrap
	cmake --preset $(CI_PRESET)dev

build: bootstrap configure
	cmake --build --preset $(CI_PRESET)dev -j $(JOBS)

test: build
	ctest --preset $(CI_PRESET)dev

# Every C++ file as clang-format lays it out, and no product function over 100 lines.
check-sources: build
	scripts/check-sources build

asan-test: bootstrap
	cmake --preset $(CI_PRESET)asan
	cmake --build --preset $(CI_PRESET)asan -j $(JOBS)
	ctest --preset $(CI_PRESET)asan

# Without the dialogs (TESSARIN_BUILD_GUI=OFF), as on a build server: the engine, the command
# line and their tests.
headless-test: bootstrap
	cmake --preset $(CI_PRESET)headless
	cmake --build --preset $(CI_PRESET)headless -j $(JOBS)
	ctest --preset $(CI_PRESET)headless

# The tests under ThreadSanitizer, for the engine's threads.
tsan-test: bootstrap
	cmake --preset $(CI_PRESET)tsan
	cmake --build --preset $(CI_PRESET)tsan -j $(JOBS)
	ctest --preset $(CI_PRESET)tsan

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

# The Debian package of the release build: build/release/package/tessarin_<version>_<arch>.deb.
package: release
	rm -f build/release/package/*.deb
	cpack --preset release

# The package installed, run and removed on a fresh Debian 12 that debootstrap makes (as root,
# with Debian's mirror reachable).
package-test: package
	tests/package/fresh-debian.sh build/release/package/tessarin_*.deb . build/release/fresh-debian

clean:
	rm -rf build
