"""Writes the certificate fixtures of the certificate tests into a folder (argument 1): one PEM
file per case, named after it, made with python3-cryptography. Runs under Debian's python3."""
import datetime
import ipaddress
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, ed25519, rsa
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID, ObjectIdentifier

out = sys.argv[1]
UTC = datetime.timezone.utc
BEFORE = datetime.datetime(2020, 1, 2, 3, 4, 5, tzinfo=UTC)
AFTER = datetime.datetime(2030, 6, 7, 8, 9, 10, tzinfo=UTC)
keys = {}


def rsa_key(bits):
    if bits not in keys:
        keys[bits] = rsa.generate_private_key(public_exponent=65537, key_size=bits)
    return keys[bits]


def name(*pairs):
    return x509.Name([x509.NameAttribute(oid, value) for oid, value in pairs])


def write(case, subject, key, digest=hashes.SHA256(), issuer=None, issuer_key=None, serial=0x1234,
          before=BEFORE, after=AFTER, extensions=()):
    b = x509.CertificateBuilder().subject_name(subject).issuer_name(issuer or subject)
    b = b.public_key(key.public_key()).serial_number(serial)
    b = b.not_valid_before(before).not_valid_after(after)
    for ext, critical in extensions:
        b = b.add_extension(ext, critical)
    signer = issuer_key or key
    cert = b.sign(signer, None if isinstance(signer, ed25519.Ed25519PrivateKey) else digest)
    with open(f"{out}/{case}.pem", "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))


ca = x509.BasicConstraints(ca=True, path_length=None)
cn = lambda text: name((NameOID.COMMON_NAME, text))

for bits in (1024, 2048, 3072, 4096):
    write(f"rsa{bits}", cn(f"RSA {bits}"), rsa_key(bits), extensions=[(ca, True)])
write("rsa-sha384", cn("RSA SHA-384"), rsa_key(2048), hashes.SHA384(), extensions=[(ca, True)])
write("rsa-sha512", cn("RSA SHA-512"), rsa_key(2048), hashes.SHA512(), extensions=[(ca, True)])
write("rsa-sha1", cn("RSA SHA-1"), rsa_key(2048), hashes.SHA1(), extensions=[(ca, True)])
write("p256", cn("P-256"), ec.generate_private_key(ec.SECP256R1()), extensions=[(ca, True)])
write("p384", cn("P-384"), ec.generate_private_key(ec.SECP384R1()), hashes.SHA384(), extensions=[(ca, True)])
write("p521", cn("P-521"), ec.generate_private_key(ec.SECP521R1()), hashes.SHA512(), extensions=[(ca, True)])
write("p256-sha512", cn("P-256 SHA-512"), ec.generate_private_key(ec.SECP256R1()), hashes.SHA512(),
      extensions=[(ca, True)])
write("ed25519", cn("Ed25519"), ed25519.Ed25519PrivateKey.generate(), extensions=[(ca, True)])

# Names without a common name, and values that need escaping.
write("org-country", name((NameOID.ORGANIZATION_NAME, "Example"), (NameOID.COUNTRY_NAME, "GB")), rsa_key(2048))
write("escapes", name((NameOID.COUNTRY_NAME, "GB"), (NameOID.ORGANIZATION_NAME, "a,b"),
                      (NameOID.ORGANIZATIONAL_UNIT_NAME, "#lead"), (NameOID.LOCALITY_NAME, "x+y;z<>\"q\\"),
                      (NameOID.STATE_OR_PROVINCE_NAME, " pad "), (NameOID.SERIAL_NUMBER, "42")), rsa_key(2048))
write("unicode", name((NameOID.ORGANIZATION_NAME, "Grüße Ünïcödé"), (NameOID.COUNTRY_NAME, "DE")), rsa_key(2048))
write("other-attributes", name((NameOID.DOMAIN_COMPONENT, "example"), (NameOID.EMAIL_ADDRESS, "a@example.org"),
                               (NameOID.COMMON_NAME, "named")), rsa_key(2048))

# Alternative names, constraints, usages and key ids.
leaf_key = ec.generate_private_key(ec.SECP256R1())
root_key = rsa_key(2048)
san = x509.SubjectAlternativeName([
    x509.DNSName("example.org"), x509.IPAddress(ipaddress.ip_address("192.0.2.7")),
    x509.DNSName("*.example.org"), x509.IPAddress(ipaddress.ip_address("::1")),
    x509.IPAddress(ipaddress.ip_address("2001:db8:0:ff00::42"))])
ku = x509.KeyUsage(digital_signature=True, content_commitment=False, key_encipherment=True,
                   data_encipherment=False, key_agreement=False, key_cert_sign=False, crl_sign=False,
                   encipher_only=False, decipher_only=False)
eku = x509.ExtendedKeyUsage([ObjectIdentifier("1.3.6.1.4.1.99999.1"), ExtendedKeyUsageOID.CLIENT_AUTH,
                             ExtendedKeyUsageOID.SERVER_AUTH])
write("leaf", cn("leaf.example.org"), leaf_key, issuer=cn("RSA 2048"), issuer_key=root_key, extensions=[
    (san, False), (x509.BasicConstraints(ca=False, path_length=None), True), (ku, True), (eku, False),
    (x509.SubjectKeyIdentifier.from_public_key(leaf_key.public_key()), False),
    (x509.AuthorityKeyIdentifier.from_issuer_public_key(root_key.public_key()), False)])
all_ku = x509.KeyUsage(digital_signature=True, content_commitment=True, key_encipherment=True,
                       data_encipherment=True, key_agreement=True, key_cert_sign=True, crl_sign=True,
                       encipher_only=True, decipher_only=True)
all_eku = x509.ExtendedKeyUsage([
    ExtendedKeyUsageOID.ANY_EXTENDED_KEY_USAGE, ExtendedKeyUsageOID.OCSP_SIGNING, ExtendedKeyUsageOID.TIME_STAMPING,
    ExtendedKeyUsageOID.EMAIL_PROTECTION, ExtendedKeyUsageOID.CODE_SIGNING])
for limit in (0, 3):
    write(f"pathlen{limit}", cn(f"path length {limit}"), rsa_key(2048), extensions=[
        (x509.BasicConstraints(ca=True, path_length=limit), True), (all_ku, True), (all_eku, False)])

# Serials of one to twenty bytes (a leading zero where the top bit is set), and dates outside
# 1970-2050, up to the "no expiry" date.
for case, serial in (("serial1", 1), ("serial-top", 0x80), ("serial9", 0x123456789ABCDEF012),
                     ("serial20", (1 << 159) - 12345)):
    write(case, cn(case), rsa_key(2048), serial=serial)
write("dates-old", cn("old"), rsa_key(2048), before=datetime.datetime(1955, 3, 4, 5, 6, 7, tzinfo=UTC),
      after=datetime.datetime(1969, 12, 31, 23, 59, 59, tzinfo=UTC))
write("dates-far", cn("far"), rsa_key(2048), before=datetime.datetime(2049, 12, 31, 23, 59, 59, tzinfo=UTC),
      after=datetime.datetime(2051, 1, 1, tzinfo=UTC))
write("no-expiry", cn("no expiry"), rsa_key(2048), after=datetime.datetime(9999, 12, 31, 23, 59, 59, tzinfo=UTC))

# A private key in PEM, for the bundles the tests assemble.
with open(f"{out}/key.pem", "wb") as f:
    f.write(rsa_key(1024).private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                        serialization.NoEncryption()))
