#!/usr/bin/env bash
# Load test of the embedded HTTP server against nginx in the same run: wrk with 50 connections,
# one request per connection, a 60-byte JSON body from both (a trivial handler here, a static
# file served by one nginx worker with keep-alive off there). Prints both rates and their ratio.
# scripts/setup.sh installs wrk and nginx. Usage: bench/http-vs-nginx.sh [build-dir] [seconds]
set -euo pipefail

build_dir=${1:-build}
seconds=${2:-10}
server_bin="$build_dir/bench/httpserver_bench"
[ -x "$server_bin" ] || { echo "build $server_bin first" >&2; exit 1; }

command -v wrk >/dev/null && [ -x /usr/sbin/nginx ] || { echo "run scripts/setup.sh first" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

body='{"status":"ok","agent":"skylet","note":"sixty bytes of jso"}'
mkdir -p "$work/www" "$work/logs"
printf '%s' "$body" > "$work/www/status.json"
# nginx's worker runs as an unprivileged user and must reach the file.
chmod 755 "$work" "$work/www"
chmod 644 "$work/www/status.json"
[ "$(wc -c < "$work/www/status.json")" -eq 60 ] || { echo "body is not 60 bytes" >&2; exit 1; }

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
nginx_port=$(free_port)
cat > "$work/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $work/nginx.pid;
error_log $work/logs/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  keepalive_timeout 0;
  default_type application/json;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/www;
  }
}
CONF
/usr/sbin/nginx -p "$work" -c "$work/nginx.conf" &
pids+=($!)

"$server_bin" > "$work/server.out" &
pids+=($!)
for _ in $(seq 50); do
  grep -q '^port ' "$work/server.out" 2>/dev/null && break
  sleep 0.1
done
server_port=$(awk '/^port /{print $2}' "$work/server.out")
[ -n "$server_port" ] || { echo "benchmark server did not start" >&2; exit 1; }
for _ in $(seq 50); do
  python3 -c "import socket; socket.create_connection(('127.0.0.1',$nginx_port),1)" 2>/dev/null && break
  sleep 0.1
done

# Both must really serve the body, or the rates compare error answers.
check() {
  python3 - "$1" "$body" <<'PY'
import sys, urllib.request
with urllib.request.urlopen(sys.argv[1]) as r:
    got = r.read().decode()
    if r.status != 200 or got != sys.argv[2]:
        sys.exit("unexpected answer from %s: %s %r" % (sys.argv[1], r.status, got))
PY
}

rate() {
  check "$1"
  wrk -t2 -c50 -d"${seconds}s" -H 'Connection: close' "$1" | tee "$work/wrk.out" >&2
  if grep -q 'Non-2xx' "$work/wrk.out"; then
    echo "error answers from $1" >&2
    exit 1
  fi
  awk '/^Requests\/sec:/{print $2}' "$work/wrk.out"
}

echo "== embedded server" >&2
ours=$(rate "http://127.0.0.1:$server_port/status.json")
echo "== nginx" >&2
theirs=$(rate "http://127.0.0.1:$nginx_port/status.json")

echo "embedded server: $ours requests/s"
echo "nginx:           $theirs requests/s"
python3 -c "print('ratio:           %.2f' % ($ours / $theirs))"
