#include "syntax/TreeSitterHighlighter.h"

#include "MemoryHighlightView.h"

#include <gtest/gtest.h>

#include <QString>

#include <cstdlib>
#include <random>

using namespace tamb;
using namespace tamb::syntax;
using namespace tamb::syntax::testing;
using L = wordloom::TreeSitterLanguage;

namespace {

std::string treeString(const TSTree *tree)
{
    char *text = ts_node_string(ts_tree_root_node(tree));
    std::string result(text);
    free(text);
    return result;
}

unsigned envOr(const char *name, unsigned fallback)
{
    const char *value = std::getenv(name);
    return value ? static_cast<unsigned>(std::strtoul(value, nullptr, 10)) : fallback;
}

struct Language {
    const char *file;
    const char *source;
    std::vector<std::u16string> pieces;
};

const Language kLanguages[] = {
    {"a.js",
     "function f(a, b) {\n  const c = a + b; // sum\n  return c * 2;\n}\nlet s = `t ${f(1, 2)}`;\n",
     {u"x", u" ", u"\n", u"{", u"}", u"(", u")", u"\"", u"//", u"let y = 1;", u"a", u"return", u"/* c */"}},
    {"a.py",
     "def f(a, b):\n    c = a + b  # sum\n    return c * 2\n\nprint(f(1, 2))\n",
     {u"x", u" ", u"\n", u"    ", u":", u"(", u")", u"'", u"#", u"if x:", u"pass"}},
    {"a.json", "{\"a\": [1, 2, {\"b\": null}], \"c\": \"d\"}\n", {u"1", u",", u"\"", u"{", u"}", u"[", u"]", u" ", u"true"}},
    {"a.ini", "; c\n[s]\nk = v\nx: y\n", {u"[", u"]", u"=", u":", u"\n", u";", u"#", u"a", u" "}},
    {"Dockerfile", "FROM a AS b\nRUN x \\\n  y \"z\" $V\n# c\n", {u"RUN", u" ", u"\n", u"\\", u"\"", u"$", u"--f=x", u"#", u"["}},
    {".gitignore", "# c\n/a/*.o\n!b\n", {u"!", u"#", u"*", u"/", u"[a]", u"\n", u" ", u"x"}},
    {"a.rb", "class A\n  def f(a)\n    b = a + 1\n    b\n  end\nend\n", {u"x", u" ", u"\n", u"end", u"def", u"(", u")", u"#"}},
};

} // namespace

// Random edit sequences: after every edit the incrementally reparsed tree,
// and the colours it gives, equal those of a fresh full parse of the same
// text. SEED and ITERATIONS reproduce or lengthen a run.
TEST(IncrementalParse, EqualsAFreshParseAfterRandomEdits)
{
    const unsigned seed = envOr("SEED", std::random_device{}());
    const unsigned iterations = envOr("ITERATIONS", 60);
    std::printf("IncrementalParse seed: %u\n", seed);
    std::mt19937 random(seed);

    for (const Language &language : kLanguages) {
        SCOPED_TRACE(language.file);
        auto view = std::make_shared<MemoryHighlightView>(u16(language.source));
        view->visible = TextRange{0, static_cast<std::ptrdiff_t>(view->string().size())};
        TreeSitterHighlighter highlighter(view, std::filesystem::path("/p") / language.file, false, std::nullopt);
        highlighter.highlight(true, true, true);
        ASSERT_TRUE(highlighter.tree());

        for (unsigned step = 0; step < iterations; ++step) {
            const std::u16string before = view->string();
            const size_t length = before.size();
            size_t location = length == 0 ? 0 : random() % (length + 1);
            size_t removed = (length - location) == 0 ? 0 : random() % std::min<size_t>(6, length - location + 1);
            std::u16string inserted = random() % 4 == 0 ? u"" : language.pieces[random() % language.pieces.size()];
            TextRange range{static_cast<std::ptrdiff_t>(location), static_cast<std::ptrdiff_t>(removed)};

            U16TextSource oldText(before);
            highlighter.noteTextEdit(range, inserted, oldText);
            view->replace(range, inserted);
            view->visible = TextRange{0, static_cast<std::ptrdiff_t>(view->string().size())};
            ASSERT_TRUE(highlighter.applyPendingIncrementalEdit()) << "step " << step;

            auto freshView = std::make_shared<MemoryHighlightView>(view->string());
            freshView->visible = view->visible;
            TreeSitterHighlighter fresh(freshView, std::filesystem::path("/p") / language.file, false, std::nullopt);
            fresh.highlight(true, false, true);
            ASSERT_EQ(treeString(highlighter.tree()), treeString(fresh.tree()))
                << "seed " << seed << " step " << step << " text:\n" << QString::fromStdU16String(view->string()).toStdString()
                << "\nbefore:\n" << QString::fromStdU16String(before).toStdString();
            for (size_t i = 0; i < view->string().size(); ++i) {
                ASSERT_EQ(view->colorAt(static_cast<int64_t>(i)), freshView->colorAt(static_cast<int64_t>(i)))
                    << "seed " << seed << " step " << step << " offset " << i;
            }
            if (highlighter.localLocations() && fresh.localLocations()) {
                ASSERT_EQ(*highlighter.localLocations(), *fresh.localLocations()) << "seed " << seed << " step " << step;
            }
        }
    }
}
