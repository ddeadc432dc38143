#pragma once

#include <map>
#include <string>
#include <vector>

#include "assistant/chat/ChatRecords.h"
#include "assistant/model/AssistantSessionSummary.h"
#include "assistant/ui/background/BackgroundWork.h"

namespace tamb {

class AssistantTranscripts;

// Rows earliest firesAt first; rows without a time last; stable.
void sortByNextFire(std::vector<AssistantBackgroundTask> &rows);

// The Recent entries whose chat has a transcript (or a save on its way);
// the list unchanged when the transcript folder is unknown or unreadable.
std::vector<AssistantSessionSummary> restrictToStoredSessions(const std::vector<AssistantSessionSummary> &history,
                                                              const AssistantTranscripts &store);

// How far each other queued row moves while `draggedID` is dragged to
// `landing` (positive: down). Only rows that move have an entry.
std::map<std::string, double> queuedDragOffsets(const std::string &draggedID, const QueuedDrag::Landing &landing,
                                                const std::vector<QueuedSlot> &slots);

} // namespace tamb
