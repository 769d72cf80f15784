#!/usr/bin/env bash
# Secure WebSockets fed in small TLS records. A TLS front on 127.0.0.1
# (bench/lib/tls_front.py, the tests' certificates, the player told to trust
# their authority by SSL_CERT_FILE) forwards the tests' loopback servers to
# a headless game, writing each 1 to 16 or 1 to 512 bytes as a TLS record of
# its own (sizes random, seeded). Rows:
#   wss-recN-SIZE   one binary message of 20,000, 70,000 and 300,000 bytes
#                   ("big:SIZE" on the WebSocket server): the time from the
#                   send to onmessage ("not arrived after 90 s" past that)
#   xhr-recN-SIZE   the same bytes by XMLHttpRequest over https through the
#                   same front, from send to load
#   wss-rate        "burst:5000" (5,000 text messages of 2 to 5 bytes), each
#                   message's frame its own record: messages a second
# Then the front's view of each connection: the bytes and records it wrote
# and how long each burst took it to write.
# libcurl reads the system's bundle of authorities (not SSL_CERT_FILE), so
# when `unshare -m` works (root) the player runs in a mount namespace of its
# own where the tests' ca.pem is bound over /etc/ssl/certs/ca-certificates.crt;
# otherwise the XMLHttpRequest rows fail on the certificate, and say so.
#   bench/ws-tls-records.sh PLAYER [SEED] [ROW_PATTERN]
# ROW_PATTERN (a JavaScript regular expression) keeps the rows it matches.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
player=${1:?usage: bench/ws-tls-records.sh PLAYER [SEED] [ROW_PATTERN]}
seed=${2:-1}
pattern=${3:-.}
source "$root/bench/lib/ws-peers.sh"
serve ws python3 "$root/tests/support/ws/ws_server.py"
serve http python3 "$root/tests/support/http/test_server.py"
wait_for_port "$work/ws.out"
ws=$port
wait_for_port "$work/http.out"
http=$port
serve front python3 "$root/bench/lib/tls_front.py" "$work/certs/server.pem" "$work/certs/server.key" "$seed" \
  ws16=16:$ws ws512=512:$ws wsframe=frame:$ws http16=16:$http http512=512:$http
for _ in $(seq 300); do
  [ "$(grep -c '^port ' "$work/front.out")" = 5 ] && break
  sleep 0.1
done
front() { sed -n "s/^port $1 //p" "$work/front.out"; }

