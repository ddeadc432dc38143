// The tokens of ignore files. A "#" or "!" means something only at the
// start of a line, so the scanner remembers whether it stands there.

#include "tree_sitter/parser.h"

#include <stdbool.h>
#include <stdlib.h>

// Cuts an ignore file into tokens for tree-sitter, one per scan call. midLine is the only state
// kept between calls: a line break clears it and the other tokens set it, which limits comments
// and negation to the start of a line. Plain text is tried last, and is the one token that sets
// its own end instead of leaving that to accept. The enum values index the valid array, so their
// order must match the grammar's list of external tokens.
enum TokenType { COMMENT, NEGATION, WILDCARD, DIRECTORY_SEPARATOR, BRACKET_EXPRESSION, PATTERN_TEXT, NEWLINE, TOKEN_COUNT };

typedef struct {
    bool midLine;
} Scanner;

void *tree_sitter_gitignore_external_scanner_create(void) { return calloc(1, sizeof(Scanner)); }
void tree_sitter_gitignore_external_scanner_destroy(void *payload) { free(payload); }
unsigned tree_sitter_gitignore_external_scanner_serialize(void *payload, char *buffer)
{
    buffer[0] = ((Scanner *)payload)->midLine ? 1 : 0;
    return 1;
}
// Must mirror serialize; an empty buffer gives the start of a line.
void tree_sitter_gitignore_external_scanner_deserialize(void *payload, const char *buffer, unsigned length)
{
    ((Scanner *)payload)->midLine = length > 0 && buffer[0] == 1;
}

static bool is_eol(TSLexer *lexer) { return lexer->eof(lexer) || lexer->lookahead == '\n' || lexer->lookahead == '\r'; }
static bool is_blank(int32_t c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; }
static bool is_special(int32_t c) { return c == '*' || c == '?' || c == '/' || c == '['; }

static bool accept(Scanner *scanner, TSLexer *lexer, enum TokenType type)
{
    lexer->mark_end(lexer);
    lexer->result_symbol = type;
    scanner->midLine = type != NEWLINE;
    return true;
}

bool tree_sitter_gitignore_external_scanner_scan(void *payload, TSLexer *lexer, const bool *valid)
{
    Scanner *scanner = (Scanner *)payload;
    // Leading blanks are not part of a pattern; trailing ones are ignored
    // by git unless escaped, and are skipped here too.
    while (!lexer->eof(lexer) && is_blank(lexer->lookahead)) lexer->advance(lexer, true);
    if (lexer->eof(lexer)) return false;

    if (lexer->lookahead == '\n' || lexer->lookahead == '\r') {
        if (!valid[NEWLINE]) return false;
        // Takes "\r\n" as one line break, and a lone "\r" or "\n" as one too.
        if (lexer->lookahead == '\r') lexer->advance(lexer, false);
        if (lexer->lookahead == '\n') lexer->advance(lexer, false);
        return accept(scanner, lexer, NEWLINE);
    }
    if (!scanner->midLine && valid[COMMENT] && lexer->lookahead == '#') {
        while (!is_eol(lexer)) lexer->advance(lexer, false);
        return accept(scanner, lexer, COMMENT);
    }
    if (!scanner->midLine && valid[NEGATION] && lexer->lookahead == '!') {
        lexer->advance(lexer, false);
        // midLine is now set, so in "!#a" the "#" is plain text and starts no comment.
        return accept(scanner, lexer, NEGATION);
    }
    if (valid[WILDCARD] && (lexer->lookahead == '*' || lexer->lookahead == '?')) {
        int32_t first = lexer->lookahead;
        lexer->advance(lexer, false);
        // "**" is one token, and "***" is "**" followed by "*".
        if (first == '*' && lexer->lookahead == '*') lexer->advance(lexer, false);
        return accept(scanner, lexer, WILDCARD);
    }
    if (valid[DIRECTORY_SEPARATOR] && lexer->lookahead == '/') {
        lexer->advance(lexer, false);
        return accept(scanner, lexer, DIRECTORY_SEPARATOR);
    }
    if (valid[BRACKET_EXPRESSION] && lexer->lookahead == '[') {
        lexer->advance(lexer, false);
        lexer->mark_end(lexer);
        if (lexer->lookahead == '!' || lexer->lookahead == '^') lexer->advance(lexer, false);
        // A "]" in first place, also after "!" or "^", belongs to the set and does not close it:
        // "[]a]" is one expression.
        if (lexer->lookahead == ']') lexer->advance(lexer, false);
        while (!is_eol(lexer) && lexer->lookahead != ']') lexer->advance(lexer, false);
        if (lexer->lookahead == ']') {
            lexer->advance(lexer, false);
            return accept(scanner, lexer, BRACKET_EXPRESSION);
        }
        // An unclosed bracket is plain text.
        if (valid[PATTERN_TEXT]) return accept(scanner, lexer, PATTERN_TEXT);
        return false;
    }
    if (valid[PATTERN_TEXT]) {
        bool any = false;
        while (!is_eol(lexer) && !is_special(lexer->lookahead)) {
            int32_t c = lexer->lookahead;
            lexer->advance(lexer, false);
            // Takes the escaped character along unseen, so "\*" stays text. The line break is left
            // for NEWLINE.
            if (c == '\\' && !is_eol(lexer)) lexer->advance(lexer, false);
            // The end moves only past non-blanks: "a b" with two trailing blanks gives "a b". An
            // escaped blank is kept, because c is then the backslash.
            if (!is_blank(c)) lexer->mark_end(lexer);
            any = true;
        }
        // Reached when a special character stands here but its own token is not valid.
        if (!any) return false;
        // Calling accept here would move the end past the trailing blanks.
        lexer->result_symbol = PATTERN_TEXT;
        scanner->midLine = true;
        return true;
    }
    return false;
}
