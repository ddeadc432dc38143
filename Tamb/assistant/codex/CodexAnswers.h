#pragma once

#include "foundation/Dispatch.h"

#include <functional>
#include <utility>

namespace tamb::codex {

// Hands a provider operation's result to its caller on the main thread,
// where the chat that asked lives.
template<class T> void answerOnMain(std::function<void(T)> done, T value)
{
    runOnMain([done = std::move(done), value = std::move(value)]() mutable {
        if (done)
            done(std::move(value));
    });
}

} // namespace tamb::codex
