#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "foundation/JSONValue.h"
#include "language/Diagnostic.h"
#include "language/LSPConnection.h"
#include "language/LSPServerKind.h"

namespace tamb {

class DispatchQueue;

// The per-window manager of language servers. For now: the server handle's
// handshake, and the decoders that turn server and tsserver replies into
// the editor's own values (all pure).
class LSPState {
public:
    // One server per kind and project root. Touched on the main thread only.
    class Handle {
    public:
        Handle(LSPServerKind kind, std::string projectRoot) : kind(std::move(kind)), projectRoot(std::move(projectRoot)) {}

        LSPServerKind kind;
        std::string projectRoot; // a folder path
        std::shared_ptr<LSPConnection> connection;
        // The handshake succeeded; until then document messages wait in
        // sendQueue, in order.
        bool ready = false;
        std::vector<std::function<void()>> sendQueue;
        std::vector<std::string> completionTriggers;
        bool completionResolves = false;
        bool interFileDiagnostics = false;
        // The server failed; it is never started again on this handle.
        bool unavailable = false;
        std::optional<std::string> failureReason;

        // Runs `action` at once on a ready handle and queues it on one that
        // is starting. An unavailable handle drops it: it will never be
        // ready, and a queue kept for it would only grow.
        void submit(std::function<void()> action);
    };

    // The params of "initialize": exactly what this client supports.
    static JSONValue initializeParams(int32_t processId, const std::string &projectRoot, const LSPServerKind &kind);
    // "file://" and the percent-encoded folder path, ending in "/".
    static std::string folderURI(const std::string &path);
    // Sends "initialize" (30 s) on the handle's freshly attached connection;
    // the reply is handled on `replyQueue` (the main queue by default).
    static void sendInitialize(const std::shared_ptr<Handle> &handle, const std::shared_ptr<LSPConnection> &connection,
                               DispatchQueue *replyQueue = nullptr);
    // Ready (initialized sent, settings pushed, capabilities read, queue
    // flushed) or unavailable (queue dropped, server closed). Ignored when
    // the handle is gone or runs another connection by now.
    static void handleInitializeReply(const std::weak_ptr<Handle> &handle, const std::shared_ptr<LSPConnection> &connection,
                                      const LSPReply &reply);
    // What the server offers for completion and diagnostics.
    static void applyServerCapabilities(Handle &handle, const std::optional<JSONValue> &result);
    // "initialize failed: " and the failure's case (with code and message).
    static std::string initializeFailureReason(const LSPError &error);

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
