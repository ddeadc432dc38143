#pragma once

#include <utility>

namespace tamb {

// Stores `value` in an observed field and emits `changed` with `which`, only
// when the value differs. Returns whether it did.
template <typename Value, typename Changed, typename Which>
bool updateField(Value &field, Value value, const Changed &changed, const Which &which)
{
    if (value == field) return false;
    field = std::move(value);
    changed.emit(which);
    return true;
}

} // namespace tamb
