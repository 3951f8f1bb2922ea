/*
 * Checks how key notation is read into keys and written back as text. Tables fix the spelling in
 * each direction, a random round trip ties the two together, and a real vim confirms the names
 * that stand for a single byte. Reading folds several spellings into one key, so writing need not
 * return the original text, but reading what was written must return the same keys.
 */
#include "vim/keys.h"

#include "vim_oracle.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using vim::control;
using vim::Key;
using vim::plain;
using vim::Special;
using vim::special;

namespace {

// Copies the parsed keys into a plain vector, the type the tables and the random test compare
// against.
std::vector<Key> keys_of(std::string_view notation) {
  vim::Keys k = vim::parse_keys(notation);
  return {k.begin(), k.end()};
}

TEST(ParseKeys, Notation) {
  struct Row {
    const char *what;
    std::string text;
    std::vector<Key> keys;
  };
  // Text that forms no known name falls back to its characters, which is why "<C->>" gives five
  // keys: the name ends at the first ">" and "C-" names nothing. Raw control bytes map by position
  // in the alphabet, so 0x17, which is 23, is Control w, except for those that have a key of their
  // own, such as 9 for Tab. A cut-off UTF-8 sequence gives one U+FFFD per byte, here two after the
  // one for 0xFF.
  const Row rows[] = {
      {"plain letters", "ab", {plain('a'), plain('b')}},
      {"lt is one <", "<lt>", {plain('<')}},
      {"unknown name: its characters one by one",
       "<foo>",
       {plain('<'), plain('f'), plain('o'), plain('o'), plain('>')}},
      {"empty name", "<>", {plain('<'), plain('>')}},
      {"no closing bracket", "<Esc", {plain('<'), plain('E'), plain('s'), plain('c')}},
      {"the name runs to the first >", "<C->>", {plain('<'), plain('C'), plain('-'), plain('>'), plain('>')}},
      {"Control and a lowered letter", "<C-A>", {control('a')}},
      {"Control in lower case", "<c-w>", {control('w')}},
      {"Control and a non-letter", "<C-]>", {control(']')}},
      {"Control [ is Esc", "<C-[>", {special(Special::Esc)}},
      {"Control h is BS", "<C-h>", {special(Special::BS)}},
      {"Control H is BS", "<C-H>", {special(Special::BS)}},
      {"Control m is CR", "<C-m>", {special(Special::CR)}},
      {"Control and two characters is no name",
       "<C-ab>",
       {plain('<'), plain('C'), plain('-'), plain('a'), plain('b'), plain('>')}},
      {"names in any case",
       "<ESC><Cr><return><Enter><NL>",
       {special(Special::Esc), special(Special::CR), special(Special::CR), special(Special::CR), special(Special::CR)}},
      {"every special name",
       "<BS><Backspace><Tab><Del><Delete><Up><Down><Left><Right><Home><End><PageUp><PageDown><Insert>",
       {special(Special::BS), special(Special::BS), special(Special::Tab), special(Special::Del), special(Special::Del),
        special(Special::Up), special(Special::Down), special(Special::Left), special(Special::Right),
        special(Special::Home), special(Special::End), special(Special::Page_Up), special(Special::Page_Down),
        special(Special::Insert)}},
      {"characters by name", "<Space><Bar><Bslash>", {plain(' '), plain('|'), plain('\\')}},
      {"bytes 8 and 127 are BS", "\x08\x7f", {special(Special::BS), special(Special::BS)}},
      {"bytes 10 and 13 are CR, 9 Tab, 27 Esc",
       "\n\r\t\x1b",
       {special(Special::CR), special(Special::CR), special(Special::Tab), special(Special::Esc)}},
      {"bytes 1 to 26 are Control letters", std::string("\x01\x17\x1a"), {control('a'), control('w'), control('z')}},
      {"UTF-8 characters", "\xc3\xa9\xe6\xbc\xa2\xf0\x9f\x98\x80", {plain(0xE9), plain(0x6F22), plain(0x1F600)}},
      {"ill-formed bytes are U+FFFD each", "\xff\xe2\x82", {plain(0xFFFD), plain(0xFFFD), plain(0xFFFD)}},
  };
  for (const Row &r : rows) {
    EXPECT_EQ(keys_of(r.text), r.keys) << r.what;
  }
}

TEST(KeyName, Writing) {
  struct Row {
    Key key;
    const char *name;
  };
  // A plain "<" has to be written as "<lt>", or the five keys "<", "E", "s", "c", ">" would read
  // back as Esc. A lone ">" opens nothing and stays as it is, and so does a space, although
  // "<Space>" is also read.
  const Row rows[] = {
      {control('w'), "<C-w>"},
      {plain('<'), "<lt>"},
      {plain(' '), " "},
      {special(Special::Esc), "<Esc>"},
      {special(Special::Page_Down), "<PageDown>"},
      {plain(0x6F22), "\xe6\xbc\xa2"},
      {plain('>'), ">"},
  };
  for (const Row &r : rows) EXPECT_EQ(vim::key_name(r.key), r.name) << r.name;
  EXPECT_EQ(vim::keys_to_string(keys_of("d<lt>i<C-r><CR>")), "d<lt>i<C-r><CR>");
}

// Keys as the reader makes them: Control keys of the letters that are not BS or CR and of a few
// other characters, every special key, and plain characters that are not control bytes.
Key random_key(std::mt19937 &rng) {
  // Holds "<", ">" and a backslash, the characters most likely to be mistaken for notation when
  // they land next to others.
  static const char32_t PLAIN[] = {' ',  '<', '>',  '!',   'a',    'Z',     '0', '"',
                                   '\\', '|', 0xE9, 0x301, 0x6F22, 0x1F600, 0x7E};
  // Leaves out "[" because Control with it reads as Esc, and ">" because it would end the name
  // early; neither would come back as the key that was written.
  static const char32_t CONTROL[] = {'a', 'b', 'g', 'i', 'j', 'l', 'n', 'r', 'v', 'w', 'z', ']', '^', '<', 0xE9};
  switch (std::uniform_int_distribution<int>(0, 2)(rng)) {
  case 0: return plain(PLAIN[std::uniform_int_distribution<size_t>(0, std::size(PLAIN) - 1)(rng)]);
  case 1: return control(CONTROL[std::uniform_int_distribution<size_t>(0, std::size(CONTROL) - 1)(rng)]);
  // Relies on the values of Special running from 1 to 14; a key added beyond that is not drawn
  // until the bound is raised.
  default: return special(Special(std::uniform_int_distribution<int>(1, 14)(rng)));
  }
}

TEST(KeyName, ReadingWhatWasWrittenGivesTheKeysBack) {
  // The fixed seed makes a failing round come up again on the next run.
  std::mt19937 rng(89);
  for (int round = 0; round < 2000; round++) {
    // A length of 0 is included: no keys must give a text that reads back as no keys.
    std::vector<Key> keys(std::uniform_int_distribution<size_t>(0, 12)(rng));
    for (Key &k : keys) k = random_key(rng);
    std::string text = vim::keys_to_string(keys);
    EXPECT_EQ(keys_of(text), keys) << text;
  }
}

TEST(SeqKey, TableSpelling) {
  struct Row {
    std::string_view keys;
    size_t at;
    Key key;
    size_t len;
  };
  // `len` is the number of bytes the key takes up in the table's spelling, so adding it to `at`
  // reaches the next key: "z<CR>" at 1 gives 4, the end of the string. "<x>" is no name, so only
  // its "<" is taken, with length 1.
  const Row rows[] = {
      {"<lt>", 0, plain('<'), 4},    {"z<CR>", 1, special(Special::CR), 4},
      {"<C-v>", 0, control('v'), 5}, {"<", 0, plain('<'), 1},
      {"<x>", 0, plain('<'), 1},     {"g?", 1, plain('?'), 1},
  };
  for (const Row &r : rows) {
    vim::Seq_Key s = vim::seq_key(r.keys, r.at);
    EXPECT_EQ(s.key, r.key) << r.keys;
    EXPECT_EQ(s.len, r.len) << r.keys;
  }
}

// vim's own reading of "\<...>" in a string, for the names that stand for one byte (vim gives
// "<BS>" and the other special keys as codes of its own): the byte it gives reads as the same key
// as the name.
TEST(ParseKeys, NamesReadAsVimReadsThem) {
  const char *names[] = {"<C-h>",    "<C-m>", "<C-[>", "<C-A>", "<C-w>", "<lt>",  "<Space>",  "<Bar>",
                         "<Bslash>", "<Tab>", "<CR>",  "<NL>",  "<Esc>", "<C-z>", "<Return>", "<Enter>"};
  std::string list;
  // Builds the items of a Vim script list, each name in double quotes after a backslash, as in
  // "\<C-w>", so that vim turns it into its byte.
  for (const char *n : names) list += std::string(list.empty() ? "" : ", ") + "\"\\" + n + "\"";
  vim_oracle::Run r = vim_oracle::run_vim("", {"call writefile([" + list + "], g:out, 'b')"});
  ASSERT_TRUE(r.ok) << "vim ran";
  std::vector<std::string> bytes;
  size_t at = 0;
  // Each line feed ends one item. In binary mode writefile() puts none after the last item, so
  // that one is picked up after the loop.
  for (size_t nl; (nl = r.out.find('\n', at)) != std::string::npos; at = nl + 1)
    bytes.push_back(r.out.substr(at, nl - at));
  bytes.push_back(r.out.substr(at));
  // Names and bytes are paired by index below, so a wrong count has to stop the test here.
  ASSERT_EQ(bytes.size(), std::size(names)) << r.out;
  for (size_t i = 0; i < std::size(names); i++) {
    // writefile() writes a line feed inside an item as a NUL byte.
    std::string b = bytes[i] == std::string(1, '\0') ? "\n" : bytes[i];
    // Both sides go through the same reader: "<C-h>" by its name and vim's byte 8 must both come
    // out as BS.
    EXPECT_EQ(keys_of(names[i]), keys_of(b)) << names[i];
  }
}

}
