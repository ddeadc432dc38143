/*
 * Loads the preview's shared object on demand and hands out the factory it exports. The first
 * factory() call sets up GL context sharing, opens the module and resolves its entry function,
 * then keeps the outcome in one static State. Later calls, loadedFactory() and error() only read
 * that state, so asking whether the module is there never loads it.
 */
#include "preview/web/module/WebPreviewModule.h"

#include "foundation/Log.h"
#include "foundation/PathComponents.h"
#include "foundation/PerfLog.h"
#include "foundation/Spawn.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QOpenGLContext>

#include <dlfcn.h>
#include <sys/stat.h>

// Qt Gui exports this setter without declaring it in QOpenGLContext's public header, so it is
// declared by hand; the namespace macros keep the name right for a Qt built inside a namespace.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);
QT_END_NAMESPACE

namespace tamb::web_preview_module {

namespace {

constexpr const char *fileName = "tamb_web_preview.so";

struct State {
    bool tried = false;
    WebPreviewFactory *factory = nullptr;
    std::string error;
};

State &state()
{
    static State loaded;
    return loaded;
}

QOpenGLContext *sharedContext = nullptr;

void deleteSharedContext()
{
    // Cleared before the delete so that Qt is not left with a dangling global context, and only if
    // it is still this one.
    if (QOpenGLContext::globalShareContext() == sharedContext) qt_gl_set_global_share_context(nullptr);
    delete sharedContext;
    sharedContext = nullptr;
}

// The engine draws its pages in GL contexts that share with the window's;
// the context they all share is made once, before the engine's libraries
// load (they check for it), and before any of them makes a context.
void shareGLContexts()
{
    // A context that Qt or the application already shares is used as it is and is not owned here,
    // so no cleanup is registered for it.
    if (QOpenGLContext::globalShareContext()) return;
    sharedContext = new QOpenGLContext;
    sharedContext->setFormat(QSurfaceFormat::defaultFormat());
    if (!sharedContext->create()) Log::app().error("web preview: the shared GL context could not be made");
    qt_gl_set_global_share_context(sharedContext);
    qAddPostRoutine(deleteSharedContext);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

bool isFile(const std::string &path)
{
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

std::string moduleFileName()
{
    const std::string folder = parentFolder(ownExecutablePath());
    const std::string beside = folder + "/" + fileName;
    const std::string installed = folder + "/../libexec/" + fileName;
    return isFile(beside) || !isFile(installed) ? beside : installed;
}

WebPreviewFactory *factory()
{
    State &loaded = state();
    if (loaded.tried) return loaded.factory;
    // Set before the attempt, so a failure sticks too: later calls return null without another
    // dlopen or log entry.
    loaded.tried = true;
    const double start = PerfLog::now();
    shareGLContexts();
    const std::string path = moduleFileName();
    // RTLD_NOW makes an unresolved function fail here, where dlerror() can explain it, and not at
    // some later call. The handle stays open because the factory's code lives in the module.
    void *handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *reason = ::dlerror();
        loaded.error = "The web preview could not be loaded: " + std::string(reason ? reason : path);
    } else if (auto entry = reinterpret_cast<WebPreviewFactoryEntry>(::dlsym(handle, webPreviewFactorySymbol)); !entry) {
        loaded.error = "The web preview could not be loaded: " + path + " has no " + webPreviewFactorySymbol;
    } else {
        loaded.factory = entry();
    }
    if (!loaded.factory) Log::app().error(loaded.error);
    perfLogElapsed("[preview] web preview module loaded", start);
    return loaded.factory;
}

WebPreviewFactory *loadedFactory() { return state().factory; }

const std::string &error() { return state().error; }

} // namespace tamb::web_preview_module
