# make demo: install what is missing, build, play the show.
# make test: install what is missing, build, run the tests, then again built with AddressSanitizer and
#            UndefinedBehaviorSanitizer, then a short pass of every fuzz target.
BUILD := build
SANITIZE := build/sanitize
FUZZ := build/fuzz
GENERATOR := -G Ninja
JOBS ?= 2

.PHONY: all deps build test test-sanitize test-fuzz demo clean

all: build

deps:
	@scripts/install-deps

build: deps
	@[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

test: build
	scripts/check-layout
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory test-sanitize
	$(MAKE) --no-print-directory test-fuzz

test-sanitize: deps
	@[ -f $(SANITIZE)/build.ninja ] || cmake -S . -B $(SANITIZE) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DQUAVER_SANITIZE=ON
	cmake --build $(SANITIZE) -j $(JOBS)
	ctest --test-dir $(SANITIZE) --output-on-failure -j $(JOBS)

# The loaders' fuzz targets (clang's libFuzzer), each run briefly over its seed corpus.
test-fuzz: deps
	@[ -f $(FUZZ)/build.ninja ] || CC=clang CXX=clang++ cmake -S . -B $(FUZZ) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUAVER_FUZZ=ON -DQUAVER_BENCH=OFF
	cmake --build $(FUZZ) -j $(JOBS) --target fuzzers
	ctest --test-dir $(FUZZ) -R _smoke --output-on-failure -j $(JOBS)

demo: build
	scripts/play-demo $(BUILD)

clean:
	rm -rf $(BUILD)
