// Certificate cards from OpenSSL's X.509 parse: names, validity, details, key, extensions and
// fingerprints.
#include "app/viewers/cert_model.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <array>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "app/viewers/viewer_format.h"
#include "base/read_file.h"

namespace app {

namespace {

// Lets the early returns in parse() release the certificate without a free call at each one.
struct X509_Free {
  void operator()(X509 *x) const { X509_free(x); }
};
using X509_Ptr = std::unique_ptr<X509, X509_Free>;

const unsigned char *bytes_of(std::string_view s) { return reinterpret_cast<const unsigned char *>(s.data()); }
std::string_view view_of(const unsigned char *p, size_t n) { return {reinterpret_cast<const char *>(p), n}; }

// Days from 1970-01-01 to a civil date (proleptic Gregorian), and back.
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  // The year is counted from March, so January and February belong to the year before and a leap
  // day falls at the very end: 2000-02-29 is worked out in year 1999.
  y -= m <= 2;
  // Division truncates toward zero, so years below 0 are shifted by 399 first to round down: year
  // -1 gives -400 / 400, era -1, which keeps yoe within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // With March as month 0, (153 * month + 2) / 5 is the number of days before that month: 0 for
  // March, 155 / 5 = 31 for April, 308 / 5 = 61 for May.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days, and 719468 is the distance from 0000-03-01 to the epoch.
  // For 1970-01-01 the year is 1969, era 4, yoe 369, doy 306 and doe 135080, so 584388 + 135080 -
  // 719468 = 0.
  return era * 146097 + doe - 719468;
}

struct Civil {
  int64_t year, month, day;
};
// Runs days_from_civil() backwards: shift to the March-based origin, split off the era, then find
// year, day and month within it.
Civil civil_from_days(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365. The last term matters on the final day of an
  // era: doe 146096 gives 145999 / 365 = 399, where without it 146000 / 365 would give a year 400
  // that the era does not have.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  // Months 0 to 9 are March to December; 10 and 11 are January and February, for which the return
  // line adds back the year taken off by the March count.
  const int64_t m = mp + (mp < 10 ? 3 : -9);
  return {yoe + era * 400 + (m <= 2), m, d};
}

// Leaves `out` untouched on failure. The null test has to come first, since ASN1_TIME_to_tm()
// takes a null time to mean the current time, and a missing date would then pass as today.
bool time_seconds(const ASN1_TIME *t, int64_t &out) {
  struct tm tm {};
  if (!t || ASN1_TIME_to_tm(t, &tm) != 1)
    return false;
  // tm_year counts from 1900 and tm_mon from 0, while days_from_civil() wants the full year and
  // months from 1. The 64-bit year carries through the whole sum, so dates far past 2038 fit.
  out = days_from_civil(int64_t(tm.tm_year) + 1900, tm.tm_mon + 1, tm.tm_mday) * 86400 + tm.tm_hour * 3600 +
        tm.tm_min * 60 + tm.tm_sec;
  return true;
}

std::string dotted(const ASN1_OBJECT *obj) {
  char buf[128];
  // The last argument asks for the numeric form even when OpenSSL knows a name. The result is the
  // length the full text needs, so a value of 128 or more means that the buffer holds a cut
  // identifier; that gives an empty string instead of a wrong one.
  const int n = obj ? OBJ_obj2txt(buf, sizeof buf, obj, 1) : -1;
  if (n <= 0 || size_t(n) >= sizeof buf)
    return {};
  return std::string(buf, size_t(n));
}

// A parsed certificate, or the name of what kept it from parsing.
X509_Ptr parse(std::string_view der, std::string &error, size_t *used = nullptr) {
  // d2i_X509() moves `p` past the certificate it read, so the distance from the start is its
  // encoded size. Bytes after it are no error here; `used` tells the caller where they begin.
  const unsigned char *p = bytes_of(der);
  X509_Ptr x(d2i_X509(nullptr, &p, long(der.size())));
  if (!x) {
    error = "Malformed";
    return nullptr;
  }
  if (used)
    *used = size_t(p - bytes_of(der));
  // The encoded version counts from 0, so 0 to 2 stand for versions 1 to 3.
  const long version = X509_get_version(x.get());
  if (version < 0 || version > 2) {
    error = "Unsupported_Version";
    return nullptr;
  }
  // The value itself is dropped: this only proves that both dates convert, which lets cert_info()
  // ignore the result when it converts them again.
  int64_t seconds;
  if (!time_seconds(X509_get0_notBefore(x.get()), seconds) || !time_seconds(X509_get0_notAfter(x.get()), seconds)) {
    error = "Invalid_Validity";
    return nullptr;
  }
  return x;
}

// Keeps the encoded order, which cert_rfc4514() relies on when it walks the list backwards.
// Repeated attributes stay separate entries.
std::vector<Cert_Attribute> attributes_of(const X509_NAME *name) {
  std::vector<Cert_Attribute> out;
  const int n = X509_NAME_entry_count(name);
  for (int i = 0; i < n; i++) {
    const X509_NAME_ENTRY *e = X509_NAME_get_entry(name, i);
    Cert_Attribute a;
    a.oid = dotted(X509_NAME_ENTRY_get_object(e));
    const ASN1_STRING *data = X509_NAME_ENTRY_get_data(e);
    unsigned char *utf8 = nullptr;
    // On success OpenSSL allocates the text and this function must free it. A negative length
    // means that the string could not be converted and nothing was allocated, so its raw bytes are
    // kept as the value.
    const int len = ASN1_STRING_to_UTF8(&utf8, data);
    if (len >= 0) {
      a.value.assign(view_of(utf8, size_t(len)));
      OPENSSL_free(utf8);
    } else {
      a.value.assign(view_of(ASN1_STRING_get0_data(data), size_t(ASN1_STRING_length(data))));
    }
    out.push_back(std::move(a));
  }
  return out;
}

// An empty keyword marks an attribute that has a label for the cards but is written by its dotted
// identifier in the RFC 4514 string.
struct Attribute_Names {
  std::string_view oid, keyword, label;
};
constexpr std::array<Attribute_Names, 9> ATTRIBUTES = {{
    {"2.5.4.3", "CN", "Common Name"},
    {"2.5.4.6", "C", "Country"},
    {"2.5.4.7", "L", "Locality"},
    {"2.5.4.8", "ST", "State/Province"},
    {"2.5.4.10", "O", "Organisation"},
    {"2.5.4.11", "OU", "Organisational Unit"},
    {"2.5.4.5", "serialNumber", "Serial Number"},
    {"0.9.2342.19200300.100.1.25", "", "Domain Component"},
    {"1.2.840.113549.1.9.1", "", "Email Address"},
}};

std::string keyword(std::string_view oid) {
  for (const Attribute_Names &a : ATTRIBUTES)
    if (a.oid == oid && !a.keyword.empty())
      return std::string(a.keyword);
  // An attribute without a keyword falls back to its dotted identifier; "?" covers the empty
  // string that dotted() gives when it cannot write one.
  return oid.empty() ? "?" : std::string(oid);
}

// The index is the bit number in the key usage extension, so the order must not change: bit 0 is
// Digital Signature, bit 5 Certificate Sign, bit 8 Decipher Only.
constexpr std::array<std::string_view, 9> KEY_USAGES = {"Digital Signature", "Non-Repudiation", "Key Encipherment",
                                                        "Data Encipherment", "Key Agreement",   "Certificate Sign",
                                                        "CRL Sign",          "Encipher Only",   "Decipher Only"};

struct Purpose {
  int nid;
  std::string_view label;
};
// The order here is the order shown on the card, whatever order the certificate lists its purposes
// in.
constexpr std::array<Purpose, 7> PURPOSES = {{{NID_server_auth, "Server Authentication"},
                                              {NID_client_auth, "Client Authentication"},
                                              {NID_code_sign, "Code Signing"},
                                              {NID_email_protect, "Email Protection"},
                                              {NID_time_stamp, "Time Stamping"},
                                              {NID_OCSP_sign, "OCSP Signing"},
                                              {NID_anyExtendedKeyUsage, "Any"}}};

// An empty result, also for an algorithm OpenSSL has no number for, makes cert_info() show the
// dotted identifier.
std::string_view signature_label(int nid) {
  switch (nid) {
  case NID_sha1WithRSAEncryption: return "SHA-1 with RSA";
  case NID_sha256WithRSAEncryption: return "SHA-256 with RSA";
  case NID_sha384WithRSAEncryption: return "SHA-384 with RSA";
  case NID_sha512WithRSAEncryption: return "SHA-512 with RSA";
  case NID_rsassaPss: return "RSASSA-PSS";
  case NID_ecdsa_with_SHA256: return "ECDSA with SHA-256";
  case NID_ecdsa_with_SHA384: return "ECDSA with SHA-384";
  case NID_ecdsa_with_SHA512: return "ECDSA with SHA-512";
  case NID_ED25519: return "Ed25519";
  default: return {};
  }
}

// The named curve of an elliptic-curve key: 256, 384 or 521, else 0.
int curve_bits(EVP_PKEY *key) {
  char group[64];
  size_t len = 0;
  // The group name may come in either of two spellings for one curve, so each size is tested
  // against both. A key without a group name, or with one too long for the buffer, counts as no
  // known curve.
  if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &len) != 1)
    return 0;
  const std::string_view g(group, len);
  if (g == "prime256v1" || g == "P-256")
    return 256;
  if (g == "secp384r1" || g == "P-384")
    return 384;
  if (g == "secp521r1" || g == "P-521")
    return 521;
  return 0;
}

