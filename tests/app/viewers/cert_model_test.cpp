// Certificate cards against the openssl program and python3-cryptography, run for real: fixtures
// made by both (RSA 1024-4096, PSS, EC, Ed25519, v1, names, alternative names, constraints,
// usages, serials, dates outside 1970-2050) and every root of the system's CA bundle; then the
// reader's limits, the PEM splitter and the failure texts.
#include "app/viewers/cert_model.h"
#include "app/viewers/viewer_choice.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace {

namespace fs = std::filesystem;
using test_support::Temp_Dir;

// The bundle test skips itself when this path does not exist, since the location depends on the
// distribution.
constexpr const char *BUNDLE = "/etc/ssl/certs/ca-certificates.crt";
// An absolute path picks the system's interpreter whatever PATH says, while openssl is looked up
// through PATH by the shell.
constexpr const char *PYTHON = "/usr/bin/python3";

// The status keeps -1 when the shell could not be started. Otherwise it is the raw wait status
// from pclose, so an exit code of 1 reads as 256 and comparing with 0 is the meaningful test.
struct Run {
  std::string out;
  int status = -1;
};
// Runs a shell command and collects its standard output. The parentheses put the whole command in
// a subshell, so the redirection covers each part of an "a && b" list and not just the last one.
Run run(const std::string &command) {
  Run r;
  FILE *p = popen(("(" + command + ") 2>/dev/null").c_str(), "r");
  if (!p)
    return r;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  // The pipe has been read to its end by now, so the command cannot be stuck on a full pipe while
  // pclose waits for it.
  r.status = pclose(p);
  return r;
}

// A final line break adds no empty line: "a\nb\n" gives two lines, and an empty text gives none.
std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Strips spaces and carriage returns at the end but only spaces at the start. The result may be
// empty.
std::string trim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.pop_back();
  // A text of nothing but spaces was emptied by the loop above, so npos here means an empty
  // string.
  size_t a = s.find_first_not_of(' ');
  return a == std::string::npos ? "" : s.substr(a);
}

