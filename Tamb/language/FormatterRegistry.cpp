/*
 * Builds the table of known formatters on the first call and returns a reference to the same
 * constant list from then on. FormatState reads such entries to match files, find programs and
 * fill in arguments.
 */
#include "language/FormatterRegistry.h"

namespace tamb {

const std::vector<FormatTool> &FormatterRegistry::builtIn()
{
    static const std::vector<FormatTool> tools = [] {
        std::vector<FormatTool> list;
        const std::vector<std::string> prettierConfigs = {
            ".prettierrc",         ".prettierrc.json", ".prettierrc.json5", ".prettierrc.yaml", ".prettierrc.yml",
            ".prettierrc.toml",    ".prettierrc.js",   ".prettierrc.cjs",   ".prettierrc.mjs",  "prettier.config.js",
            "prettier.config.cjs", "prettier.config.mjs"};
        FormatTool prettier{"prettier",
                            {"js", "jsx", "mjs", "cjs", "ts", "tsx", "mts", "cts", "css", "scss", "less", "json",
                             "json5", "md", "markdown", "yaml", "yml", "html", "htm", "vue", "graphql", "gql"},
                            "prettier",
                            {"--stdin-filepath", "{file}"},
                            prettierConfigs};
        // Added to configFiles alone: saving it ends running formatters, but its presence does not
        // show that a project chose prettier.
        prettier.configFiles.push_back(".prettierignore");
        prettier.markerFiles = prettierConfigs;
        list.push_back(std::move(prettier));

        // The placeholder may sit inside a longer argument: for /w/a.cpp the tool gets
        // "--assume-filename=/w/a.cpp".
        FormatTool clang{"clang-format",
                         {"c", "h", "cc", "cpp", "cxx", "c++", "hh", "hpp", "hxx", "h++", "m", "mm", "ipp", "inl"},
                         "clang-format",
                         {"--assume-filename={file}"},
                         {".clang-format", "_clang-format"}};
        clang.markerFiles = clang.configFiles;
        list.push_back(std::move(clang));

        // No argument holds the placeholder, so rustfmt receives the text without its path.
        FormatTool rust{"rustfmt", {"rs"}, "rustfmt", {"--emit", "stdout", "--edition", "2021"}, {"rustfmt.toml", ".rustfmt.toml"}};
        rust.markerFiles = rust.configFiles;
        list.push_back(std::move(rust));
        return list;
    }();
    return tools;
}

} // namespace tamb
