# The two commands of the README: `make run` and `make test`.  `make` alone only builds.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
SUDO       := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
# Cache hits across clones in other folders (CI builds a fresh clone each time).
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

PACKAGES   := cmake ninja-build g++ ccache pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
              zlib1g-dev libbz2-dev libjpeg62-turbo-dev libicu-dev libssl-dev nettle-dev \
              libsqlite3-dev libcurl4-openssl-dev libarchive-dev libpng-dev nlohmann-json3-dev curl openssl \
              qt6-base-dev libxcb1-dev xvfb xauth clang-format

# The libFuzzer build needs clang and its runtimes; only `make fuzz` installs them.
FUZZ_PACKAGES := clang libclang-rt-dev
FUZZ_BUILD ?= build-fuzz
FUZZ_TIME  ?= 60
FUZZ_JOBS  ?= 4

.PHONY: all build deps fuzz-deps run test test-asan fuzz clean bench-script maps format

all: build

# install_missing(packages): apt-get install of those not installed yet.
define install_missing
	@missing=$$(for p in $(1); do dpkg -s $$p >/dev/null 2>&1 || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "installing:" $$missing; \
	  $(SUDO) apt-get update -qq && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
	fi
endef

deps:
	$(call install_missing,$(PACKAGES))

fuzz-deps:
	$(call install_missing,$(FUZZ_PACKAGES))

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja

build: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# The demo application (demo/): its client database, the test application
# server, and qd4 on them; headless without a display, printing the transcript.
run: deps build
	bash demo/run.sh $(BUILD)/bin

test: deps build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

# Same tests under AddressSanitizer and UndefinedBehaviorSanitizer.  Every
# report ends its process (the build's -fno-sanitize-recover, halt_on_error),
# the tools that tests start included, which inherit the options.  Address
# and leak reports also go to $(ASAN_BUILD)/sanitizer-reports, which fails the
# run whatever a test made of the exit status; an undefined-behaviour report
# stays on the process's stderr (the GCC runtime writes it nowhere else) and
# ends the process with SIGABRT (status 134), which no test takes for an
# ordinary failure.
SANITIZER_REPORTS = $(abspath $(ASAN_BUILD))/sanitizer-reports
test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DQD4_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	rm -rf $(SANITIZER_REPORTS) && mkdir -p $(SANITIZER_REPORTS)
	cd $(ASAN_BUILD) && \
	  ASAN_OPTIONS=detect_leaks=1:log_path=$(SANITIZER_REPORTS)/asan \
	  UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 600; rc=$$?; \
	  bash $(CURDIR)/cmake/sanitizer_reports.sh $(SANITIZER_REPORTS) || rc=1; exit $$rc

# Every fuzz entry point as a libFuzzer program (clang, ASan, UBSan), each run
# FUZZ_TIME seconds over its corpus, FUZZ_JOBS side by side; FUZZ_TARGETS=...
# for some of them.  Crashes go to $(FUZZ_BUILD)/crashes.
fuzz: deps fuzz-deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DQD4_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target qd4_fuzzers
	bash cmake/run_fuzzers.sh $(FUZZ_BUILD) $(FUZZ_TIME) $(FUZZ_JOBS) $(FUZZ_TARGETS)

# The script interpreter against Python, Perl and Lua (not part of `make test`).
bench-script: deps
	@dpkg -s lua5.4 >/dev/null 2>&1 || $(SUDO) apt-get install -y -qq lua5.4
	bench/script/run.sh --callgrind

# The folder maps (README.md of every source folder) from the headers' opening comments.
maps:
	bash cmake/folder_maps.sh

# clang-format over the tree's sources (the style is .clang-format); FILES=... for a few.
FILES ?= $(shell git ls-files '*.h' '*.hpp' '*.c' '*.cc' '*.cpp')
format:
	@command -v clang-format >/dev/null || $(SUDO) apt-get install -y -qq clang-format
	clang-format -i $(FILES)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
