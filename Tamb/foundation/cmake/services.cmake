# Defaults store and the settings' registered defaults, storage folders and sweeper, keychain and the session bus it needs, open-file watcher, child lookup by type.

if(NOT TARGET PkgConfig::LIBSECRET)
    pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
endif()

list(APPEND FOUNDATION_SOURCES
    DefaultsStore.cpp
    FolderNames.cpp
    RegularFile.cpp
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
    tests/RegularFileTest.cpp
    tests/KeychainTest.cpp
    tests/OpenFileWatcherTest.cpp
    tests/SettingsDefaultsTest.cpp
    tests/StorageDirectoriesTest.cpp
)
# The keychain loads libsecret when it is first asked (Keychain.cpp): the
# program takes its headers, never a link to it, so a launch that does not
# ask loads none of it.
add_library(tamb_libsecret_headers INTERFACE)
target_include_directories(tamb_libsecret_headers INTERFACE $<TARGET_PROPERTY:PkgConfig::LIBSECRET,INTERFACE_INCLUDE_DIRECTORIES>)
list(APPEND FOUNDATION_PRIVATE_DEPS tamb_libsecret_headers)

# The private Secret Service for keychain tests.
list(APPEND FOUNDATION_TESTSUPPORT_SOURCES testing/PrivateKeyring.cpp)
list(APPEND FOUNDATION_TESTSUPPORT_DEPS tamb_foundation PkgConfig::LIBSECRET)
