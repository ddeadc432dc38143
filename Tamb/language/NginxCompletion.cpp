/*
 * Works out what can be completed at a caret in nginx configuration text and builds the items
 * offered there. The text is lexed from its start to the caret, which yields the kind of name
 * wanted, the offset where the replaced text begins and the enclosing blocks. For a directive,
 * those blocks select entries of the documentation catalogue; for a variable, the definitions
 * found in the text come first and the catalogue's variables follow. Callers that avoid copying a
 * large text size its start with headEnd and pass that start together with the full length and a
 * way to fetch the rest.
 */
#include "language/NginxCompletion.h"

#include "foundation/Utf8.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <set>

namespace tamb {

namespace {

// Accepts ASCII letters, digits and the underscore. The "$" is left out on purpose: walking back
// from the caret over name units has to stop right behind it, which is how a variable is
// recognised.
bool isNameUnit(char16_t unit)
{
    return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') || (unit >= u'0' && unit <= u'9') || unit == u'_';
}

// The first paragraph of a directive's documentation that is no fenced
// code block.
std::optional<std::string> leadParagraph(const std::optional<std::string> &doc)
{
    // Goes through the paragraphs, which are separated by blank lines, and returns the first that
    // does not open with a code fence. A text such as "```\nx\n```\n\nSets a value." therefore
    // gives "Sets a value.", and one made up of a single fenced block gives nothing.
    if (!doc) return std::nullopt;
    std::string_view rest = *doc;
    while (!rest.empty()) {
        // Without another blank line, cut is npos and substr takes all that is left, so the last
        // paragraph is examined too before the loop gives up.
        const std::size_t cut = rest.find("\n\n");
        const std::string_view piece = rest.substr(0, cut);
        if (!piece.starts_with("```")) {
            if (piece.empty()) return std::nullopt; // the record keeps no empty documentation
            return std::string(piece);
        }
        if (cut == std::string_view::npos) return std::nullopt;
        // Skips the paragraph and both newlines behind it. As cut was found, rest is at least cut
        // + 2 long here.
        rest.remove_prefix(cut + 2);
    }
    return std::nullopt;
}

} // namespace

// Reads lexemes from the start of the text until one touches or passes the caret, because the
// enclosing blocks are known only by having read all that opens and closes before it. The result's
// start is where the replaced text begins: the caret itself in blank space, the start of the word
// for a directive, and the unit after the "$" for a variable.
std::optional<NginxConfig::CompletionContext> NginxConfig::completionContext(std::ptrdiff_t caret,
                                                                             std::u16string_view text, std::ptrdiff_t wholeLength)
{
    const auto length = static_cast<std::ptrdiff_t>(text.size());
    // A caret right at the end of the text is valid. The limit is held against the longer of the
    // two lengths, so a caller that passes just the start of an oversized text is refused as it
    // would be with the whole of it.
    if (caret < 0 || caret > length || std::max(length, wholeLength) > maxScanLength) return std::nullopt;
    // Serves a caret that is in no token: nothing has been typed yet, so the replaced text starts
    // at the caret and is empty. Where a directive cannot stand, as between a directive's
    // arguments, there is no context.
    const auto directiveAt = [&](int index, const std::vector<std::string> &blocks) -> std::optional<CompletionContext> {
        if (!isDirectivePosition(index, blocks)) return std::nullopt;
        return CompletionContext{CompletionContext::Kind::directive, caret, blocks};
    };
    Lexer lexer(text);
    // A step's blocks are copied only from the caret on: the lexemes before
    // it (a key deep in a large file passes thousands) are only read past.
    // A token the caret is in leaves the blocks as they were before it.
    while (std::optional<Step> step = lexer.next(lexer.nextStart() >= caret)) {
        const Lexeme &lexeme = step->lexeme;
        const std::ptrdiff_t start = lexeme.range.location;
        // Punctuation counts as one unit wide, whatever its range says.
        const std::ptrdiff_t end = lexeme.kind == Lexeme::Kind::punctuation ? start + 1 : lexeme.range.end();
        // The caret lies in the blank before this lexeme or directly in front of it. The index and
        // blocks have to come from the step, which describes the place where the lexeme begins.
        if (start >= caret) return directiveAt(step->index, step->blocks);
        // The comparison is strict, so a caret right behind a word still belongs to that word and
        // goes on completing it. Punctuation is passed over even when the caret touches its end:
        // after "{" or ";" a new statement can begin, and the next lexeme or the end of the text
        // decides.
        if (end < caret || lexeme.kind == Lexeme::Kind::punctuation) continue;
        // Nothing is offered inside a comment, nor at its very end, since typing there would
        // lengthen the comment.
        if (lexeme.kind == Lexeme::Kind::comment) return std::nullopt;
        // This lexeme starts before the caret, where steps are read without a copy of their
        // blocks, so the blocks are taken from the lexer itself.
        const std::vector<std::string> &blocks = lexer.blocks();
        const std::ptrdiff_t contentStart = lexeme.content.location;
        // Walks back over the part of the name already typed, and no further than the start of the
        // token's content. In "a $ho" with the caret at 5, k goes from 5 to 3, where the "$" at
        // offset 2 stops it.
        std::ptrdiff_t k = caret;
        while (k > contentStart && isNameUnit(text[std::size_t(k - 1)])) --k;
        // The "$" has to lie within the token's content. Quoting does not matter here, so
        // variables are completed inside quoted strings too.
        if (k > contentStart && text[std::size_t(k - 1)] == u'$') {
            // A name that begins with a digit, as in "$1", is a numbered capture, for which there
            // is nothing to offer. With the caret directly behind the "$", k equals caret and the
            // test is skipped, so whatever follows the caret does not suppress the offer.
            if (k < caret && text[std::size_t(k)] >= u'0' && text[std::size_t(k)] <= u'9') return std::nullopt;
            return CompletionContext{CompletionContext::Kind::variable, k, blocks};
        }
        // Reaching the start of the content means that everything between it and the caret is name
        // units. For "prox" the whole word is replaced from its first unit; for "a-b" the walk
        // stops behind the dash and nothing is offered. A quoted word is not completed as a
        // directive.
        if (k == contentStart && !lexeme.quoted && isDirectivePosition(step->index, blocks))
            return CompletionContext{CompletionContext::Kind::directive, start, blocks};
        return std::nullopt;
    }
    // The text ran out before any lexeme at or after the caret, as in an empty text or in blanks
    // behind the last statement. The lexer's state at the end then describes the caret's place.
    return directiveAt(lexer.index(), lexer.blocks());
}

// Tells a complete configuration from a fragment meant to be included elsewhere. The name has to
// be followed by its brace on the same line with at most blanks and tabs between, so "https {"
// does not match, nor does a brace on the next line.
bool NginxCompletion::hasMainBlock(std::u16string_view text)
{
    // Being static, the pattern is built once, on the first call. With (?m), "^" matches at the
    // start of each line and not just at the start of the text.
    static const QRegularExpression pattern(QStringLiteral("(?m)^[ \\t]*(http|events|stream|mail)[ \\t]*\\{"));
    // Bounds both the copy into a QString and the search. A block whose brace lies beyond this
    // limit is not seen.
    const std::size_t scanned = std::min<std::size_t>(text.size(), kMainBlockScan);
    return pattern.match(QString::fromUtf16(text.data(), static_cast<qsizetype>(scanned))).hasMatch();
}

// Turns a catalogue entry into an item. The detail lists all syntax forms, one per line, while the
// documentation is cut down to its first paragraph of prose; the full text is what the hover
// shows.
LSPCompletionItem NginxCompletion::directiveItem(const NginxDocs::Directive &directive)
{
    LSPCompletionItem item;
    item.label = directive.name;
    item.insertText = directive.name;
    item.filterText = directive.name;
    // The leading "1" puts catalogue items behind the text's own variables, whose sort text begins
    // with "0".
    item.sortText = "1" + directive.name;
    item.kind = LSPCompletionItem::Kind::Property;
    std::string detail;
    for (const std::string &line : directive.syntax) {
        // One block form is enough to make the item a keyword. The catalogue's "server { ... }"
        // becomes a keyword, while "server address [parameters];" for an upstream group stays a
        // property.
        if (line.ends_with("{ ... }")) item.kind = LSPCompletionItem::Kind::Keyword;
        if (!detail.empty()) detail += "\n";
        detail += line;
    }
    if (!detail.empty()) item.detail = std::move(detail);
    item.documentation = leadParagraph(directive.doc);
    return item;
}

// The label keeps the "$", but the inserted, filter and sort texts drop it, because the replaced
// text starts behind the "$" already typed. "$host" thus inserts "host" and sorts as "1host".
LSPCompletionItem NginxCompletion::variableItem(const NginxDocs::Variable &variable)
{
    LSPCompletionItem item;
    item.label = variable.name;
    item.kind = LSPCompletionItem::Kind::Variable;
    // A prefix entry shows how its name continues: "$arg_" gives "$arg_name". Any other entry
    // shows the module it comes from.
    item.detail = variable.prefix ? variable.name + "name" : variable.module;
    if (item.detail->empty()) item.detail.reset();
    if (variable.doc && !variable.doc->empty()) item.documentation = variable.doc;
    // substr(1) throws on an empty string, hence the guard for an entry without a name.
    item.insertText = variable.name.empty() ? std::string() : variable.name.substr(1);
    item.filterText = item.insertText;
    item.sortText = "1" + item.insertText;
    return item;
}

// Offers each name once, with the statement of its first definition that the caret is not in. The
// order is that of the definitions, and the "0" in the sort text ranks these items ahead of the
// catalogue's.
std::vector<LSPCompletionItem> NginxCompletion::definedVariableItems(std::ptrdiff_t caret, std::u16string_view text)
{
    std::vector<LSPCompletionItem> items;
    std::set<std::string> names;
    for (const NginxConfig::Definition &definition : NginxConfig::definitions(text)) {
        // Leaves out the definition being typed, whose half-finished name would otherwise be
        // offered to itself. Being skipped before the name is recorded, it does not hide another
        // definition of the same name elsewhere. A caret right behind the name counts as in it,
        // one directly before it does not.
        if (definition.range.location < caret && caret <= definition.range.end()) continue;
        // insert reports false in second for a name already seen, so later definitions of it are
        // dropped.
        if (!names.insert(definition.name).second) continue;
        LSPCompletionItem item;
        item.label = definition.name;
        item.kind = LSPCompletionItem::Kind::Variable;
        if (!definition.statement.empty()) item.detail = definition.statement;
        // Drops the leading "$", as for catalogue variables. This relies on the name not being
        // empty, since substr(1) would throw.
        item.insertText = definition.name.substr(1);
        item.filterText = item.insertText;
        item.sortText = "0" + item.insertText;
        items.push_back(std::move(item));
    }
    return items;
}

std::optional<std::pair<std::ptrdiff_t, std::vector<LSPCompletionItem>>>
NginxCompletion::completions(std::ptrdiff_t caret, std::u16string_view text, const NginxDocs &docs)
{
    // Wraps a text that is fully at hand. As the head is as long as the stated length, the other
    // overload takes the definitions from the head and does not call the function given for the
    // whole.
    return completions(caret, Text{text, static_cast<std::ptrdiff_t>(text.size()), [text] { return std::u16string(text); }}, docs);
}

// Finds the context at the caret, then gathers items of the one kind that fits it. The returned
// offset is the start of the text an item replaces, which can lie before the caret. The head has
// to reach at least to the caret, or the context comes out as none.
std::optional<std::pair<std::ptrdiff_t, std::vector<LSPCompletionItem>>>
NginxCompletion::completions(std::ptrdiff_t caret, const Text &text, const NginxDocs &docs)
{
    // The full length goes along with the head, so that the size limit applies to the whole text.
    const std::optional<NginxConfig::CompletionContext> context = NginxConfig::completionContext(caret, text.head, text.length);
    if (!context) return std::nullopt;
    std::vector<LSPCompletionItem> items;
    if (context->kind == NginxConfig::CompletionContext::Kind::directive) {
        // Only a statement outside every block asks whether the text has a
        // main block (a scan of its first 65,536 units).
        const bool mainBlock = !context->blocks.empty() || hasMainBlock(text.head);
        // The candidates are pointers into docs, which has to stay alive and unchanged until the
        // items have been built from them.
        for (const NginxDocs::Directive *directive : docs.directiveCandidates(context->blocks, mainBlock))
            items.push_back(directiveItem(*directive));
    } else {
        // The text's own definitions, anywhere in it.
        const bool whole = static_cast<std::ptrdiff_t>(text.head.size()) >= text.length;
        // Both arms yield an owned string, which lives until definedVariableItems returns; the
        // items hold strings of their own. The caret needs no adjusting, because the head begins
        // where the whole text begins.
        items = definedVariableItems(caret, whole ? std::u16string(text.head) : text.whole());
        for (const NginxDocs::Variable &variable : docs.variableCandidates(context->blocks))
            items.push_back(variableItem(variable));
    }
    // An empty list is reported as no completion at all, so callers have one case to handle and
    // not two.
    if (items.empty()) return std::nullopt;
    return std::pair{context->start, std::move(items)};
}

// Says how much of the text has to be copied for completionContext to give the answer the whole
// text would give. With the caret at 70000 in a text of 100000 units and the next line end at
// 70030, the result is 70031; with the caret at 10 it is usually the scan limit, 65536. A text no
// longer than that limit is read whole.
std::ptrdiff_t NginxCompletion::headEnd(std::ptrdiff_t caret, std::ptrdiff_t length, const std::function<char16_t(std::ptrdiff_t)> &unitAt)
{
    // The caret's token ends at a blank, a brace or a semicolon on its line,
    // or runs on to the text's end (a quote left open): cut at a line's end
    // it is read as far. The first token after the caret decides a
    // directive's place by where it starts alone.
    std::ptrdiff_t at = std::clamp<std::ptrdiff_t>(caret, 0, length);
    while (at < length && NginxConfig::isLexerSpace(unitAt(at))) ++at;
    while (at < length && unitAt(at) != u'\n') ++at;
    // at + 1 takes in the newline itself and is capped at the length for a last line without one.
    // The second operand keeps the region hasMainBlock looks at complete, however early the caret
    // is.
    return std::max(std::min(at + 1, length), std::min(length, kMainBlockScan));
}

} // namespace tamb
