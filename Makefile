# make demo  - build, make a sample store under build/ and run the demo client on it
# make test  - build and run every test, then again under AddressSanitizer and UBSan
# make build - build only (build/lib, build/bin)

JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all build demo test test-plain test-sanitize clean

all: build

build:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS)

demo: build
	tools/demo/run-demo.sh build

test: test-plain test-sanitize

test-plain: build
	ctest --test-dir build --output-on-failure -j $(JOBS)

test-sanitize:
	cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DZUD_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build build-sanitize -j $(JOBS)
	ctest --test-dir build-sanitize --output-on-failure -j $(JOBS)

clean:
	rm -rf build build-sanitize
