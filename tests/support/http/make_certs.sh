#!/usr/bin/env bash
# Makes the tests' TLS material in OUT_DIR: a throwaway certificate authority
# (ca.pem), a server certificate for 127.0.0.1 and localhost signed by it
# (server.pem, server.key), one for another host name (wrong.pem, wrong.key),
# one for 127.0.0.1 and localhost whose validity lies wholly in the past
# (expired.pem, expired.key, also signed by ca.pem), and a second authority
# that no client is given (other-ca.pem) with a certificate for 127.0.0.1 and
# localhost signed by it (untrusted.pem, untrusted.key). Clients are given
# ca.pem; nothing turns verification off.
set -euo pipefail
out="${1:?usage: make_certs.sh OUT_DIR}"
mkdir -p "$out"
cd "$out"
quiet() { "$@" >/dev/null 2>&1 || { echo "make_certs: $* failed" >&2; exit 1; }; }
# The certificates added after the first three have P-256 keys: quick to make.
ec=(ec -pkeyopt ec_paramgen_curve:prime256v1)
authority() {  # authority NAME COMMON_NAME KEY_TYPE...
  quiet openssl req -x509 -newkey "${@:3}" -nodes -days 2 -subj "/CN=$2" \
    -keyout "$1.key" -out "$1.pem" -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
}
authority ca "Calyx Test CA" rsa:2048
authority other-ca "Calyx Other Test CA" "${ec[@]}"
issue() {  # issue NAME SUBJECT_ALT_NAMES AUTHORITY KEY_TYPE...
  local ca="$3"
  quiet openssl req -newkey "${@:4}" -nodes -subj "/CN=$1" -keyout "$1.key" -out "$1.csr"
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$2" > "$1.ext"
  quiet openssl x509 -req -in "$1.csr" -CA "$ca.pem" -CAkey "$ca.key" -CAcreateserial -days 2 -out "$1.pem" -extfile "$1.ext"
  rm -f "$1.csr" "$1.ext"
}
issue server "DNS:localhost,IP:127.0.0.1" ca rsa:2048
issue wrong "DNS:wrong.example" ca rsa:2048
issue untrusted "DNS:localhost,IP:127.0.0.1" other-ca "${ec[@]}"
# "openssl x509 -req" cannot set a start date before now, so the expired
# certificate goes through "openssl ca" with a throwaway database.
expired_ca="$(mktemp -d expired-ca.XXXXXX)"
touch "$expired_ca/index.txt"
cat > "$expired_ca/ca.cnf" <<CNF
[ca]
default_ca = expired
[expired]
database = $expired_ca/index.txt
new_certs_dir = $expired_ca
serial = $expired_ca/serial
default_md = sha256
policy = any
copy_extensions = none
x509_extensions = server
[any]
commonName = supplied
[server]
subjectAltName = DNS:localhost,IP:127.0.0.1
basicConstraints = CA:FALSE
extendedKeyUsage = serverAuth
CNF
echo 01 > "$expired_ca/serial"
quiet openssl req -newkey "${ec[@]}" -nodes -subj "/CN=expired" -keyout expired.key -out "$expired_ca/expired.csr"
quiet openssl ca -batch -notext -config "$expired_ca/ca.cnf" -cert ca.pem -keyfile ca.key \
  -startdate 20200101000000Z -enddate 20200102000000Z -in "$expired_ca/expired.csr" -out expired.pem
rm -rf "$expired_ca"
