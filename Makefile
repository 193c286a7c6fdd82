# make demo  - build, make a sample store under build/ and run the demo client on it
# make test  - build and run every test, then again under AddressSanitizer and UBSan
# make build - build only (build/lib, build/bin)
# make fuzz  - build the fuzzers (parsers, key files, tokauth, the C_ surface) with clang
#              and run each for FUZZ_SECONDS
#
# The test builds (make test, and each of its parts) treat warnings as
# errors; make build alone, like any packager's build, does not.

JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 15
FUZZERS = config_fuzzer descriptor_fuzzer index_fuzzer key_pem_fuzzer tokauth_fuzzer p11_fuzzer

.PHONY: all build demo test test-plain test-sanitize fuzz clean

all: build

WERROR_FLAGS =
test test-plain test-sanitize fuzz: WERROR_FLAGS = -DZUD_WERROR=ON

build:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo $(WERROR_FLAGS) $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS)

demo: build
	tools/demo/run-demo.sh build

test: test-plain test-sanitize fuzz

test-plain: build
	ctest --test-dir build --output-on-failure -j $(JOBS)

test-sanitize:
	cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DZUD_SANITIZE=ON $(WERROR_FLAGS) $(CMAKE_FLAGS)
	cmake --build build-sanitize -j $(JOBS)
	ctest --test-dir build-sanitize --output-on-failure -j $(JOBS)

fuzz:
	cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DZUD_FUZZ=ON -DZUD_TESTS=OFF $(WERROR_FLAGS) $(CMAKE_FLAGS)
	cmake --build build-fuzz -j $(JOBS) --target $(FUZZERS)
	set -e; for f in $(FUZZERS); do \
	  corpus=build-fuzz/corpus/$${f%_fuzzer}; mkdir -p $$corpus; \
	  build-fuzz/bin/$$f -max_total_time=$(FUZZ_SECONDS) -len_control=0 -max_len=4096 -artifact_prefix=build-fuzz/ \
	    $$corpus fuzz/corpus/$${f%_fuzzer} \
	    > build-fuzz/$$f.log 2>&1 || { tail -40 build-fuzz/$$f.log; exit 1; }; \
	  echo "fuzz: $$f ran $(FUZZ_SECONDS)s without a finding"; \
	done

clean:
	rm -rf build build-sanitize build-fuzz
