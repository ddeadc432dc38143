# The editor's commands over text: line edit transforms and commands,
# comment toggling, multi-cursor commands, bracket and occurrence matching,
# the indentation memo and held-key repeat; and the gutter's change marks
# over the line diff. The transforms are plain functions over text and
# selections; thin entry points apply them to a text view.
list(APPEND EDITOR_SOURCES
    commands/BracketMatch.cpp
    commands/EditorCommands.cpp
    commands/EditorKeyBindings.cpp
    commands/HeldKeyRepeater.cpp
    commands/LineCommandRunner.cpp
    commands/LineCommands.cpp
    commands/MultiCursor.cpp
    commands/PassiveHighlights.cpp
    diff/LineChangeRuns.cpp
)
list(APPEND EDITOR_PUBLIC_DEPS tamb_git_diff tamb_editor_model tamb_language wordloom_languages)
list(APPEND EDITOR_TEST_SOURCES
    tests/BracketMatchTest.cpp
    tests/CommentToggleTest.cpp
    tests/EditorCommandsViewTest.cpp
    tests/EditorCommandsTestSupport.cpp
    tests/HeldKeyRepeaterTest.cpp
    tests/IndentationTest.cpp
    tests/LineChangeRunsTest.cpp
    tests/LineCommandRunnerTest.cpp
    tests/LineCommandsTest.cpp
    tests/LineEditsTest.cpp
    tests/MultiCursorTest.cpp
    tests/PassiveHighlightsTest.cpp
)

# Compiled on their own, outside the unity batches: each keeps small text
# helpers (length, unitAt, slice) under the same internal names.
set_source_files_properties(
    commands/BracketMatch.cpp
    commands/LineCommands.cpp
    commands/PassiveHighlights.cpp
    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
