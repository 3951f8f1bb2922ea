; Elements and comments.
[
  (element)
  (script_element)
  (style_element)
  (comment)
] @fold
