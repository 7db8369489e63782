# make demo: install what is missing, build, play the show.
# make test: install what is missing, build, run the tests, then again built with AddressSanitizer and
#            UndefinedBehaviorSanitizer.
BUILD := build
SANITIZE := build/sanitize
GENERATOR := -G Ninja
JOBS ?= 2

.PHONY: all deps build test test-sanitize demo clean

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

test-sanitize: deps
	@[ -f $(SANITIZE)/build.ninja ] || cmake -S . -B $(SANITIZE) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DQUAVER_SANITIZE=ON
	cmake --build $(SANITIZE) -j $(JOBS)
	ctest --test-dir $(SANITIZE) --output-on-failure -j $(JOBS)

demo: build
	scripts/play-demo $(BUILD)

clean:
	rm -rf $(BUILD)
