/*
 * Turns the static text tables into the process-wide language rows and finds the row for a file or
 * a name. The public lookups first make sure registry_fill has run; it splits the space-separated
 * strings into views, joins the tables by row id and collects the lists behind all_languages and
 * visible_languages. detect_language tries the associations added by extensions under their shared
 * lock, then the built-in file names, globs, extensions and finally the program of a "#!" line.
 * equal_fold, glob_match and shebang_program work on text alone and need no filled registry.
 */
#include "syntax/languages.h"

#include "syntax/bounded_scanner.h"
#include "syntax/extend.h"
#include "syntax/grammar_table.h"
#include "syntax/query_texts.h"

#include <fnmatch.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstring>

namespace syntax {

namespace {

// The position of an entry in ROWS becomes the row's index in REGISTRY and therefore its priority:
// lookups scan in that order and return the first match.
struct Row_Text {
  const char *id;
  const char *name;
  // An empty string splits into no words, so such a row is never picked by a built-in extension.
  const char *extensions;  // space-separated
};

// The rows in table order. embed_queries.cmake reads the ids from the lines below, which must keep
// the form `  {"id", "Name", ...`.
// clang-format off
constexpr Row_Text ROWS[] = {
  {"odin", "Odin", "odin"},
  {"json", "JSON", "json jsonc excalidraw"},
  {"toml", "TOML", "toml"},
  {"ini", "INI", "ini"},
  {"yaml", "YAML", "yaml yml"},
  {"markdown", "Markdown", "md markdown"},
  {"markdown_inline", "Markdown Inline", ""},
  {"editorconfig", "EditorConfig", ""},
  {"gitignore", "Ignore", ""},
  {"bash", "Shell Script", "sh bash ksh"},
  {"zsh", "Zsh", "zsh"},
  {"go", "Go", "go"},
  {"gomod", "Go Module File", ""},
  {"gosum", "Go Checksum File", ""},
  {"rust", "Rust", "rs"},
  {"c", "C", "c h"},
  {"cpp", "C++", "cpp cc cxx hpp hh hxx h++ ipp"},
  {"zig", "Zig", "zig zon"},
  {"javascript", "JavaScript", "js mjs cjs jsx"},
  {"typescript", "TypeScript", "ts mts cts"},
  {"tsx", "TypeScript React", "tsx"},
  {"ruby", "Ruby", "rb rake gemspec"},
  {"python", "Python", "py pyi pyw"},
  {"r", "R", "r"},
  {"java", "Java", "java"},
  {"c_sharp", "C#", "cs csx"},
  {"lua", "Lua", "lua"},
  {"swift", "Swift", "swift"},
  {"html", "HTML", "html htm xhtml"},
  {"css", "CSS", "css"},
  {"sql", "SQL", "sql pgsql psql"},
  {"json5", "JSON5", "json5"},
  {"make", "Makefile", "mk make"},
  {"dockerfile", "Dockerfile", "dockerfile containerfile"},
  {"xml", "XML", "xml xsd xsl xslt svg plist entitlements xib storyboard xaml csproj fsproj vbproj props targets resx rss atom"},
  {"diff", "Diff", "diff patch"},
  {"cmake", "CMake", "cmake"},
  {"php", "PHP", "php phtml php3 php4 php5 php7 phps phpt"},
  {"kotlin", "Kotlin", "kt kts"},
  {"objc", "Objective-C", "m"},
  {"dart", "Dart", "dart"},
  {"scala", "Scala", "scala sc sbt"},
  {"elixir", "Elixir", "ex exs"},
  {"haskell", "Haskell", "hs hs-boot"},
  {"perl", "Perl", "pl pm t psgi"},
  {"powershell", "PowerShell", "ps1 psm1 psd1"},
  {"hcl", "HCL", "hcl nomad"},
  {"terraform", "Terraform", "tf tfvars"},
  {"nix", "Nix", "nix"},
  {"proto", "Protocol Buffers", "proto"},
  {"dotenv", "Dotenv", "env"},
  {"just", "Just", "just"},
  {"ocaml", "OCaml", "ml"},
  {"ocaml_interface", "OCaml Interface", "mli"},
  {"erlang", "Erlang", "erl hrl escript"},
  {"julia", "Julia", "jl"},
  {"glsl", "GLSL", "glsl vert frag geom comp tesc tese"},
  {"hlsl", "HLSL", "hlsl hlsli fx fxh"},
  {"metal", "Metal", "metal"},
  {"asm", "Assembly", "s asm"},
  {"scss", "SCSS", "scss"},
  {"vue", "Vue", "vue"},
  {"svelte", "Svelte", "svelte"},
  {"astro", "Astro", "astro"},
  {"angular", "Angular", ""},
  {"graphql", "GraphQL", "graphql graphqls gql"},
  {"templ", "templ", "templ"},
  {"jinja", "Jinja", "jinja jinja2 j2"},
  {"jinja_inline", "Jinja Inline", ""},
  {"clojure", "Clojure", "clj cljs cljc cljd edn bb"},
  {"fsharp", "F#", "fs fsi fsx"},
  {"elm", "Elm", "elm"},
  {"gleam", "Gleam", "gleam"},
  {"d", "D", "d di"},
  {"v", "V", "vsh"},
  {"fortran", "Fortran", "f90 f95 f03 f08 f for f77 fpp"},
  {"cuda", "CUDA", "cu cuh"},
  {"groovy", "Groovy", "groovy gvy gy gsh gradle"},
  {"ada", "Ada", "adb ads ada"},
  {"pascal", "Pascal", "pas dpr lpr dpk"},
  {"tcl", "Tcl", "tcl tm tk"},
  {"llvm", "LLVM IR", "ll"},
  {"nasm", "NASM", "nasm"},
  {"fish", "Fish", "fish"},
  {"nu", "Nushell", "nu"},
  {"elvish", "Elvish", "elv"},
  {"vim", "Vim Script", "vim"},
  {"ssh_config", "SSH Config", ""},
  {"git_config", "Git Config", ""},
  {"gitcommit", "Git Commit Message", ""},
  {"git_rebase", "Git Rebase Todo", ""},
  {"gitattributes", "Git Attributes", ""},
  {"properties", "Properties", "properties"},
  {"kitty", "Kitty Config", ""},
  {"hyprlang", "Hyprlang", ""},
  {"udev", "udev Rules", ""},
  {"meson", "Meson", ""},
  {"ninja", "Ninja", "ninja"},
  {"starlark", "Starlark", "star bzl bazel sky"},
  {"helm", "Helm Template", "tpl"},
  {"jsonnet", "Jsonnet", "jsonnet libsonnet"},
  {"cue", "CUE", "cue"},
  {"pkl", "Pkl", "pkl pcf"},
  {"kconfig", "Kconfig", ""},
  {"devicetree", "Devicetree", "dts dtsi dtso"},
  {"csv", "CSV", "csv"},
  {"tsv", "TSV", "tsv tab"},
  {"mermaid", "Mermaid", "mmd mermaid"},
  {"dot", "DOT", "dot gv"},
  {"regex", "Regular Expression", ""},
  {"sparql", "SPARQL", "rq sparql"},
  {"textproto", "Protocol Buffers Text", "textproto txtpb textpb pbtxt"},
  {"prisma", "Prisma", "prisma"},
  {"http", "HTTP", "http rest"},
  {"hurl", "Hurl", "hurl"},
  {"requirements", "pip Requirements", ""},
  {"po", "Gettext PO", "po pot"},
  {"latex", "LaTeX", "tex ltx sty"},
  {"bibtex", "BibTeX", "bib"},
  {"printf", "Format String", ""},
  {"luap", "Lua Pattern", ""},
  {"luadoc", "LuaDoc", ""},
  {"javadoc", "Javadoc", ""},
};
// clang-format on
static_assert(sizeof(ROWS) / sizeof(ROWS[0]) == REGISTRY_COUNT);

// An entry replaces all three selector lists of the rows it names. A second entry for the same id
// would overwrite the first instead of adding to it.
struct Selector_Text {
  const char *ids;  // rows sharing these selectors; "*" in interpreters means each row's own id
  // Compared byte for byte with the base name, so case matters: "makefile" and "Makefile" are both
  // listed for that reason.
  const char *file_names;
  // Matched against the base name before extensions are tried, so "page.component.html" goes to
  // angular by its glob although the html row also has its extension.
  const char *globs;
  const char *interpreters;
};

// Each id must occur in ROWS, because registry_fill writes through the looked-up row directly. The
// same holds for the ids of the other tables below.
constexpr Selector_Text SELECTORS[] = {
    {"toml", "Cargo.lock", "", ""},
    {"editorconfig", ".editorconfig", "", ""},
    {"gitignore", ".gitignore .ignore .dockerignore", "", ""},
    {"bash", ".bashrc .bash_profile .bash_login .bash_logout .bash_aliases .profile", "", "sh bash ksh dash"},
    {"zsh", ".zshrc .zshenv .zprofile .zlogin .zlogout", "", "zsh"},
    {"gomod", "go.mod", "", ""},
    {"gosum", "go.sum", "", ""},
    {"ruby", "Gemfile Rakefile", "", "ruby"},
    {"python", "", "", "python python2 python3"},
    {"r", ".Rprofile", "", ""},
    {"lua", "", "", "lua"},
    {"make", "Makefile makefile GNUmakefile", "", ""},
    {"dockerfile", "Dockerfile Containerfile", "Dockerfile.* Containerfile.*", ""},
    {"cmake", "CMakeLists.txt", "", ""},
    {"php dart scala perl ocaml julia fish nu elvish", "", "", "*"},
    {"elixir", "mix.lock", "", "elixir"},
    {"haskell", "", "", "runhaskell runghc"},
    {"powershell", "", "", "pwsh powershell"},
    {"dotenv", ".env", ".env.*", ""},
    {"just", "justfile Justfile .justfile", "", "just"},
    {"erlang", "rebar.config sys.config", "*.app.src", "escript"},
    {"angular", "", "*.component.html", ""},
    {"clojure", "", "", "bb clojure"},
    {"d", "", "", "rdmd"},
    {"v", "v.mod", "", ""},
    {"groovy", "Jenkinsfile", "", "groovy"},
    {"tcl", "", "", "tclsh wish"},
    {"vim", ".vimrc _vimrc .gvimrc _gvimrc .exrc", "", ""},
    {"ssh_config", "ssh_config sshd_config", "*.ssh_config", ""},
    {"git_config", ".gitconfig .gitmodules", "*.gitconfig", ""},
    {"gitcommit", "COMMIT_EDITMSG MERGE_MSG TAG_EDITMSG SQUASH_MSG EDIT_DESCRIPTION", "", ""},
    {"git_rebase", "git-rebase-todo", "", ""},
    {"gitattributes", ".gitattributes", "", ""},
    {"kitty", "", "*kitty.conf", ""},
    {"hyprlang", "", "hypr*.conf", ""},
    {"udev", "udev.conf", "[0-9][0-9]-*.rules", ""},
    {"meson", "meson.build meson.options meson_options.txt", "", ""},
    {"starlark", "BUILD WORKSPACE Tiltfile", "", ""},
    {"pkl", "PklProject", "", ""},
    {"kconfig", "Kconfig", "Kconfig.*", ""},
    {"requirements", "", "requirements*.txt requirements*.in constraints*.txt", ""},
};

// Aliases are further names for language_by_name and play no part in detecting a file's language.
// They are compared without regard to case.
struct Alias_Text {
  const char *id;
  const char *aliases;
};

// language_by_name finishes one row before it goes to the next, so an alias equal to a later row's
// id would hide that later row. The display name is not searched: "C++" finds cpp through the
// alias "c++".
constexpr Alias_Text ALIASES[] = {
    {"json", "jsonc"},
    {"yaml", "yml"},
    {"markdown", "md"},
    {"bash", "sh shell ksh"},
    {"zsh", "zsh"},
    {"go", "golang"},
    {"rust", "rs"},
    {"c", "h"},
    {"cpp", "c++ cc cxx hpp"},
    {"javascript", "js jsx mjs cjs"},
    {"typescript", "ts"},
    {"ruby", "rb"},
    {"python", "py python3"},
    {"c_sharp", "csharp cs c#"},
    {"sql", "postgresql postgres pgsql plpgsql bigquery"},
    {"make", "makefile mk"},
    {"dockerfile", "docker containerfile"},
    {"xml", "svg plist"},
    {"diff", "patch"},
    {"kotlin", "kt kts"},
    {"objc", "objective-c objectivec"},
    {"elixir", "ex exs"},
    {"haskell", "hs"},
    {"perl", "pl"},
    {"powershell", "ps1 pwsh posh"},
    {"terraform", "tf"},
    {"proto", "protobuf"},
    {"dotenv", "env"},
    {"ocaml_interface", "mli"},
    {"erlang", "erl"},
    {"julia", "jl"},
    {"asm", "assembly gas"},
    {"angular", "htmlangular"},
    {"graphql", "gql"},
    {"jinja", "jinja2"},
    {"clojure", "clj cljs edn"},
    {"fsharp", "fs f#"},
    {"d", "dlang"},
    {"v", "vlang"},
    {"cuda", "cu"},
    {"pascal", "delphi objectpascal"},
    {"llvm", "llvm-ir"},
    {"nu", "nushell"},
    {"vim", "viml vimscript"},
    {"ssh_config", "sshconfig"},
    {"git_config", "gitconfig"},
    {"starlark", "bazel bzl"},
    {"devicetree", "dts"},
    {"dot", "graphviz"},
    {"textproto", "txtpb pbtxt"},
    {"latex", "tex"},
    {"bibtex", "bib"},
};

// An empty string means the rows have no such token. Block tokens are given as a pair, both filled
// or both empty.
struct Comment_Text {
  const char *line;
  const char *block_start;
  const char *block_end;
  const char *ids;
};

// Rows that appear in no entry, such as csv and diff, keep empty comment tokens. A row listed
// twice would take the tokens of the later entry.
constexpr Comment_Text COMMENTS[] = {
    {"//", "/*", "*/",
     "odin json go rust c cpp javascript typescript tsx java c_sharp swift json5 php kotlin objc dart scala "
     "proto glsl hlsl metal asm scss templ d v cuda groovy jsonnet pkl devicetree dot"},
    {"#", "", "",
     "toml yaml editorconfig gitignore bash zsh python r make dockerfile elixir perl dotenv just graphql tcl "
     "fish nu elvish ssh_config git_config gitcommit git_rebase gitattributes properties kitty hyprlang udev "
     "meson ninja starlark kconfig sparql textproto http hurl requirements po"},
    {"//", "", "", "gomod zig gleam cue prisma"},
    {";", "", "", "ini clojure llvm nasm"},
    {"%", "", "", "erlang latex bibtex"},
    {"--", "", "", "ada"},
    {"!", "", "", "fortran"},
    {"%%", "", "", "mermaid"},
    {"\"", "", "", "vim"},
    {"", "<!--", "-->", "markdown html xml vue svelte astro angular"},
    {"", "/*", "*/", "css"},
    {"", "(*", "*)", "ocaml ocaml_interface"},
    {"", "{#", "#}", "jinja"},
    {"", "{{/*", "*/}}", "helm"},
    {"#", "/*", "*/", "hcl terraform nix"},
    {"#", "=begin", "=end", "ruby"},
    {"#", "#[[", "]]", "cmake"},
    {"#", "<#", "#>", "powershell"},
    {"#", "#=", "=#", "julia"},
    {"--", "--[[", "]]", "lua"},
    {"--", "/*", "*/", "sql"},
    {"--", "{-", "-}", "haskell elm"},
    {"//", "(*", "*)", "fsharp"},
    {"//", "{", "}", "pascal"},
};

// These rows are left out of visible_languages but stay in all_languages, and can be found by id
// or name. They have no extensions or selectors in the tables above, so built-in detection does
// not pick them.
constexpr const char *HIDDEN = "markdown_inline jinja_inline regex printf luap luadoc javadoc";

// Rows served by another row's grammar.
struct Grammar_Alias {
  // The row whose grammar pointer is replaced; its id, selectors and comment tokens remain its
  // own.
  const char *id;
  const char *grammar;
};
// The grammar row must have its own grammar set by the first loop of registry_fill, as only one
// level of borrowing is resolved in order.
constexpr Grammar_Alias GRAMMAR_ALIASES[] = {{"metal", "cpp"}, {"dotenv", "bash"}};

// The result holds views into s, so s must outlive it; the tables pass string literals, which last
// for the whole process. Repeated spaces give no empty words: "a  b" yields "a", then an empty
// word that is dropped, then "b".
std::vector<std::string_view> split(const char *s) {
  std::vector<std::string_view> out;
  std::string_view rest(s);
  while (!rest.empty()) {
    size_t space = rest.find(' ');
    std::string_view word = rest.substr(0, space);
    if (!word.empty())
      out.push_back(word);
    // Without a further space, the word just taken was the whole remainder.
    if (space == std::string_view::npos)
      break;
    rest.remove_prefix(space + 1);
  }
  return out;
}

// Compares ids exactly and does not fill the registry itself: registry_fill calls it from inside
// call_once, where a nested ensure_registry would wait on itself. It finds nothing until the ids
// are set.
Language *row_by_id(std::string_view id) {
  for (Language &row : REGISTRY)
    if (row.id == id)
      return &row;
  return nullptr;
}

// Returns the function that yields the named grammar, or null when the grammar table has no entry
// of that name.
const TSLanguage *(*grammar_entry(std::string_view name))(void) {
  for (size_t i = 0; i < GRAMMAR_COUNT; i++)
    if (name == GRAMMARS[i].name)
      return GRAMMARS[i].entry;
  return nullptr;
}

// Guards the single run of registry_fill, which also writes the two lists below.
std::once_flag registry_once;
// Filled once and not resized afterwards, so the spans handed out over both lists stay valid.
std::vector<Language *> all_rows;
std::vector<Language *> visible_rows;

// The steps depend on their order: the first loop sets every id, and all later steps find their
// rows through row_by_id. The lists at the end need the hidden flags to be final.
void registry_fill() {
  for (size_t i = 0; i < REGISTRY_COUNT; i++) {
    Language &row = REGISTRY[i];
    row.id = ROWS[i].id;
    row.name = ROWS[i].name;
    row.extensions = split(ROWS[i].extensions);
    // The grammar table is searched by the row's own id; rows that borrow a grammar get it in the
    // next step.
    row.grammar = bounded_grammar(i, grammar_entry(row.id));
  }
  // Runs after the loop so that the lending row's pointer is already there to copy. It overwrites
  // whatever the loop stored for the borrowing row: metal ends up with the pointer of cpp.
  for (const Grammar_Alias &a : GRAMMAR_ALIASES) row_by_id(a.id)->grammar = row_by_id(a.grammar)->grammar;
  for (const Selector_Text &s : SELECTORS) {
    for (std::string_view id : split(s.ids)) {
      Language *row = row_by_id(id);
      row->file_names = split(s.file_names);
      row->globs = split(s.globs);
      // With "*", one table entry serves many rows: the fish row gets the interpreter "fish" and
      // the php row gets "php".
      row->interpreters =
          std::string_view(s.interpreters) == "*" ? std::vector<std::string_view>{row->id} : split(s.interpreters);
    }
  }
  for (const Alias_Text &a : ALIASES) row_by_id(a.id)->aliases = split(a.aliases);
  for (const Comment_Text &c : COMMENTS) {
    for (std::string_view id : split(c.ids)) {
      Language *row = row_by_id(id);
      row->line_comment = c.line;
      row->block_comment_start = c.block_start;
      row->block_comment_end = c.block_end;
    }
  }
  for (std::string_view id : split(HIDDEN)) row_by_id(id)->hidden = true;
  row_by_id("markdown_inline")->fresh_parse = true;
  for (size_t i = 0; i < QUERY_TEXT_ROWS; i++) {
    Language *row = row_by_id(QUERY_TEXTS[i].id);
    // The texts are copied into strings the row owns, because extensions may replace them at run
    // time.
    for (int k = 0; k < QUERY_KINDS; k++) row->queries[k] = std::string(QUERY_TEXTS[i].texts[k].view());
  }
  // REGISTRY is a fixed array, so the addresses collected here do not change. Both lists keep the
  // table order.
  for (Language &row : REGISTRY) {
    all_rows.push_back(&row);
    if (!row.hidden)
      visible_rows.push_back(&row);
  }
}

// Threads that arrive during the first call wait until the fill is complete; later calls return at
// once.
void ensure_registry() { std::call_once(registry_once, registry_fill); }

// A path without a slash is returned whole, and one that ends in a slash gives an empty name. The
// result is a view into path.
std::string_view base_name(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The next code point of s at i (U+FFFD for an ill-formed sequence), advancing i.
UChar32 next_code_point(std::string_view s, size_t &i) {
  UChar32 c;
  int32_t at = int32_t(i);
  // U8_NEXT reads at least one byte, so callers must pass an i below the size of s.
  U8_NEXT(reinterpret_cast<const uint8_t *>(s.data()), at, int32_t(s.size()), c);
  i = size_t(at);
  // ICU reports an ill-formed sequence as a negative value but still moves past it, so loops over
  // broken text make progress. Two different ill-formed sequences compare equal after this
  // mapping.
  return c < 0 ? 0xFFFD : c;
}

}  // namespace

// The rows have empty ids and no grammar until ensure_registry has run.
Language REGISTRY[REGISTRY_COUNT];
std::mutex sources_lock;

std::string_view query_kind_name(Query_Kind kind) {
  // Indexed by the enum value, so the order must follow Query_Kind.
  static constexpr std::string_view NAMES[] = {"Highlights", "Injections", "Folds", "Indents", "Locals"};
  return NAMES[int(kind)];
}

std::span<Language *const> all_languages() {
  ensure_registry();
  return all_rows;
}

std::span<Language *const> visible_languages() {
  ensure_registry();
  return visible_rows;
}

// Keeps a separate index for each side because equal text can differ in byte length: the Kelvin
// sign takes three bytes and folds to the one-byte "k". Simple folding maps one code point to one,
// so a sharp s does not equal "ss".
bool equal_fold(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    unsigned char ca = a[i], cb = b[j];
    // Shortcut for two ASCII bytes, which need no decoding. If only one side is ASCII, both must
    // be decoded below, as the Kelvin sign shows.
    if (ca < 0x80 && cb < 0x80) {
      if (ca != cb && u_foldCase(ca, U_FOLD_CASE_DEFAULT) != u_foldCase(cb, U_FOLD_CASE_DEFAULT))
        return false;
      i++, j++;
      continue;
    }
    if (u_foldCase(next_code_point(a, i), U_FOLD_CASE_DEFAULT) !=
        u_foldCase(next_code_point(b, j), U_FOLD_CASE_DEFAULT))
      return false;
  }
  // Both sides must be used up, otherwise "js" would equal "jsx".
  return i == a.size() && j == b.size();
}

bool glob_match(std::string_view pattern, std::string_view name) {
  // fnmatch takes "[!...]" for negation; the "^" form is translated.
  std::string p;
  p.reserve(pattern.size());
  // Tracks whether the scan is inside brackets, since "^" is translated only directly after an
  // opening "[": "[^a]^" becomes "[!a]^".
  bool in_class = false;
  for (size_t i = 0; i < pattern.size(); i++) {
    char c = pattern[i];
    // An escaped pair is copied as a unit so that "\[" does not open a set and "\]" does not close
    // one.
    if (c == '\\' && i + 1 < pattern.size()) {
      p += c;
      p += pattern[++i];
      continue;
    }
    if (!in_class && c == '[') {
      in_class = true;
      p += c;
      if (i + 1 < pattern.size() && pattern[i + 1] == '^') {
        p += '!';
        i++;
      }
      // A "]" in first place is a member of the set, not its end, so it is copied here before the
      // closing test can see it.
      if (i + 1 < pattern.size() && pattern[i + 1] == ']')
        p += pattern[++i];
      continue;
    }
    if (in_class && c == ']')
      in_class = false;
    p += c;
  }
  // The copies supply the terminating NUL that fnmatch needs and a view may lack. With flags 0,
  // "*" also matches a leading dot. An error result counts as no match.
  return fnmatch(p.c_str(), std::string(name).c_str(), 0) == 0;
}

// Splits the line into fields and returns the first that is neither env nor an option. For
// "#!/usr/bin/env -S python3 -u", "/usr/bin/env" and "-S" are skipped and "python3" is returned.
std::string shebang_program(std::string_view line) {
  if (line.size() < 2 || line.substr(0, 2) != "#!")
    return {};
  std::string_view rest = line.substr(2);
  // Fields at runs of Unicode white space.
  std::vector<std::string_view> fields;
  size_t i = 0, field_start = 0;
  bool in_field = false;
  while (i < rest.size()) {
    // Remembers where the character starts, because decoding moves i past it and the field must
    // end before the space.
    size_t at = i;
    UChar32 c = next_code_point(rest, i);
    bool space = u_isUWhiteSpace(c);
    if (space && in_field) {
      fields.push_back(rest.substr(field_start, at - field_start));
      in_field = false;
    } else if (!space && !in_field) {
      field_start = at;
      in_field = true;
    }
  }
  if (in_field)
    fields.push_back(rest.substr(field_start));
  for (std::string_view field : fields) {
    std::string_view name = base_name(field);
    // Calling front is valid because a field holds at least one character that is not a space.
    if (name == "env" || field.front() == '-')
      continue;
    // Cuts a version suffix, so "python3.11" becomes "python3" and matches the table. A dot in
    // first place is kept, as cutting there would leave nothing.
    size_t dot = name.find('.');
    if (dot != std::string_view::npos && dot >= 1)
      name = name.substr(0, dot);
    return std::string(name);
  }
  return {};
}

// Each kind of selector is tried over all rows before the next kind, so a file name in a late row
// beats a glob in an early one. "Dockerfile.yaml" is therefore dockerfile by its glob, not yaml by
// its extension.
Language *detect_language(std::string_view path, std::string_view first_line) {
  ensure_registry();
  // An empty path is looked up as ".", which has no extension, so normally only the first line can
  // decide.
  std::string_view name = path.empty() ? std::string_view(".") : base_name(path);
  size_t dot = name.rfind('.');
  // A leading dot does not start an extension: ".bashrc" has none, while "a.tar.gz" has "gz". A
  // name ending in a dot has an empty extension, which matches no built-in row because split drops
  // empty words.
  bool has_extension = dot != std::string_view::npos && dot != 0;
  std::string_view extension = has_extension ? name.substr(dot + 1) : std::string_view();
  {
    // Held only for this block; the scans of the built-in selectors below need no access to extra.
    std::shared_lock lock(extra.lock);
    for (const Name_Association &a : extra.file_names)
      if (a.pattern == name)
        return a.language;
    for (const Name_Association &a : extra.globs)
      if (glob_match(a.pattern, name))
        return a.language;
    if (has_extension)
      for (const Name_Association &a : extra.extensions)
        if (equal_fold(a.pattern, extension))
          return a.language;
  }
  for (Language &row : REGISTRY)
    for (std::string_view f : row.file_names)
      if (f == name)
        return &row;
  for (Language &row : REGISTRY)
    for (std::string_view g : row.globs)
      if (glob_match(g, name))
        return &row;
  if (has_extension)
    for (Language &row : REGISTRY)
      for (std::string_view e : row.extensions)
        if (equal_fold(e, extension))
          return &row;
  // Reached only when the path decided nothing, so "x.py" stays Python even if its first line
  // names sh.
  std::string program = shebang_program(first_line);
  if (!program.empty())
    for (Language &row : REGISTRY)
      for (std::string_view p : row.interpreters)
        if (p == program)
          return &row;
  return nullptr;
}

// Scans linearly and compares the id of a row before its aliases.
Language *language_by_name(std::string_view name) {
  ensure_registry();
  for (Language &row : REGISTRY) {
    if (equal_fold(row.id, name))
      return &row;
    for (std::string_view a : row.aliases)
      if (equal_fold(a, name))
        return &row;
  }
  return nullptr;
}

// The entry point for callers outside the fill: it makes sure the ids exist before the exact
// comparison. Aliases are not considered.
Language *language_by_id(std::string_view id) {
  ensure_registry();
  return row_by_id(id);
}

}
