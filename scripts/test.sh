#!/usr/bin/env bash
# Installs what is missing, builds, starts the services the tests need and runs every test.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

install_packages
install_web_libraries
start_fb_server
build_all

# Databases reached over TCP live where the server's own user may write.
export QV_TEST_FB_SERVER=127.0.0.1
export QV_TEST_FB_DIR=/tmp/qv-fb-tcp
as_root mkdir -p "$QV_TEST_FB_DIR"
as_root chown firebird:firebird "$QV_TEST_FB_DIR"
as_root chmod 0777 "$QV_TEST_FB_DIR"

log "running the tests"
ctest --test-dir "$QV_BUILD" --output-on-failure -j "$(nproc)" "$@"
