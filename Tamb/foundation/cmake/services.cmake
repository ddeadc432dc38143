# Defaults store and the settings' registered defaults, storage folders and sweeper, keychain and the session bus it needs, open-file watcher, child lookup by type.

if(NOT TARGET PkgConfig::LIBSECRET)
    pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
endif()

list(APPEND FOUNDATION_SOURCES
    DefaultsStore.cpp
    FolderNames.cpp
    Keychain.cpp
    OpenFileWatcher.cpp
    SessionBus.cpp
    SettingsDefaults.cpp
    StorageDirectories.cpp
    XdgFolders.cpp
)
list(APPEND FOUNDATION_TEST_SOURCES
    tests/ChildSearchTest.cpp
    tests/DefaultsStoreTest.cpp
    tests/FolderNamesTest.cpp
    tests/KeychainTest.cpp
    tests/OpenFileWatcherTest.cpp
    tests/SettingsDefaultsTest.cpp
    tests/StorageDirectoriesTest.cpp
)
list(APPEND FOUNDATION_PRIVATE_DEPS PkgConfig::LIBSECRET)

# The private Secret Service for keychain tests.
list(APPEND FOUNDATION_TESTSUPPORT_SOURCES testing/PrivateKeyring.cpp)
list(APPEND FOUNDATION_TESTSUPPORT_DEPS tamb_foundation PkgConfig::LIBSECRET)
