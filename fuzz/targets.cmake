# The fuzz targets, by the boundary their bytes cross.

# JSON, under every protocol and file below.
tamb_fuzz_target(json SOURCES targets/JSONValueFuzz.cpp DEPS tamb_foundation nlohmann_json::nlohmann_json
    SEEDS Tamb/assistant/chat/tests/testdata Tamb/assistant/model/tests/testdata)

# Agents.
# (The stand-in agent and the chat fixture of their tests drive the session
# and the chat.)
tamb_fuzz_target(claude_lines SOURCES targets/ClaudeLinesFuzz.cpp
    DEPS tamb_assistant_claude tamb_assistant_claude_testsupport
    INCLUDES Tamb/assistant/claude/tests)
tamb_fuzz_target(claude_chat SOURCES targets/ClaudeChatFuzz.cpp
    DEPS tamb_assistant_chat tamb_assistant_chat_testsupport tamb_assistant_claude_testsupport
    INCLUDES Tamb/assistant/claude/tests Tamb/assistant/chat/tests)
tamb_fuzz_target(codex_messages SOURCES targets/CodexMessagesFuzz.cpp DEPS tamb_assistant_codex)

# Language servers and linters.
tamb_fuzz_target(lsp_framing SOURCES targets/LSPFramingFuzz.cpp DEPS tamb_language)
tamb_fuzz_target(lsp_replies SOURCES targets/LSPRepliesFuzz.cpp DEPS tamb_language
    SEEDS Tamb/language/tests/testdata/replies)
tamb_fuzz_target(lint_reports SOURCES targets/LintReportsFuzz.cpp DEPS tamb_language
    SEEDS Tamb/language/formatting/tests/testdata/lint-reports)

# git's output and a repository's own files.
tamb_fuzz_target(git_status SOURCES targets/GitStatusFuzz.cpp DEPS tamb_git)
tamb_fuzz_target(git_log SOURCES targets/GitLogFuzz.cpp DEPS tamb_git)
tamb_fuzz_target(git_blame SOURCES targets/GitBlameFuzz.cpp DEPS tamb_git)
tamb_fuzz_target(git_refs SOURCES targets/GitRefsFuzz.cpp DEPS tamb_git)
tamb_fuzz_target(git_diff SOURCES targets/GitDiffFuzz.cpp DEPS tamb_git_diff tamb_git Qt6::Core
    SEEDS Tamb/editor/tests/testdata)
tamb_fuzz_target(git_config SOURCES targets/GitConfigFuzz.cpp DEPS tamb_git)
tamb_fuzz_target(git_index SOURCES targets/GitIndexFuzz.cpp DEPS tamb_git)
tamb_fuzz_target(ignore_rules SOURCES targets/IgnoreRulesFuzz.cpp DEPS tamb_git)

# The window's MCP server.
tamb_fuzz_target(mcp_http SOURCES targets/MCPHTTPFuzz.cpp DEPS tamb_workspace_mcp)
tamb_fuzz_target(mcp_jsonrpc SOURCES targets/MCPJSONRPCFuzz.cpp DEPS tamb_workspace_mcp)

# What the transcript and the terminals show.
tamb_fuzz_target(markdown_blocks SOURCES targets/MarkdownBlocksFuzz.cpp DEPS tamb_assistant_markdown)
tamb_fuzz_target(markdown_inline SOURCES targets/MarkdownInlineFuzz.cpp DEPS tamb_assistant_markdown)
tamb_fuzz_target(ansi SOURCES targets/ANSITextFuzz.cpp DEPS tamb_foundation)
tamb_fuzz_target(terminal SOURCES targets/TerminalEmulatorFuzz.cpp DEPS tamb_terminal)

# The application's stored state.
tamb_fuzz_target(defaults SOURCES targets/DefaultsStoreFuzz.cpp DEPS tamb_foundation)
tamb_fuzz_target(persisted_chat SOURCES targets/PersistedChatFuzz.cpp DEPS tamb_assistant_chat
    SEEDS Tamb/assistant/chat/tests/testdata)
tamb_fuzz_target(layouts SOURCES targets/LayoutsFuzz.cpp DEPS tamb_workspace
    SEEDS Tamb/workspace/tests/testdata)
tamb_fuzz_target(unsaved_buffers SOURCES targets/UnsavedBuffersFuzz.cpp DEPS tamb_workspace)
tamb_fuzz_target(run_tasks SOURCES targets/RunTasksFuzz.cpp DEPS tamb_workspace)
tamb_fuzz_target(permissions SOURCES targets/PermissionsFuzz.cpp DEPS tamb_assistant_settings)

# Project files the editor follows, and the agents' schedules.
tamb_fuzz_target(editorconfig SOURCES targets/EditorConfigFuzz.cpp DEPS tamb_editor_model)
tamb_fuzz_target(cron SOURCES targets/CronFuzz.cpp DEPS tamb_assistant_ui_records tamb_assistant_ui)
