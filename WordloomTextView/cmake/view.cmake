# The editable text view on top of the layout engine: selections and their
# movement, carets and glides, input, editing commands, undo, mouse, drag
# and drop, accessibility, emphasis and drawing.

target_sources(wordloom_textview PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/../caret/CursorTimer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../caret/CursorView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../emphasis/EmphasisManager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../selection/TextSelectionDrawing.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../selection/TextSelectionGlides.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../selection/TextSelectionManager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../selection/TextSelectionMovement.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../settings/EngineDefaults.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../textview/KillRing.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../textview/SteadyScrollBar.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../textview/TextDocumentSurface.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../textview/TextView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../textview/TextViewAccessibility.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../textview/TextViewDragDrop.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../textview/TextViewEditing.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../textview/TextViewInput.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../textview/TextViewKeyBindings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../textview/TextViewLayout.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../textview/TextViewMouse.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../textview/TextViewReplacement.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../textview/TextViewScrolling.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../timing/EngineClock.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../timing/GlideFrameDriver.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../undo/WLUndoManager.cpp
)

if(TARGET wordloom_textview_tests)
    target_sources(wordloom_textview_tests PRIVATE
        ${CMAKE_CURRENT_LIST_DIR}/../tests/TextViewKeysTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/../tests/TextViewUndoTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/../tests/TextViewInputMethodTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/../tests/TextViewMouseTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/../tests/TextViewDrawingTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/../tests/TextSelectionManagerTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/../tests/TextViewReplacementTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/../tests/CaretAndGlidesTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/../tests/EmphasisAndAccessibilityTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/../tests/TextViewDragDropTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/../tests/TextViewUndoRandomTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/../tests/TextViewContentInsetsTest.cpp
    )
    target_link_libraries(wordloom_textview_tests PRIVATE Qt6::Test)
endif()