// An RSASSA-PSS signature can be made with a plain RSA key or with one restricted to PSS, so both
// key types count.
bool is_rsa(EVP_PKEY *key) {
  const int id = EVP_PKEY_get_base_id(key);
  return id == EVP_PKEY_RSA || id == EVP_PKEY_RSA_PSS;
}

// Only the algorithms a self-signed certificate is believed for; SHA-1, P-521 and others are not.
bool own_signature_verifies(X509 *x) {
  EVP_PKEY *key = X509_get0_pubkey(x);
  if (!key)
    return false;
  // The key's type has to suit the signature's algorithm before any verification is tried. An
  // algorithm that is not listed ends in false, so such a certificate can be shown as self-issued
  // but not as self-signed.
  switch (X509_get_signature_nid(x)) {
  case NID_sha256WithRSAEncryption:
  case NID_sha384WithRSAEncryption:
  case NID_sha512WithRSAEncryption:
  case NID_rsassaPss:
    if (!is_rsa(key))
      return false;
    break;
  case NID_ecdsa_with_SHA256:
  case NID_ecdsa_with_SHA384:
  case NID_ecdsa_with_SHA512: {
    if (EVP_PKEY_get_base_id(key) != EVP_PKEY_EC)
      return false;
    const int bits = curve_bits(key);
    if (bits != 256 && bits != 384)
      return false;
    // The first octet of an encoded point tells its form; 0x04 means that both coordinates follow
    // in full.
    const ASN1_BIT_STRING *point = X509_get0_pubkey_bitstr(x);
    if (!point || ASN1_STRING_length(point) < 1 || ASN1_STRING_get0_data(point)[0] != 0x04)
      return false;  // compressed points are not taken
    break;
  }
  case NID_ED25519:
    if (EVP_PKEY_get_base_id(key) != EVP_PKEY_ED25519)
      return false;
    break;
  default: return false;
  }
  // X509_verify() gives 1 for a match, 0 for a mismatch and a negative number when it could not
  // check, so only 1 counts. Clearing the queue keeps a failed check from surfacing as the error
  // of some later OpenSSL call on this thread.
  const int ok = X509_verify(x, key);
  ERR_clear_error();
  return ok == 1;
}

