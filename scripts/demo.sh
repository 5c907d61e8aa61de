#!/usr/bin/env bash
# Installs what is missing, builds, creates the demo ERP database (embedded Firebird),
# starts the local cloud stand-in and serves the application on http://localhost:8080.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

install_packages
install_web_libraries
build_all

DEMO="$QV_ROOT/.demo"
mkdir -p "$DEMO"
# The server reads multiplainstancia.ini and Config.json beside its executable.
cp "$QV_BUILD/server/quorvo" "$DEMO/quorvo"
# QV_DEMO_ERP_PURO=1: an ERP without the program's objects, to see the first setup offered.
"$QV_BUILD/tools/demo/qv-demo-erp" ${QV_DEMO_ERP_PURO:+--erp-puro} "$DEMO" "$DEMO/erp/DEMO.FDB"

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT INT TERM

if [ -x "$QV_BUILD/tools/cloudstub/qv-cloudstub" ]; then
  log "cloud stand-in on 127.0.0.1:9099"
  "$QV_BUILD/tools/cloudstub/qv-cloudstub" --host 127.0.0.1 --port 9099 --data "$DEMO/cloud" \
    --seed "$QV_ROOT/tools/cloudstub/seed-demo.json" &
  pids+=($!)
  export FIREBASE_AUTH_EMULATOR_HOST=127.0.0.1:9099
  export FIREBASE_STORAGE_EMULATOR_HOST=127.0.0.1:9099
  export FIRESTORE_EMULATOR_HOST=127.0.0.1:9099
fi

if [ -x "$QV_BUILD/tools/webstub/qv-webstub" ]; then
  log "web services stand-in on 127.0.0.1:9098"
  "$QV_BUILD/tools/webstub/qv-webstub" --host 127.0.0.1 --port 9098 --distance-key demo-key &
  pids+=($!)
  export QV_DISTANCIA_URL=http://127.0.0.1:9098 QV_DISTANCIA_CHAVE=demo-key QV_MAPA_PAGINA_URL=http://127.0.0.1:9098
  export QV_CEP_URL=http://127.0.0.1:9098
fi

log "open http://localhost:8080 (user ADMIN, password 123); Ctrl+C stops"
QV_WEB_DIR="$QV_ROOT/web" "$DEMO/quorvo" &
pids+=($!)
wait "${pids[-1]}"
