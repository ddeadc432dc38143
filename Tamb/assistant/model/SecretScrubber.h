#pragma once

#include <string>
#include <string_view>

namespace tamb {

// Replaces credential-shaped runs (Anthropic and OpenAI API keys, JSON web
// tokens, refresh tokens) with placeholders. Every text from an agent's
// output or standard error passes through here before it is logged, shown
// or stored. Pure; any thread. A text without any credential marker costs
// three substring searches.
std::string scrubSecrets(std::string_view text);
// False when scrubSecrets would give the text back as it is: it holds none
// of the markers a credential starts with.
bool mayHoldSecrets(std::string_view text);

} // namespace tamb
