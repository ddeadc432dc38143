# What an "Ask Assistant" on a selection quotes, and the menu's two verbs:
# plain records the editor, the diff view, the previews and the chats share.
list(APPEND FOUNDATION_SOURCES ask/SelectionAskContext.cpp)
