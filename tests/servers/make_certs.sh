#!/bin/sh
# Makes the certificates of the TLS tests in FOLDER (made fresh, mode 0700
# for the keys): a CA and server certificates it signs, each with its key.
#
#   make_certs.sh FOLDER CRL_URL
#
#   ca.pem                 the CA (tests name it in SSL_CERT_FILE)
#   localhost.pem/.key     SAN DNS:localhost, IP:127.0.0.1; CRL at CRL_URL
#   wrongname.pem/.key     SAN DNS:wrong.invalid; CRL at CRL_URL
#   expired.pem/.key       localhost, valid only in the past; CRL at CRL_URL
#   revoked.pem/.key       localhost, revoked in the CRL; CRL at CRL_URL
#   offline.pem/.key       localhost; its CRL point is a closed port
#   nodp.pem/.key          localhost without a CRL distribution point
#   selfsigned.pem/.key    localhost, signed by itself
#   idn.pem/.key           SAN DNS:xn--bcher-kva.wy.test (bücher.wy.test in
#                          its ASCII form); CRL at CRL_URL
#   client.pem             a client certificate and its key, in one file
#   client-large.pem       the same with a certificate of over 64 KiB (a
#                          long comment), larger than a TLS stream's buffers
#   ca.crl                 the CA's CRL (DER), to be served at CRL_URL
#
# Nothing here is kept in the repository: the test fixtures run this at
# start-up.
set -eu
folder=$1
crl_url=$2
# Port 1 on loopback: nothing listens there, so a fetch is refused at once.
offline_url=http://127.0.0.1:1/ca.crl
# The comment that makes the large client certificate larger than 64 KiB.
padding=$(head -c 70000 /dev/zero | tr '\0' x)

rm -rf "$folder"
mkdir -p "$folder/db"
chmod 700 "$folder"
cd "$folder"
: > db/index.txt
echo 1000 > db/serial
echo 1000 > db/crlnumber

cat > ca.cnf <<EOF
[ca]
default_ca = test_ca
[test_ca]
dir = $folder/db
database = \$dir/index.txt
serial = \$dir/serial
crlnumber = \$dir/crlnumber
new_certs_dir = \$dir
certificate = $folder/ca.pem
private_key = $folder/ca.key
default_md = sha256
default_days = 30
default_crl_days = 30
policy = any
unique_subject = no
copy_extensions = none
[any]
commonName = supplied
[req]
distinguished_name = dn
prompt = no
[dn]
CN = Test CA
[ca_ext]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[localhost]
basicConstraints = CA:false
keyUsage = digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost, IP:127.0.0.1
crlDistributionPoints = URI:$crl_url
[wrongname]
basicConstraints = CA:false
extendedKeyUsage = serverAuth
subjectAltName = DNS:wrong.invalid
crlDistributionPoints = URI:$crl_url
[offline]
basicConstraints = CA:false
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost, IP:127.0.0.1
crlDistributionPoints = URI:$offline_url
[nodp]
basicConstraints = CA:false
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost, IP:127.0.0.1
[idn]
basicConstraints = CA:false
keyUsage = digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:xn--bcher-kva.wy.test
crlDistributionPoints = URI:$crl_url
[selfsigned]
basicConstraints = CA:false
subjectAltName = DNS:localhost, IP:127.0.0.1
[client]
basicConstraints = CA:false
keyUsage = digitalSignature
extendedKeyUsage = clientAuth
[client_large]
basicConstraints = CA:false
keyUsage = digitalSignature
extendedKeyUsage = clientAuth
nsComment = $padding
EOF

openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 30 \
  -config ca.cnf -extensions ca_ext 2>/dev/null

# sign NAME SECTION [extra arguments of openssl ca]
sign() {
  openssl req -new -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" \
    -subj "/CN=$1" 2>/dev/null
  shift_name=$1
  section=$2
  shift 2
  openssl ca -batch -config ca.cnf -notext -extensions "$section" -in "$shift_name.csr" \
    -out "$shift_name.pem" "$@" 2>/dev/null
  rm -f "$shift_name.csr"
}

sign localhost localhost
sign wrongname wrongname
sign expired localhost -startdate 20200101000000Z -enddate 20200201000000Z
sign revoked localhost
sign offline offline
sign nodp nodp
sign idn idn
sign client client
sign client-large client_large
for name in client client-large; do
  cat "$name.pem" "$name.key" > "$name.both"
  rm -f "$name.key"
  mv "$name.both" "$name.pem"
  chmod 600 "$name.pem"
done
openssl req -x509 -newkey rsa:2048 -nodes -keyout selfsigned.key -out selfsigned.pem -days 30 \
  -subj /CN=localhost -config ca.cnf -extensions selfsigned 2>/dev/null

openssl ca -batch -config ca.cnf -revoke revoked.pem 2>/dev/null
openssl ca -batch -config ca.cnf -gencrl -out ca.crl.pem 2>/dev/null
openssl crl -in ca.crl.pem -outform DER -out ca.crl
chmod 600 ./*.key