std::string lower(std::string s) {
  // The cast matters because tolower is undefined for negative values, which a plain char gives
  // for bytes above 127 where it is signed.
  for (char &c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string file_bytes(const std::string &path) { return test_support::read_all(path); }

// A card's rows as "Section/Label" → values (several rows of one label in order, joined by "|").
std::map<std::string, std::string> rows_of(const app::Cert_Entry &e) {
  std::map<std::string, std::string> out;
  for (const app::Cert_Section &s : e.sections)
    for (const app::Cert_Row &r : s.rows) {
      // The first use of a key creates an empty slot, which is how the next line knows to leave
      // out the separator. Two DNS names end up as "example.org|*.example.org".
      std::string &slot = out[s.title + "/" + r.label];
      slot += (slot.empty() ? "" : "|") + r.value;
    }
  return out;
}

// The card breaks long hexadecimal values into lines, with a line break in the place of a colon.
// Putting the colon back gives the single line that openssl prints: "01:02\n03:04" becomes
// "01:02:03:04".
std::string joined(std::string hex) {
  for (char &c : hex)
    if (c == '\n')
      c = ':';
  return hex;
}

// What `openssl x509 -text` names where the card has its own words.
const std::map<std::string, std::string> OPENSSL_SIGNATURES = {{"sha1WithRSAEncryption", "SHA-1 with RSA"},
                                                               {"sha256WithRSAEncryption", "SHA-256 with RSA"},
                                                               {"sha384WithRSAEncryption", "SHA-384 with RSA"},
                                                               {"sha512WithRSAEncryption", "SHA-512 with RSA"},
                                                               {"rsassaPss", "RSASSA-PSS"},
                                                               {"ecdsa-with-SHA256", "ECDSA with SHA-256"},
                                                               {"ecdsa-with-SHA384", "ECDSA with SHA-384"},
                                                               {"ecdsa-with-SHA512", "ECDSA with SHA-512"},
                                                               {"ED25519", "Ed25519"}};
// Names that are the same on both sides are listed too, because compare_with_openssl marks a usage
// not found here with "?" and so reports it as a difference.
const std::map<std::string, std::string> OPENSSL_KEY_USAGES = {{"Digital Signature", "Digital Signature"},
                                                               {"Non Repudiation", "Non-Repudiation"},
                                                               {"Key Encipherment", "Key Encipherment"},
                                                               {"Data Encipherment", "Data Encipherment"},
                                                               {"Key Agreement", "Key Agreement"},
                                                               {"Certificate Sign", "Certificate Sign"},
                                                               {"CRL Sign", "CRL Sign"},
                                                               {"Encipher Only", "Encipher Only"},
                                                               {"Decipher Only", "Decipher Only"}};
// A vector and not a map, because its order counts: the expected text is built by walking this
// table, so it must follow the order in which the card lists purposes.
const std::vector<std::pair<std::string, std::string>> OPENSSL_PURPOSES = {
    {"TLS Web Server Authentication", "Server Authentication"},
    {"TLS Web Client Authentication", "Client Authentication"},
    {"Code Signing", "Code Signing"},
    {"E-mail Protection", "Email Protection"},
    {"Time Stamping", "Time Stamping"},
    {"OCSP Signing", "OCSP Signing"},
    {"Any Extended Key Usage", "Any"}};
// From the card's label to the keyword in a written name. A subject with a label outside this
// table is not compared with openssl's text; compare_with_python still checks it.
const std::map<std::string, std::string> KEYWORDS = {{"Common Name", "CN"},
                                                     {"Country", "C"},
                                                     {"Locality", "L"},
                                                     {"State/Province", "ST"},
                                                     {"Organisation", "O"},
                                                     {"Organisational Unit", "OU"},
                                                     {"Serial Number", "serialNumber"}};

// Cuts at each separator and trims the pieces. There is at least one piece: an empty text gives
// one empty string, and a separator at the very end gives a last empty piece.
std::vector<std::string> split(const std::string &s, const std::string &sep) {
  std::vector<std::string> out;
  size_t at = 0;
  for (;;) {
    size_t next = s.find(sep, at);
    out.push_back(trim(s.substr(at, next == std::string::npos ? std::string::npos : next - at)));
    if (next == std::string::npos)
      return out;
    // This can equal the size of the text after a final separator. substr accepts that position
    // and returns an empty string.
    at = next + sep.size();
  }
}

// The differences between a card and what openssl prints of the same DER file (empty when none).
std::string compare_with_openssl(const std::string &der_path, const app::Cert_Entry &e) {
  // Differences are gathered as text and not asserted one by one, so a single failure shows all
  // that is wrong with a certificate and the caller adds which one it was.
  std::ostringstream bad;
  const std::map<std::string, std::string> rows = rows_of(e);
  // A row the card lacks reads as "(none)", the same word the expected values below start with, so
  // a field absent on both sides compares equal.
  auto row = [&](const std::string &key) {
    auto it = rows.find(key);
    return it == rows.end() ? std::string("(none)") : it->second;
  };
  const std::string base = "openssl x509 -inform DER -in '" + der_path + "' -noout ";
  // RFC2253 prints the last attribute first, and "-esc_msb" turns off the escaping of bytes above
  // 127, so UTF-8 names come out as they are. The ISO dates end in "Z".
  const std::vector<std::string> facts = lines_of(
      run(base + "-serial -fingerprint -sha256 -dates -dateopt iso_8601 -subject -nameopt RFC2253,-esc_msb").out);
  // A separate run, because openssl prints the fingerprint for one digest at a time.
  const std::vector<std::string> sha1 = lines_of(run(base + "-fingerprint -sha1").out);
  const std::vector<std::string> text = lines_of(run(base + "-text").out);
  auto expect = [&](const std::string &what, const std::string &ours, const std::string &theirs) {
    if (ours != theirs)
      bad << what << ": ours «" << ours << "», openssl «" << theirs << "»\n";
  };
  for (const std::string &l : facts) {
    if (l.starts_with("serial=")) {
      // Without line breaks and colons the serial is plain digits as openssl writes it: a card's
      // "00:80" becomes "0080", and the step below cuts it to "80".
      std::string ours = joined(row("Details/Serial Number"));
      std::erase(ours, ':');
      // openssl leaves out the zero byte that keeps a positive serial's top bit clear.
      if (ours.size() > 2 && ours.starts_with("00") && ours != l.substr(7))
        ours = ours.substr(2);
      expect("serial", ours, l.substr(7));
    } else if (l.starts_with("sha256 Fingerprint=")) {
      expect("SHA-256", joined(row("Fingerprints/SHA-256")), l.substr(19));
    } else if (l.starts_with("notBefore=")) {
      // Drops the 10 characters of "notBefore=" and the final "Z", hence 11 less than the whole
      // length. "notBefore=1955-03-04 05:06:07Z" becomes "1955-03-04 05:06:07 UTC".
      expect("not before", row("Validity/Not Valid Before"), l.substr(10, l.size() - 11) + " UTC");
    } else if (l.starts_with("notAfter=")) {
      // The same cut for a prefix that is one character shorter: 9 at the front, 10 in all.
      expect("not after", row("Validity/Not Valid After"), l.substr(9, l.size() - 10) + " UTC");
    } else if (l.starts_with("subject=")) {
      // Names of the seven keyword attributes only: openssl writes others its own way.
      std::string ours;
      // Cleared by the first label without a keyword, after which the subject is not compared, as
      // the text built here would lack that attribute.
      bool keywords = true;
      std::string cn;
      for (const app::Cert_Section &s : e.sections)
        if (s.title == "Subject Name")
          for (auto it = s.rows.rbegin(); it != s.rows.rend(); ++it) {
            auto k = KEYWORDS.find(it->label);
            if (k == KEYWORDS.end()) {
              keywords = false;
              continue;
            }
            // One attribute at a time with an empty identifier, so that only the escaping comes
            // from the code under test. The keyword, the commas and the reversed order are
            // supplied here.
            std::vector<app::Cert_Attribute> one = {{"", it->value}};
            std::string escaped = app::cert_rfc4514(one).substr(2);  // "?=" and the escaped value
            ours += (ours.empty() ? "" : ",") + k->second + "=" + escaped;
          }
      const std::string theirs = l.substr(8);
      // openssl joins a multi-valued name's attributes with "+", which the card does not keep.
      if (keywords && theirs.find('+') == std::string::npos)
        expect("subject", ours, theirs);
    }
  }
  for (const std::string &l : sha1)
    if (l.starts_with("sha1 Fingerprint="))
      expect("SHA-1", joined(row("Fingerprints/SHA-1")), l.substr(17));
  // The text form names the signature algorithm twice, within the signed part and again before the
  // signature itself. Only the first is compared.
  bool seen_signature = false;
  // The defaults stand for an absent extension. The DNS and IP lists start empty instead of
  // "(none)" because the loop appends to them, and their comparison below turns a missing row into
  // an empty string to match.
  std::string subject_key_id = "(none)", authority_key_id = "(none)", dns, ips, ca = "(none)", path_limit = "(none)",
              usages = "(none)";
  std::vector<std::string> purposes;
  bool eku = false;
  for (size_t i = 0; i < text.size(); i++) {
    const std::string l = trim(text[i]);
    // openssl prints an extension's heading on one line and its value on the next, so most
    // extension branches read this one. On the last line it is empty.
    const std::string next = i + 1 < text.size() ? trim(text[i + 1]) : "";
    if (l.starts_with("Version: ")) {
      // Takes the text between the prefix and the next space: "Version: 3 (0x2)" gives "3".
      expect("version", row("Details/Version"), l.substr(9, l.find(' ', 9) - 9));
    } else if (l.starts_with("Signature Algorithm: ") && !seen_signature) {
      seen_signature = true;
      const std::string name = trim(l.substr(21));
      auto it = OPENSSL_SIGNATURES.find(name);
      // An algorithm outside the table is compared under openssl's own name, so a card that words
      // it differently is reported and not passed over.
      expect("signature algorithm", row("Details/Signature Algorithm"),
             it == OPENSSL_SIGNATURES.end() ? name : it->second);
    } else if (l.starts_with("Public-Key: (") || l.starts_with("RSA Public-Key: (")) {
      const size_t open = l.find('(');
      // Cuts the number out of the parentheses: "Public-Key: (2048 bit)" becomes "2048 bits". The
      // search for the space starts at the parenthesis because the prefix may contain spaces.
      expect("key size", row("Public Key/Key Size"), l.substr(open + 1, l.find(' ', open) - open - 1) + " bits");
    } else if (l.starts_with("NIST CURVE: ")) {
      expect("curve", row("Public Key/Algorithm"), "Elliptic Curve " + l.substr(12));
    } else if (l.starts_with("ED25519 Public-Key:")) {
      // No size is parsed for this key type, so the fixed 256 bits are expected together with the
      // algorithm, in one comparison.
      expect("key", row("Public Key/Algorithm") + " " + row("Public Key/Key Size"), "Ed25519 256 bits");
    } else if (l.starts_with("X509v3 Subject Alternative Name:")) {
      // Other kinds of name, such as email addresses, match neither prefix and are left out of the
      // comparison.
      for (const std::string &name : split(next, ", ")) {
        if (name.starts_with("DNS:"))
          dns += (dns.empty() ? "" : "|") + name.substr(4);
        else if (name.starts_with("IP Address:"))
          ips += (ips.empty() ? "" : "|") + lower(name.substr(11));
      }
    } else if (l.starts_with("X509v3 Basic Constraints:")) {
      // The line reads like "CA:TRUE, pathlen:0". The limit is taken from after "pathlen:" to the
      // end of the line.
      ca = next.starts_with("CA:TRUE") ? "Yes" : "No";
      if (size_t p = next.find("pathlen:"); p != std::string::npos)
        path_limit = next.substr(p + 8);
    } else if (l.starts_with("X509v3 Key Usage:")) {
      // The extension is present, so the default must go before usages are appended. Otherwise the
      // text would start with "(none)".
      usages.clear();
      for (const std::string &u : split(next, ", ")) {
        auto it = OPENSSL_KEY_USAGES.find(u);
        usages += (usages.empty() ? "" : ", ") + (it == OPENSSL_KEY_USAGES.end() ? "?" + u : it->second);
      }
    } else if (l.starts_with("X509v3 Extended Key Usage:")) {
      // A flag of its own tells whether the extension was there at all: without it the card must
      // have no such row.
      eku = true;
      purposes = split(next, ", ");
    } else if (l.starts_with("X509v3 Subject Key Identifier:")) {
      subject_key_id = next;
    } else if (l.starts_with("X509v3 Authority Key Identifier:")) {
      // The identifier may be printed with or without a "keyid:" prefix; both forms are reduced to
      // the bare digits.
      authority_key_id = next.starts_with("keyid:") ? next.substr(6) : next;
      // Here the extension names the issuer's certificate by name or serial and gives no key
      // identifier, so the card should have no row for it.
      if (authority_key_id.starts_with("DirName:") || authority_key_id.starts_with("serial:"))
        authority_key_id = "(none)";
    }
  }
  expect("DNS names", rows.contains("Extensions/DNS Name") ? row("Extensions/DNS Name") : "", dns);
  expect("IP addresses", rows.contains("Extensions/IP Address") ? row("Extensions/IP Address") : "", ips);
  expect("authority", row("Extensions/Certificate Authority"), ca);
  // A path limit is expected on the card only for a certificate authority.
  expect("path length", row("Extensions/Path Length Limit"), ca == "Yes" ? path_limit : "(none)");
  expect("key usage", row("Extensions/Key Usage"), usages);
  if (eku) {
    std::string names;
    bool other = false;
    // Walks the table and not openssl's list, so the names come in the card's order whatever order
    // the certificate has them in.
    for (const auto &[theirs, label] : OPENSSL_PURPOSES)
      if (std::find(purposes.begin(), purposes.end(), theirs) != purposes.end())
        names += (names.empty() ? "" : ", ") + label;
    // However many purposes are unknown, the card says "Other" once, at the end, as in "Server
    // Authentication, Client Authentication, Other".
    for (const std::string &p : purposes)
      other = other || std::none_of(OPENSSL_PURPOSES.begin(), OPENSSL_PURPOSES.end(),
                                    [&](const auto &known) { return known.first == p; });
    if (other)
      names += names.empty() ? "Other" : ", Other";
    expect("extended key usage", row("Extensions/Extended Key Usage"), names);
  } else {
    expect("extended key usage", row("Extensions/Extended Key Usage"), "(none)");
  }
  // Key identifiers are long enough to be broken into lines on the card, so they are joined before
  // the comparison.
  expect("subject key id", joined(row("Extensions/Subject Key ID")), subject_key_id);
  expect("authority key id", joined(row("Extensions/Authority Key ID")), authority_key_id);
  return bad.str();
}

// What python3-cryptography reads of each DER file, by index: its lines after "cert N".
std::vector<std::vector<std::string>> python_fields(const std::vector<std::string> &der_paths) {
  std::string command =
      std::string(PYTHON) + " " + std::string(ORVEX_SOURCE_DIR) + "/tests/app/viewers/python_fields.py";
  // All paths go to one process, so the interpreter and its library start once even for a whole
  // bundle.
  for (const std::string &p : der_paths) command += " '" + p + "'";
  std::vector<std::vector<std::string>> out;
  for (const std::string &l : lines_of(run(command).out)) {
    // Each "cert" line opens a new list, even if nothing follows it, so the position in the result
    // stays that of the path. Callers check that the sizes agree before they index by it.
    if (l.starts_with("cert "))
      out.emplace_back();
    else if (!out.empty())
      out.back().push_back(l);
  }
  return out;
}

// Attribute values are compared as hexadecimal because the script's lines are split at white
// space. A value with spaces or line breaks would otherwise fall apart.
std::string hex_lower(std::string_view v) {
  static const char *digits = "0123456789abcdef";
  std::string h;
  // Going through unsigned char keeps the shift from giving a negative index for bytes above 127.
  for (unsigned char c : v) {
    h += digits[c >> 4];
    h += digits[c & 15];
  }
  return h;
}

// The differences between a card and python's reading of the same certificate.
std::string compare_with_python(const app::Cert_Entry &e, const std::vector<std::string> &theirs) {
  if (theirs.size() == 1 && theirs[0] == "error")
    return {};  // python refuses it (an old encoding): nothing to compare
  std::ostringstream bad;
  // Both lists keep the order in which the names were read, so a wrong order of attributes counts
  // as a difference as well as a wrong value.
  std::vector<std::string> ours_names, theirs_names;
  for (const app::Cert_Section &s : e.sections)
    if (s.title == "Subject Name" || s.title == "Issuer Name")
      for (const app::Cert_Row &r : s.rows)
        ours_names.push_back((s.title == "Subject Name" ? "subject " : "issuer ") + r.label + " " + hex_lower(r.value));
  // Not const, because the lookups below use operator[]. A missing row then reads as an empty
  // string and shows up as a difference.
  std::map<std::string, std::string> rows = rows_of(e);
  for (const std::string &l : theirs) {
    std::istringstream in(l);
    // A line has two or three words. For a name these are the kind, the object identifier and the
    // value in hexadecimal; for the others the third stays empty.
    std::string kind, a, b;
    in >> kind >> a >> b;
    if (kind == "subject" || kind == "issuer") {
      // Python's side gives an object identifier, which is turned into the card's label here so
      // that both lists have the same form.
      theirs_names.push_back(kind + " " + app::dn_label(a) + " " + b);
    } else if (kind == "version") {
      if (rows["Details/Version"] != a)
        bad << "version " << rows["Details/Version"] << " vs " << a << "\n";
    } else if (kind == "serial") {
      // The script's serial has no leading zeros, so they are removed here too: "00:80" becomes
      // "80" and "01" becomes "1". The loop below leaves at least one digit, so a serial of zero
      // stays "0".
      std::string ours = joined(rows["Details/Serial Number"]);
      std::erase(ours, ':');
      while (ours.size() > 1 && ours[0] == '0') ours.erase(0, 1);
      if (ours != a)
        bad << "serial " << ours << " vs " << a << "\n";
    } else if (kind == "before" || kind == "after") {
      // Compares the seconds themselves, apart from the formatted dates that are checked against
      // openssl.
      const int64_t ours = kind == "before" ? e.not_before : e.not_after;
      if (std::to_string(ours) != a)
        bad << kind << " " << ours << " vs " << a << "\n";
    }
  }
  // Names are compared as UTF-8 by label; the label tables hold the same object identifiers.
  if (ours_names != theirs_names) {
    bad << "names differ:\n";
    for (const std::string &n : ours_names) bad << "  ours   " << n << "\n";
    for (const std::string &n : theirs_names) bad << "  python " << n << "\n";
  }
  return bad.str();
}

// openssl's own answer to whether a certificate's signature is its own key's (verify reads PEM).
bool openssl_self_signed(const std::string &der_path) {
  // Written next to the DER file, so the directory must still exist and be writable when this is
  // called.
  const std::string pem = der_path + ".pem";
  // By default verify does not check the signature of a trusted self-signed certificate;
  // "-check_ss_sig" makes it do so. "-no_check_time" lets expired fixtures through, and
  // "-partial_chain" accepts the certificate as the end of its own chain.
  Run r = run("openssl x509 -inform DER -in '" + der_path + "' -out '" + pem + "' && openssl verify -check_ss_sig " +
              "-no_check_time -partial_chain -CAfile '" + pem + "' '" + pem + "'");
  // Both the exit status and the printed verdict must say so. A failed conversion to PEM also ends
  // as false, since verify then does not run.
  return r.status == 0 && r.out.find(": OK") != std::string::npos;
}

// The algorithms whose self-signatures are believed: there the card and openssl must agree.
bool believed_algorithm(const app::Cert_Entry &e) {
  std::map<std::string, std::string> rows = rows_of(e);
  // Signature and key are looked at together: ECDSA counts with P-256 and P-384 but not with
  // P-521, and SHA-1 with RSA does not count at all. Those two are the cases marked "issued" in
  // the table of cards.
  const std::string sig = rows["Details/Signature Algorithm"], key = rows["Public Key/Algorithm"];
  if (sig == "SHA-256 with RSA" || sig == "SHA-384 with RSA" || sig == "SHA-512 with RSA" || sig == "RSASSA-PSS")
    return key == "RSA";
  if (sig.starts_with("ECDSA with SHA-"))
    return key == "Elliptic Curve P-256" || key == "Elliptic Curve P-384";
  return sig == "Ed25519";
}

struct Fixtures {
  // Owns the files on disk; the paths built from it are good only as long as this object lives.
  Temp_Dir dir;
  std::vector<std::string> cases;  // names of the PEM files, without ".pem"
};

// Makes the fixtures at the first call and hands the same ones to each later test, because
// generating the keys is slow. The object is not deleted, so the reference stays valid until the
// process ends.
Fixtures &fixtures() {
  static Fixtures *f = [] {
    auto *made = new Fixtures;
    const std::string d = made->dir.path.string();
    run(std::string(PYTHON) + " " + std::string(ORVEX_SOURCE_DIR) + "/tests/app/viewers/make_certs.py '" + d + "'");
    // What the library above does not make: a PSS signature and a version 1 certificate.
    run("cd '" + d + "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout pss.key -out pss.pem -subj /CN=pss " +
        "-sigopt rsa_padding_mode:pss -sha256 -days 30 && openssl req -x509 -newkey rsa-pss -pkeyopt " +
        "rsa_keygen_bits:2048 -nodes -keyout pss-key.key -out pss-key.pem -subj /CN=pss-key -days 30 && " +
        "openssl req -new -key pss.key -subj '/O=Old/CN=v1' -out v1.csr && openssl x509 -req -in v1.csr -signkey " +
        "pss.key -days 30 -out v1.pem");
    // The list is taken once, before any test runs. That matters because the tests later write
    // ".der" files and openssl_self_signed adds ".der.pem" files to this same directory, which
    // must not become cases.
    for (const fs::directory_entry &entry : fs::directory_iterator(made->dir.path))
      if (entry.path().extension() == ".pem" && entry.path().stem() != "key")
        made->cases.push_back(entry.path().stem().string());
    // Directory order is unspecified; sorting makes the order of the cases the same from run to
    // run.
    std::sort(made->cases.begin(), made->cases.end());
    return made;
  }();
  return *f;
}

// Loads a file the way a viewer does and expects exactly one certificate in it. EXPECT is used
// because ASSERT needs a function returning void, so an empty entry stands in when nothing was
// read.
app::Cert_Entry only_entry(const std::string &path) {
  app::Cert_View view;
  view.path = path;
  app::cert_load(view);
  EXPECT_EQ(view.error, "") << path;
  EXPECT_EQ(view.certs.size(), 1u) << path;
  return view.certs.empty() ? app::Cert_Entry{} : view.certs[0];
}

TEST(Certificates, FixturesAgreeWithOpensslAndPython) {
  Fixtures &f = fixtures();
  // The makers' output and exit status are not looked at, so this count is what reveals that one
  // of them failed.
  ASSERT_GE(f.cases.size(), 28u) << "the fixture makers ran";
  std::vector<std::string> ders;
  std::vector<app::Cert_Entry> entries;
  for (const std::string &c : f.cases) {
    const std::string pem = f.dir / (c + ".pem");
    entries.push_back(only_entry(pem));
    // The DER that openssl and python are given comes from the splitter under test, while the card
    // above comes from loading the PEM file.
    std::vector<std::string> pieces = app::cert_ders(file_bytes(pem));
    ASSERT_EQ(pieces.size(), 1u) << c;
    ders.push_back(f.dir.write(c + ".der", pieces[0]));
    EXPECT_EQ(entries.back().error, "") << c;
  }
  const std::vector<std::vector<std::string>> python = python_fields(ders);
  ASSERT_EQ(python.size(), ders.size());
  for (size_t i = 0; i < ders.size(); i++) {
    EXPECT_EQ(compare_with_openssl(ders[i], entries[i]), "") << f.cases[i];
    EXPECT_EQ(compare_with_python(entries[i], python[i]), "") << f.cases[i];
    // Outside the believed algorithms the card may say "not self-signed" where openssl says
    // otherwise, so the two are not compared there.
    if (entries[i].self_issued && believed_algorithm(entries[i])) {
      EXPECT_EQ(entries[i].self_signed, openssl_self_signed(ders[i])) << f.cases[i];
    }
  }
}

TEST(Certificates, TheCardsOfTheCases) {
  Fixtures &f = fixtures();
  auto card = [&](const std::string &c) { return only_entry(f.dir / (c + ".pem")); };
  struct Case {
    // "signed" expects both flags. "issued" expects equal names but a signature that is not
    // believed, as for SHA-1 and P-521. "no" expects neither flag.
    std::string file, name, self;  // self: "signed", "issued" or "no"
    // Just the rows worth pinning; the others on the card are not checked by this table.
    std::vector<std::pair<std::string, std::string>> rows;
  } cases[] = {
      {"org-country",
       "C=GB,O=Example",
       "signed",
       {{"Subject Name/Organisation", "Example"}, {"Subject Name/Country", "GB"}}},
      {"escapes",
       "serialNumber=42,ST=\\ pad\\ ,L=x\\+y\\;z\\<\\>\\\"q\\\\,OU=\\#lead,O=a\\,b,C=GB",
       "signed",
       {{"Subject Name/Serial Number", "42"}}},
      {"other-attributes",
       "named",
       "signed",
       {{"Subject Name/Domain Component", "example"}, {"Subject Name/Email Address", "a@example.org"}}},
      {"unicode", "C=DE,O=Grüße Ünïcödé", "signed", {}},
      {"leaf",
       "leaf.example.org",
       "no",
       {{"Extensions/DNS Name", "example.org|*.example.org"},
        {"Extensions/IP Address", "192.0.2.7|0:0:0:0:0:0:0:1|2001:db8:0:ff00:0:0:0:42"},
        {"Extensions/Certificate Authority", "No"},
        {"Extensions/Key Usage", "Digital Signature, Key Encipherment"},
        {"Extensions/Extended Key Usage", "Server Authentication, Client Authentication, Other"},
        {"Public Key/Algorithm", "Elliptic Curve P-256"},
        {"Public Key/Key Size", "256 bits"}}},
      {"pathlen0",
       "path length 0",
       "signed",
       {{"Extensions/Path Length Limit", "0"},
        {"Extensions/Key Usage",
         "Digital Signature, Non-Repudiation, Key Encipherment, Data Encipherment, Key "
         "Agreement, Certificate Sign, CRL Sign, Encipher Only, Decipher Only"},
        {"Extensions/Extended Key Usage", "Code Signing, Email Protection, Time Stamping, OCSP Signing, Any"}}},
      {"rsa2048", "RSA 2048", "signed", {{"Public Key/Algorithm", "RSA"}, {"Public Key/Key Size", "2048 bits"}}},
      {"rsa1024", "RSA 1024", "signed", {{"Public Key/Key Size", "1024 bits"}}},
      {"rsa4096", "RSA 4096", "signed", {{"Public Key/Key Size", "4096 bits"}}},
      {"rsa-sha1", "RSA SHA-1", "issued", {{"Details/Signature Algorithm", "SHA-1 with RSA"}}},
      {"pss", "pss", "signed", {{"Details/Signature Algorithm", "RSASSA-PSS"}}},
      {"pss-key",
       "pss-key",
       "signed",
       {{"Details/Signature Algorithm", "RSASSA-PSS"}, {"Public Key/Algorithm", "RSA"}}},
      {"p256", "P-256", "signed", {{"Details/Signature Algorithm", "ECDSA with SHA-256"}}},
      {"p256-sha512", "P-256 SHA-512", "signed", {{"Details/Signature Algorithm", "ECDSA with SHA-512"}}},
      {"p384",
       "P-384",
       "signed",
       {{"Public Key/Algorithm", "Elliptic Curve P-384"}, {"Public Key/Key Size", "384 bits"}}},
      {"p521",
       "P-521",
       "issued",
       {{"Public Key/Algorithm", "Elliptic Curve P-521"}, {"Public Key/Key Size", "521 bits"}}},
      {"ed25519",
       "Ed25519",
       "signed",
       {{"Public Key/Algorithm", "Ed25519"}, {"Details/Signature Algorithm", "Ed25519"}}},
      {"v1", "v1", "signed", {{"Details/Version", "1"}}},
      {"serial1", "serial1", "signed", {{"Details/Serial Number", "01"}}},
      {"serial-top", "serial-top", "signed", {{"Details/Serial Number", "00:80"}}},
      {"no-expiry", "no expiry", "signed", {{"Validity/Not Valid After", "9999-12-31 23:59:59 UTC"}}},
      {"dates-old",
       "old",
       "signed",
       {{"Validity/Not Valid Before", "1955-03-04 05:06:07 UTC"},
        {"Validity/Not Valid After", "1969-12-31 23:59:59 UTC"}}},
  };
  for (const Case &c : cases) {
    app::Cert_Entry e = card(c.file);
    std::map<std::string, std::string> rows = rows_of(e);
    EXPECT_EQ(e.name, c.name) << c.file;
    EXPECT_EQ(e.self_issued, c.self != "no") << c.file;
    EXPECT_EQ(e.self_signed, c.self == "signed") << c.file;
    // A row the card lacks is created empty by the lookup and so fails with its key in the
    // message.
    for (const auto &[key, value] : c.rows) EXPECT_EQ(rows[key], value) << c.file << " " << key;
  }
  // Section order; a v1 certificate has no extensions.
  auto titles = [](const app::Cert_Entry &e) {
    std::vector<std::string> out;
    for (const app::Cert_Section &s : e.sections) out.push_back(s.title);
    return out;
  };
  EXPECT_EQ(titles(card("leaf")), (std::vector<std::string>{"Subject Name", "Issuer Name", "Validity", "Details",
                                                            "Public Key", "Extensions", "Fingerprints"}));
  EXPECT_EQ(titles(card("v1")), (std::vector<std::string>{"Subject Name", "Issuer Name", "Validity", "Details",
                                                          "Public Key", "Fingerprints"}));
  // Row order within the sections, and which rows are hexadecimal.
  app::Cert_Entry leaf = card("leaf");
  std::vector<std::string> labels;
  // A star marks a row shown in fixed-width type, so one list checks order, labels and that flag
  // together.
  for (const app::Cert_Section &s : leaf.sections)
    for (const app::Cert_Row &r : s.rows) labels.push_back(r.label + (r.mono ? "*" : ""));
  EXPECT_EQ(
      labels,
      (std::vector<std::string>{
          "Common Name",    "Common Name",         "Not Valid Before", "Not Valid After",   "Version",
          "Serial Number*", "Signature Algorithm", "Algorithm",        "Key Size",          "DNS Name",
          "DNS Name",       "IP Address",          "IP Address",       "IP Address",        "Certificate Authority",
          "Key Usage",      "Extended Key Usage",  "Subject Key ID*",  "Authority Key ID*", "SHA-256*",
          "SHA-1*"}));
  const std::string sha256 = rows_of(leaf)["Fingerprints/SHA-256"];
  // 32 bytes take 64 digits and 31 separators, 95 characters in all. One of the separators is the
  // line break after the first 16 bytes and the rest are colons.
  EXPECT_EQ(std::count(sha256.begin(), sha256.end(), '\n'), 1) << "two lines of 16 bytes";
  EXPECT_EQ(sha256.size(), 32u * 3 - 1);
}

TEST(Certificates, EveryRootOfTheSystemBundle) {
  if (!fs::exists(BUNDLE))
    GTEST_SKIP() << BUNDLE << " is missing";
  Temp_Dir dir;
  const std::string bundle = file_bytes(BUNDLE);
  std::vector<std::string> pieces = app::cert_ders(bundle);
  size_t begins = 0;
  // Counts the markers without help from the splitter, so a block it dropped shows as a difference
  // between the two numbers.
  for (size_t at = 0; (at = bundle.find("-----BEGIN CERTIFICATE-----", at)) != std::string::npos; at++) begins++;
  // A nearly empty bundle would let the rest pass without testing much; this stops it first.
  ASSERT_GT(begins, 50u);
  ASSERT_EQ(pieces.size(), begins);
  std::vector<std::string> ders;
  for (size_t i = 0; i < pieces.size(); i++) ders.push_back(dir.write("root" + std::to_string(i) + ".der", pieces[i]));
  const std::vector<std::vector<std::string>> python = python_fields(ders);
  ASSERT_EQ(python.size(), ders.size());
  size_t believed = 0;
  for (size_t i = 0; i < ders.size(); i++) {
    // Reads the DER directly, without a file or the loader in between.
    const app::Cert_Entry e = app::cert_info(pieces[i]);
    ASSERT_EQ(e.error, "") << i;
    EXPECT_EQ(compare_with_openssl(ders[i], e), "") << "root " << i << " " << e.name;
    EXPECT_EQ(compare_with_python(e, python[i]), "") << "root " << i << " " << e.name;
    EXPECT_TRUE(e.self_issued) << e.name;
    if (believed_algorithm(e)) {
      // Counted so that the last check can show that the self-signature comparison ran for many
      // roots and was not skipped for nearly all of them.
      believed++;
      EXPECT_EQ(e.self_signed, openssl_self_signed(ders[i])) << "root " << i << " " << e.name;
    }
  }
  EXPECT_GT(believed, 50u);
}

TEST(Certificates, SplittingFiles) {
  Fixtures &f = fixtures();
  const std::string a = file_bytes(f.dir / "rsa2048.pem"), b = file_bytes(f.dir / "p256.pem");
  const std::string key = file_bytes(f.dir / "key.pem");
  // at() throws if the splitter returns nothing, where operator[] on an empty vector would be
  // undefined.
  const std::string der_a = app::cert_ders(a).at(0);
  auto broken = [](std::string pem) {
    // The tenth character of the first body line. The text was passed by value, so the caller's
    // copy stays whole.
    pem[pem.find('\n') + 10] = '*';  // not base64
    return pem;
  };
  auto crlf = [](const std::string &pem) {
    std::string out;
    for (char c : pem) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
  };
  std::string long_line = a;
  // The inner find ends at the BEGIN line's break and the outer one at the first body line's
  // break. Removing the latter joins two lines of 64 characters.
  long_line.erase(long_line.find('\n', long_line.find('\n') + 1), 1);  // first two body lines as one of 128
  // Cuts just after the first line break past the middle, so the text stops at a whole body line
  // with no END line. In the table another BEGIN line follows it directly.
  std::string unended = a.substr(0, a.find('\n', a.size() / 2) + 1);
  struct Case {
    std::string name, data;
    size_t count;
  } cases[] = {
      {"one block", a, 1},
      {"a key between two certificates", a + key + b, 2},
      {"text around the blocks", "Bag Attributes\n" + a + "issuer=...\n\n" + b, 2},
      {"a broken block is skipped", broken(a) + b, 1},
      {"a line longer than 64", long_line + b, 1},
      {"a block without its end, then one", unended + b, 1},
      {"lines ending CR LF", crlf(a) + crlf(b), 2},
      {"another label", "-----BEGIN TRUSTED CERTIFICATE-----\n" + a.substr(a.find('\n') + 1), 0},
      {"DER", der_a, 1},
      {"DER, kept whole", der_a + "trailing", 1},
      {"empty", "", 0},
      {"only a key", key, 0},
  };
  for (const Case &c : cases) EXPECT_EQ(app::cert_ders(c.data).size(), c.count) << c.name;
  // The key between the two certificates must leave no trace in the second one: it equals what the
  // splitter gives for that file alone.
  EXPECT_EQ(app::cert_ders(a + key + b).at(1), app::cert_ders(b).at(0));
  // 0x30 is the tag of a SEQUENCE, with which a DER certificate begins. It shows that the block
  // was decoded and not just cut out.
  EXPECT_EQ(app::cert_ders(a).at(0)[0], '\x30');
}

TEST(Certificates, ReadingAndFailureTexts) {
  Temp_Dir dir;
  Fixtures &f = fixtures();
  const std::string pem = file_bytes(f.dir / "rsa2048.pem");
  // Exactly 1 MiB is read, one byte more is refused.
  std::string full = pem + std::string(app::CERT_FILE_LIMIT - pem.size(), '\n');
  // Pins the limit as a number, so changing the constant fails here and not just silently moves
  // the boundary.
  ASSERT_EQ(full.size(), 1048576u);
  EXPECT_EQ(app::cert_read(dir.write("full.pem", full)).error, "");
  EXPECT_EQ(app::cert_read(dir.write("full.pem", full)).bytes.size(), 1048576u);
  EXPECT_EQ(app::cert_read(dir.write("over.pem", full + "\n")).error, "Invalid_File");
  // A refused file hands over no bytes, so a caller cannot go on with a part of it.
  EXPECT_TRUE(app::cert_read(dir / "over.pem").bytes.empty());
  // Opening a FIFO for reading waits until something opens it for writing, so a reader that tried
  // would hang this test.
  const std::string fifo = dir / "pipe.pem";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(app::cert_read(fifo).error, "Not_Regular") << "a FIFO is never opened for reading";

  auto load = [](const std::string &path) {
    app::Cert_View v;
    v.path = path;
    app::cert_load(v);
    return v;
  };
  EXPECT_EQ(load(dir / "missing.crt").error, "Could not read " + (dir / "missing.crt") + ": Not_Exist");
  EXPECT_EQ(load(dir / "over.pem").error, "Could not read " + (dir / "over.pem") + ": Invalid_File");
  EXPECT_EQ(load(dir.write("key.pem", file_bytes(f.dir / "key.pem"))).error, "The file holds no certificate.");
  const std::string locked = dir.write("locked.pem", pem);
  // Only the owner may read the file now, and the check below runs as a user without privileges
  // because root would get past the permission bits.
  ASSERT_EQ(chmod(locked.c_str(), 0600), 0);
  EXPECT_EQ(test_support::run_unprivileged([&] {
              const std::string e = load(locked).error;
              // The function returns an empty text for the expected message and the actual message
              // otherwise, so a failure shows what was really said.
              return e == "Could not read " + locked + ": Permission_Denied" ? "" : e;
            }),
            "");

  // One unreadable certificate among others: its card says why, the others are whole.
  const std::string der = app::cert_ders(pem).at(0);
  // The header still states the full length, which is where the message gets its second number
  // although the last 40 bytes are gone.
  std::string truncated = der.substr(0, der.size() - 40);
  const app::Cert_Entry bad = app::cert_info(truncated);
  EXPECT_EQ(bad.error, "This certificate ends early: the file holds " + std::to_string(truncated.size()) + " of its " +
                           std::to_string(der.size()) + " bytes.");
  EXPECT_TRUE(bad.sections.empty() && bad.name.empty());
  // The version is an INTEGER inside [0]: A0 03 02 01 02 after the two SEQUENCE headers.
  std::string v5 = der;
  const size_t version = v5.find(std::string("\xA0\x03\x02\x01\x02", 5));
  ASSERT_NE(version, std::string::npos);
  // Changes the value byte alone, from 2 (version 3) to 5. No length changes, so the rest of the
  // structure still parses and the version is what gets refused.
  v5[version + 4] = 5;
  EXPECT_EQ(app::cert_info(v5).error, "This certificate could not be read (Unsupported_Version).");
  // A validity time that is no time (month 13) in UTCTime.
  std::string bad_time = der;
  // 0x17 is the tag of a UTCTime and 0x0D its length of 13, for YYMMDDHHMMSSZ. After these two
  // bytes and two digits of the year, the month stands at offsets 4 and 5.
  const size_t utc = bad_time.find("\x17\x0d");
  ASSERT_NE(utc, std::string::npos);
  bad_time[utc + 4] = '1';
  bad_time[utc + 5] = '3';
  // Either message is accepted: the month may be refused when the time is decoded or when the
  // validity is judged.
  const std::string time_error = app::cert_info(bad_time).error;
  EXPECT_TRUE(time_error == "This certificate could not be read (Invalid_Validity)." ||
              time_error == "This certificate could not be read (Malformed).")
      << time_error;

  app::Cert_View mixed = load(dir.write("mixed.der", truncated));
  // A truncated file is not an error of the whole view: it gives one card that carries the
  // message.
  ASSERT_EQ(mixed.certs.size(), 1u);
  EXPECT_EQ(mixed.certs[0].error, "This certificate ends early: the file holds " + std::to_string(truncated.size()) +
                                      " of its " + std::to_string(der.size()) + " bytes.");
  EXPECT_TRUE(app::is_certificate_file(dir / "mixed.der")) << "a certificate cut short opens as one";
  struct Cut {
    std::string bytes;
    // The length stated by the header when the bytes fall short of it, and 0 when nothing is cut
    // or the header is not a proper one. 30 82 00 90 gives 0 because a length of 0x90 fits in one
    // byte and DER demands the shortest form.
    int64_t whole;
  } cuts[] = {
      {der.substr(0, 1), 0},                                 // no length
      {der.substr(0, 2), 0},                                 // a length byte of the long form alone
      {der.substr(0, der.size() / 2), int64_t(der.size())},  // half of it
      {der.substr(0, der.size() - 1), int64_t(der.size())},  // all but one byte
      {der, 0},                                              // whole
      {std::string("\x30\x81\x05", 3), 0},                   // a long form for a short length
      {std::string("\x30\x82\x00\x90", 4), 0},               // a long form with a zero first byte
      {std::string("\x31\x82\x01\x00", 4), 0},               // a SET
  };
  for (const Cut &c : cuts) EXPECT_EQ(app::cert_cut_short(c.bytes), c.whole) << c.bytes.size();
}

TEST(Certificates, Formatting) {
  EXPECT_EQ(app::cert_hex("", 20), "");
  EXPECT_EQ(app::cert_hex("\x01", 20), "01");
  struct Hex {
    std::string bytes;
    // Bytes in a line. The line break replaces the colon there and none follows the last byte, so
    // five bytes at two a line give "01:02\n03:04\n05".
    size_t per_line;
    std::string text;
  } hex[] = {
      {std::string("\x00\xff\x10", 3), 20, "00:FF:10"},
      {std::string("\x01\x02\x03\x04", 4), 2, "01:02\n03:04"},
      {std::string("\x01\x02\x03\x04\x05", 5), 2, "01:02\n03:04\n05"},
  };
  for (const Hex &h : hex) EXPECT_EQ(app::cert_hex(h.bytes, h.per_line), h.text);
  struct Time {
    // The values cover both sides of 1970, the leap day of 2000 and the last second of year 9999.
    // For -1 the division into days must round down to give the evening of 1969-12-31.
    int64_t seconds;
    std::string text;
  } times[] = {
      {0, "1970-01-01 00:00:00 UTC"},           {-1, "1969-12-31 23:59:59 UTC"},
      {951782400, "2000-02-29 00:00:00 UTC"},   {253402300799, "9999-12-31 23:59:59 UTC"},
      {-2208988800, "1900-01-01 00:00:00 UTC"},
  };
  for (const Time &t : times) EXPECT_EQ(app::cert_time(t.seconds), t.text) << t.seconds;
  struct Label {
    // An identifier without a label of its own comes back unchanged, as the last pair shows.
    std::string oid, label;
  } labels[] = {{"2.5.4.3", "Common Name"},
                {"2.5.4.6", "Country"},
                {"2.5.4.7", "Locality"},
                {"2.5.4.8", "State/Province"},
                {"2.5.4.10", "Organisation"},
                {"2.5.4.11", "Organisational Unit"},
                {"2.5.4.5", "Serial Number"},
                {"0.9.2342.19200300.100.1.25", "Domain Component"},
                {"1.2.840.113549.1.9.1", "Email Address"},
                {"2.5.4.9", "2.5.4.9"}};
  for (const Label &l : labels) EXPECT_EQ(app::dn_label(l.oid), l.label);
  struct Name {
    // In certificate order, which the written name reverses: O then C gives "C=GB,O=Example". If a
    // common name is present, it alone is the result.
    std::vector<app::Cert_Attribute> attributes;
    // "#" is escaped at the start of a value but not at its end, and a zero byte is kept behind a
    // backslash. Those strings need an explicit length, as a literal alone would stop at the zero.
    std::string name;
  } names[] = {
      {{}, ""},
      {{{"2.5.4.10", "Example"}, {"2.5.4.6", "GB"}}, "C=GB,O=Example"},
      {{{"2.5.4.10", "a,b"}}, "O=a\\,b"},
      {{{"2.5.4.10", "#x"}}, "O=\\#x"},
      {{{"2.5.4.10", "x#"}}, "O=x#"},
      {{{"2.5.4.10", " "}}, "O=\\ "},
      {{{"2.5.4.10", std::string("a\0b", 3)}}, std::string("O=a\\\0b", 6)},
      {{{"2.5.4.9", "Street 1"}, {"2.5.4.3", "cn"}}, "cn"},
      {{{"2.5.4.9", "Street 1"}}, "2.5.4.9=Street 1"},
      {{{"", "v"}}, "?=v"},
  };
  for (const Name &n : names) EXPECT_EQ(app::cert_name(n.attributes), n.name);
}

}