demo_game "$work/game"
cat >"$work/game/main.js" <<JS
var PATTERN = "$pattern", LIMIT = 90000, SIZES = [20000, 70000, 300000], steps = [], current = null;
function row(name, text) { cc.log("ROW " + name + ": " + text); }
// Each step calls start(step) and then step.finish(text) once; the runner
// ends a step that has not finished after LIMIT ms.
function step(name, start) {
    if (!new RegExp(PATTERN).test(name))
        return;
    steps.push(function () {
        var s = { name: name, began: Date.now(), done: false, cancel: function () {} };
        s.finish = function (text) {
            if (s.done)
                return;
            s.done = true;
            row(name, text);
            try { s.cancel(); } catch (x) { }
        };
        current = s;
        start(s);
    });
}
function wssStep(name, port, size) {
    step(name, function (s) {
        var ws = new WebSocket("wss://127.0.0.1:" + port + "/echo"), sent = 0, opened = 0;
        s.cancel = function () { ws.onclose = null; ws.close(); };
        ws.onopen = function () { opened = Date.now() - s.began; sent = Date.now(); ws.send("big:" + size); };
        ws.onmessage = function (e) {
            var n = typeof e.data === "string" ? -1 : e.data.byteLength;
            s.finish(n === size ? "arrived " + (Date.now() - sent) + " ms after the send (open took " + opened + " ms)"
                                : "a wrong message (" + n + " bytes)");
        };
        ws.onerror = function () { s.finish("onerror" + (opened ? " after open" : " before open")); };
        ws.onclose = function () { s.finish("closed before it arrived"); };
    });
}
function xhrStep(name, port, size) {
    step(name, function (s) {
        var xhr = new XMLHttpRequest();
        s.cancel = function () { xhr.onreadystatechange = null; xhr.abort(); };
        xhr.onreadystatechange = function () {
            if (xhr.readyState !== 4)
                return;
            var ok = xhr.status === 200 && xhr.response && xhr.response.byteLength === size;
            s.finish(ok ? "arrived " + (Date.now() - s.began) + " ms after the send" : "failed (status " + xhr.status + ")");
        };
        xhr.open("GET", "https://127.0.0.1:" + port + "/bytes/" + size);
        xhr.responseType = "arraybuffer";
        xhr.send();
    });
}
[[16, $(front ws16), $(front http16)], [512, $(front ws512), $(front http512)]].forEach(function (mode) {
    SIZES.forEach(function (size) { wssStep("wss-rec" + mode[0] + "-" + size, mode[1], size); });
    SIZES.forEach(function (size) { xhrStep("xhr-rec" + mode[0] + "-" + size, mode[2], size); });
});
step("wss-rate", function (s) {
    var N = 5000, ws = new WebSocket("wss://127.0.0.1:$(front wsframe)/echo"), sent = 0, first = 0, count = 0;
    s.cancel = function () { ws.onclose = null; ws.close(); };
    s.timeout = function () { return count + " of " + N + " messages after 90 s"; };
    ws.onopen = function () { sent = Date.now(); ws.send("burst:" + N); };
    ws.onmessage = function () {
        if (++count === 1)
            first = Date.now();
        if (count === N) {
            var ms = Math.max(1, Date.now() - sent);
            s.finish(N + " messages in " + ms + " ms: " + Math.round(N * 1000 / ms) + " messages/s (first after "
                     + (first - sent) + " ms)");
        }
    };
    ws.onerror = function () { s.finish("onerror after " + count + " messages"); };
    ws.onclose = function () { s.finish("closed after " + count + " messages"); };
});
var Runner = cc.Scene.extend({
    onEnter: function () { this._super(); this.scheduleUpdate(); },
    update: function () {
        if (current && !current.done && Date.now() - current.began > LIMIT)
            current.finish(current.timeout ? current.timeout() : "not arrived after 90 s");
        if (!current || current.done) {
            if (steps.length)
                steps.shift()();
            else {
                this.unscheduleUpdate();
                cc.Director.getInstance().end();
            }
        }
    }
});
cc.Director.getInstance().runWithScene(new Runner());
JS

bundle=/etc/ssl/certs/ca-certificates.crt
run=(env "SSL_CERT_FILE=$work/certs/ca.pem" timeout -k 5 1500 "$player" "$work/game" --headless --frames 1000000000
  --size 64x48 --writable-path "$work/w")
if [ -f "$bundle" ] && unshare -m true 2>/dev/null; then
  echo "(the player sees ca.pem as $bundle, in a mount namespace of its own)"
  run=(unshare -m sh -c 'mount --bind "$0" "$1" && shift && exec "$@"' "$work/certs/ca.pem" "$bundle" "${run[@]}")
else
  echo "(unshare -m is not available: XMLHttpRequest does not trust the tests' authority)"
fi
started=$(date +%s)
"${run[@]}" >"$work/player.out" 2>&1 &
pids+=($!)
wait $! || echo "player exit status $?"
sed -n 's/.*ROW \(.*\)/\1/p' "$work/player.out"
echo "player wall $(($(date +%s) - started)) s; its network log lines, counted:"
grep -a -o 'WebSocket: .*\|HttpClient: .*' "$work/player.out" | sed 's/[0-9][0-9]*/N/g' | sort | uniq -c | sed 's/^/  /' || true
exec {fd}>&-
sleep 0.5
echo "the front's view:"
grep '^conn ' "$work/front.out" | sort -t' ' -k2,2 -k3,3n | sed 's/^/  /' || true
