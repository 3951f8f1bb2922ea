// The built-in defaults text and the header of a new user settings file. The defaults are read into
// the lowest settings layer at start-up, shown read-only by "Open Default Settings", and copied,
// behind the user header, into a new user settings file.
#include "config/schema.h"

namespace config {

// The raw-string delimiter json5 is needed because the text itself holds a closing parenthesis
// followed by a quote, as in "rgba(255,255,64,0.07)", which would end a plain raw string.
// Backslashes reach the JSON5 reader untouched: the two in "/[ \\t]* [*]/g" become one there, so
// the pattern receives \t. Values pass the same checks as a user's: a key without a SCHEMA row or
// a value outside its row's bounds is only reported by load() and leaves its slot empty, so
// resolve() has no default for that field. Comments inside the braces also reach new user files,
// so they must read well there.
const std::string_view DEFAULT_SETTINGS_TEXT = R"json5(// Default Settings
//
// Orvex reads settings in this order, later files overriding earlier ones:
//   1. these defaults (read-only)
//   2. ~/.config/orvex/settings.json
//   3. <project>/.orvex/settings.json
//   4. language blocks from (2) then (3), e.g.
//        "languages": { "Go": { "editor.insertSpaces": false } }
//      the bracketed key form such as "[go]" works too
//   5. .editorconfig
//
// Every file is JSON5: comments, trailing commas, unquoted keys and single-quoted strings are fine.
// Setting names are dotted paths such as "editor.fontSize".
{
	// The editor's font family. The default is Orvex's built-in monospaced family; any installed
	// monospaced family works.
	"editor.fontFamily": "JetBrains Mono",

	// The editor's font size in points, from 6 to 100.
	"editor.fontSize": 14,

	// Work out a file's indentation from its content when it opens; "editor.tabSize" and
	// "editor.insertSpaces" apply where it cannot tell, and .editorconfig still wins.
	// Can be set per language.
	"editor.detectIndentation": true,

	// Columns per tab stop and per indentation level, from 1 to 16.
	// Can be set per language.
	"editor.tabSize": 4,

	// Tab inserts spaces; false inserts a tab character.
	// Can be set per language.
	"editor.insertSpaces": true,

	// "on" wraps lines at the window edge, "off" does not wrap.
	// Can be set per language.
	"editor.wordWrap": "off",

	// Close brackets and quotes while typing: "always", "languageDefined", "beforeWhitespace" or
	// "never"; every value but "never" counts as on.
	// Can be set per language.
	"editor.autoClosingBrackets": "languageDefined",

	// Indent new lines: "none", "keep", "brackets", "advanced" or "full"; every value but "none"
	// counts as on.
	// Can be set per language.
	"editor.autoIndent": "full",

	// Remove trailing whitespace when saving.
	// Can be set per language.
	"files.trimTrailingWhitespace": false,

	// End the file with a newline when saving.
	// Can be set per language.
	"files.insertFinalNewline": false,

	// The colour theme of windows and editors, by name.
	"workbench.colorTheme": "Catppuccin Mocha",

	// The file-icon theme, by name.
	"workbench.iconTheme": "Catppuccin Mocha",

	// Format the file with its language server when saving.
	// Can be set per language.
	"editor.formatOnSave": false,

	// Inline hints from language servers: "on" or "off".
	// Can be set per language.
	"editor.inlayHints.enabled": "on",

	// Language servers by name. Each entry may set "command", "args", "languages",
	// "initializationOptions", "settings" and "enabled", and overrides only the fields it names of
	// a built-in server.
	//
	// Example: "lsp": { "clangd": { "args": ["--background-index"] } }
	"lsp": {},

	// The terminal's font family; empty uses the editor's font.
	"terminal.integrated.fontFamily": "",

	// The terminal's font size in points, from 0 to 100; 0 uses the editor's size.
	"terminal.integrated.fontSize": 0,

	// Lines kept above the screen, from 0 to 1000000.
	"terminal.integrated.scrollback": 10000,

	// The Alt (Option) key sends Meta instead of typing special characters.
	"terminal.integrated.macOptionIsMeta": false,

	// The terminal cursor's shape: "block", "line" or "underline".
	"terminal.integrated.cursorStyle": "block",

	// Blink the terminal cursor.
	"terminal.integrated.cursorBlinking": false,

	// Bold text in the first eight colours uses their bright versions.
	"terminal.integrated.drawBoldTextInBrightColors": true,

	// Copy terminal text to the clipboard when it is selected.
	"terminal.integrated.copyOnSelection": false,

	// Modal (vi-style) editing keys.
	"vim.enabled": false,

	// Which viewer files open in, by pattern: "default" (the text editor), "hexEditor.hexedit" and
	// the other viewer ids. A pattern matches the file name, or the whole path when it contains a
	// slash; the longest matching pattern wins. Files whose content does not look like text open
	// in the hex view unless a pattern says otherwise.
	//
	// Example: "workbench.editorAssociations": { "*.bin": "hexEditor.hexedit" }
	"workbench.editorAssociations": {},

	// Which language files open in, by pattern, over the built-in and the extensions' choices: a
	// language id, alias or name, or "plaintext" for none. A pattern matches the file name, or the
	// whole path when it contains a slash ("**" spans folders); the longest matching pattern wins.
	// A project's patterns add to the user's.
	//
	// Example: "files.associations": { "*.h": "cpp", "**/docs/*.txt": "markdown" }
	"files.associations": {},

	// Files and folders the explorer hides, and the Search view leaves out while its exclude switch
	// is on.
	"files.exclude": {
		"**/.git": true,
		"**/.svn": true,
		"**/.hg": true,
		"**/CVS": true,
		"**/.DS_Store": true,
		"**/Thumbs.db": true,
	},

	// More globs the Search view leaves out.
	"search.exclude": {
		"**/node_modules": true,
		"**/bower_components": true,
		"**/*.code-search": true,
	},

	// Hide the files and folders that the ignore files (".gitignore", ".ignore", the repository's
	// exclude file and the user's excludes file) leave out from the explorer, instead of showing them
	// dimmed.
	"explorer.excludeGitIgnore": false,

	// Bytes per row in the hex view, from 1 to 64.
	"hexeditor.columnWidth": 16,

	// Show the hex view's decoded-text column.
	"hexeditor.showDecodedText": true,

	// The Markdown preview's text size in points, from 6 to 100.
	"markdown.preview.fontSize": 14,

	// The Markdown preview's font: a family, or a comma-separated list of families of which the
	// first installed one is used; empty, or a list with none installed, is the system font.
	"markdown.preview.fontFamily": "",

	// The Markdown preview's line height as a multiple of the font size, from 1 to 4.
	"markdown.preview.lineHeight": 1.6,

	// A single line break inside a paragraph shows as a new line; off, it is a space unless the
	// line ends with two spaces or a backslash.
	"markdown.preview.breaks": false,

	// Turn web addresses in the text into links.
	"markdown.preview.linkify": true,

	// Tint each level of leading indentation in turn.
	// Can be set per language.
	"editor.indentRainbow": true,

	// Draw a guide line at each level of leading indentation.
	// Can be set per language.
	"editor.guides.indentation": true,

	// Vertical rulers after these columns, each from 1 to 1000, up to 8 of them.
	// Can be set per language.
	"editor.rulers": [100],

	// The colours of the indentation levels in turn, any number of them, each written #rgb,
	// #rrggbb, #rrggbbaa, rgb(r,g,b) or rgba(r,g,b,a).
	"indentRainbow.colors": [
		"rgba(255,255,64,0.07)",
		"rgba(127,255,127,0.07)",
		"rgba(255,127,255,0.07)",
		"rgba(79,236,236,0.07)",
	],

	// The colour of indentation that is not a whole number of steps; empty turns it off.
	"indentRainbow.errorColor": "rgba(128,32,32,0.6)",

	// The colour of indentation that mixes tabs and spaces; empty turns it off.
	"indentRainbow.tabmixColor": "rgba(128,32,96,0.6)",

	// Languages without the rainbow ("plaintext" is a file without language).
	"indentRainbow.excludedLanguages": ["plaintext"],

	// Languages with the rainbow; empty means all.
	"indentRainbow.includedLanguages": [],

	// Languages without error colouring; "*" means all.
	"indentRainbow.ignoreErrorLanguages": ["markdown"],

	// Lines without error colouring: regular expressions written /…/flags, matched anywhere in the
	// line. The defaults pass block-comment continuation lines and indented line comments.
	"indentRainbow.ignoreLinePatterns": ["/[ \\t]* [*]/g", "/[ \\t]+[/]{2}/g"],

	// "classic" fills each level of indentation, "light" draws only a line at its left.
	"indentRainbow.indicatorStyle": "classic",

	// The width of that line in the light style, from 0.5 to 10.
	"indentRainbow.lightIndicatorStyleLineWidth": 1,

	// With an empty "indentRainbow.errorColor": colour indentation up to the next whole step
	// (false) or the whitespace only (true).
	"indentRainbow.colorOnWhiteSpaceOnly": false,

	// Selected text becomes the X11 primary selection, and a middle click in the editor pastes the
	// primary selection there; false makes a middle-button drag select a box of text instead.
	"editor.selectionClipboard": true,

	// How the editor's caret blinks: "blink" (shown and hidden in turn), "smooth" and "phase" (the
	// change faded, quickly or slowly), "expand" (grown and shrunk from its middle) or "solid" (no
	// blinking: an idle window draws nothing).
	"editor.cursorBlinking": "blink",
}
)json5";

// Holds comment lines only, because new_user_settings() writes the defaults object straight after
// it and the result must read as one JSON5 object. The line break before the closing delimiter
// matters: without it the object's opening brace would become part of the last line comment. This
// header replaces the comment that leads the defaults text, which is cut off at the root object's
// start offset, so a remark that both files need, such as the one on JSON5 syntax, has to be kept
// in both texts.
const std::string_view USER_SETTINGS_HEADER = R"json5(// User Settings
//
// This file lists every setting with its value, documented.
// Orvex adds the settings it gains to this file, with their defaults, when you open it.
// These settings override the defaults ("Preferences: Open Default Settings (JSON)").
// A project's ".orvex/settings.json" overrides these.
//
// Every file is JSON5: comments, trailing commas, unquoted keys and single-quoted strings are fine.
// Setting names are dotted paths such as "editor.fontSize".
)json5";

}
