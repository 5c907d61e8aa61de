#!/usr/bin/env bash
# Builds the program and its C++ suites a second time with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs those suites in it (the browser suites stay on the normal
# build). Needs what scripts/test.sh installs and starts; CI runs it after that command.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

QV_SAN_BUILD="${QV_SAN_BUILD:-$QV_ROOT/build-sanitized}"

install_packages
start_fb_server

log "building with the sanitizers in $QV_SAN_BUILD"
warn_if_disk_low "$QV_SAN_BUILD" 5
sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S "$QV_ROOT" -B "$QV_SAN_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 $QV_DEBUG_INFO" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 $QV_DEBUG_INFO" \
  -DCMAKE_CXX_FLAGS="$sanitizers" -DCMAKE_C_FLAGS="$sanitizers" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DQV_SKIP_DIRS="tests/e2e;bench" >/dev/null
cmake --build "$QV_SAN_BUILD" -j "$(nproc)"

export QV_TEST_FB_SERVER=127.0.0.1
export QV_TEST_FB_DIR=/tmp/qv-fb-tcp
as_root mkdir -p "$QV_TEST_FB_DIR"
as_root chown firebird:firebird "$QV_TEST_FB_DIR"
as_root chmod 0777 "$QV_TEST_FB_DIR"
# Any report ends the test that raised it. Memory the database engine keeps until the process
# ends is not a leak of ours, so leak checking stays off.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

log "running the C++ suites under the sanitizers"
ctest --test-dir "$QV_SAN_BUILD" --output-on-failure -j "$(nproc)" -E '_e2e$' "$@"
