/*
 * Checks which language is detected from a path together with optional text from the start and end
 * of a file. Each table row becomes one test that passes its path and texts to the detector and
 * compares the resulting id. The rows also fix the precedence: the file name is tried first, then
 * the shebang, the magic comment and the modelines, with plain text as the last resort. Lookup by
 * name is tested separately, because it reports a miss as null instead of falling back.
 */
#include "WordloomLanguages/CodeLanguage.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

using namespace wordloom;
using L = TreeSitterLanguage;

namespace {

// One row of the table. The name becomes part of the test's name, so it must be unique and use
// only letters, digits and underscores.
struct DetectionCase {
    const char *name;
    const char *path;
    // None means that no text was given, which is not the same as empty text: without leading text
    // the trailing text is ignored, even when it holds a valid modeline.
    std::optional<std::u16string> leading;
    std::optional<std::u16string> trailing;
    L expected;
};

// GoogleTest prints a parameter through this operator, so a failure shows the row's name instead
// of a dump of its bytes.
std::ostream &operator<<(std::ostream &out, const DetectionCase &c)
{
    return out << c.name;
}

class Detection : public ::testing::TestWithParam<DetectionCase> {};

// Must stay above kCases: both are initialized at run time, in order of definition within the
// file, and the rows build their texts from this string.
const std::u16string kHashBang = u"#!";

// Some rows rest on finer rules. notes.txt with a bash shebang gives bash, because txt belongs to
// the plain text record, which is outside the searched list. "mode: c++" gives c, since the name
// ends at the first character that is not a word character. In emacs_unknown_mode_is_final the
// unknown mode "nosuch" keeps the vim line in the same text from being used, yet the trailing text
// is still searched and gives ruby.
const DetectionCase kCases[] = {
    // By file name.
    {"h_is_c", "/p/x.h", std::nullopt, std::nullopt, L::c},
    {"extension_is_lowercased", "/p/x.PY", std::nullopt, std::nullopt, L::python},
    {"whole_name_after_unknown_extension", "/p/Cargo.lock", std::nullopt, std::nullopt, L::toml},
    {"dockerfile_capitalised", "/p/Dockerfile", std::nullopt, std::nullopt, L::dockerfile},
    {"dockerfile_lowercase", "/p/dockerfile", std::nullopt, std::nullopt, L::dockerfile},
    {"dockerfile_in_capitals_falls_to_text", "/p/DOCKERFILE", u"FROM debian", std::nullopt, L::plainText},
    {"sample_suffix_is_dropped", "/p/script.py.sample", std::nullopt, std::nullopt, L::python},
    {"sample_without_inner_extension_uses_text", "/p/pre-commit.sample", kHashBang + u"/bin/sh\necho", std::nullopt, L::bash},
    {"txt_is_not_listed", "/p/notes.txt", kHashBang + u"/bin/bash\n", std::nullopt, L::bash},
    {"txt_without_shebang_is_plain", "/p/notes.txt", u"hello", std::nullopt, L::plainText},
    {"dot_file_by_whole_name", "/home/u/.bashrc", std::nullopt, std::nullopt, L::bash},
    {"codeowners", "/r/CODEOWNERS", std::nullopt, std::nullopt, L::gitignore},
    // By shebang.
    {"env_python3", "/p/tool", kHashBang + u"/usr/bin/env python3\n", std::nullopt, L::python},
    {"env_option_then_node", "/p/tool", kHashBang + u"/usr/bin/env -S node\n", std::nullopt, L::javascript},
    {"env_assignment_then_ruby", "/p/tool", kHashBang + u"/usr/bin/env foo=1 ruby\n", std::nullopt, L::ruby},
    {"env_alone", "/p/tool", kHashBang + u"/usr/bin/env\n", std::nullopt, L::plainText},
    {"hashbang_alone", "/p/tool", kHashBang + u"\n", std::nullopt, L::plainText},
    {"versioned_python", "/p/tool", kHashBang + u"/usr/bin/python3.11\n", std::nullopt, L::python},
    {"bin_bash", "/p/tool", kHashBang + u"/bin/bash", std::nullopt, L::bash},
    {"bin_zsh_by_extension", "/p/tool", kHashBang + u"/bin/zsh", std::nullopt, L::bash},
    {"empty_lines_skipped", "/p/tool", u"\n" + kHashBang + u"/bin/bash\n", std::nullopt, L::bash},
    {"interpreter_ksh", "/p/tool", kHashBang + u"/bin/ksh", std::nullopt, L::bash},
    {"interpreter_deno", "/p/tool", kHashBang + u"/usr/bin/deno", std::nullopt, L::javascript},
    {"interpreter_lua", "/p/tool", kHashBang + u"/usr/bin/lua", std::nullopt, L::lua},
    {"interpreter_swift", "/p/tool", kHashBang + u"/usr/bin/swift", std::nullopt, L::swift},
    {"interpreter_perl", "/p/tool", kHashBang + u"/usr/bin/perl", std::nullopt, L::perl},
    {"interpreter_php", "/p/tool", kHashBang + u"/usr/bin/php", std::nullopt, L::php},
    {"unknown_interpreter_dash", "/p/tool", kHashBang + u"/bin/dash", std::nullopt, L::plainText},
    {"unknown_interpreter_awk", "/p/tool", kHashBang + u"/usr/bin/awk -f", std::nullopt, L::plainText},
    {"ts_node_cut_at_hyphen", "/p/tool", kHashBang + u"/usr/bin/env ts-node", std::nullopt, L::typescript},
    {"shebang_is_lowercased", "/p/tool", kHashBang + u"/usr/bin/env PYTHON3", std::nullopt, L::python},
    // By magic comment.
    {"frozen_string_literal", "/p/tool", u"# frozen_string_literal: true\nputs 1", std::nullopt, L::ruby},
    {"frozen_string_literal_on_line_two", "/p/tool", u"\n# frozen_string_literal: true", std::nullopt, L::plainText},
    // By modeline.
    {"emacs_ruby", "/p/tool", u"# -*- mode: ruby -*-\n", std::nullopt, L::ruby},
    {"emacs_cpp_takes_word_characters", "/p/tool", u"/* -*- mode: c++ -*- */\n", std::nullopt, L::c},
    {"emacs_without_mode_falls_to_vim", "/p/tool", u"# -*- ruby -*-\n// vim: set ft=python:\n", std::nullopt, L::python},
    {"emacs_unknown_mode_is_final", "/p/tool", u"# -*- mode: nosuch -*-\n// vim: ft=python\n", u"# -*- mode: ruby -*-", L::ruby},
    {"vim_slashes", "/p/tool", u"// vim: set ft=javascript:\n", std::nullopt, L::javascript},
    {"vim_after_hash_is_ignored", "/p/tool", u"# vim: ft=python\n", std::nullopt, L::plainText},
    {"vim_without_blank_is_ignored", "/p/tool", u"//vim: ft=python\n", std::nullopt, L::plainText},
    {"vim_filetype_spelled_out_is_ignored", "/p/tool", u"// vim: filetype=python\n", std::nullopt, L::plainText},
    {"modeline_typescript_is_glimmer_typescript", "/p/tool", u"// vim: ft=typescript\n", std::nullopt, L::glimmerTypescript},
    {"modeline_in_trailing_text", "/p/tool", u"nothing here", u"/* vim: ft=rust */", L::rust},
    // Without texts.
    {"no_leading_text_ignores_trailing", "/p/tool", std::nullopt, u"// vim: ft=rust\n", L::plainText},
    {"url_wins_over_text", "/p/x.go", kHashBang + u"/bin/bash", std::nullopt, L::go},
};

} // namespace

