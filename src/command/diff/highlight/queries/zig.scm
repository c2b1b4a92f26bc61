(identifier) @variable
(parameter name: (identifier) @variable.parameter)
((payload (identifier) @variable.parameter) (#set! "priority" 110))
(parameter type: (identifier) @type)
((identifier) @type (#match? @type "^[A-Z_][a-zA-Z0-9_]*$"))
(variable_declaration (identifier) @type "=" [(struct_declaration) (enum_declaration) (union_declaration) (opaque_declaration)])
[(builtin_type) "anyframe"] @type.builtin
((identifier) @constant (#match? @constant "^[A-Z][A-Z_0-9]+$"))
["null" "unreachable" "undefined"] @constant.builtin
(field_expression . member: (identifier) @constant)
(enum_declaration (container_field type: (identifier) @constant))
(block_label (identifier) @label)
(break_label (identifier) @label)
(field_initializer . (identifier) @variable.member)
(field_expression (_) member: (identifier) @variable.member)
(container_field name: (identifier) @variable.member)
(initializer_list (assignment_expression left: (field_expression . member: (identifier) @variable.member)))
(builtin_identifier) @function.builtin
(call_expression function: (identifier) @function)
(call_expression function: (field_expression member: (identifier) @function.method))
(function_declaration name: (identifier) @function)
(variable_declaration (identifier) @module (builtin_function (builtin_identifier) @keyword (#any-of? @keyword "@import" "@cImport")))
["c" "..."] @variable.builtin
((identifier) @variable.builtin (#eq? @variable.builtin "_"))
(calling_convention (identifier) @variable.builtin)
["asm" "defer" "errdefer" "test" "error" "const" "var" "struct" "union" "enum" "opaque" "async" "await" "suspend" "nosuspend" "resume" "fn" "and" "or" "orelse" "return" "if" "else" "switch" "for" "while" "break" "continue" "usingnamespace" "export" "try" "catch" "volatile" "allowzero" "noalias" "addrspace" "align" "callconv" "linksection" "pub" "inline" "noinline" "extern" "comptime" "packed" "threadlocal"] @keyword
["=" "*=" "*%=" "*|=" "/=" "%=" "+=" "+%=" "+|=" "-=" "-%=" "-|=" "<<=" "<<|=" ">>=" "&=" "^=" "|=" "!" "~" "-" "-%" "&" "==" "!=" ">" ">=" "<=" "<" "^" "|" "<<" ">>" "<<|" "+" "++" "+%" "+|" "*" "/" "%" "**" "*%" "*|" "||" ".*" ".?" "?" ".."] @operator
(character) @string.special
([(string) (multiline_string)] @string (#set! "priority" 95))
(integer) @number
(float) @number
(boolean) @constant.builtin
(escape_sequence) @string.special
["[" "]" "(" ")" "{" "}"] @punctuation.bracket
[";" "." "," ":" "=>" "->"] @punctuation.delimiter
(payload "|" @punctuation.bracket)
(comment) @comment
