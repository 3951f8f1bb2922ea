"""Prints what python3-cryptography reads of each DER certificate named on the command line, one
item a line: "cert N", then "subject OID HEX" and "issuer OID HEX" per attribute in encoded order
(HEX: the UTF-8 value), "version N", "serial HEX", "before SECONDS", "after SECONDS"; "error" for a
certificate it refuses. Runs under Debian's python3."""
import calendar
import sys
import warnings

from cryptography import x509

warnings.simplefilter("ignore")
for n, path in enumerate(sys.argv[1:]):
    print(f"cert {n}")
    try:
        with open(path, "rb") as f:
            c = x509.load_der_x509_certificate(f.read())
        for kind, name in (("subject", c.subject), ("issuer", c.issuer)):
            for a in name:
                print(kind, a.oid.dotted_string, a.value.encode("utf-8").hex() if isinstance(a.value, str) else a.value.hex())
        print("version", c.version.value + 1)
        print("serial", format(c.serial_number, "X"))
        print("before", calendar.timegm(c.not_valid_before.utctimetuple()))
        print("after", calendar.timegm(c.not_valid_after.utctimetuple()))
    except Exception:  # noqa: BLE001 - the case is told as refused
        print("error")
