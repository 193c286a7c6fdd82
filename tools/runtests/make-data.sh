#!/usr/bin/env bash
# Writes the data files of a runtests run into DIR with the openssl command:
#   rulo_ca_2.26082002.p12  a CA certificate and its key (password "tembar")
#   0032-1024.p12           a user certificate with a 1024-bit key issued by that CA,
#                           the CA certificate in the chain (password "belvimo")
#   cacert22072002.der      a second, unrelated CA certificate (DER)
#   data                    the content to sign
# Every run makes new keys; the intermediate files stay in DIR/pki.
set -euo pipefail
dir=${1:?usage: make-data.sh DIR}
pki="$dir/pki"
mkdir -p "$pki"

cat > "$pki/ext.cnf" <<'CNF'
[ca]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[user]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature, nonRepudiation, keyEncipherment
extendedKeyUsage = emailProtection
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
subjectAltName = email:ann.rulo@example.org
CNF

# The first CA: self-signed, with its key in the first PKCS#12 file.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$pki/ca.key" -out "$pki/ca.pem" -days 3650 -sha256 \
  -subj "/C=XX/O=Rulo/CN=Rulo CA 2" -extensions ca -config "$pki/ext.cnf" 2>/dev/null
openssl pkcs12 -export -in "$pki/ca.pem" -inkey "$pki/ca.key" -name "Rulo CA 2" \
  -passout pass:tembar -out "$dir/rulo_ca_2.26082002.p12"

# The user: a 1024-bit key, certified by the first CA.
openssl req -new -newkey rsa:1024 -nodes -keyout "$pki/user.key" -out "$pki/user.csr" \
  -subj "/C=XX/O=Rulo/CN=Ann Rulo/emailAddress=ann.rulo@example.org" -config "$pki/ext.cnf" 2>/dev/null
openssl x509 -req -in "$pki/user.csr" -CA "$pki/ca.pem" -CAkey "$pki/ca.key" -set_serial 0x32 -days 730 -sha256 \
  -extfile "$pki/ext.cnf" -extensions user -out "$pki/user.pem" 2>/dev/null
openssl pkcs12 -export -in "$pki/user.pem" -inkey "$pki/user.key" -certfile "$pki/ca.pem" -name "Ann Rulo" \
  -passout pass:belvimo -out "$dir/0032-1024.p12"

# The second CA: self-signed, its certificate alone in DER.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$pki/ca22.key" -out "$dir/cacert22072002.der" -outform DER \
  -days 3650 -sha256 -subj "/C=XX/O=Quen/CN=Quen Root CA" -extensions ca -config "$pki/ext.cnf" 2>/dev/null

# Lines end in CR LF, the canonical form, so the content is the same whether
# a signing run takes it as text or as binary.
printf 'Signed by runtests:\r\nthe store tools at work on one token.\r\n' > "$dir/data"
