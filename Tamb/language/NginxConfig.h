#pragma once

#include <filesystem>
#include <string_view>

namespace tamb {

// Recognising nginx configuration files, by their place or their content.
struct NginxConfig {
    NginxConfig() = delete;

    // Names compared in lower case: the extension "nginx"; a ".conf" file
    // whose own name, directory or the directory's parent names nginx; a
    // file without extension in "sites-available" or "sites-enabled" under
    // a directory naming nginx.
    static bool isConfigFile(const std::filesystem::path &url);
    // Whether a line of the text opens an nginx block (server, http,
    // location ...): the content test for ".conf" files.
    static bool matchesContent(std::u16string_view text);
};

} // namespace tamb
