/*
 * Builds the address of a rule's documentation page from strings alone, without any network
 * access. lintRuleURL branches on the tool, splits the rule id at a slash where the tool uses
 * prefixes, and looks the prefix up in one of three constant tables. The finished address goes
 * through parsedURL, which turns a malformed one into no result. Rule text is inserted as it came,
 * without escaping.
 */
#include "language/LintRuleURL.h"

#include "foundation/AsciiCase.h"

#include <QChar>
#include <QString>
#include <QUrl>

#include <map>

namespace tamb {

namespace {
namespace rule_url_detail {

// eslint plugin prefix -> the address of its rule pages; "{rule}" stands
// for the rule's own name.
const std::map<std::string, std::string, std::less<>> &eslintPluginDocs()
{
    // Every address must contain "{rule}": lintRuleURL replaces it without checking that it was
    // found, and replace would throw otherwise. The std::less<> comparator lets find take a
    // string_view without building a string.
    static const std::map<std::string, std::string, std::less<>> table = {
        {"@typescript-eslint", "https://typescript-eslint.io/rules/{rule}"},
        {"ember", "https://github.com/ember-cli/eslint-plugin-ember/blob/master/docs/rules/{rule}.md"},
        {"import", "https://github.com/import-js/eslint-plugin-import/blob/main/docs/rules/{rule}.md"},
        {"jest", "https://github.com/jest-community/eslint-plugin-jest/blob/main/docs/rules/{rule}.md"},
        {"jsx-a11y", "https://github.com/jsx-eslint/eslint-plugin-jsx-a11y/blob/main/docs/rules/{rule}.md"},
        {"n", "https://github.com/eslint-community/eslint-plugin-n/blob/master/docs/rules/{rule}.md"},
        {"promise", "https://github.com/eslint-community/eslint-plugin-promise/blob/main/docs/rules/{rule}.md"},
        {"qunit", "https://github.com/platinumazure/eslint-plugin-qunit/blob/main/docs/rules/{rule}.md"},
        {"react", "https://github.com/jsx-eslint/eslint-plugin-react/blob/master/docs/rules/{rule}.md"},
        {"testing-library", "https://github.com/testing-library/eslint-plugin-testing-library/blob/main/docs/rules/{rule}.md"},
        {"unicorn", "https://github.com/sindresorhus/eslint-plugin-unicorn/blob/main/docs/rules/{rule}.md"},
        {"vue", "https://eslint.vuejs.org/rules/{rule}.html"},
    };
    return table;
}

// Plugin prefix to the directory used in the page's address. Several spellings may share one
// directory: "react-perf" and "react_perf" both give "react_perf", and "n" gives "node".
const std::map<std::string, std::string, std::less<>> &oxlintPluginDirs()
{
    static const std::map<std::string, std::string, std::less<>> table = {
        {"eslint", "eslint"},     {"typescript", "typescript"}, {"@typescript-eslint", "typescript"}, {"unicorn", "unicorn"},
        {"oxc", "oxc"},           {"import", "import"},         {"react", "react"},                   {"react-perf", "react_perf"},
        {"react_perf", "react_perf"}, {"jsx-a11y", "jsx_a11y"}, {"jsx_a11y", "jsx_a11y"},             {"jest", "jest"},
        {"vitest", "vitest"},     {"jsdoc", "jsdoc"},           {"nextjs", "nextjs"},                 {"promise", "promise"},
        {"node", "node"},         {"n", "node"},                {"vue", "vue"},
    };
    return table;
}

// Cop department to the gem whose documentation covers it. The lookup is case-sensitive, so
// "style" is not found.
const std::map<std::string, std::string, std::less<>> &rubocopGems()
{
    static const std::map<std::string, std::string, std::less<>> table = {
        {"Bundler", "rubocop"},      {"Gemspec", "rubocop"},
        {"Layout", "rubocop"},       {"Lint", "rubocop"},
        {"Metrics", "rubocop"},      {"Migration", "rubocop"},
        {"Naming", "rubocop"},       {"Security", "rubocop"},
        {"Style", "rubocop"},        {"Capybara", "rubocop-capybara"},
        {"FactoryBot", "rubocop-factory_bot"}, {"Minitest", "rubocop-minitest"},
        {"Performance", "rubocop-performance"}, {"Rails", "rubocop-rails"},
        {"RSpec", "rubocop-rspec"},
    };
    return table;
}

// Strict mode refuses characters that a URL may not hold, so a rule with a blank in it gives none.
// The address is returned as passed in, not as QUrl would rewrite it.
std::optional<std::string> parsedURL(const std::string &address)
{
    const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) return std::nullopt;
    return address;
}

// True for "SC" and at least one further character, all of them numbers, as in "SC2086". Numbers
// are judged by Unicode category, not only as 0 to 9.
bool isShellcheckCode(std::string_view rule)
{
    if (rule.size() < 3 || rule.substr(0, 2) != "SC") return false;
    const QString digits = QString::fromUtf8(rule.data() + 2, qsizetype(rule.size() - 2));
    for (qsizetype i = 0; i < digits.size(); ++i) {
        char32_t codePoint = digits[i].unicode();
        // A character outside the basic plane takes two UTF-16 units. They are joined before the
        // test, and the second unit is skipped.
        if (digits[i].isHighSurrogate() && i + 1 < digits.size()) {
            codePoint = QChar::surrogateToUcs4(digits[i], digits[i + 1]);
            ++i;
        }
        if (!QChar::isNumber(codePoint)) return false;
    }
    return true;
}

} // namespace rule_url_detail
} // namespace

