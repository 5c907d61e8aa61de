#!/usr/bin/env bash
# Installs what is missing, builds, creates the demo ERP database (embedded Firebird),
# starts the local cloud stand-in and serves the application on http://localhost:8080.
# QV_DEMO_PORTA, QV_DEMO_PORTA_NUVEM and QV_DEMO_PORTA_SERVICOS choose other ports (see lib.sh),
# for a demo beside another one.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

demo_ports
install_packages
install_web_libraries
build_all
run_demo "$(demo_folder)"
