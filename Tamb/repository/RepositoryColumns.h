#pragma once

#include <cstddef>
#include <optional>

namespace tamb {

// The widths of the repository browser's columns, from the stored choices
// and the view's size, and the choices a drag of a column boundary stores.
// Wide: the navigator, then the list, then the detail filling the rest;
// medium: the list and the detail; narrow: the list stacked over the
// detail. Sizes in points.
struct RepositoryColumns {
    static constexpr double defaultNavigatorWidth = 208;
    static constexpr double defaultListFraction = 0.35;
    static constexpr double minimumNavigatorWidth = 170;
    static constexpr double maximumNavigatorWidth = 420;
    static constexpr double minimumListWidth = 260;
    static constexpr double minimumListFraction = 0.22;
    static constexpr double maximumListFraction = 0.72;
    static constexpr double minimumListHeight = 160;
    // The handles over the boundaries are this wide, centred on them.
    static constexpr double handleWidth = 7;
    // The scope bar over the list when the navigator is hidden.
    static constexpr double scopeBarHeight = 30;

    // The list's share of the width right of the navigator, in its bounds;
    // a value that is no number counts as the lower bound.
    static double listFraction(double stored);
    // The navigator's width in a wide view `width` points across; at most
    // four tenths of the view, never under its minimum.
    static double navigatorWidth(double stored, double width);
    // The list's width in a wide view, right of a navigator that wide.
    static double wideListWidth(double storedFraction, double width, double navigator);
    // The list's width in a medium view.
    static double mediumListWidth(double storedFraction, double width);
    // The list's height in a narrow view `height` points high.
    static double narrowListHeight(double height);

    // The navigator width to store when its boundary is dragged `distance`
    // points from where it lay (`navigator`, in a view `width` across).
    static double draggedNavigatorWidth(double navigator, double distance, double width);
    // The fraction to store when the list's trailing boundary, `list`
    // points from the navigator, is dragged; none when no width is left
    // right of the navigator.
    static std::optional<double> draggedWideListFraction(double list, double distance, double width, double navigator);
    static double draggedMediumListFraction(double list, double distance, double width);
};

// The detail column's split: the commit's header and file rows over the
// diff. Natural sizing opens the rows at whole 24-point rows (one to
// eight); a dragged divider stores its share of the column's height.
// `header` is the header's measured height, `total` the column's.
struct RepositoryDetailSplit {
    static constexpr double rowHeight = 24;
    static constexpr double minimumFraction = 0.12;
    static constexpr double maximumFraction = 0.8;

    // The header, the list's insets and one row.
    static double minimumTop(double header);
    static double maximumTop(double total, double header);
    static double naturalFileRowsHeight(size_t files, double total);
    // The top region's height: the stored fraction's share when above 0,
    // else the natural rows', within the bounds.
    static double topHeight(double storedFraction, size_t files, double total, double header);
    // The fraction to store when the divider, now `top` down, is dragged
    // `distance` points (downwards positive); none in a column of no height.
    static std::optional<double> draggedFraction(double top, double distance, double total, double header);
};

} // namespace tamb
