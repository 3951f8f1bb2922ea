; Rule blocks and comments.
[
  (block)
  (comment)
] @fold
