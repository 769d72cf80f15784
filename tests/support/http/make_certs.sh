#!/usr/bin/env bash
# Makes the tests' TLS material in OUT_DIR: a throwaway certificate authority
# (ca.pem), a server certificate for 127.0.0.1 and localhost signed by it
# (server.pem, server.key) and one for another host name (wrong.pem,
# wrong.key). Clients are given ca.pem; nothing turns verification off.
set -euo pipefail
out="${1:?usage: make_certs.sh OUT_DIR}"
mkdir -p "$out"
cd "$out"
quiet() { "$@" >/dev/null 2>&1 || { echo "make_certs: $* failed" >&2; exit 1; }; }
quiet openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Calyx Test CA" \
  -keyout ca.key -out ca.pem -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
issue() {  # issue NAME SUBJECT_ALT_NAMES
  quiet openssl req -newkey rsa:2048 -nodes -subj "/CN=$1" -keyout "$1.key" -out "$1.csr"
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$2" > "$1.ext"
  quiet openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -out "$1.pem" -extfile "$1.ext"
  rm -f "$1.csr" "$1.ext"
}
issue server "DNS:localhost,IP:127.0.0.1"
issue wrong "DNS:wrong.example"
