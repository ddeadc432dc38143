#pragma once

#include <utility>

namespace tamb {

// Stores `value` in `field` only when it differs. Returns whether it did.
template <typename Value, typename Given>
bool storeIfChanged(Value &field, Given &&value)
{
    if (value == field) return false;
    field = std::forward<Given>(value);
    return true;
}

// Stores `value` in an observed field and emits `changed` with `which`, only
// when the value differs. Returns whether it did.
template <typename Value, typename Changed, typename Which>
bool updateField(Value &field, Value value, const Changed &changed, const Which &which)
{
    if (!storeIfChanged(field, std::move(value))) return false;
    changed.emit(which);
    return true;
}

// The same for a signal that carries nothing.
template <typename Value, typename Changed>
bool updateField(Value &field, Value value, const Changed &changed)
{
    if (!storeIfChanged(field, std::move(value))) return false;
    changed.emit();
    return true;
}

} // namespace tamb
