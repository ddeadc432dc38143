#pragma once

#include <functional>
#include <string>

#include "foundation/JSONValue.h"

class QUrl;

namespace tamb {
class AppModelChats;
}

namespace tamb::shell {

// What Help › Copy Diagnostics puts on the clipboard: four build lines,
// then, when the window's chat shows a transcript with rows, what its
// transcript reports of its scroll place, widths, ink and heights.
std::string buildInfoLines();
// The version, then the build number and the commit in parentheses:
// "1.4 (212, 0123abcd)"; "?" for what the build did not write.
std::string buildSummary();
// The transcript section for a transcript's diagnostics report; empty
// when the report names no rows.
std::string transcriptDiagnosticsSection(const JSONValue &report);
std::string diagnosticsText(AppModelChats *model);

// Help › Report an Issue…: a mail draft to the issue mailbox, its subject
// naming the build, its body a short questionnaire over the diagnostics
// text. Only opened for the user to read and send: nothing is sent from
// here. An empty URL when it cannot be formed.
inline constexpr const char *issueMailbox = "issues@tamb.dev";
QUrl issueReportURL(const std::string &diagnostics);
// What opens a mail draft: the desktop's handler of mailto links (through
// xdg-open); tests put a recorder in its place.
std::function<bool(const QUrl &)> &mailDraftOpener();

} // namespace tamb::shell
