// The tokens of Dockerfiles. The first word of a line is the instruction's
// keyword (and "#" there starts a comment); a backslash before the line
// break continues the instruction on the next line.

#include "tree_sitter/parser.h"

#include <stdbool.h>
#include <stdlib.h>

// Cuts a Dockerfile into tokens for tree-sitter, one per scan call. The only state kept between
// calls is midLine, which tells the start of a line, where a comment or keyword may stand, from
// the rest of it. A scan skips blanks, tries the tokens from line break down to plain word, and
// ends each success in accept, which updates midLine. The enum values index the valid array and
// are reported as result_symbol, so their order must match the grammar's list of external tokens.
enum TokenType { COMMENT, KEYWORD, STRING, VARIABLE, FLAG, WORD, PUNCTUATION, NEWLINE, TOKEN_COUNT };

typedef struct {
    bool midLine;
} Scanner;

// The zeroed memory matters: midLine starts false, so the first word of the file can be a keyword.
void *tree_sitter_dockerfile_external_scanner_create(void) { return calloc(1, sizeof(Scanner)); }
void tree_sitter_dockerfile_external_scanner_destroy(void *payload) { free(payload); }
unsigned tree_sitter_dockerfile_external_scanner_serialize(void *payload, char *buffer)
{
    // This byte is the whole state. A new field must be written here and read back in deserialize,
    // or it is lost when tree-sitter restores the scanner.
    buffer[0] = ((Scanner *)payload)->midLine ? 1 : 0;
    return 1;
}
// A length of 0 stands for the initial state and so gives the start of a line.
void tree_sitter_dockerfile_external_scanner_deserialize(void *payload, const char *buffer, unsigned length)
{
    ((Scanner *)payload)->midLine = length > 0 && buffer[0] == 1;
}

// End of input counts as a line end, which is what stops the loops that read to the end of a line.
static bool is_eol(TSLexer *lexer) { return lexer->eof(lexer) || lexer->lookahead == '\n' || lexer->lookahead == '\r'; }
static bool is_blank(int32_t c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; }
// Quotes, "$", brackets and commas end a word without a blank: "app$TAG" is the word "app", then
// the variable "$TAG".
static bool is_word_end(TSLexer *lexer)
{
    int32_t c = lexer->lookahead;
    return is_eol(lexer) || is_blank(c) || c == '"' || c == '\'' || c == '$' || c == '[' || c == ']' || c == ',';
}
static bool is_name_char(int32_t c) { return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Ends the token at the current position, replacing any end marked earlier.
static bool accept(Scanner *scanner, TSLexer *lexer, enum TokenType type)
{
    lexer->mark_end(lexer);
    lexer->result_symbol = type;
    scanner->midLine = type != NEWLINE;
    return true;
}

// Skips blanks, and a backslash that ends a line together with that line
// break. A backslash elsewhere is skipped like a blank.
static void skip_blanks_and_continuations(TSLexer *lexer)
{
    for (;;) {
        while (!lexer->eof(lexer) && is_blank(lexer->lookahead)) lexer->advance(lexer, true);
        if (lexer->lookahead != '\\') return;
        // Only a backslash followed by blanks and a line break continues.
        lexer->mark_end(lexer);
        lexer->advance(lexer, true);
        while (!lexer->eof(lexer) && is_blank(lexer->lookahead)) lexer->advance(lexer, true);
        if (lexer->lookahead == '\r') lexer->advance(lexer, true);
        if (lexer->lookahead != '\n') return;
        // Loops again, so indentation and further continuations go in the same call. midLine stays
        // set, so the next line's first word is not taken for a keyword.
        lexer->advance(lexer, true);
    }
}

bool tree_sitter_dockerfile_external_scanner_scan(void *payload, TSLexer *lexer, const bool *valid)
{
    Scanner *scanner = (Scanner *)payload;
    if (scanner->midLine) {
        skip_blanks_and_continuations(lexer);
    } else {
        while (!lexer->eof(lexer) && is_blank(lexer->lookahead)) lexer->advance(lexer, true);
    }
    if (lexer->eof(lexer)) return false;

    if (lexer->lookahead == '\n' || lexer->lookahead == '\r') {
        if (!valid[NEWLINE]) return false;
        if (lexer->lookahead == '\r') lexer->advance(lexer, false);
        if (lexer->lookahead == '\n') lexer->advance(lexer, false);
        return accept(scanner, lexer, NEWLINE);
    }
    if (!scanner->midLine) {
        // Must come before the keyword, whose loop would accept "#" as an ordinary character.
        if (valid[COMMENT] && lexer->lookahead == '#') {
            while (!is_eol(lexer)) lexer->advance(lexer, false);
            return accept(scanner, lexer, COMMENT);
        }
        if (valid[KEYWORD]) {
            bool any = false;
            while (!is_word_end(lexer)) {
                lexer->advance(lexer, false);
                any = true;
            }
            // A line starting with a character that ends words, such as "[", gives a keyword of
            // that one character, so the token is never empty.
            if (!any) lexer->advance(lexer, false);
            return accept(scanner, lexer, KEYWORD);
        }
    }
    int32_t c = lexer->lookahead;
    if ((c == '"' || c == '\'') && valid[STRING]) {
        lexer->advance(lexer, false);
        while (!is_eol(lexer) && lexer->lookahead != c) {
            // Steps over an escaped quote: "a\"b" is one string. The check after it keeps a
            // backslash at the line end from pulling in the line break.
            if (lexer->lookahead == '\\') lexer->advance(lexer, false);
            if (!is_eol(lexer)) lexer->advance(lexer, false);
        }
        // An unclosed string ends at the line break and is still a STRING.
        if (lexer->lookahead == c) lexer->advance(lexer, false);
        return accept(scanner, lexer, STRING);
    }
    if (c == '$' && valid[VARIABLE]) {
        lexer->advance(lexer, false);
        // "${TAG:-x}" runs to the first "}" or the line end, "$TAG" to the first character outside
        // a name; a bare "$" is a variable by itself.
        if (lexer->lookahead == '{') {
            while (!is_eol(lexer) && lexer->lookahead != '}') lexer->advance(lexer, false);
            if (lexer->lookahead == '}') lexer->advance(lexer, false);
        } else {
            while (is_name_char(lexer->lookahead)) lexer->advance(lexer, false);
        }
        return accept(scanner, lexer, VARIABLE);
    }
    if ((c == '[' || c == ']' || c == ',') && valid[PUNCTUATION]) {
        lexer->advance(lexer, false);
        return accept(scanner, lexer, PUNCTUATION);
    }
    bool flag = false;
    if (c == '-') {
        lexer->advance(lexer, false);
        flag = lexer->lookahead == '-';
    }
    // The dash already read counts, so a lone "-" does not take the blank after it. "--from=x" is
    // a flag, "-y" a word.
    bool any = flag || c == '-';
    while (!is_word_end(lexer)) {
        lexer->advance(lexer, false);
        any = true;
    }
    // A character that starts no other valid token is a word of its own.
    if (!any) lexer->advance(lexer, false);
    if (flag && valid[FLAG]) return accept(scanner, lexer, FLAG);
    if (valid[WORD]) return accept(scanner, lexer, WORD);
    return false;
}