using namespace rule_url_detail;

// Works on bytes and changes ASCII capitals only, so other UTF-8 text passes through intact. Each
// capital is split off by itself: "useHTML" becomes "use-h-t-m-l".
std::string kebabRuleName(std::string_view rule)
{
    std::string out;
    for (char c : rule) {
        if (c >= 'A' && c <= 'Z') {
            out += '-';
            out += char(c - 'A' + 'a');
        } else {
            out += c;
        }
    }
    // A leading capital has put a hyphen in front: "NoVar" is "-no-var" at this point.
    if (!out.empty() && out.front() == '-') out.erase(0, 1);
    return out;
}

std::optional<std::string> lintRuleURL(std::string_view source, std::string_view rule)
{
    // The first slash ends the plugin or department prefix; biome looks for the last slash
    // instead.
    const size_t slash = rule.find('/');
    if (source == "eslint") {
        if (slash == std::string_view::npos) {
            // An "@" without a slash looks like a plugin scope with no rule after it, so it is not
            // taken for a core rule.
            if (rule.find('@') != std::string_view::npos) return std::nullopt;
            return parsedURL("https://eslint.org/docs/latest/rules/" + std::string(rule));
        }
        const auto plugin = eslintPluginDocs().find(rule.substr(0, slash));
        if (plugin == eslintPluginDocs().end()) return std::nullopt;
        std::string address = plugin->second;
        // 6 is the length of "{rule}". "react/jsx-key" puts "jsx-key" there; anything after the
        // first slash is kept, further slashes included.
        address.replace(address.find("{rule}"), 6, std::string(rule.substr(slash + 1)));
        return parsedURL(address);
    }
    if (source == "rubocop") {
        if (slash == std::string_view::npos) return std::nullopt;
        const std::string_view department = rule.substr(0, slash);
        const auto gem = rubocopGems().find(department);
        if (gem == rubocopGems().end()) return std::nullopt;
        std::string anchor;
        // The page's anchor is the whole id without slashes, in small letters:
        // "Style/StringLiterals" gives "cops_style.html#stylestringliterals" under "rubocop".
        for (char c : rule)
            if (c != '/') anchor += c;
        return parsedURL("https://docs.rubocop.org/" + gem->second + "/latest/cops_" + asciiLowercased(department) + ".html#" + asciiLowercased(anchor));
    }
    if (source == "stylelint") {
        if (slash != std::string_view::npos) return std::nullopt;
        return parsedURL("https://stylelint.io/user-guide/rules/" + std::string(rule));
    }
    if (source == "ruff") return parsedURL("https://docs.astral.sh/ruff/rules/" + std::string(rule));
    if (source == "biome") {
        // Only the part after the last slash names the page: "lint/suspicious/noDoubleEquals"
        // becomes "no-double-equals". An id that ends in a slash leaves no name and gives none.
        const size_t last = rule.rfind('/');
        const std::string name = kebabRuleName(last == std::string_view::npos ? rule : rule.substr(last + 1));
        if (name.empty()) return std::nullopt;
        return parsedURL("https://biomejs.dev/linter/rules/" + name);
    }
    if (source == "oxlint") {
        // A rule without a prefix counts as one of the "eslint" plugin, so "no-debugger" leads to
        // "eslint/no-debugger.html".
        const std::string_view plugin = slash == std::string_view::npos ? std::string_view("eslint") : rule.substr(0, slash);
        const std::string_view name = slash == std::string_view::npos ? rule : rule.substr(slash + 1);
        const auto directory = oxlintPluginDirs().find(plugin);
        if (directory == oxlintPluginDirs().end() || name.empty()) return std::nullopt;
        return parsedURL("https://oxc.rs/docs/guide/usage/linter/rules/" + directory->second + "/" + std::string(name) + ".html");
    }
    if (source == "ember-template-lint") {
        if (slash != std::string_view::npos) return std::nullopt;
        return parsedURL("https://github.com/ember-template-lint/ember-template-lint/blob/main/docs/rule/" + std::string(rule) + ".md");
    }
    if (source == "shellcheck") {
        // The code is checked first because parsedURL would accept other words as well.
        if (!isShellcheckCode(rule)) return std::nullopt;
        return parsedURL("https://www.shellcheck.net/wiki/" + std::string(rule));
    }
    return std::nullopt;
}

} // namespace tamb
