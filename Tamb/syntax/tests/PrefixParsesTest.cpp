// A long document's prefix parsed ahead on a worker: the editor's first
// colouring takes it only for the same text's prefix in the same grammar.

#include "syntax/PrefixParses.h"

#include "syntax/TextSource.h"

#include "WordloomLanguages/CodeLanguage.h"

#include <gtest/gtest.h>
#include <tree_sitter/api.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>

using namespace tamb;
using namespace tamb::syntax;

namespace {

std::u16string longModule(int first)
{
    std::u16string text;
    for (int n = first; text.size() < 500000; ++n) {
        const std::string line = "def function_" + std::to_string(n) + "(value):\n    return value * " + std::to_string(n) + "\n\n";
        text.append(line.begin(), line.end());
    }
    return text;
}

std::string sExpression(const TSTree *tree)
{
    char *text = ts_node_string(ts_tree_root_node(tree));
    std::string copy(text);
    std::free(text);
    return copy;
}

} // namespace

// Each row: what the editor asks for against the text parsed ahead, and
// what it is given. A parse ahead is handed over once, and only for the
// prefix it read: the same units (a text changed inside the prefix, or
// another grammar or length, is parsed by the editor itself); one run past
// its budget says so, and one never run gives way at once.
TEST(PrefixParses, AParseAheadGoesOnlyToTheSamePrefixInTheSameGrammar)
{
    enum class Ask { SameText, ChangedInThePrefix, AnotherGrammar, AnotherLength, Twice, OverBudget, NeverRun };
    const TSLanguage *python = wordloom::CodeLanguage::grammarFor(wordloom::TreeSitterLanguage::python);
    const TSLanguage *ruby = wordloom::CodeLanguage::grammarFor(wordloom::TreeSitterLanguage::ruby);
    ASSERT_TRUE(python && ruby);
    for (const Ask ask : {Ask::SameText, Ask::ChangedInThePrefix, Ask::AnotherGrammar, Ask::AnotherLength, Ask::Twice, Ask::OverBudget,
                          Ask::NeverRun}) {
        SCOPED_TRACE(int(ask));
        // Each row's own text: no row takes another's parse.
        const std::u16string module = longModule(int(ask) * 100000);
        auto ahead = std::make_shared<const OwnedU16TextSource>(module);
        const std::optional<int64_t> prefixLength = provisionalPrefixLength(*ahead, 0);
        ASSERT_TRUE(prefixLength);
        EXPECT_EQ(*prefixLength, int64_t(module.find(u'\n', 96000) + 1));
        // Asked for and run on a worker, as the restore's read does.
        std::promise<bool> asked;
        std::thread worker([&] {
            std::function<void()> parse = PrefixParses::parseAhead(
                "/project/module.py", ahead, 0, ask == Ask::OverBudget ? std::chrono::microseconds(0) : std::chrono::seconds(60));
            asked.set_value(bool(parse));
            if (parse && ask != Ask::NeverRun) parse();
        });
        if (!asked.get_future().get()) {
            worker.join();
            FAIL() << "no parse ahead of a long module";
        }

        std::u16string shown = module;
        if (ask == Ask::ChangedInThePrefix) shown[50000] = u'x';
        const OwnedU16TextSource text(shown);
        const auto started = std::chrono::steady_clock::now();
        PrefixParses::Taken taken = PrefixParses::take(text, *prefixLength - (ask == Ask::AnotherLength ? 1 : 0),
                                                       ask == Ask::AnotherGrammar ? ruby : python);
        const auto waited = std::chrono::steady_clock::now() - started;
        if (worker.joinable()) worker.join();
        switch (ask) {
        case Ask::SameText:
        case Ask::Twice: {
            ASSERT_EQ(taken.outcome, PrefixParses::Outcome::Parsed);
            // The tree of the prefix the editor would have parsed itself.
            TSParser *parser = ts_parser_new();
            ts_parser_set_language(parser, python);
            const std::u16string prefix = module.substr(0, size_t(*prefixLength));
            TSTree *own = ts_parser_parse_string_encoding(parser, nullptr, reinterpret_cast<const char *>(prefix.data()),
                                                          uint32_t(prefix.size() * 2), TSInputEncodingUTF16LE);
            EXPECT_EQ(sExpression(taken.tree.get()), sExpression(own));
            ts_tree_delete(own);
            ts_parser_delete(parser);
            if (ask == Ask::Twice) {
                EXPECT_EQ(PrefixParses::take(text, *prefixLength, python).outcome, PrefixParses::Outcome::None) << "handed over once";
            }
            break;
        }
        case Ask::OverBudget: EXPECT_EQ(taken.outcome, PrefixParses::Outcome::OverBudget); break;
        case Ask::NeverRun:
            EXPECT_EQ(taken.outcome, PrefixParses::Outcome::None);
            EXPECT_LT(waited, std::chrono::milliseconds(200)) << "waited for a parse nobody runs";
            break;
        default: EXPECT_EQ(taken.outcome, PrefixParses::Outcome::None); break;
        }
    }
}
