# Top-level entry points: `make run` and `make test` install what is missing, build and run.
BUILD      ?= build
BUILD_SAN  ?= build-sanitize
JOBS       ?= $(shell nproc)
# Debian packages the build, the tests and the main job need.
PACKAGES   := cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libcairo2-dev libpango1.0-dev fonts-liberation poppler-utils shapelib libshp-dev libdbd-xbase-perl libsqlite3-dev sqlite3 man-db python3 libgtk-3-dev xvfb xauth xdotool cups cups-pdf cups-client openbox qpdf

.PHONY: all deps build build-sanitize run test test-sanitize fuzz fuzz-corpus clean install

all: build

deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  SUDO=""; [ "$$(id -u)" -ne 0 ] && SUDO=sudo; \
	  $$SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq $$missing; \
	fi

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

$(BUILD_SAN)/build.ninja:
	cmake -S . -B $(BUILD_SAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLEDGERLY_SANITIZE=ON

build: deps $(BUILD)/build.ninja
	ninja -C $(BUILD) -j $(JOBS)

build-sanitize: deps $(BUILD_SAN)/build.ninja
	ninja -C $(BUILD_SAN) -j $(JOBS)

run: build
	@sh tools/run-main-job.sh $(BUILD)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# make install [PREFIX=/usr/local] [DESTDIR=staging]: programs in bin, the calculator
# libraries in lib/ledgerly, the samples in share/ledgerly/samples, man pages in share/man/man1.
PREFIX ?= /usr/local
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

test-sanitize: build-sanitize
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(BUILD_SAN) --output-on-failure -j $(JOBS)

# Fuzzing: clang with libFuzzer, ASan and UBSan; every target runs FUZZ_SECONDS.
BUILD_FUZZ   ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_PACKAGES := clang libclang-rt-14-dev

$(BUILD_FUZZ)/build.ninja:
	CC=clang CXX=clang++ cmake -S . -B $(BUILD_FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DLEDGERLY_SANITIZE=ON -DLEDGERLY_FUZZ=ON \
	  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link

fuzz: deps
	@$(MAKE) --no-print-directory deps PACKAGES="$(FUZZ_PACKAGES)"
	@$(MAKE) --no-print-directory $(BUILD_FUZZ)/build.ninja
	ninja -C $(BUILD_FUZZ) -j $(JOBS) fuzz_all
	sh fuzz/run.sh $(BUILD_FUZZ) $(FUZZ_SECONDS)

# The seed corpora, made anew from the tests' fixtures.
fuzz-corpus: deps
	@$(MAKE) --no-print-directory deps PACKAGES="$(FUZZ_PACKAGES)"
	@$(MAKE) --no-print-directory $(BUILD_FUZZ)/build.ninja
	ninja -C $(BUILD_FUZZ) -j $(JOBS) make_corpus
	$(BUILD_FUZZ)/fuzz/make_corpus fuzz/corpus

clean:
	rm -rf $(BUILD) $(BUILD_SAN)