// Gives the raw digest octets, 32 for SHA-256 and 20 for SHA-1, which cert_hex() turns into text;
// empty when hashing fails.
std::string digest(std::string_view der, const EVP_MD *md) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_Digest(der.data(), der.size(), out, &n, md, nullptr) != 1)
    return {};
  return std::string(view_of(out, n));
}

// The content octets of the serial's DER INTEGER (a leading zero kept where the encoding has one).
std::string serial_bytes(const ASN1_INTEGER *serial) {
  unsigned char *der = nullptr;
  const int n = i2d_ASN1_INTEGER(serial, &der);
  if (n < 2)
    return {};
  // One tag octet and one length octet come before the content. When the length octet has its top
  // bit set, its low seven bits count further length octets: 02 03 00 A1 B2 has a header of 2 and
  // gives 00 A1 B2, while a content of 128 octets starts 02 81 80 and has a header of 3.
  size_t header = 2;
  if (der[1] & 0x80)
    header += der[1] & 0x7f;
  std::string out = header < size_t(n) ? std::string(view_of(der + header, size_t(n) - header)) : std::string();
  OPENSSL_free(der);
  return out;
}

// Any length but 4 is written as 16-bit groups in hexadecimal, without shortening runs of zeros:
// the IPv6 loopback address reads 0:0:0:0:0:0:0:1. An odd last byte is left out.
std::string ip_text(std::string_view b) {
  if (b.size() == 4)
    return fmt::format("{}.{}.{}.{}", uint8_t(b[0]), uint8_t(b[1]), uint8_t(b[2]), uint8_t(b[3]));
  std::string out;
  for (size_t i = 0; i + 1 < b.size(); i += 2) {
    if (!out.empty())
      out += ':';
    // The uint8_t casts stop a signed char from spreading its sign bit: bytes 20 and 01 make
    // 0x2001, and ff stays 0xff.
    out += fmt::format("{:x}", unsigned(uint8_t(b[i])) << 8 | uint8_t(b[i + 1]));
  }
  return out;
}

