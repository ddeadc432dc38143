/*
 * Checks how nginx directive and variable documentation is decoded, indexed, ranked and turned
 * into hover text. The first tests build small catalogs from inline JSON or the two entry helpers,
 * so their expectations do not depend on the built-in data. The last two read the shared catalog:
 * one takes a symbol out of configuration text with NginxConfig and asks for its hover, the other
 * walks the whole catalog and then compares what completion offers with what the hover can find.
 * The rule behind most lookups is that the enclosing blocks choose among entries of one name.
 */
#include "language/NginxDocs.h"

#include "foundation/Utf8.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace tamb {

namespace {

using Blocks = std::vector<std::string>;

NginxDocs::Directive directiveEntry(std::string name, std::string family, std::vector<std::string> contexts = {"server"})
{
    NginxDocs::Directive entry;
    entry.name = std::move(name);
    // Built before the next line moves `family` away; swapped, the module could come out as a bare
    // "ngx_".
    entry.module = "ngx_" + family;
    entry.family = std::move(family);
    // Reads entry.name because the parameter was moved from above. "listen" gives "m.html#listen",
    // the relative address that the markdown test expects to see completed.
    entry.url = "m.html#" + entry.name;
    entry.contexts = std::move(contexts);
    return entry;
}

NginxDocs::Variable variableEntry(std::string name, std::string family, bool prefix = false)
{
    NginxDocs::Variable entry;
    entry.name = std::move(name);
    entry.family = std::move(family);
    // Here the family has already been moved, so the module is built from the entry's own copy.
    entry.module = "ngx_" + entry.family;
    entry.url = "v.html";
    entry.prefix = prefix;
    return entry;
}

// Reduces entries to their families, so that one comparison checks both which entries were kept
// and their order.
std::vector<std::string> familiesOf(const std::vector<NginxDocs::Directive> &entries)
{
    std::vector<std::string> families;
    for (const auto &entry : entries) families.push_back(entry.family);
    return families;
}

} // namespace

TEST(NginxDocs, DecodeAndBuild)
{
    // The entries are deliberately out of order: listen comes before gzip, and its stream entry
    // before its http one. The unknown key "extra" must not make the decoding fail.
    const auto docs = NginxDocs::decode(R"json({
      "directives": [
        {"name": "listen", "family": "stream", "module": "s", "url": "s#l", "syntax": ["listen a;"], "contexts": ["server"]},
        {"name": "listen", "family": "http", "module": "h", "url": "h#l", "syntax": [], "contexts": ["server"], "default": "80", "extra": 1},
        {"name": "gzip", "family": "http", "module": "g", "url": "g", "syntax": [], "contexts": []}
      ],
      "variables": [
        {"name": "$arg_", "family": "http", "module": "c", "url": "u", "prefix": true},
        {"name": "$x", "family": "http", "module": "c", "url": "u", "prefix": false},
        {"name": "$http_", "family": "http", "module": "c", "url": "u", "prefix": true},
        {"name": "$host", "family": "http", "module": "c", "url": "u"},
        {"name": "$abc_", "family": "http", "module": "c", "url": "u", "prefix": true}
      ]})json");
    ASSERT_TRUE(docs);
    // Names come out sorted, and listen appears once although it has two entries.
    EXPECT_EQ(docs->directiveNames, (Blocks{"gzip", "listen"}));
    EXPECT_EQ(docs->directives.at("listen").size(), 2u);
    // Entries of one name keep the order of the JSON, so index 1 is the http entry, the one with a
    // "default".
    EXPECT_EQ(docs->directives.at("listen")[1].defaultValue, "80");
    // "prefix": false and a missing "prefix" both make a plain variable.
    EXPECT_TRUE(docs->variables.contains("$x"));
    EXPECT_TRUE(docs->variables.contains("$host"));
    ASSERT_EQ(docs->prefixes.size(), 3u);
    // "$http_" has six characters, the other two have five. "$arg_" stays ahead of "$abc_", so the
    // sort has to be stable and must not fall back to the alphabet.
    EXPECT_EQ(docs->prefixes[0].name, "$http_") << "longest first";
    EXPECT_EQ(docs->prefixes[1].name, "$arg_") << "equal lengths keep resource order";
    EXPECT_EQ(docs->prefixes[2].name, "$abc_");

    // One malformed part rejects the whole text. In order: no "variables", a variable without
    // "url", a directive without "syntax", a "syntax" that is text and not an array, a "prefix"
    // that is text, and a top level that is no object.
    const char *bad[] = {
        R"({"directives": []})",
        R"({"directives": [], "variables": [{"name": "$a", "family": "http", "module": "m"}]})",
        R"({"directives": [{"name": "a", "family": "http", "module": "m", "url": "u", "contexts": []}], "variables": []})",
        R"({"directives": [{"name": "a", "family": "http", "module": "m", "url": "u", "syntax": "x", "contexts": []}], "variables": []})",
        R"({"directives": [], "variables": [{"name": "$a", "family": "http", "module": "m", "url": "u", "prefix": "yes"}]})",
        "[]",
    };
    for (const char *text : bad) EXPECT_FALSE(NginxDocs::decode(text)) << text;
}

