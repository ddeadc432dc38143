#pragma once

// The stores a benchmark's window model writes to, all in one folder: the
// defaults, the unsaved buffers, and the workspace store over both.

#include <string>

#include "foundation/DefaultsStore.h"
#include "workspace/AppModel.h"
#include "workspace/UnsavedBufferStore.h"
#include "workspace/WorkspaceStore.h"

namespace benchsupport {

struct WindowStores {
    tamb::DefaultsStore defaults;
    tamb::UnsavedBufferStore buffers;
    tamb::WorkspaceStore store{defaults, {nullptr, nullptr, &buffers, false}};

    explicit WindowStores(const std::string &folder) : defaults(folder + "/defaults.json"), buffers(folder + "/UnsavedBuffers") {}

    // A window model's services over these stores; the caller adds its
    // queues, clock and log.
    tamb::AppModel::Services services()
    {
        tamb::AppModel::Services services;
        services.defaults = &defaults;
        services.store = &store;
        services.buffers = &buffers;
        return services;
    }
};

} // namespace benchsupport
