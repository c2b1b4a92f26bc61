(comment) @comment
(quoted_attribute_value) @string
(tag_name) @tag
(attribute_name) @attribute