std::string_view string_of(const ASN1_STRING *s) {
  return s ? view_of(ASN1_STRING_get0_data(s), size_t(ASN1_STRING_length(s))) : std::string_view();
}

// Appends a section when it has rows, and leaves `rows` empty for the next.
void section(std::vector<Cert_Section> &sections, std::vector<Cert_Row> &rows, std::string_view title) {
  if (!rows.empty())
    sections.push_back({std::string(title), std::move(rows)});
  // A moved-from vector is valid but its contents are unspecified, so it is emptied explicitly;
  // otherwise old rows could turn up in the next section.
  rows.clear();
}

void name_rows(std::vector<Cert_Row> &rows, const std::vector<Cert_Attribute> &attributes) {
  for (const Cert_Attribute &a : attributes) rows.push_back({dn_label(a.oid), a.value, false});
}

// X509_get_ext_d2i() gives null when an extension is absent, cannot be decoded or occurs more than
// once, and then the card simply has no row for it. What it does return is a copy owned here,
// freed at the end of each block with the function for its type.
void extension_rows(X509 *x, std::vector<Cert_Row> &rows) {
  if (auto *names = static_cast<GENERAL_NAMES *>(X509_get_ext_d2i(x, NID_subject_alt_name, nullptr, nullptr))) {
    // Two passes put all DNS names before all IP addresses and keep the certificate's order within
    // each kind. Other kinds of name, such as e-mail addresses or URIs, get no row.
    for (int pass = 0; pass < 2; pass++)
      for (int i = 0; i < sk_GENERAL_NAME_num(names); i++) {
        const GENERAL_NAME *g = sk_GENERAL_NAME_value(names, i);
        if (pass == 0 && g->type == GEN_DNS)
          rows.push_back({"DNS Name", std::string(string_of(g->d.dNSName)), false});
        else if (pass == 1 && g->type == GEN_IPADD)
          rows.push_back({"IP Address", ip_text(string_of(g->d.iPAddress)), false});
      }
    GENERAL_NAMES_free(names);
  }
  if (auto *bc = static_cast<BASIC_CONSTRAINTS *>(X509_get_ext_d2i(x, NID_basic_constraints, nullptr, nullptr))) {
    rows.push_back({"Certificate Authority", bc->ca ? "Yes" : "No", false});
    // The limit is shown for authorities alone, and a missing one means no row rather than 0: a
    // limit of 0 is a real value, allowing no further intermediate authority below this one.
    // ASN1_INTEGER_get() reports failure as -1, which the next test drops.
    if (bc->ca && bc->pathlen) {
      const long limit = ASN1_INTEGER_get(bc->pathlen);
      if (limit >= 0)
        rows.push_back({"Path Length Limit", std::to_string(limit), false});
    }
    BASIC_CONSTRAINTS_free(bc);
  }
  if (auto *ku = static_cast<ASN1_BIT_STRING *>(X509_get_ext_d2i(x, NID_key_usage, nullptr, nullptr))) {
    std::string names;
    // A bit past the end of the encoded string reads as 0, so a short bit string needs no special
    // case.
    for (size_t bit = 0; bit < KEY_USAGES.size(); bit++)
      if (ASN1_BIT_STRING_get_bit(ku, int(bit)))
        names += (names.empty() ? "" : ", ") + std::string(KEY_USAGES[bit]);
    rows.push_back({"Key Usage", names, false});
    ASN1_BIT_STRING_free(ku);
  }
  if (auto *eku = static_cast<EXTENDED_KEY_USAGE *>(X509_get_ext_d2i(x, NID_ext_key_usage, nullptr, nullptr))) {
    std::string names;
    bool other = false;
    // Flags are collected first and written afterwards, so a purpose listed twice appears once and
    // the order is that of PURPOSES. Code signing, an unknown purpose and server authentication
    // give "Server Authentication, Code Signing, Other".
    std::array<bool, PURPOSES.size()> present{};
    for (int i = 0; i < sk_ASN1_OBJECT_num(eku); i++) {
      const int nid = OBJ_obj2nid(sk_ASN1_OBJECT_value(eku, i));
      bool known = false;
      for (size_t k = 0; k < PURPOSES.size(); k++)
        if (PURPOSES[k].nid == nid)
          present[k] = known = true;
      // However many unknown purposes there are, they share a single "Other" at the end.
      other = other || !known;
    }
    for (size_t k = 0; k < PURPOSES.size(); k++)
      if (present[k])
        names += (names.empty() ? "" : ", ") + std::string(PURPOSES[k].label);
    if (other)
      names += names.empty() ? "Other" : ", Other";
    rows.push_back({"Extended Key Usage", names, false});
    EXTENDED_KEY_USAGE_free(eku);
  }
  // Unlike the extensions above, these two identifiers still belong to the certificate and must
  // not be freed.
  if (const ASN1_OCTET_STRING *id = X509_get0_subject_key_id(x))
    rows.push_back({"Subject Key ID", cert_hex(string_of(id), 20), true});
  if (const ASN1_OCTET_STRING *id = X509_get0_authority_key_id(x))
    rows.push_back({"Authority Key ID", cert_hex(string_of(id), 20), true});
}

