# Context menus made from plain entries (the documents' menus of the editor,
# the previews, the chats and the window): a library of their own, so the
# window's views, which the editor's host hooks use, can link it.
tamb_library(tamb_editor_doc_menu
    SOURCES view/DocMenu.cpp
    PUBLIC_DEPS tamb_editor_model tamb_foundation Qt6::Widgets
    PRIVATE_DEPS tamb_look
)
list(APPEND EDITOR_PUBLIC_DEPS tamb_editor_doc_menu)
list(APPEND EDITOR_TEST_SOURCES tests/DocMenuTest.cpp)
