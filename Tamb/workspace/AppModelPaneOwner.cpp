// What the panes ask of their window: titles and paths of their files.

#include "workspace/AppModel.h"

namespace tamb {

std::string AppModel::relativePath(const std::string &url) const
{
    if (!m_core.workspaceRoot) return url;
    std::string root = *m_core.workspaceRoot;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    if (url == root) return lastPathComponent(url);
    const std::string prefix = root == "/" ? root : root + "/";
    if (url.starts_with(prefix)) return url.substr(prefix.size());
    return url;
}

} // namespace tamb
