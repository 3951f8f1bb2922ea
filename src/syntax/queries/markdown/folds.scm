; Sections, fenced code blocks, lists and quotes; blank lines at the end stay outside the fold.
((section) @fold
  (#trim! @fold))

[
  (fenced_code_block)
  (list)
  (block_quote)
  (html_block)
] @fold
