; extends
; What a parenthesis encloses is one level in; its closing parenthesis stands at the opener's level.
(parenthesized_expression) @indent.begin
(parenthesized_expression ")" @indent.branch)
(list) @indent.begin
(list ")" @indent.branch)
