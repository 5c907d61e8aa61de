#!/usr/bin/env bash
# The demo beside another copy: on the ports its variables choose, its three services answer and
# stop together; a port taken by the running demo, a value that is no port or two equal ports
# stop a second demo before it starts, naming the variable that chooses the port.
#   demo_test.sh <build folder>
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"
QV_BUILD="$1"
unset DISPLAY WAYLAND_DISPLAY QV_DEMO_PORTA QV_DEMO_PORTA_NUVEM QV_DEMO_PORTA_SERVICOS QV_DEMO_ERP_PURO
fail=0

# A port below the kernel's ephemeral range that nothing listens on.
free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 12000))
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { printf '%s' "$port"; return; }
  done
}

# The first line of the HTTP answer to GET / on the port; fails when nothing answers.
status_line() {
  (
    exec 3<>"/dev/tcp/127.0.0.1/$1" || exit 1
    printf 'GET / HTTP/1.0\r\nHost: localhost\r\n\r\n' >&3
    IFS= read -r -t 10 line <&3 && printf '%s' "${line%$'\r'}"
  ) 2>/dev/null
}

# expect_refused <text the message names> <variable=value>...: demo_ports refuses the ports.
expect_refused() {
  local want="$1" out
  shift
  if out="$(env "$@" bash -c 'source "$0"; demo_ports' "$QV_ROOT/scripts/lib.sh" 2>&1)"; then
    echo "demo_ports accepted $*"
    fail=1
  elif [[ "$out" != *"$want"* ]]; then
    echo "demo_ports refused $* saying [$out], which does not name $want"
    fail=1
  fi
}

QV_DEMO_PORTA="$(free_port)"
QV_DEMO_PORTA_NUVEM="$(free_port)"
QV_DEMO_PORTA_SERVICOS="$(free_port)"
ports=("$QV_DEMO_PORTA" "$QV_DEMO_PORTA_NUVEM" "$QV_DEMO_PORTA_SERVICOS")
export QV_DEMO_PORTA QV_DEMO_PORTA_NUVEM QV_DEMO_PORTA_SERVICOS

expect_refused QV_DEMO_PORTA QV_DEMO_PORTA=abc
expect_refused QV_DEMO_PORTA_NUVEM QV_DEMO_PORTA_NUVEM=0
expect_refused QV_DEMO_PORTA_SERVICOS QV_DEMO_PORTA_SERVICOS=65536
expect_refused "three different ports" QV_DEMO_PORTA_SERVICOS="$QV_DEMO_PORTA"

folder="$(mktemp -d "${TMPDIR:-/tmp}/qv-demo-XXXXXX")"
demo=""
stop_demo() {
  if [ -n "$demo" ]; then
    kill -TERM "$demo" 2>/dev/null || true
    wait "$demo" 2>/dev/null || true
    demo=""
  fi
}
trap 'stop_demo; rm -rf "$folder"' EXIT

(demo_ports && run_demo "$folder") > "$folder/demo.log" 2>&1 &
demo=$!

# Up to two minutes for the database to be made and the three to answer.
answered=()
for _ in $(seq 1 600); do
  answered=()
  for port in "${ports[@]}"; do
    [ -n "$(status_line "$port")" ] && answered+=("$port")
  done
  [ ${#answered[@]} -eq 3 ] && break
  kill -0 "$demo" 2>/dev/null || break
  sleep 0.2
done
if [ ${#answered[@]} -ne 3 ]; then
  echo "of the ports ${ports[*]} only [${answered[*]}] answered; the demo said:"
  cat "$folder/demo.log"
  exit 1
fi
page="$(status_line "$QV_DEMO_PORTA")"
if [[ "$page" != "HTTP/1."?" 200 "* ]]; then
  echo "the application on $QV_DEMO_PORTA answered [$page]"
  fail=1
fi
if ! grep -q "http://localhost:$QV_DEMO_PORTA" "$folder/demo.log"; then
  echo "the demo does not say where it serves:"
  cat "$folder/demo.log"
  fail=1
fi

# A second demo meant for a port the running one holds is refused, named by its variable.
expect_refused QV_DEMO_PORTA QV_DEMO_PORTA="$QV_DEMO_PORTA" QV_DEMO_PORTA_NUVEM="$(free_port)" \
  QV_DEMO_PORTA_SERVICOS="$(free_port)"
expect_refused QV_DEMO_PORTA_NUVEM QV_DEMO_PORTA="$(free_port)" QV_DEMO_PORTA_NUVEM="$QV_DEMO_PORTA_NUVEM" \
  QV_DEMO_PORTA_SERVICOS="$(free_port)"

# Stopped, all three are gone (the demo waits for them as it ends).
stop_demo
for port in "${ports[@]}"; do
  if [ -n "$(status_line "$port")" ]; then
    echo "port $port still answers after the demo stopped"
    fail=1
  fi
done
exit $fail
