# Writes the notices of resources/notices/ (and the checkout's LICENSE, when
# there is one) into one generated source, in display order.
set(tamb_notices
    "tree-sitter grammars|MIT|tree-sitter-grammars"
    "Qt|LGPL-3.0|qt"
    "cmark-gfm|BSD 2-Clause|cmark-gfm"
    "Glint|MIT|glint"
    "JSON for Modern C++|MIT|nlohmann-json"
    "libsecret|LGPL-2.1|libsecret"
    "libsystemd|LGPL-2.1|libsystemd"
    "libvterm|MIT|libvterm"
    "libxcb|MIT|libxcb"
    "tree-sitter|MIT|tree-sitter"
)
set(tamb_notices_source "#include \"shell/AcknowledgementNotices.h\"\n\nnamespace tamb::shell {\n\nconst std::vector<AcknowledgementNotice> &acknowledgementNotices()\n{\n    static const std::vector<AcknowledgementNotice> notices{\n")
foreach(row IN LISTS tamb_notices)
    string(REPLACE "|" ";" parts "${row}")
    list(GET parts 0 name)
    list(GET parts 1 license)
    list(GET parts 2 file)
    set(path ${CMAKE_CURRENT_SOURCE_DIR}/resources/notices/${file}.txt)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
    file(READ ${path} text)
    string(APPEND tamb_notices_source "        {\"${name}\", \"${license}\", R\"tambnotice(${text})tambnotice\"},\n")
endforeach()
string(APPEND tamb_notices_source "    };\n    return notices;\n}\n\n")
set(tamb_own_license "")
if(EXISTS ${CMAKE_SOURCE_DIR}/LICENSE)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE)
    file(READ ${CMAKE_SOURCE_DIR}/LICENSE tamb_own_license)
endif()
string(APPEND tamb_notices_source "std::string_view ownLicenseText() { return R\"tambnotice(${tamb_own_license})tambnotice\"; }\n\n} // namespace tamb::shell\n")
# Written through a copy, so an unchanged text rebuilds nothing.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/generated/shell/AcknowledgementNotices.cpp.in "${tamb_notices_source}")
configure_file(${CMAKE_CURRENT_BINARY_DIR}/generated/shell/AcknowledgementNotices.cpp.in
    ${CMAKE_CURRENT_BINARY_DIR}/generated/shell/AcknowledgementNotices.cpp COPYONLY)
