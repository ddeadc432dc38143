// Where the registry's query files live, and the grammar of each id.

#include "WordloomLanguages/CodeLanguage.h"

#include "WordloomLanguages/GrammarConfig.h"

#include <cstdio>
#include <system_error>
#include <unistd.h>

extern "C" {
#define WORDLOOM_DECLARE_GRAMMAR(symbol) const TSLanguage *tree_sitter_##symbol(void);
WORDLOOM_FOR_EACH_GRAMMAR(WORDLOOM_DECLARE_GRAMMAR)
#undef WORDLOOM_DECLARE_GRAMMAR
}

namespace wordloom {

namespace {

constexpr const char *kBundleName = "WordloomLanguages_WordloomLanguages.bundle";

// This library links nothing of Tamb's, so it reads its own executable's
// path itself.
std::filesystem::path executableDirectory()
{
    std::error_code error;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error); // own copy: no Tamb link
    if (error) return {};
    return exe.parent_path();
}

std::optional<std::filesystem::path> findBundle()
{
    // The application's resource folder (share/tamb beside bin/ or bench/,
    // as installed), then the folder of the code itself, then the
    // application folder. The first place that holds the bundle wins.
    const std::filesystem::path exeDir = executableDirectory();
    if (exeDir.empty()) return std::nullopt;
    const std::filesystem::path candidates[] = {
        exeDir.parent_path() / "share" / "tamb",
        exeDir,
        exeDir.parent_path(),
    };
    for (const auto &candidate : candidates) {
        std::error_code error;
        std::filesystem::path bundle = candidate / kBundleName;
        if (std::filesystem::is_directory(bundle, error)) return bundle;
    }
    return std::nullopt;
}

} // namespace

const std::optional<std::filesystem::path> &registryResourceURL()
{
    static const std::optional<std::filesystem::path> url = [] {
        std::optional<std::filesystem::path> bundle = findBundle();
        if (!bundle) {
            // A broken installation: every language then draws uncoloured
            // instead of stopping the process.
            std::fprintf(stderr, "[syntax] unable to find bundle named WordloomLanguages_WordloomLanguages\n");
        }
        return bundle;
    }();
    return url;
}

const TSLanguage *CodeLanguage::grammarFor(TreeSitterLanguage id)
{
    using L = TreeSitterLanguage;
    switch (id) {
#define WORDLOOM_GRAMMAR_CASE(languageId, symbol) \
    case L::languageId: return tree_sitter_##symbol();
        WORDLOOM_FOR_EACH_GRAMMAR_ID(WORDLOOM_GRAMMAR_CASE)
#undef WORDLOOM_GRAMMAR_CASE
    case L::jsx:
        return grammarFor(L::javascript);
    case L::glimmerTypescript:
        return grammarFor(L::typescript);
    default:
        return nullptr;
    }
}

} // namespace wordloom
