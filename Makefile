# make demo  - build what the demos run, make sample stores under build/, use one with pkcs11-tool,
#              openssl and WexlGetP11Properties, and run runtests (the store tools and their
#              companions) on the other; each prints a short account, its details go to files
# make test  - build and run every test, then again under AddressSanitizer and UBSan, the threaded
#              tests under ThreadSanitizer, then fuzz the parsers briefly
# make build - build only (build/lib, build/bin)
# make fuzz  - build the fuzzers (parsers, key files, tokauth, the C_ surface) with clang
#              and run each for FUZZ_SECONDS
# make package - build for the prefix /usr in build-package and make the Debian package there
#
# The test builds (make test, and each of its parts) treat warnings as
# errors; make build alone, like any packager's build, does not.

# The recursive makes of CMake's build say nothing of the directories they enter.
MAKEFLAGS += --no-print-directory

JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 15
FUZZERS = config_fuzzer descriptor_fuzzer index_fuzzer key_pem_fuzzer tokauth_fuzzer p11_fuzzer

.PHONY: all build demo test test-plain test-sanitize test-tsan fuzz package clean

all: build

WERROR_FLAGS =
test test-plain test-sanitize test-tsan fuzz: WERROR_FLAGS = -DZUD_WERROR=ON

build:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo $(WERROR_FLAGS) $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS)

# The demo builds only what it runs, not the tests.
DEMO_TARGETS = zudP11 zudVP11 WexlGetP11Properties runtests_programs

demo:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS) --target $(DEMO_TARGETS)
	tools/demo/run-demo.sh build
	tools/runtests/run-demo.sh build

test: test-plain test-sanitize test-tsan fuzz

test-plain: build
	ctest --test-dir build --output-on-failure -j $(JOBS)

test-sanitize:
	cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DZUD_SANITIZE=ON $(WERROR_FLAGS) $(CMAKE_FLAGS)
	cmake --build build-sanitize -j $(JOBS)
	ctest --test-dir build-sanitize --output-on-failure -j $(JOBS)

# The threaded tests under ThreadSanitizer (OpenSSL itself is not instrumented).
test-tsan:
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUD_TSAN=ON $(WERROR_FLAGS) $(CMAKE_FLAGS)
	cmake --build build-tsan -j $(JOBS) --target zud_thread_tests
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	  ctest --test-dir build-tsan --output-on-failure -j $(JOBS) -R '^ThreadTest\.'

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

# The prefix /usr gives Debian's multiarch library directory
# (lib/x86_64-linux-gnu), so the modules land beside the system's others.
package:
	cmake -S . -B build-package -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr -DZUD_TESTS=OFF \
	  $(CMAKE_FLAGS)
	cmake --build build-package -j $(JOBS)
	cd build-package && cpack -G DEB

clean:
	rm -rf build build-sanitize build-tsan build-fuzz build-package
