#pragma once

#include "agents/ProviderKind.h"

namespace tamb {

// The back-end's name where it stands on its own (menus, the Tasks list,
// refusals): "Claude API", "Claude Code", "Codex".
const char *providerTitle(ProviderKind provider);
// Its name beside a model or a reply, where "Code" goes without saying:
// "Claude API", "Claude", "Codex".
const char *providerShortTitle(ProviderKind provider);

} // namespace tamb
