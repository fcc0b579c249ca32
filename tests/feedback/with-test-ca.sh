#!/usr/bin/env bash
# Runs COMMAND trusting the test certificate authority as well as the system's ones, without
# changing anything on the machine: in a private mount namespace, the system CA bundle that
# libcurl reads is covered by a copy of itself with PKI_DIR/test-ca.pem appended. Proxies are
# switched off for the command. Exits with the command's status. Needs root (unshare -m).
# Usage: tests/feedback/with-test-ca.sh PKI_DIR -- COMMAND [ARGS...]
set -euo pipefail

usage() {
  echo "usage: $0 PKI_DIR -- COMMAND [ARGS...]" >&2
  exit 2
}
if [ $# -lt 3 ] || [ "$2" != "--" ]; then
  usage
fi
ca="$1/test-ca.pem"
shift 2

system_bundle="$(curl-config --ca 2>/dev/null || true)"
system_bundle="${system_bundle:-/etc/ssl/certs/ca-certificates.crt}"
for file in "$ca" "$system_bundle"; do
  if [ ! -f "$file" ]; then
    echo "$0: $file not found" >&2
    exit 2
  fi
done

bundle="$(mktemp)"
trap 'rm -f "$bundle"' EXIT
cat "$system_bundle" "$ca" >"$bundle"
chmod 644 "$bundle"  # readable by the command whoever it runs as

unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY ftp_proxy FTP_PROXY
# Settings that would point curl at some other bundle than the one covered here.
unset CURL_CA_BUNDLE SSL_CERT_FILE SSL_CERT_DIR
export no_proxy=localhost,127.0.0.1 NO_PROXY=localhost,127.0.0.1

# The bundle paths and the command reach the inner shell as its positional parameters, never as
# part of its script, so nothing in them is split or interpreted.
# shellcheck disable=SC2016
inner='mount --bind "$1" "$2" && shift 2 && exec "$@"'
status=0
unshare --mount --propagation private sh -c "$inner" sh "$bundle" "$system_bundle" "$@" || status=$?
exit "$status"
