#!/usr/bin/env bash
# Makes throwaway TLS material for the feedback client tests, in DIR (made if needed; files there
# are replaced):
#   test-ca.pem / test-ca.key             a certificate authority the tests trust
#   server.pem / server.key               a server certificate for localhost and 127.0.0.1 from it
#   other-ca.pem / other-ca.key           a second authority that nobody trusts
#   other-server.pem / other-server.key   the same names again, from the untrusted authority
# EC P-256 keys, so it takes a fraction of a second.
# Usage: tests/feedback/make-test-pki.sh DIR
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 DIR" >&2
  exit 2
fi
dir="$1"
mkdir -p "$dir"
work="$(mktemp -d "$dir/.pki.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# A configuration of our own, so nothing depends on the machine's openssl.cnf.
cat >"$work/openssl.cnf" <<'EOF'
[req]
distinguished_name = dn
[dn]
[ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[server]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost, IP:127.0.0.1
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid, issuer
EOF

new_key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$work/$1.key" 2>/dev/null; }

# make_ca NAME "COMMON NAME"
make_ca() {
  new_key "$1"
  openssl req -x509 -new -config "$work/openssl.cnf" -extensions ca -key "$work/$1.key" \
    -subj "/O=Orvel Audio tests/CN=$2" -days 3650 -sha256 -out "$work/$1.pem"
}

# make_server NAME CA
make_server() {
  new_key "$1"
  openssl req -new -config "$work/openssl.cnf" -key "$work/$1.key" -subj "/CN=localhost" \
    -out "$work/$1.csr"
  openssl x509 -req -in "$work/$1.csr" -CA "$work/$2.pem" -CAkey "$work/$2.key" \
    -set_serial "0x$(openssl rand -hex 16)" -days 825 -sha256 \
    -extfile "$work/openssl.cnf" -extensions server -out "$work/$1.pem" 2>/dev/null
}

make_ca test-ca "ZD-9 Test CA"
make_server server test-ca
make_ca other-ca "ZD-9 Untrusted Test CA"
make_server other-server other-ca

for name in test-ca server other-ca other-server; do
  chmod 600 "$work/$name.key"
  mv -f "$work/$name.key" "$work/$name.pem" "$dir/"
done
