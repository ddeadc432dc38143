#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "foundation/JSONValue.h"
#include "language/Diagnostic.h"
#include "language/LSPServerKind.h"

namespace tamb {

// The per-window manager of language servers. For now: the decoders that
// turn server and tsserver replies into the editor's own values. All pure.
class LSPState {
public:
    // A definition target. Lines and columns are 1-based; `length` counts
    // the characters of the target range on its first line (0 when the
    // range spans lines or has no end).
    struct Location {
        std::string url; // a file path
        int64_t line = 0;
        int64_t column = 0;
        int64_t length = 0;
        friend bool operator==(const Location &, const Location &) = default;
    };

    // What a diagnostic conversion needs of the server kind.
    struct DiagnosticLabels {
        std::string sourceLabel;
        std::optional<std::string> numericCodePrefix;
    };

    // The diagnostic sources that belong to language servers.
    static const std::set<std::string> &ownedSources();

    // The file path of a file: URI, percent-decoded, symbolic links
    // resolved; nothing for other schemes or malformed text.
    static std::optional<std::string> fileURL(std::string_view uri);

    static std::vector<Location> lspLocations(const JSONValue *result);
    static std::optional<Location> lspLocation(const JSONValue &object);
    static std::vector<Location> tsLocations(const JSONValue *body);
    static std::optional<Location> tsLocation(const JSONValue &span);

    static std::optional<std::string> lspHoverText(const JSONValue *result);
    static std::optional<std::string> markedStringText(const JSONValue &element);
    static std::optional<std::string> tsQuickInfoText(const JSONValue *body);

    static std::optional<Diagnostic> lspDiagnostic(const JSONValue &object, const DiagnosticLabels &kind);
    static std::optional<Diagnostic> lspDiagnostic(const JSONValue &object, const LSPServerKind &kind)
    {
        return lspDiagnostic(object, DiagnosticLabels{kind.sourceLabel, kind.numericCodePrefix});
    }
    static std::optional<std::string> lspRuleId(const std::string &prefix, const JSONValue &code);
    static std::optional<Diagnostic::RelatedInfo> lspRelatedInfo(const JSONValue &object);
    static std::optional<Diagnostic> tsDiagnostic(const JSONValue &object, const DiagnosticLabels &kind);
    static std::optional<Diagnostic> tsDiagnostic(const JSONValue &object, const LSPServerKind &kind)
    {
        return tsDiagnostic(object, DiagnosticLabels{kind.sourceLabel, kind.numericCodePrefix});
    }
    static std::optional<std::string> tsRuleId(const std::string &prefix, const JSONValue &object);
    static std::optional<Diagnostic::RelatedInfo> tsRelatedInfo(const JSONValue &object);

    // The `code` as the server first sent it, from a stored rule id.
    static std::optional<std::variant<int64_t, std::string>> diagnosticCodeValue(const std::optional<std::string> &ruleId,
                                                                                 const std::optional<std::string> &prefix);
    // The 1-based tsserver (line, offset) just past the end of `text`. Every
    // LF starts a line, the LF of a CR LF too, as tsserver counts them.
    static std::pair<int64_t, int64_t> tsEndPosition(std::string_view text);
};

} // namespace tamb
