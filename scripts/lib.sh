# Shared steps of the demo and test commands: install what is missing, build, and run
# the Firebird server on loopback. Sourced, not run.
set -euo pipefail

QV_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
QV_BUILD="${QV_BUILD:-$QV_ROOT/build}"
QV_FB_PASSWORD="${QV_FB_PASSWORD:-quillbrom}"
export QV_FB_PASSWORD

APT_PACKAGES=(
  g++ cmake ninja-build pkg-config git ca-certificates
  libgtest-dev googletest
  firebird-dev libfbclient2 firebird3.0-server-core firebird3.0-utils firebird3.0-server
  libcpp-httplib-dev libcurl4-openssl-dev nlohmann-json3-dev libinih-dev libssl-dev libzip-dev
  libturbojpeg0-dev libstb-dev libbrotli-dev zlib1g-dev libcairo2-dev libpango1.0-dev fonts-dejavu-core poppler-utils
  chromium clang
)

log() { printf '\033[1m[quorvo]\033[0m %s\n' "$*"; }

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

# A text as an SQL string literal: enclosed in apostrophes, each apostrophe inside doubled.
sql_text() { local q="'"; printf "'%s'" "${1//$q/$q$q}"; }

install_packages() {
  local missing=()
  for p in "${APT_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  # Node.js may come from elsewhere than Debian; only a machine without it gets Debian's.
  command -v node >/dev/null || missing+=(nodejs)
  command -v npm >/dev/null || missing+=(npm)
  if [ ${#missing[@]} -gt 0 ]; then
    log "installing: ${missing[*]}"
    as_root apt-get update -qq
    # The server package would start a service; the scripts start it themselves.
    DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -qq "${missing[@]}" >/dev/null
  fi
}

install_web_libraries() {
  [ -f "$QV_ROOT/package.json" ] || return 0
  if [ ! -d "$QV_ROOT/node_modules" ] || [ "$QV_ROOT/package-lock.json" -nt "$QV_ROOT/node_modules" ]; then
    log "installing the browser libraries (npm ci)"
    (cd "$QV_ROOT" && npm ci --no-audit --no-fund --loglevel=error)
    touch "$QV_ROOT/node_modules"
  fi
  if [ -x "$QV_ROOT/scripts/copy-web-vendor.sh" ] || [ -f "$QV_ROOT/scripts/copy-web-vendor.sh" ]; then
    bash "$QV_ROOT/scripts/copy-web-vendor.sh"
  fi
}

# The demo's ports: QV_DEMO_PORTA (the application), QV_DEMO_PORTA_NUVEM (the cloud stand-in) and
# QV_DEMO_PORTA_SERVICOS (the web services stand-in), else 8080, 9099 and 9098. Each is made a plain
# number; one that is no port, repeats another or is already taken (another demo runs) stops the
# demo before anything starts, naming the variable that chooses it.
demo_ports() {
  demo_port QV_DEMO_PORTA 8080 && demo_port QV_DEMO_PORTA_NUVEM 9099 && demo_port QV_DEMO_PORTA_SERVICOS 9098 || return 1
  if [ "$QV_DEMO_PORTA" = "$QV_DEMO_PORTA_NUVEM" ] || [ "$QV_DEMO_PORTA" = "$QV_DEMO_PORTA_SERVICOS" ] ||
     [ "$QV_DEMO_PORTA_NUVEM" = "$QV_DEMO_PORTA_SERVICOS" ]; then
    log "QV_DEMO_PORTA, QV_DEMO_PORTA_NUVEM and QV_DEMO_PORTA_SERVICOS must be three different ports"
    return 1
  fi
}

# demo_port <variable> <default>: sets the variable to its port, checked.
demo_port() {
  local name="$1" value="${!1:-$2}"
  if ! [[ "$value" =~ ^[0-9]{1,5}$ ]] || [ $((10#$value)) -lt 1 ] || [ $((10#$value)) -gt 65535 ]; then
    log "$name=$value is not a port (1 to 65535)"
    return 1
  fi
  value=$((10#$value))
  if (exec 3<>"/dev/tcp/127.0.0.1/$value") 2>/dev/null; then
    log "port $value is in use (another demo?): choose another with $name=<port>"
    return 1
  fi
  printf -v "$name" '%s' "$value"
  export "$name"
}

# The demo's folder: .demo/ on the usual port; a demo on another port keeps a database of its own
# in .demo-<port>/, so that it runs beside the first one.
demo_folder() {
  if [ "$QV_DEMO_PORTA" = 8080 ]; then printf '%s' "$QV_ROOT/.demo"; else printf '%s' "$QV_ROOT/.demo-$QV_DEMO_PORTA"; fi
}

# run_demo <folder>: creates the demo ERP database there (once), starts the cloud and web services
# stand-ins and serves the application from there, on the ports demo_ports chose, until it is
# stopped (Ctrl+C, TERM); all three stop together.
run_demo() {
  local demo="$1"
  mkdir -p "$demo"
  # The server reads multiplainstancia.ini and Config.json beside its executable.
  cp "$QV_BUILD/server/quorvo" "$demo/quorvo"
  if [ "$QV_DEMO_PORTA" != 8080 ]; then
    printf '[Configuracao]\nAtivo=1\nPorta=%s\n' "$QV_DEMO_PORTA" > "$demo/multiplainstancia.ini"
  fi
  # QV_DEMO_ERP_PURO=1: an ERP without the program's objects, to see the first setup offered.
  "$QV_BUILD/tools/demo/qv-demo-erp" ${QV_DEMO_ERP_PURO:+--erp-puro} "$demo" "$demo/erp/DEMO.FDB"

  # Global: the trap runs as the shell exits, after this function has returned. It waits for the
  # three, so that their ports are free once the demo has ended.
  demo_pids=()
  trap 'for p in "${demo_pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait' EXIT
  trap 'exit 143' TERM
  trap 'exit 130' INT

  local nuvem="127.0.0.1:$QV_DEMO_PORTA_NUVEM" servicos="http://127.0.0.1:$QV_DEMO_PORTA_SERVICOS"
  if [ -x "$QV_BUILD/tools/cloudstub/qv-cloudstub" ]; then
    log "cloud stand-in on $nuvem"
    "$QV_BUILD/tools/cloudstub/qv-cloudstub" --host 127.0.0.1 --port "$QV_DEMO_PORTA_NUVEM" --data "$demo/cloud" \
      --seed "$QV_ROOT/tools/cloudstub/seed-demo.json" &
    demo_pids+=($!)
    export FIREBASE_AUTH_EMULATOR_HOST="$nuvem" FIREBASE_STORAGE_EMULATOR_HOST="$nuvem" FIRESTORE_EMULATOR_HOST="$nuvem"
  fi

  if [ -x "$QV_BUILD/tools/webstub/qv-webstub" ]; then
    log "web services stand-in on 127.0.0.1:$QV_DEMO_PORTA_SERVICOS"
    "$QV_BUILD/tools/webstub/qv-webstub" --host 127.0.0.1 --port "$QV_DEMO_PORTA_SERVICOS" --distance-key demo-key &
    demo_pids+=($!)
    export QV_DISTANCIA_URL="$servicos" QV_DISTANCIA_CHAVE=demo-key QV_MAPA_PAGINA_URL="$servicos" QV_CEP_URL="$servicos"
  fi

  log "open http://localhost:$QV_DEMO_PORTA (user ADMIN, password 123); Ctrl+C stops"
  QV_WEB_DIR="$QV_ROOT/web" "$demo/quorvo" &
  demo_pids+=($!)
  wait "${demo_pids[-1]}"
}

# Line tables only (-g1): stack traces keep their files and lines, while every test binary links
# the whole program and full debug information would make each build several gigabytes.
QV_DEBUG_INFO="-g1"

# A build takes a few gigabytes; a full disk otherwise shows up as a compiler error in the
# middle of the build, so say so before it starts.
warn_if_disk_low() {
  local dir="$1" need_gb="$2" free_kb
  mkdir -p "$dir"
  free_kb=$(df -Pk "$dir" | awk 'NR == 2 { print $4 }')
  if [ "$free_kb" -lt $((need_gb * 1024 * 1024)) ]; then
    log "warning: only $((free_kb / 1024)) MB free for $dir; a build needs about $need_gb GB"
  fi
}

build_all() {
  log "building in $QV_BUILD"
  warn_if_disk_low "$QV_BUILD" 3
  cmake -S "$QV_ROOT" -B "$QV_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 $QV_DEBUG_INFO -DNDEBUG" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 $QV_DEBUG_INFO -DNDEBUG" >/dev/null
  cmake --build "$QV_BUILD" -j "$(nproc)"
}

# The Firebird server on 127.0.0.1:3050 with the administrator password the program
# uses. Debian's package sets a random one at install; it is set again through the
# security database, opened embedded while no server runs.
fb_server_running() { (exec 3<>/dev/tcp/127.0.0.1/3050) 2>/dev/null; }

start_fb_server() {
  if fb_server_running; then
    log "Firebird server already listening on 127.0.0.1:3050"
    return 0
  fi
  local sec=/var/lib/firebird/3.0/system/security3.fdb
  log "setting the SYSDBA password and starting the Firebird server"
  local script
  script="$(umask 077 && mktemp)"
  printf "create or alter user SYSDBA password %s using plugin Srp;\ncommit;\n" "$(sql_text "$QV_FB_PASSWORD")" > "$script"
  as_root isql-fb -q -user SYSDBA -i "$script" "$sec"
  rm -f "$script"
  as_root chown firebird:firebird "$sec"
  as_root sed -i 's/^#\?\s*RemoteBindAddress\s*=.*$/RemoteBindAddress = 127.0.0.1/' /etc/firebird/3.0/firebird.conf
  as_root mkdir -p /run/firebird3.0 /tmp/firebird
  as_root chown firebird:firebird /run/firebird3.0
  as_root chown -R firebird:firebird /tmp/firebird
  as_root chmod 0770 /tmp/firebird
  as_root su -s /bin/sh firebird -c "/usr/sbin/fbguard -daemon -forever"
  for _ in $(seq 1 50); do fb_server_running && return 0; sleep 0.2; done
  log "the Firebird server did not start"
  return 1
}