void key_rows(X509 *x, std::vector<Cert_Row> &rows) {
  // Null when OpenSSL cannot decode the key or does not support its type. That is no failure of
  // the card: the last branch still names the algorithm, so the queued errors are dropped.
  EVP_PKEY *key = X509_get0_pubkey(x);
  ERR_clear_error();
  std::string algorithm, size;
  if (key && is_rsa(key)) {
    algorithm = "RSA";
    size = fmt::format("{} bits", EVP_PKEY_get_bits(key));
  } else if (key && EVP_PKEY_get_base_id(key) == EVP_PKEY_EC && curve_bits(key)) {
    const int bits = curve_bits(key);
    algorithm = fmt::format("Elliptic Curve P-{}", bits);
    size = fmt::format("{} bits", bits);
  } else if (key && EVP_PKEY_get_base_id(key) == EVP_PKEY_ED25519) {
    algorithm = "Ed25519";
    size = "256 bits";
  } else {
    // The identifier is read from the encoded key information, which works without a decoded key.
    // Elliptic-curve keys on a curve that curve_bits() does not know also land here, and `size`
    // stays empty so that no size row is added.
    ASN1_OBJECT *obj = nullptr;
    X509_PUBKEY_get0_param(&obj, nullptr, nullptr, nullptr, X509_get_X509_PUBKEY(x));
    algorithm = dotted(obj);
  }
  rows.push_back({"Algorithm", algorithm, false});
  if (!size.empty())
    rows.push_back({"Key Size", size, false});
}

}

Cert_Read cert_read(std::string_view path) {
  Cert_Read r;
  if (int e = base::read_regular_file(path, CERT_FILE_LIMIT, true, r.bytes)) {
    r.error = viewer_error_name(e);
  } else if (r.bytes.size() > CERT_FILE_LIMIT) {
    // A file of exactly the limit is accepted. One byte more empties the buffer, so the error does
    // not come with partial content.
    r.bytes.clear();
    r.error = "Invalid_File";
  }
  return r;
}

