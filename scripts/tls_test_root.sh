# Sourced by the HTTPS tests and the TLS benchmark: test certificates made with openssl, and their
# root trusted by the Wine prefix alone (never by the host).
#
#   tls_make_certificates <folder>    makes, all RSA and for the host name localhost unless said:
#       root.pem                      the test root, to be trusted with tls_trust_root
#       localhost.pem / .key          signed by the root, valid now
#       wrong-host.pem                signed by the root, valid now, for another host name
#       expired.pem                   signed by the root, valid only in 2020
#       untrusted.pem                 signed by a root that is never trusted
#     (every server certificate uses localhost.key)
#   tls_trust_root <root.pem> <record-file>
#       adds the root to the prefix's own root store (HKCU) and writes its registry key to the
#       record file, so that tls_untrust_root can take it out again on every path
#   tls_untrust_root <record-file>
#
# Wine's WinHTTP trusts a root found in the prefix's registry store under
# Software\Microsoft\SystemCertificates\Root\Certificates\<SHA-1 of the DER, upper-case hex>,
# value Blob: the property header 20 00 00 00 01 00 00 00, the DER length as 4 bytes little-endian,
# then the DER. It ignores IP addresses in certificates, hence localhost. Wine's certutil is a stub
# and deleting through the generic store leaves the key, so the key is added and removed with reg.
# RSA keys avoid Wine's refusal of ECDSA certificate signatures whose r or s is short.

tls_make_certificates() {
  local dir=$1
  mkdir -p "$dir"
  (
    cd "$dir"
    openssl req -x509 -newkey rsa:2048 -nodes -keyout root.key -out root.pem -days 30 \
      -subj "/CN=VEXA test root" > /dev/null 2>&1
    openssl req -x509 -newkey rsa:2048 -nodes -keyout other-root.key -out other-root.pem -days 30 \
      -subj "/CN=VEXA untrusted test root" > /dev/null 2>&1
    openssl genrsa -out localhost.key 2048 > /dev/null 2>&1
    printf 'subjectAltName=DNS:localhost\n' > localhost.ext
    printf 'subjectAltName=DNS:other-host.invalid\n' > wrong-host.ext
    sign() { # name common-name root extensions
      openssl req -new -key localhost.key -subj "/CN=$2" -out "$1.csr" > /dev/null 2>&1
      openssl x509 -req -in "$1.csr" -CA "$3.pem" -CAkey "$3.key" -CAcreateserial -days 30 \
        -extfile "$4" -out "$1.pem" > /dev/null 2>&1
    }
    sign localhost localhost root localhost.ext
    sign wrong-host other-host.invalid root wrong-host.ext
    sign untrusted localhost other-root localhost.ext
    # A certificate whose validity ended long ago needs openssl ca, which takes fixed dates.
    mkdir -p ca && : > ca/index.txt && echo 1000 > ca/serial
    cat > ca.conf <<CONF
[ca]
default_ca = test
[test]
dir = ca
database = ca/index.txt
serial = ca/serial
new_certs_dir = ca
certificate = root.pem
private_key = root.key
default_md = sha256
policy = any
copy_extensions = none
x509_extensions = server
[any]
commonName = supplied
[server]
subjectAltName = DNS:localhost
CONF
    openssl ca -batch -config ca.conf -in localhost.csr -out expired.pem -notext \
      -startdate 20200101000000Z -enddate 20201231000000Z > /dev/null 2>&1
  )
  local name
  for name in root localhost wrong-host expired untrusted; do
    [ -s "$dir/$name.pem" ] || { echo "openssl did not make $dir/$name.pem" >&2; return 1; }
  done
}

tls_trust_root() {
  local root=$1 record=$2 der thumbprint length blob
  # The certificate's DER as hex; its length and SHA-1 thumbprint come from the same text.
  der=$(openssl x509 -in "$root" -outform DER | od -An -v -tx1 | tr -d ' \n')
  length=$(( ${#der} / 2 ))
  thumbprint=$(printf '%b' "$(sed 's/../\\x&/g' <<< "$der")" | sha1sum | cut -d' ' -f1 | tr 'a-f' 'A-F')
  blob="2000000001000000$(printf '%02x%02x%02x%02x' $((length & 255)) $((length >> 8 & 255)) \
    $((length >> 16 & 255)) $((length >> 24 & 255)))$der"
  local key="HKCU\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\$thumbprint"
  echo "$key" > "$record"
  wine reg add "$key" /v Blob /t REG_BINARY /d "$blob" /f > /dev/null 2>&1 < /dev/null
}

tls_untrust_root() {
  local record=$1
  [ -s "$record" ] || return 0
  wine reg delete "$(cat "$record")" /f > /dev/null 2>&1 < /dev/null || true
  rm -f "$record"
}
