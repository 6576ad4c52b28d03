#!/usr/bin/env bash
# The HTTPS group: makes test certificates with openssl, serves one document root from a loopback
# nginx over plain HTTP and over TLS (a trusted certificate for localhost, one for another host
# name, an expired one and one from an untrusted root), trusts the test root in the Wine prefix's
# own registry store (never the host's) and takes it out again on every path, runs https_tests and
# the window's TLS test under Wine, and checks nginx's log for the four ranges of the big file.
#   https_nginx.sh <https_tests.exe> <ui_tests.exe> <state-folder>
set -euo pipefail
https_tests=$1
ui_tests=$2
state=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/tls_test_root.sh"
source "$root/tests/support/e2e_env.sh"

# The test root is taken out of the Wine prefix on every way out (and first of all what an
# earlier run that was killed left behind).
untrust() { tls_untrust_root "$state/trusted-root"; }
E2E_CLEANUP=untrust
E2E_DISPLAY=1
e2e_begin "$state" "$(cd "$(dirname "$https_tests")/.." && pwd)"

mkdir -p "$state/www/vexa"
tls_make_certificates "$state/certs"
certs=$state/certs
ports=$(bash "$root/scripts/nginx.sh" start-tls "$state/nginx" "$state/www" \
  "$certs/localhost.pem" "$certs/localhost.key" "$certs/wrong-host.pem" "$certs/localhost.key" \
  "$certs/expired.pem" "$certs/localhost.key" "$certs/untrusted.pem" "$certs/localhost.key")
read -r _ good wrong_host expired untrusted <<< "$ports"
tls_trust_root "$certs/root.pem" "$state/trusted-root"

export VEXA_TLS_URL="https://localhost:$good/vexa/"
export VEXA_TLS_WRONG_HOST_URL="https://localhost:$wrong_host/vexa/"
export VEXA_TLS_EXPIRED_URL="https://localhost:$expired/vexa/"
export VEXA_TLS_UNTRUSTED_URL="https://localhost:$untrusted/vexa/"
export VEXA_TLS_ROOT=$(winepath -w "$state/www" 2>/dev/null)
status=0
wine "$https_tests" || status=$?
wine "$ui_tests" --gtest_filter='WindowHttpsTest.*' || status=$?

# The big file came as four ranges over TLS, each answered with 206, together the whole file.
big="$state/www/vexa/Client/content/big.vpk"
size=$(stat -c %s "$big")
ranges=$(grep '"GET /vexa/Client/content/big.vpk HTTP/1.1" 206 ' "$state/nginx/access.log" | grep ' https$' |
  sed -n 's/.*range="bytes=\([0-9]*\)-\([0-9]*\)".*/\1 \2/p' | sort -n)
next=0
count=0
while read -r first last; do
  [ -n "$first" ] || continue
  [ "$first" -eq "$next" ] || { echo "range starting at $first, expected $next" >&2; status=1; }
  next=$((last + 1))
  count=$((count + 1))
done <<< "$ranges"
if [ "$count" -ne 4 ] || [ "$next" -ne "$size" ]; then
  echo "expected four 206 answers over TLS covering $size bytes of content/big.vpk, found $count up to $next:" >&2
  grep 'big.vpk' "$state/nginx/access.log" >&2 || true
  status=1
fi
exit $status
