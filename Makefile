# Front end of the build. Each target installs what it lacks from Debian's
# packages first, so `make run` and `make test` work on a fresh machine.

SHELL := /bin/bash
ROOT := $(abspath $(dir $(lastword $(MAKEFILE_LIST))))
JOBS ?= $(shell nproc)
# Tests run side by side (see test).
TEST_JOBS ?= $(shell echo $$(( $(JOBS) * 2 )))
BUILD_TEST := $(ROOT)/build/test
# The release build of `make run` and `make install` (another folder of a
# build configured already may be named: it is used as it is configured).
BUILD_RELEASE ?= $(ROOT)/build/release
BUILD_FUZZ := $(ROOT)/build/fuzz
# The recipes take every path from these variables of their shell
# ("$$MK_ROOT"), never pasted into their text, so a checkout's folder may
# hold blanks and quotes.
export MK_ROOT := $(ROOT)
export MK_BUILD_TEST := $(BUILD_TEST)
export MK_BUILD_RELEASE := $(BUILD_RELEASE)
export MK_BUILD_FUZZ := $(BUILD_FUZZ)
# What `make run` hands on (UPLOAD=<location>, LEVEL=<level>), the same way.
export MK_UPLOAD := $(value UPLOAD)
export MK_LEVEL := $(value LEVEL)

# Clones of the checkout in other folders share the compiler cache.
export CCACHE_BASEDIR := $(ROOT)
export CCACHE_DIR ?= $(HOME)/.cache/ccache
export CCACHE_NOHASHDIR := 1

# WERROR=1 (CI's build) turns the warnings of our own code into errors.
WERROR ?=
WY_WERROR := $(if $(filter 1 ON on yes,$(WERROR)),ON,OFF)

.PHONY: run test bench fuzz deps configure-release clean lint tidy install install-strip uninstall

# The packages the build and a run need (tools/install-deps; `make test`
# adds the tests' servers and tools).
deps:
	@"$$MK_ROOT/tools/install-deps"

# The release build, configured where it is not yet.
configure-release:
	@[ -e "$$MK_BUILD_RELEASE/CMakeCache.txt" ] || cmake -S "$$MK_ROOT" -B "$$MK_BUILD_RELEASE" -G Ninja \
	  -DCMAKE_BUILD_TYPE=Release -DWY_TESTS=OFF >/dev/null

run: deps configure-release
	@cmake --build "$$MK_BUILD_RELEASE" -j $(JOBS) --target wytrack wyrecord
	@UPLOAD="$$MK_UPLOAD" LEVEL="$$MK_LEVEL" "$$MK_ROOT/tools/run-wytrack" "$$MK_BUILD_RELEASE"

# The installation: the release build laid out in PREFIX (below DESTDIR
# when it is set, for a package or an image) as packaging/InstallStep.cmake
# describes, with manual pages, the service, timer and cron line, and the
# manifest and uninstall script of the installation. Without DESTDIR, as
# root, the installed folder is recorded as the agent's installation
# (wyrecord). install-strip installs the programs and libraries stripped.
# uninstall runs the uninstall script of the installation in
# $(DESTDIR)$(PREFIX), which removes what its manifest lists.
PREFIX ?= /opt/tessvale
DESTDIR ?=
export MK_PREFIX := $(value PREFIX)
export MK_DESTDIR := $(value DESTDIR)
install install-strip: deps configure-release
	@cmake --build "$$MK_BUILD_RELEASE" -j $(JOBS) --target wytrack wyrecord uploader wy_manpages
	@DESTDIR="$$MK_DESTDIR" cmake --install "$$MK_BUILD_RELEASE" --prefix "$$MK_PREFIX" \
	  $(if $(filter install-strip,$@),--strip)

uninstall:
	@script="$$MK_DESTDIR$$MK_PREFIX/share/tessvale/uninstall"; \
	if [ ! -x "$$script" ]; then \
	  echo "make uninstall: no installation of the agent in $$MK_DESTDIR$$MK_PREFIX ($$script is missing)" >&2; \
	  exit 1; \
	fi; \
	"$$script"

test:
	@"$$MK_ROOT/tools/install-deps" test
	@cmake -S "$$MK_ROOT" -B "$$MK_BUILD_TEST" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DWY_SANITIZE=ON \
	  -DWY_WERROR=$(WY_WERROR) >/dev/null
	@cmake --build "$$MK_BUILD_TEST" -j $(JOBS)
	@# The sanitizers' options are on the tests' own environment (CMakeLists.txt).
	@# Most tests spend their time waiting on servers, stalls and time-outs,
	@# and every bound a test checks runs on the clock of the processes it
	@# is about, so twice as many run side by side as there are processors.
	@cd "$$MK_BUILD_TEST" && ctest -j $(TEST_JOBS) --output-on-failure --timeout 300

bench:
	@"$$MK_ROOT/tools/install-deps" bench
	@cmake -S "$$MK_ROOT" -B "$$MK_BUILD_RELEASE" -G Ninja -DCMAKE_BUILD_TYPE=Release -DWY_BENCH=ON -DWY_TESTS=OFF >/dev/null
	@cmake --build "$$MK_BUILD_RELEASE" -j $(JOBS)
	@for b in "$$MK_BUILD_RELEASE"/bench/*_bench; do [ -x "$$b" ] && "$$b"; done; true

# The fuzz targets of the parsers of outside input, built with clang in a
# folder of their own, each run for FUZZ_SECONDS, FUZZ_JOBS at a time
# (FUZZ_TARGETS: only those); corpora and crash inputs stay in build/fuzz.
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 2
FUZZ_TARGETS ?=
fuzz:
	@"$$MK_ROOT/tools/install-deps" fuzz
	@cmake -S "$$MK_ROOT" -B "$$MK_BUILD_FUZZ" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DWY_FUZZ=ON -DWY_TESTS=OFF >/dev/null
	@cmake --build "$$MK_BUILD_FUZZ" -j $(JOBS) --target wy_fuzz_all
	@python3 "$$MK_ROOT/tools/run-fuzz" --build "$$MK_BUILD_FUZZ" --seconds $(FUZZ_SECONDS) \
	  --jobs $(FUZZ_JOBS) $(FUZZ_TARGETS)

# The checks beside the tests: every tracked C and C++ source formatted as
# .clang-format says (a file that is not fails with its differences), and
# no include upward in the layer order (tools/layers.txt).
lint:
	@"$$MK_ROOT/tools/install-deps" lint
	@cd "$$MK_ROOT" && git ls-files -z -- '*.cpp' '*.cc' '*.c' '*.h' | \
	  xargs -0 -r -n 100 clang-format --dry-run -Werror
	@python3 "$$MK_ROOT/tools/check-layers" --root "$$MK_ROOT"

# clang-tidy's findings on the lower layers, for reading (never fails).
tidy:
	@"$$MK_ROOT/tools/install-deps" test lint
	@cmake -S "$$MK_ROOT" -B "$$MK_BUILD_TEST" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DWY_SANITIZE=ON >/dev/null
	@run-clang-tidy -p "$$MK_BUILD_TEST" -quiet "$$MK_ROOT/common" "$$MK_ROOT/os" || true

clean:
	rm -rf "$$MK_ROOT/build"