std::vector<std::string> cert_ders(std::string_view data) {
  // The bytes are handed on whole, without checking the length in the header: cert_info() deals
  // with a file cut short and with extra bytes at the end.
  if (!data.empty() && uint8_t(data[0]) == 0x30)
    return {std::string(data)};
  std::vector<std::string> out;
  // The next line from `at`, without its line end and the blanks before it.
  auto next_line = [&](size_t &at, std::string_view &line) {
    if (at >= data.size())
      return false;
    size_t end = data.find('\n', at);
    if (end == std::string_view::npos)
      end = data.size();
    line = data.substr(at, end - at);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    // For a last line without a line feed this lands one past the end of the data, which the >=
    // test at the top accepts as the end.
    at = end + 1;
    return true;
  };
  constexpr std::string_view BEGIN = "-----BEGIN ", END = "-----END ", DASHES = "-----";
  size_t at = 0;
  std::string_view line;
  while (next_line(at, line)) {
    if (!line.starts_with(BEGIN) || line.size() < BEGIN.size() + DASHES.size() || !line.ends_with(DASHES))
      continue;
    // What lies between the opening text and the closing dashes: "-----BEGIN CERTIFICATE-----" has
    // 27 characters, and 27 - 11 - 5 leaves the 11 of "CERTIFICATE".
    const std::string_view label = line.substr(BEGIN.size(), line.size() - BEGIN.size() - DASHES.size());
    std::string base64;
    bool ok = true, ended = false;
    // `pos` reads ahead through the block while `at` stays put. `before` is the start of the line
    // about to be read, so it still points at a BEGIN line after that line has been consumed.
    size_t pos = at, before = at;
    std::string_view body;
    while (next_line(pos, body)) {
      if (body.starts_with(BEGIN))
        break;  // a block without an end: the scan starts again at this line
      if (body.starts_with(END)) {
        // A closing line with another label or extra text spoils this block but still ends it, so
        // the scan carries on after it. The size test comes first because the label comparison
        // alone would accept a longer label with the same beginning.
        ended = true;
        ok = ok && body.size() == END.size() + label.size() + DASHES.size() &&
             body.substr(END.size(), label.size()) == label && body.ends_with(DASHES);
        break;
      }
      // Each line must hold whole groups of four characters, at most 64 in all. A bad line only
      // marks the block, as reading has to go on to find where it ends.
      if (body.empty() || body.size() > 64 || body.size() % 4 != 0)
        ok = false;
      base64 += body;
      before = pos;
    }
    if (!ended) {
      // Resumes at the BEGIN line that interrupted the block, so a complete certificate after a
      // broken one is still found. At the end of the file `before` is past the data and the outer
      // loop stops.
      at = before;
      continue;
    }
    at = pos;
    if (!ok || label != "CERTIFICATE" || base64.empty())
      continue;
    // Four characters decode to three bytes, so a line of 64 gives 48. This is the most the text
    // can yield; padding makes the result shorter, and the buffer is cut to fit below.
    std::string der(base64.size() / 4 * 3, '\0');
    EVP_ENCODE_CTX *ctx = EVP_ENCODE_CTX_new();
    EVP_DecodeInit(ctx);
    int n = 0, tail = 0;
    // EVP_DecodeUpdate() gives -1 for bad input, while 0 and 1 are both good, 0 meaning that the
    // end of the data was reached. The && also matters for order: `n` must be set before it is
    // used as the offset for the final step.
    const bool decoded = EVP_DecodeUpdate(ctx, reinterpret_cast<unsigned char *>(der.data()), &n, bytes_of(base64),
                                          int(base64.size())) >= 0 &&
                         EVP_DecodeFinal(ctx, reinterpret_cast<unsigned char *>(der.data()) + n, &tail) == 1;
    EVP_ENCODE_CTX_free(ctx);
    if (!decoded)
      continue;
    der.resize(size_t(n + tail));
    out.push_back(std::move(der));
  }
  return out;
}

bool cert_parses(std::string_view der) {
  std::string error;
  // Runs the same checks as cert_info(), version and dates included, but neither verifies the
  // signature nor compares the dates with the clock.
  const bool ok = parse(der, error) != nullptr;
  ERR_clear_error();
  return ok;
}

