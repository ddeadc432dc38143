#pragma once

namespace tamb {

// The seam row a message draws between transcript rows.
enum class TranscriptSeam { Compact, ModelChange, SessionReset, TruncatedReply };

} // namespace tamb