TEST(NginxDocs, RankingAndContexts)
{
    // Listed in an order that differs from the expected one, so that returning the input unchanged
    // would fail.
    const std::vector<NginxDocs::Directive> entries{directiveEntry("listen", "stream"), directiveEntry("listen", "other"),
                                                    directiveEntry("listen", "mail"), directiveEntry("listen", "http"),
                                                    directiveEntry("listen", "core")};
    // Without a family to prefer, the rank is http, core, stream, mail, and a family outside these
    // four goes last.
    EXPECT_EQ(familiesOf(NginxDocs::ranked(entries, std::nullopt)), (Blocks{"http", "core", "stream", "mail", "other"}));
    // A family that has entries narrows the list to itself and core. Core stays because its
    // directives are not tied to one family, and it still comes first by rank.
    EXPECT_EQ(familiesOf(NginxDocs::ranked(entries, std::string("stream"))), (Blocks{"core", "stream"}));
    const std::vector<NginxDocs::Directive> two{directiveEntry("listen", "stream"), directiveEntry("listen", "http")};
    EXPECT_EQ(familiesOf(NginxDocs::ranked(two, std::string("stream"))), (Blocks{"stream"}));
    // No entry is of the mail family and none is core, so narrowing would leave nothing; the full
    // ranked list is returned instead.
    EXPECT_EQ(familiesOf(NginxDocs::ranked(two, std::string("mail"))), (Blocks{"http", "stream"}));

    EXPECT_EQ(NginxDocs::contextLabel({}), "main");
    // The innermost block names the place; just an "if" is joined with the block around it, when
    // there is one.
    EXPECT_EQ(NginxDocs::contextLabel({"http", "server"}), "server");
    EXPECT_EQ(NginxDocs::contextLabel({"http", "server", "location", "if"}), "if in location");
    EXPECT_EQ(NginxDocs::contextLabel({"if"}), "if");
    EXPECT_EQ(NginxDocs::contexts({}), (std::set<std::string>{"main"}));
    // An "if" yields two context names, the plain one and the one with its parent, because a
    // directive may be documented under either. The outer "http" and "server" do not count by
    // themselves.
    EXPECT_EQ(NginxDocs::contexts({"http", "server", "if"}), (std::set<std::string>{"if", "if in server"}));
}