TEST_P(Detection, FindsTheLanguage)
{
    const DetectionCase &c = GetParam();
    std::optional<std::u16string_view> leading, trailing;
    // The views borrow the strings of the row, which GoogleTest keeps alive for the whole test; an
    // absent text stays an absent view.
    if (c.leading) leading = *c.leading;
    if (c.trailing) trailing = *c.trailing;
    const CodeLanguage &found = CodeLanguage::detect(c.path, leading, trailing);
    // Comparing raw values rather than ids makes a failure print "python" and "ruby" instead of
    // enum numbers.
    EXPECT_EQ(rawValue(found.id), rawValue(c.expected));
}

// The rows run as EdgeCases/Detection.FindsTheLanguage/ followed by the row's name, for example
// h_is_c, which is the form a test filter needs.
INSTANTIATE_TEST_SUITE_P(EdgeCases, Detection, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Covers lookup by name, which takes additional identifiers such as "python2" and
// "markdown_inline" as well as plain names.
TEST(Detection, LanguageNamedMatchesExactly)
{
    EXPECT_EQ(CodeLanguage::languageNamed("dockerfile")->id, L::dockerfile);
    EXPECT_EQ(CodeLanguage::languageNamed("Dockerfile")->id, L::dockerfile);
    EXPECT_EQ(CodeLanguage::languageNamed("python2")->id, L::python);
    EXPECT_EQ(CodeLanguage::languageNamed("markdown_inline")->id, L::markdownInline);
    EXPECT_EQ(CodeLanguage::languageNamed("javascript")->id, L::javascript);
    // Null, although the plain text record bears this very name: it is not in the list of known
    // languages. Callers have to handle null here, unlike with detect().
    EXPECT_EQ(CodeLanguage::languageNamed("PlainText"), nullptr);
    EXPECT_EQ(CodeLanguage::languageNamed("txt"), nullptr);
    EXPECT_EQ(CodeLanguage::languageNamed(""), nullptr);
}
