// The tokens of INI files. Which token a piece of text is depends on where
// it stands on its line, which the parser tells through valid_symbols.

#include "tree_sitter/parser.h"

#include <stdbool.h>

enum TokenType { COMMENT, LBRACKET, SECTION_NAME, RBRACKET, SETTING_NAME, SEPARATOR, SETTING_VALUE, NEWLINE, TOKEN_COUNT };

void *tree_sitter_ini_external_scanner_create(void) { return NULL; }
void tree_sitter_ini_external_scanner_destroy(void *payload) { (void)payload; }
unsigned tree_sitter_ini_external_scanner_serialize(void *payload, char *buffer)
{
    (void)payload;
    (void)buffer;
    return 0;
}
void tree_sitter_ini_external_scanner_deserialize(void *payload, const char *buffer, unsigned length)
{
    (void)payload;
    (void)buffer;
    (void)length;
}

static bool is_eol(TSLexer *lexer) { return lexer->eof(lexer) || lexer->lookahead == '\n' || lexer->lookahead == '\r'; }
static bool is_blank(int32_t c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; }

// Consumes up to (not including) a stop character or the line end; the
// token ends after its last non-blank character. False when empty.
static bool scan_text(TSLexer *lexer, int32_t stop1, int32_t stop2)
{
    bool any = false;
    while (!is_eol(lexer) && lexer->lookahead != stop1 && lexer->lookahead != stop2) {
        bool blank = is_blank(lexer->lookahead);
        lexer->advance(lexer, false);
        if (!blank) {
            lexer->mark_end(lexer);
            any = true;
        }
    }
    return any;
}

bool tree_sitter_ini_external_scanner_scan(void *payload, TSLexer *lexer, const bool *valid)
{
    (void)payload;
    bool recovering = true;
    for (int i = 0; i < TOKEN_COUNT; ++i) recovering = recovering && valid[i];

    while (!lexer->eof(lexer) && is_blank(lexer->lookahead)) lexer->advance(lexer, true);
    if (lexer->eof(lexer)) return false;

    if (lexer->lookahead == '\n' || lexer->lookahead == '\r') {
        if (!valid[NEWLINE]) return false;
        if (lexer->lookahead == '\r') lexer->advance(lexer, false);
        if (lexer->lookahead == '\n') lexer->advance(lexer, false);
        lexer->mark_end(lexer);
        lexer->result_symbol = NEWLINE;
        return true;
    }
    if (!recovering && valid[SETTING_VALUE]) {
        lexer->result_symbol = SETTING_VALUE;
        return scan_text(lexer, '\n', '\n');
    }
    if (valid[SEPARATOR] && (lexer->lookahead == '=' || lexer->lookahead == ':')) {
        lexer->advance(lexer, false);
        lexer->mark_end(lexer);
        lexer->result_symbol = SEPARATOR;
        return true;
    }
    if (!recovering && valid[SECTION_NAME] && lexer->lookahead != ']') {
        lexer->result_symbol = SECTION_NAME;
        return scan_text(lexer, ']', ']');
    }
    if (valid[RBRACKET] && lexer->lookahead == ']') {
        lexer->advance(lexer, false);
        lexer->mark_end(lexer);
        lexer->result_symbol = RBRACKET;
        return true;
    }
    if (valid[COMMENT] && (lexer->lookahead == '#' || lexer->lookahead == ';')) {
        while (!is_eol(lexer)) lexer->advance(lexer, false);
        lexer->mark_end(lexer);
        lexer->result_symbol = COMMENT;
        return true;
    }
    if (valid[LBRACKET] && lexer->lookahead == '[') {
        lexer->advance(lexer, false);
        lexer->mark_end(lexer);
        lexer->result_symbol = LBRACKET;
        return true;
    }
    if (valid[SETTING_NAME]) {
        lexer->result_symbol = SETTING_NAME;
        if (scan_text(lexer, '=', ':')) return true;
        // A line that starts with its separator has an empty name: the
        // separator itself is taken as the name so the line still parses.
        lexer->advance(lexer, false);
        lexer->mark_end(lexer);
        return true;
    }
    return false;
}
