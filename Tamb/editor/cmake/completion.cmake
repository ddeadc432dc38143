# The completion popup (its list model, its rows and the view that draws
# them) and the driver that fills it from the document's language server
# and steers it with the editor's keys.
list(APPEND EDITOR_SOURCES
    completion/CompletionController.cpp
    completion/CompletionDriver.cpp
    completion/CompletionListModel.cpp
    completion/CompletionListView.cpp
    completion/CompletionRow.cpp
    completion/PopupRowList.cpp
)
list(APPEND EDITOR_TEST_SOURCES
    tests/CompletionListViewTest.cpp
)
list(APPEND EDITOR_PUBLIC_DEPS tamb_language)
list(APPEND EDITOR_PRIVATE_DEPS tamb_language_view)
