# The editor paints with the shared look's palette (Tamb/look).
list(APPEND EDITOR_PUBLIC_DEPS tamb_look)