int64_t cert_cut_short(std::string_view der) {
  if (der.size() < 2 || uint8_t(der[0]) != 0x30)
    return 0;
  const uint8_t first = uint8_t(der[1]);
  // Below 0x80 the second byte is the length itself, and the header is two bytes.
  int64_t length = first, header = 2;
  if (first & 0x80) {
    const int count = first & 0x7f;
    // Long form: one to four length bytes, the first not 0, for at least 128 bytes.
    if (count < 1 || count > 4 || der.size() < size_t(2 + count) || uint8_t(der[2]) == 0)
      return 0;
    length = 0;
    // Big-endian: 30 82 03 E8 has two length bytes and gives 3 * 256 + 232 = 1000, so with its
    // 4-byte header the whole is 1004 bytes. If the file holds 600, the result is 1004; if it
    // holds 1004 or more, the result is 0. At most four bytes keep the value below 2^32, far from
    // overflowing.
    for (int i = 0; i < count; i++) length = length << 8 | uint8_t(der[size_t(2 + i)]);
    if (length < 128)
      return 0;
    header += count;
  }
  return header + length > int64_t(der.size()) ? header + length : 0;
}

Cert_Entry cert_info(std::string_view der) {
  Cert_Entry entry;
  size_t used = 0;
  X509_Ptr x = parse(der, entry.error, &used);
  ERR_clear_error();
  if (!x) {
    // parse() left a short name in entry.error. A length that runs past the data explains more, so
    // it replaces that name; otherwise the name is wrapped into the sentence. Either way the rest
    // of the entry keeps its defaults.
    if (const int64_t whole = cert_cut_short(der))
      entry.error = fmt::format("This certificate ends early: the file holds {} of its {} bytes.", der.size(), whole);
    else
      entry.error = fmt::format("This certificate could not be read ({}).", entry.error);
    return entry;
  }
  // The fingerprints cover just the certificate's own bytes: with trailing data in the file,
  // hashing all of `der` would give values that match no other tool.
  const std::string_view own = der.substr(0, used);
  const X509_NAME *subject = X509_get_subject_name(x.get()), *issuer = X509_get_issuer_name(x.get());
  const std::vector<Cert_Attribute> subject_attrs = attributes_of(subject), issuer_attrs = attributes_of(issuer);
  entry.name = cert_name(subject_attrs);
  entry.issuer = cert_name(issuer_attrs);
  const unsigned char *a = nullptr, *b = nullptr;
  size_t alen = 0, blen = 0;
  // Both pointers lead into encodings held by the certificate, so they are not freed and last as
  // long as `x`.
  X509_NAME_get0_der(const_cast<X509_NAME *>(subject), &a, &alen);
  X509_NAME_get0_der(const_cast<X509_NAME *>(issuer), &b, &blen);
  entry.self_issued = a && b && alen == blen && std::memcmp(a, b, alen) == 0;
  // The signature is checked only when the names match, since another issuer's signature would not
  // be made with this certificate's key.
  entry.self_signed = entry.self_issued && own_signature_verifies(x.get());
  time_seconds(X509_get0_notBefore(x.get()), entry.not_before);
  time_seconds(X509_get0_notAfter(x.get()), entry.not_after);

  // One list serves all sections: rows are added, then section() moves them out and leaves it
  // empty. A part without rows, such as a certificate with no known extensions, gets no section.
  std::vector<Cert_Row> rows;
  name_rows(rows, subject_attrs);
  section(entry.sections, rows, "Subject Name");
  name_rows(rows, issuer_attrs);
  section(entry.sections, rows, "Issuer Name");
  rows.push_back({"Not Valid Before", cert_time(entry.not_before), false});
  rows.push_back({"Not Valid After", cert_time(entry.not_after), false});
  section(entry.sections, rows, "Validity");
  // Adds back the 1 that the encoding leaves off: a stored 2 is shown as version 3.
  rows.push_back({"Version", std::to_string(X509_get_version(x.get()) + 1), false});
  rows.push_back({"Serial Number", cert_hex(serial_bytes(X509_get0_serialNumber(x.get())), 20), true});
  const X509_ALGOR *algorithm = nullptr;
  X509_get0_signature(nullptr, &algorithm, x.get());
  const ASN1_OBJECT *algorithm_id = nullptr;
  X509_ALGOR_get0(&algorithm_id, nullptr, nullptr, algorithm);
  std::string_view label = signature_label(OBJ_obj2nid(algorithm_id));
  rows.push_back({"Signature Algorithm", label.empty() ? dotted(algorithm_id) : std::string(label), false});
  section(entry.sections, rows, "Details");
  key_rows(x.get(), rows);
  section(entry.sections, rows, "Public Key");
  extension_rows(x.get(), rows);
  section(entry.sections, rows, "Extensions");
  rows.push_back({"SHA-256", cert_hex(digest(own, EVP_sha256()), 16), true});
  rows.push_back({"SHA-1", cert_hex(digest(own, EVP_sha1()), 20), true});
  section(entry.sections, rows, "Fingerprints");
  ERR_clear_error();
  return entry;
}

