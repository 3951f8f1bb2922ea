; Named definitions for the document's symbol list. Methods come before functions: the first
; match naming a node wins.

(class_definition
  body: (block
    (function_definition
      name: (identifier) @local.definition.method)))

(class_definition
  body: (block
    (decorated_definition
      definition: (function_definition
        name: (identifier) @local.definition.method))))

(function_definition
  name: (identifier) @local.definition.function)

(class_definition
  name: (identifier) @local.definition.type)

(module
  (expression_statement
    (assignment
      left: (identifier) @local.definition.constant))
  (#match? @local.definition.constant "^[A-Z][A-Z0-9_]*$"))

(aliased_import
  alias: (identifier) @local.definition.namespace)
