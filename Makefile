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
              qt6-base-dev libxcb1-dev xvfb xauth

.PHONY: all build deps run test test-asan clean bench-script maps format

all: build

deps:
	@missing=$$(for p in $(PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "installing:" $$missing; \
	  $(SUDO) apt-get update -qq && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
	fi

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

# Same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DQD4_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS) --timeout 600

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
	rm -rf $(BUILD) $(ASAN_BUILD)
