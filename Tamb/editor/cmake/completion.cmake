# The completion popup and the driver that fills it from the document's
# language server and steers it with the editor's keys.
list(APPEND EDITOR_SOURCES
    completion/CompletionController.cpp
    completion/CompletionDriver.cpp
)
list(APPEND EDITOR_PUBLIC_DEPS tamb_language)
list(APPEND EDITOR_PRIVATE_DEPS tamb_language_view)
