; Objects and arrays.
[
  (object)
  (array)
] @fold
