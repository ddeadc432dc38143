#pragma once

// The stores a benchmark's window model writes to, all in one folder: the
// defaults, the unsaved buffers, and the workspace store over both.

#include <string>

#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"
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

    // The same, the model's main-queue work on `main` and its background,
    // subprocess and file-read work on `work`.
    tamb::AppModel::Services services(tamb::DispatchQueue &main, tamb::DispatchQueue &work)
    {
        tamb::AppModel::Services services = this->services();
        services.mainQueue = &main;
        services.backgroundQueue = services.subprocessQueue = services.fileReadQueue = &work;
        return services;
    }
};

} // namespace benchsupport
