// The certificates of a file (one DER certificate, or any number of PEM "CERTIFICATE" blocks) as
// cards of labelled sections: reading the file, splitting it into DER certificates and building
// each card from OpenSSL's parse of it. Results of one load live in the view and are replaced
// together by the next.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/scrollbar.h"

namespace app {

struct Cert_Row {
  std::string label;
  std::string value;  // may hold several lines
  bool mono = false;  // a hexadecimal byte string, drawn in the monospaced font
};

struct Cert_Section {
  std::string title;
  std::vector<Cert_Row> rows;  // never empty
};

struct Cert_Entry {
  std::string name;          // display name of the subject
  std::string issuer;        // display name of the issuer
  bool self_issued = false;  // subject and issuer encodings are byte-identical
  bool self_signed = false;  // self-issued, and its own key verifies its signature
  // The validity period in seconds since the Unix epoch: seconds, not nanoseconds, reach the
  // "no expiry" date 9999-12-31 that many certificates carry.
  int64_t not_before = 0, not_after = 0;
  std::vector<Cert_Section> sections;
  std::string error;  // set when the certificate could not be parsed; then all else is empty
};

// The state of one certificate tab.
struct Cert_View {
  std::string path;
  std::vector<Cert_Entry> certs;  // in file order
  std::string error;              // why nothing can be shown; empty when `certs` is valid
  float scroll = 0;
  float content_height = 0;  // of everything drawn in the last frame
  ui::Scrollbar_State scrollbar;
};

// Files above this size are refused.
constexpr size_t CERT_FILE_LIMIT = 1048576;

struct Cert_Read {
  std::string bytes;
  std::string error;  // the error's name ("Not_Exist", "Permission_Denied", "Invalid_File", ...)
};
// The whole file; a regular file only, opened without blocking.
Cert_Read cert_read(std::string_view path);

// The DER certificates of a file: all of it when it starts with 0x30 (an ASN.1 SEQUENCE), else the
// decoded bytes of each PEM block labelled exactly "CERTIFICATE" (blocks of other labels and
// blocks that do not decode are skipped).
std::vector<std::string> cert_ders(std::string_view bytes);

// Whether a DER certificate parses.
bool cert_parses(std::string_view der);
// The bytes a DER SEQUENCE's header says it holds (header included), when the bytes start one
// whose length is well formed and runs past their end (a file cut short); 0 otherwise.
int64_t cert_cut_short(std::string_view der);

// One certificate's card.
Cert_Entry cert_info(std::string_view der);

// (Re)builds the view's certificates, or its error, from its file.
void cert_load(Cert_View &view);

// One attribute of a distinguished name, in encoded order.
struct Cert_Attribute {
  std::string oid;    // dotted
  std::string value;  // its text (UTF-8)
};
// "Common Name", "Country"... by attribute; the dotted identifier for others.
std::string dn_label(std::string_view oid);
// The first common name; else the attributes in RFC 4514 form, last first, joined by ",".
std::string cert_name(std::span<const Cert_Attribute> attributes);
// The RFC 4514 string of all attributes (last first), each as keyword "=" escaped value.
std::string cert_rfc4514(std::span<const Cert_Attribute> attributes);
// "YYYY-MM-DD hh:mm:ss UTC".
std::string cert_time(int64_t seconds);
// Bytes as "%02X" joined by ":", a line feed in place of the separator after each full line.
std::string cert_hex(std::string_view bytes, size_t per_line);

}