TEST(NginxDocs, LookupsForTheHover)
{
    // listen differs by family alone, root by context as well, and "$http_x_" exists in two
    // families beside the shorter "$http_". Each group exercises a different step of the lookup.
    const NginxDocs docs = NginxDocs::build(
        {directiveEntry("listen", "http", {"server"}), directiveEntry("listen", "stream", {"server"}),
         directiveEntry("root", "http", {"location"}), directiveEntry("root", "core", {"if in location"}),
         directiveEntry("worker", "core", {"main"})},
        {variableEntry("$host", "http"), variableEntry("$host", "stream"), variableEntry("$http_", "http", true),
         variableEntry("$http_x_", "http", true), variableEntry("$http_x_", "stream", true)});
    // The block "stream" gives the family, which beats the better rank of the http entry.
    EXPECT_EQ(docs.directive("listen", {"stream", "server"})->family, "stream");
    EXPECT_EQ(docs.directive("listen", {"events"})->family, "http") << "no hint: the best rank";
    // These blocks give the contexts "if" and "if in location". The core entry lists the second,
    // so it wins although http ranks higher.
    EXPECT_EQ(docs.directive("root", {"http", "server", "location", "if"})->family, "core");
    EXPECT_EQ(docs.directive("root", {"http", "server"})->family, "http") << "no context matches: the first ranked";
    // No enclosing blocks means the "main" context, which the entry lists.
    EXPECT_EQ(docs.directive("worker", {})->family, "core");
    EXPECT_FALSE(docs.directive("nothing", {}));

    EXPECT_EQ(docs.variable("$host", {"stream"})->family, "stream");
    EXPECT_EQ(docs.variable("$http_x_forwarded", {})->name, "$http_x_") << "the longest prefix";
    // Both "$http_x_" entries are equally long, so here the family from the blocks decides.
    EXPECT_EQ(docs.variable("$http_x_forwarded", {"stream", "server"})->family, "stream");
    // The name does not start with "$http_x_", so the shorter prefix takes it.
    EXPECT_EQ(docs.variable("$http_user", {})->name, "$http_");
    EXPECT_FALSE(docs.variable("$http_", {})) << "a prefix never names itself";
    EXPECT_FALSE(docs.variable("$other", {}));

    EXPECT_EQ(NginxDocs::definedOnLines({}), "");
    EXPECT_EQ(NginxDocs::definedOnLines({4}), "Defined on line 4");
    EXPECT_EQ(NginxDocs::definedOnLines({4, 9}), "Defined on lines 4 and 9");
    EXPECT_EQ(NginxDocs::definedOnLines({3, 7, 12}), "Defined on lines 3, 7 and 12");
}

TEST(NginxDocs, Markdown)
{
    NginxDocs::Directive full = directiveEntry("listen", "http", {"server", ""});
    full.syntax = {"listen port;", "listen unix:path;"};
    full.defaultValue = "*:80";
    full.since = "1.0";
    full.doc = "Where to listen.";
    // The lines of the middle part end in two spaces, which Markdown renders as a line break; the
    // last one has none. Blank lines separate the parts, and the entry's relative address is
    // completed to a full one.
    EXPECT_EQ(full.markdown(), "```nginx\nlisten port;\nlisten unix:path;\n```\n\n"
                               "**Context:** server  \n**Default:** `*:80`  \n**Since:** 1.0\n\n"
                               "Where to listen.\n\n[ngx_http](https://nginx.org/en/docs/m.html#listen)");
    const NginxDocs::Directive bare = directiveEntry("x", "http", {""});
    // Parts without a value vanish together with their separators, which leaves the link alone.
    EXPECT_EQ(bare.markdown(), "[ngx_http](https://nginx.org/en/docs/m.html#x)");

    NginxDocs::Variable prefix = variableEntry("$http_", "http", true);
    prefix.doc = "A header.";
    // The heading shows the name that was asked for, not the prefix "$http_" under which the entry
    // is stored.
    EXPECT_EQ(prefix.markdown("$http_host"), "```nginx\n$http_host\n```\n\nA header.\n\n[ngx_http](https://nginx.org/en/docs/v.html)");
}

