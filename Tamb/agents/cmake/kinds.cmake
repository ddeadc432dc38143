# Which chat back-end a chat runs on, and an account's credential: the
# agent commands read them, and every chat and account above them.
list(APPEND AGENTS_PROCESS_SOURCES ProviderKind.cpp)
