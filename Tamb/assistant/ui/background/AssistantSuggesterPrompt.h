#pragma once

namespace tamb::AssistantSuggester {

// The fixed instructions of the next-move prompt, in two parts: the opening
// ends with an opening double quote and the body begins with the closing
// one, so that the words of the open-offer note sit between them exactly as
// the closing report spells them. The body ends with "User: ", ready for the
// user's message.
const char *suggesterInstructionsOpening();
const char *suggesterInstructionsBody();

} // namespace tamb::AssistantSuggester
