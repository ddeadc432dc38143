#pragma once

#include <functional>
#include <memory>
#include <optional>

class QKeyEvent;

namespace tamb {

class EditorTextView;

// How fast a held arrow key moves the caret. The raw values are stored
// settings.
enum class CaretSpeed : int { normal = 0, fast = 1 };

// The case of a raw value; nothing for any other value.
constexpr std::optional<CaretSpeed> caretSpeedFromRawValue(int raw)
{
    switch (raw) {
    case 0:
        return CaretSpeed::normal;
    case 1:
        return CaretSpeed::fast;
    default:
        return std::nullopt;
    }
}

// The editor's own repeat of a held arrow key, which replaces the system's
// key repeat so that the caret moves at the editor's caret speed. The text
// view starts it on an arrow key-down and stops it on that key's release,
// on any other key, on focus loss and on a change of speed; the repeater
// hands its repeated events to the view's engine key handling (the
// dispatch it is made with). Main thread only.
class HeldKeyRepeat {
public:
    // Delivers one repeated key-down to the engine.
    using Dispatch = std::function<void(QKeyEvent &)>;

    virtual ~HeldKeyRepeat() = default;

    virtual void start(const QKeyEvent &event) = 0;
    virtual void stop() = 0;
    // The key being repeated (a Qt::Key), or nothing.
    virtual std::optional<int> heldKey() const = 0;
    virtual CaretSpeed speed() const = 0;
    virtual void setSpeed(CaretSpeed speed) = 0;
};

// Makes the repeater of a view. The view is held weakly by what it makes.
using HeldKeyRepeatFactory = std::function<std::unique_ptr<HeldKeyRepeat>(EditorTextView &view, HeldKeyRepeat::Dispatch dispatch)>;

} // namespace tamb
