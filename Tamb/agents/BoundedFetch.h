#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace tamb {

// One plain GET whose answer is bounded: the body may not pass `maxBytes`
// (the request is dropped when it does), the whole exchange may not pass
// `timeout`, and a redirect is followed only where it keeps the request's
// guarantees: from https only to https, and with `sameOrigin` (a request
// carrying a credential in its headers) only to the same scheme, host and
// port. Main thread; `done` runs once there.
struct BoundedFetch {
    std::string url;
    std::map<std::string, std::string> headers;
    int64_t maxBytes = 65536;
    std::chrono::milliseconds timeout{15000};
    bool sameOrigin = false;

    struct Reply {
        int status = 0;    // 0: no HTTP answer
        std::string body;  // the whole body, when it came within bounds
        bool complete = false; // an answer within every bound
        std::string error; // why not, for the log
    };
    void get(std::function<void(Reply)> done) const;

    // Whether a redirect from `from` to `to` may be followed.
    static bool redirectAllowed(const std::string &from, const std::string &to, bool sameOrigin);
};

} // namespace tamb