void cert_load(Cert_View &view) {
  // Both results are emptied first so that nothing from an earlier load survives an early return.
  // The scroll position is left alone, so a reload keeps the reader's place.
  view.certs.clear();
  view.error.clear();
  Cert_Read read = cert_read(view.path);
  if (!read.error.empty()) {
    view.error = fmt::format("Could not read {}: {}", view.path, read.error);
    return;
  }
  std::vector<std::string> ders = cert_ders(read.bytes);
  if (ders.empty()) {
    view.error = "The file holds no certificate.";
    return;
  }
  view.certs.reserve(ders.size());
  // A certificate that fails to parse still gets an entry, with its error set, so the others keep
  // their place and number.
  for (const std::string &der : ders) view.certs.push_back(cert_info(der));
}

std::string dn_label(std::string_view oid) {
  for (const Attribute_Names &a : ATTRIBUTES)
    if (a.oid == oid)
      return std::string(a.label);
  return std::string(oid);
}

std::string cert_rfc4514(std::span<const Cert_Attribute> attributes) {
  std::string out;
  // Counts down with an unsigned index: the test sees the value before the decrement, so the body
  // runs for size - 1 down to 0 and an empty list is skipped. C=GB, O=Acme, CN=a,b comes out as
  // CN=a\,b,O=Acme,C=GB.
  for (size_t k = attributes.size(); k-- > 0;) {
    const Cert_Attribute &a = attributes[k];
    if (!out.empty())
      out += ',';
    out += keyword(a.oid);
    out += '=';
    const std::string_view v = a.value;
    for (size_t i = 0; i < v.size(); i++) {
      const char c = v[i];
      const bool special = std::strchr("\"+,;<>\\", c) && c != '\0';
      // Some characters need a backslash only by position: a space or "#" at the start and a space
      // at the end. Within the value they stand as they are.
      if (special || c == '\0' || (i == 0 && (c == ' ' || c == '#')) || (i + 1 == v.size() && c == ' '))
        out += '\\';
      out += c;
    }
  }
  return out;
}

std::string cert_name(std::span<const Cert_Attribute> attributes) {
  // The first common name wins even when its value is empty; the full string is used only when
  // there is none.
  for (const Cert_Attribute &a : attributes)
    if (a.oid == "2.5.4.3")
      return a.value;
  return cert_rfc4514(attributes);
}

std::string cert_time(int64_t seconds) {
  int64_t days = seconds / 86400, rest = seconds % 86400;
  // Division truncates toward zero, so times before 1970 leave a negative rest and need one day
  // borrowed: -1 gives day 0 and rest -1, corrected to day -1 and rest 86399, which is 1969-12-31
  // 23:59:59.
  if (rest < 0) {
    rest += 86400;
    days--;
  }
  const Civil c = civil_from_days(days);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02} UTC", c.year, c.month, c.day, rest / 3600, rest / 60 % 60,
                     rest % 60);
}

std::string cert_hex(std::string_view bytes, size_t per_line) {
  std::string out;
  out.reserve(bytes.size() * 3);
  for (size_t i = 0; i < bytes.size(); i++) {
    // The separator goes in front of every byte but the first, so none trails. With two per line,
    // 0A 1B 2C 3D gives "0A:1B", a line feed, then "2C:3D"; a per_line of 0 keeps everything on
    // one line and avoids dividing by zero.
    if (i > 0)
      out += per_line && i % per_line == 0 ? '\n' : ':';
    out += fmt::format("{:02X}", uint8_t(bytes[i]));
  }
  return out;
}

}