TEST(NginxDocs, HoverTextOfSymbols)
{
    const NginxDocs &docs = NginxDocs::shared();
    struct Row {
        const char *name;
        const char *text;
        const char *under; // the hover is asked at the first occurrence
        // Nothing means that no hover text is expected at all.
        std::optional<std::string> startsWith;
    };
    const Row rows[] = {
        {"Directive", "http { server { listen 80; } }", "listen", "```nginx\nlisten address[:port]"},
        {"StreamDirective", "stream { server { listen 53 udp; } }", "listen", "```nginx\nlisten address:port [ssl] [udp]"},
        {"CatalogVariable", "http { server { return 200 $host; } }", "host", "```nginx\n$host\n```\n\nThe host name"},
        {"PrefixVariable", "http { server { return 200 $arg_page; } }", "page", "```nginx\n$arg_page\n```"},
        {"OwnVariable", "set $mine 1;\nset $mine 2;\nreturn 200 $mine;", "mine;",
         "```nginx\nset $mine 1\n```\n\nDefined on lines 1 and 2"},
        {"UnknownVariable", "return 200 $nothing;", "nothing", std::nullopt},
        {"UnknownDirective", "frobnicate on;", "frob", std::nullopt},
    };
    for (const Row &row : rows) {
        const std::u16string text = utf16FromUtf8(row.text);
        const std::string plain(row.text);
        // The rows are plain ASCII, so a byte offset in `plain` is also the UTF-16 offset that
        // variableAt takes. Wrapping the name in a std::string compares the characters rather than
        // two pointers.
        const auto offset = static_cast<std::ptrdiff_t>(row.name == std::string("OwnVariable") ? plain.rfind(row.under)
                                                                                               : plain.find(row.under));
        // Must succeed for the unknown names too: a symbol is recognised by its position in the
        // text, and whether it is documented is decided by hoverText.
        const std::optional<NginxConfig::Symbol> symbol = NginxConfig::variableAt(offset, text);
        ASSERT_TRUE(symbol) << row.name;
        // The definitions come from the same text, which lets a variable the configuration sets
        // itself be shown with its lines.
        const std::optional<std::string> markdown = docs.hoverText(*symbol, NginxConfig::definitions(text), text);
        if (!row.startsWith) {
            EXPECT_EQ(markdown, std::nullopt) << row.name;
            continue;
        }
        ASSERT_TRUE(markdown) << row.name;
        // Comparing the beginning alone lets the rest of a catalog entry be reworded without
        // touching these rows.
        EXPECT_TRUE(markdown->starts_with(*row.startsWith)) << row.name << ": " << *markdown;
    }
}

// The built-in catalog: well-formed entries, every directive a completion
// can offer documented, and no two entries of one name and family.
TEST(NginxDocs, BuiltInCatalogIsConsistent)
{
    const NginxDocs &docs = NginxDocs::shared();
    ASSERT_FALSE(docs.directiveNames.empty());
    ASSERT_FALSE(docs.prefixes.empty());
    const std::set<std::string> families{"http", "core", "stream", "mail"};
    for (const auto &[name, entries] : docs.directives) {
        // Starts anew for each name, so equal keys under different names do not clash.
        std::set<std::string> seen;
        for (const auto &entry : entries) {
            EXPECT_TRUE(families.contains(entry.family)) << name;
            EXPECT_FALSE(entry.module.empty() || entry.url.empty() || entry.syntax.empty() || entry.contexts.empty()) << name;
            EXPECT_TRUE(entry.doc && !entry.doc->empty()) << name;
            for (const auto &line : entry.syntax) EXPECT_TRUE(line.starts_with(name)) << name << ": " << line;
            // One module per (family, context set) would be ambiguous to the hover.
            std::string key = entry.family;
            // An http entry for server and location gets the key "http|server|location". Two
            // entries of one name and family may therefore coexist as long as their contexts
            // differ.
            for (const auto &context : entry.contexts) key += "|" + context;
            EXPECT_TRUE(seen.insert(key).second) << name << " twice in " << entry.family;
        }
    }
    for (const auto &[name, entries] : docs.variables)
        for (const auto &entry : entries) {
            EXPECT_TRUE(name.starts_with("$") && name.size() > 1) << name;
            EXPECT_TRUE(entry.doc) << name;
        }
    for (const auto &entry : docs.prefixes) EXPECT_TRUE(entry.name.starts_with("$") && entry.name.ends_with("_")) << entry.name;
    // What a completion offers, the hover documents in the same place.
    for (const Blocks &blocks : {Blocks{}, Blocks{"http"}, Blocks{"http", "server"}, Blocks{"http", "server", "location"},
                                 Blocks{"http", "upstream"}, Blocks{"events"}, Blocks{"stream", "server"}, Blocks{"mail", "server"}}) {
        const auto offered = docs.directiveCandidates(blocks, true);
        EXPECT_FALSE(offered.empty());
        for (const auto *entry : offered) {
            // The hover may choose another entry of that name; what counts here is that it finds
            // one.
            const auto shown = docs.directive(entry->name, blocks);
            ASSERT_TRUE(shown) << entry->name;
        }
        // A prefix does not match its own bare name, so a character is added to make a real
        // variable of it: "$arg_" is looked up as "$arg_x".
        for (const auto &entry : docs.variableCandidates(blocks)) EXPECT_TRUE(docs.variable(entry.prefix ? entry.name + "x" : entry.name, blocks));
    }
}

} // namespace tamb
