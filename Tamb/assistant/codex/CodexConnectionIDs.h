#pragma once

#include <string>

namespace tamb {

class JSONValue;

// The text form of a JSON-RPC id, by which server requests are keyed and
// shown: an integer's decimal digits, a string as itself, any other value
// as its JSON text.
std::string codexIDText(const JSONValue &id);

} // namespace tamb
