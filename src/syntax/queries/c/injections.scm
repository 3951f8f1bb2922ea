; The bodies of macros are C again.
((preproc_arg) @injection.content
  (#set! injection.self))
