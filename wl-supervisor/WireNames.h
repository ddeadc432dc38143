#pragma once

// The keeper speaks the wire format it shares with the application; these
// are its names for it.

#include "wire/FDChannel.h"
#include "wire/LineFramer.h"
#include "wire/WireMessage.h"

namespace wlsupervisor {

namespace FDChannel = wire::FDChannel;
using wire::Json;
using wire::LineFramer;
using wire::decodeMessage;
using wire::encodeMessage;
using wire::integerField;
using wire::numberField;
using wire::quotedNames;
using wire::stringArrayField;
using wire::stringField;

} // namespace wlsupervisor
