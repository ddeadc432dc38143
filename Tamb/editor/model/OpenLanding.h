#pragma once

namespace tamb {

// Where a followed link or an opened file lands: in the pane where the user
// acted, or in another pane (the one AppModel::otherPane picks).
enum class OpenLanding { here, otherPane };

} // namespace tamb
