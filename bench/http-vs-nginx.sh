#!/usr/bin/env bash
# Load test of the embedded HTTP server against nginx in the same run: wrk with 50 connections,
# one request per connection, the same body from both (served by a bench program here, a static
# file served by one nginx worker with keep-alive off there). Prints both rates and their ratio.
#
# Default mode: httpserver_bench, a trivial handler answering a 60-byte JSON body.
# --webapi: bench_webapi, the agent's real local API server with its mounts and the application
#   object in a temporary home on the offscreen platform, asked for GET /v4/skylet/version (Host
#   check, owner check and the route's Info line on); nginx serves exactly the bytes that answer
#   held. Bar: at least 0.5 of nginx's rate (the script fails below it); goal 0.8.
# --agent: the same route and bar, served by the staged agent itself (stage/bin/brenmarskylet)
#   started in the temporary home, its port read from the location file it publishes.
#
# scripts/setup.sh installs wrk and nginx.
# Usage: bench/http-vs-nginx.sh [--webapi|--agent] [build-dir] [seconds]
set -euo pipefail

mode=embedded
case "${1:-}" in
  --webapi) mode=webapi; shift ;;
  --agent) mode=agent; shift ;;
esac
build_dir=${1:-build}
seconds=${2:-10}
if [ "$mode" = webapi ]; then
  server_bin="$build_dir/bench/bench_webapi"
  path=/v4/skylet/version
  bar=0.5
elif [ "$mode" = agent ]; then
  server_bin="$build_dir/stage/bin/brenmarskylet"
  path=/v4/skylet/version
  bar=0.5
else
  server_bin="$build_dir/bench/httpserver_bench"
  path=/status.json
  bar=0
fi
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

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# The agent's files stay in the temporary home; nothing reaches the real one or a display.
home="$work/home"
mkdir -p "$home/.local/share" "$home/.config" "$home/.cache" "$work/run"
chmod 700 "$home" "$work/run"
HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
  XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_DIRS="$work/xdg" \
  QT_QPA_PLATFORM=offscreen \
  "$server_bin" > "$work/server.out" 2> "$work/server.err" &
pids+=($!)
# The bench programs print their port; the agent publishes it in its location file.
location="$home/.local/share/Brenmar/Brenmar Skylet/var/run/http.uri"
server_port() {
  if [ "$mode" = agent ]; then
    sed -n '1s|^http://127\.0\.0\.1:\([0-9]*\)$|\1|p' "$location" 2>/dev/null || true
  else
    awk '/^port /{print $2}' "$work/server.out"
  fi
}
for _ in $(seq 100); do
  [ -n "$(server_port)" ] && break
  sleep 0.1
done
server_port=$(server_port)
[ -n "$server_port" ] || { echo "benchmark server did not start" >&2; exit 1; }

mkdir -p "$work/www$(dirname "$path")" "$work/logs"
if [ "$mode" != embedded ]; then
  # Exactly what the agent answers, byte for byte.
  python3 - "http://127.0.0.1:$server_port$path" "$work/www$path" <<'PY'
import sys, urllib.request
with urllib.request.urlopen(sys.argv[1]) as r:
    if r.status != 200:
        sys.exit("unexpected answer from %s: %s" % (sys.argv[1], r.status))
    open(sys.argv[2], "wb").write(r.read())
PY
else
  printf '%s' '{"status":"ok","agent":"skylet","note":"sixty bytes of jso"}' > "$work/www$path"
  [ "$(wc -c < "$work/www$path")" -eq 60 ] || { echo "body is not 60 bytes" >&2; exit 1; }
fi
# nginx's worker runs as an unprivileged user and must reach the file.
chmod 755 "$work"
find "$work/www" -type d -exec chmod 755 {} +
chmod 644 "$work/www$path"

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
for _ in $(seq 50); do
  python3 -c "import socket; socket.create_connection(('127.0.0.1',$nginx_port),1)" 2>/dev/null && break
  sleep 0.1
done

# Both must really serve the body, or the rates compare error answers.
check() {
  python3 - "$1" "$work/www$path" <<'PY'
import sys, urllib.request
expected = open(sys.argv[2], "rb").read()
with urllib.request.urlopen(sys.argv[1]) as r:
    got = r.read()
    if r.status != 200 or got != expected:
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

echo "== $mode server" >&2
ours=$(rate "http://127.0.0.1:$server_port$path")
echo "== nginx" >&2
theirs=$(rate "http://127.0.0.1:$nginx_port$path")

echo "$mode server: $ours requests/s"
echo "nginx:           $theirs requests/s"
python3 - "$ours" "$theirs" "$bar" <<'PY'
import sys
ours, theirs, bar = (float(v) for v in sys.argv[1:])
ratio = ours / theirs
print("ratio:           %.2f" % ratio)
if ratio < bar:
    sys.exit("below the bar of %.2f" % bar)
PY
