/*
 * Declares one factory function per manager, each turning a reference to the same model into a
 * heap-allocated Window of the type nested in that manager's class. The caller names the manager
 * through the function it picks and gets back sole ownership of the result. Nothing is defined
 * here, so code that only wires managers up needs no knowledge of the concrete classes behind the
 * pointers.
 */
#pragma once

// The model's answers to what each of its managers asks of the window
// (AppModelWindows.cpp): each manager is made with its own, and sees the
// model through it alone.

#include <memory>

#include "workspace/AppModelChats.h"
#include "workspace/AppModelDiffEdits.h"
#include "workspace/AppModelDiffFiles.h"
#include "workspace/AppModelDocuments.h"
#include "workspace/AppModelFileOpens.h"
#include "workspace/AppModelFileOutlineFace.h"
#include "workspace/AppModelFileRows.h"
#include "workspace/AppModelGit.h"
#include "workspace/AppModelModeBarFace.h"
#include "workspace/AppModelNavigation.h"
#include "workspace/AppModelPanes.h"
#include "workspace/AppModelPersistence.h"
#include "workspace/AppModelQuickOpenFace.h"
#include "workspace/AppModelDiffPaneFace.h"
#include "workspace/AppModelAssistantPaneFace.h"
#include "workspace/AppModelGitPaneFace.h"
#include "workspace/AppModelPreviewFace.h"
#include "workspace/AppModelSideChatFace.h"
#include "workspace/AppModelSidebar.h"
#include "workspace/AppModelTools.h"
#include "workspace/AppModelWatcher.h"

namespace tamb {

// A forward declaration is enough because the model appears below only as a reference; this also
// lets the header that defines it include this one without a cycle.
class AppModel;

// The model is taken by non-const reference, so there is no null case, and the returned pointer
// owns the Window but not the model.
std::unique_ptr<AppModelSidebar::Window> sidebarWindowOf(AppModel &model);
std::unique_ptr<AppModelChats::Window> chatsWindowOf(AppModel &model);
std::unique_ptr<AppModelWatcher::Window> watcherWindowOf(AppModel &model);
std::unique_ptr<AppModelTools::Window> toolsWindowOf(AppModel &model);
std::unique_ptr<AppModelGit::Window> gitWindowOf(AppModel &model);
std::unique_ptr<AppModelPersistence::Window> persistenceWindowOf(AppModel &model);
std::unique_ptr<AppModelPanes::Window> panesWindowOf(AppModel &model);
std::unique_ptr<AppModelNavigation::Window> navigationWindowOf(AppModel &model);
// The manager is spelled out in each function name because C++ cannot overload on return type
// alone, and the parameter lists are identical.
std::unique_ptr<AppModelDiffFiles::Window> diffFilesWindowOf(AppModel &model);
std::unique_ptr<AppModelDiffEdits::Window> diffEditsWindowOf(AppModel &model);
std::unique_ptr<AppModelDocuments::Window> documentsWindowOf(AppModel &model);
std::unique_ptr<AppModelFileOpens::Window> fileOpensWindowOf(AppModel &model);
std::unique_ptr<AppModelFileRows::Window> fileRowsWindowOf(AppModel &model);
// Window is a nested type, which cannot be forward declared from outside its class, so each return
// type here relies on its manager's header being included above.
std::unique_ptr<AppModelQuickOpenFace::Window> quickOpenFaceWindowOf(AppModel &model);
std::unique_ptr<AppModelDiffPaneFace::Window> diffPaneFaceWindowOf(AppModel &model);
std::unique_ptr<AppModelAssistantPaneFace::Window> assistantPaneFaceWindowOf(AppModel &model);
std::unique_ptr<AppModelGitPaneFace::Window> gitPaneFaceWindowOf(AppModel &model);
std::unique_ptr<AppModelPreviewFace::Window> previewFaceWindowOf(AppModel &model);
std::unique_ptr<AppModelSideChatFace::Window> sideChatFaceWindowOf(AppModel &model);
std::unique_ptr<AppModelFileOutlineFace::Window> fileOutlineFaceWindowOf(AppModel &model);
std::unique_ptr<AppModelModeBarFace::Window> modeBarFaceWindowOf(AppModel &model);

} // namespace tamb
