#pragma once

#include <optional>
#include <string>

namespace tamb {

// A local path as the absolute text of its file URL ("/a b" ->
// "file:///a%20b"), and back; nothing for text that is not a file URL of
// an absolute path. Stored records keep URLs in this form.
std::string fileURLText(const std::string &path);
std::optional<std::string> pathFromFileURL(const std::string &text);

} // namespace tamb
