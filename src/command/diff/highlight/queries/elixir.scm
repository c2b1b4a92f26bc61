["%"] @punctuation
["," ";"] @punctuation.delimiter
["(" ")" "[" "]" "{" "}" "<<" ">>"] @punctuation.bracket
[(boolean) (nil)] @constant
[(integer) (float)] @number
(char) @constant
(identifier) @variable
((identifier) @comment.unused (#match? @comment.unused "^_"))
((identifier) @constant.builtin (#any-of? @constant.builtin "__MODULE__" "__DIR__" "__ENV__" "__CALLER__" "__STACKTRACE__"))
(comment) @comment
(interpolation "#{" @punctuation.special "}" @punctuation.special) @embedded
(escape_sequence) @string.escape
[(string) (charlist)] @string
[(atom) (quoted_atom) (keyword) (quoted_keyword)] @string.special.symbol
(sigil (sigil_name) @__name__ quoted_start: _ @string.special quoted_end: _ @string.special) @string.special
(sigil (sigil_name) @__name__ quoted_start: _ @string quoted_end: _ @string (#match? @__name__ "^[sS]$")) @string
(sigil (sigil_name) @__name__ quoted_start: _ @string.regex quoted_end: _ @string.regex (#match? @__name__ "^[rR]$")) @string.regex
(call target: (identifier) @function)
(call target: (dot right: (identifier) @function))
(call target: (dot right: (identifier) @property) .)
(call target: (dot left: [(alias) (atom)] right: (identifier) @function) .)
(call target: (identifier) @keyword (#any-of? @keyword "def" "defdelegate" "defexception" "defguard" "defguardp" "defimpl" "defmacro" "defmacrop" "defmodule" "defn" "defnp" "defoverridable" "defp" "defprotocol" "defstruct"))
(call target: (identifier) @keyword (#any-of? @keyword "alias" "case" "cond" "for" "if" "import" "quote" "raise" "receive" "require" "reraise" "super" "throw" "try" "unless" "unquote" "unquote_splicing" "use" "with"))
(call target: (identifier) @keyword (arguments [(identifier) @function (binary_operator left: (identifier) @function operator: "when")]) (#any-of? @keyword "def" "defdelegate" "defguard" "defguardp" "defmacro" "defmacrop" "defn" "defnp" "defp"))
(binary_operator operator: "|>" right: (identifier) @function)
(call target: (identifier) @keyword (arguments (binary_operator operator: "|>" right: (identifier) @variable)) (#any-of? @keyword "def" "defdelegate" "defguard" "defguardp" "defmacro" "defmacrop" "defn" "defnp" "defp"))
(binary_operator operator: "|>" right: (call target: (dot right: (identifier) @function)))
(unary_operator operator: "&" operand: (integer) @operator)
(operator_identifier) @operator
(unary_operator operator: _ @operator)
(binary_operator operator: _ @operator)
(dot operator: _ @operator)
(stab_clause operator: _ @operator)
(unary_operator operator: "@" @attribute operand: [(identifier) @attribute (call target: (identifier) @attribute) (boolean) @attribute (nil) @attribute])
(unary_operator operator: "@" @comment.doc operand: (call target: (identifier) @comment.doc.__attribute__ (arguments [(string) @comment.doc (charlist) @comment.doc (sigil quoted_start: _ @comment.doc quoted_end: _ @comment.doc) @comment.doc (boolean) @comment.doc])) (#any-of? @comment.doc.__attribute__ "moduledoc" "typedoc" "doc"))
(alias) @module
(call target: (dot left: (atom) @module))
["when" "and" "or" "not" "in" "not in" "fn" "do" "end" "catch" "rescue" "after" "else"] @keyword
