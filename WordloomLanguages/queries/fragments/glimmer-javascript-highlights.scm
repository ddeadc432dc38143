; The template tags of glimmer components; the rest of the file is the
; javascript highlights.
(glimmer_opening_tag) @tag.builtin
(glimmer_closing_tag) @tag.builtin
