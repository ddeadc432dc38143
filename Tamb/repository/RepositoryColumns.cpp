/*
 * Bounds the browser's column and split sizes: plain arithmetic on its arguments, with no state
 * kept. One group of functions turns a stored choice and the view's size into a size to lay out,
 * and the dragged ones turn a pointer's distance back into the choice to store. Both directions
 * use the same bounds, so a stored drag reads back within them. Where an upper and a lower bound
 * conflict in a small view, the lower bound is applied last and wins.
 */
#include "repository/RepositoryColumns.h"

#include <algorithm>
#include <cmath>

namespace tamb {

namespace {

// The lower bound first, then the upper; a value that is no number is not
// at least the lower bound, so it becomes it.
double clampLowFirst(double value, double low, double high)
{
    if (!(value >= low)) value = low;
    return std::min(value, high);
}

} // namespace

double RepositoryColumns::listFraction(double stored)
{
    return clampLowFirst(stored, minimumListFraction, maximumListFraction);
}

double RepositoryColumns::navigatorWidth(double stored, double width)
{
    // The cap shrinks with the view but stops at the minimum: a stored 300 gives 240 in a view 600
    // across, and 170 in one 400 across, where four tenths would be 160.
    return std::min(clampLowFirst(stored, minimumNavigatorWidth, maximumNavigatorWidth),
                    std::max(0.4 * width, minimumNavigatorWidth));
}

double RepositoryColumns::wideListWidth(double storedFraction, double width, double navigator)
{
    return std::max(listFraction(storedFraction) * (width - navigator), minimumListWidth);
}

double RepositoryColumns::mediumListWidth(double storedFraction, double width)
{
    return std::max(width * listFraction(storedFraction), minimumListWidth);
}

double RepositoryColumns::narrowListHeight(double height) { return std::max(0.4 * height, minimumListHeight); }

double RepositoryColumns::draggedNavigatorWidth(double navigator, double distance, double width)
{
    return std::min(clampLowFirst(navigator + distance, minimumNavigatorWidth, maximumNavigatorWidth),
                    std::max(0.4 * width, minimumNavigatorWidth));
}

std::optional<double> RepositoryColumns::draggedWideListFraction(double list, double distance, double width, double navigator)
{
    const double rest = width - navigator;
    // Written as a negation so that a width that is no number also ends here, before the division.
    if (!(rest > 0)) return std::nullopt;
    return clampLowFirst((list + distance) / rest, minimumListFraction, maximumListFraction);
}

double RepositoryColumns::draggedMediumListFraction(double list, double distance, double width)
{
    return clampLowFirst((list + distance) / width, minimumListFraction, maximumListFraction);
}

double RepositoryDetailSplit::minimumTop(double header) { return header + 10 + rowHeight + 8; }

double RepositoryDetailSplit::maximumTop(double total, double header) { return std::max(total - 120, minimumTop(header)); }

double RepositoryDetailSplit::naturalFileRowsHeight(size_t files, double total)
{
    // At a total of 600, 0.34 gives 204, clamped to 200; ten files want 240, so 200 remains and
    // rounds down to 8 rows, 192 points. No files still gives one row.
    const double limit = std::min(double(files) * rowHeight, std::clamp(0.34 * total, 48.0, 200.0));
    return std::max(std::floor(limit / rowHeight), 1.0) * rowHeight;
}

double RepositoryDetailSplit::topHeight(double storedFraction, size_t files, double total, double header)
{
    const double low = minimumTop(header);
    const double high = maximumTop(total, header);
    if (storedFraction > 0) {
        const double fraction = clampLowFirst(storedFraction, minimumFraction, maximumFraction);
        // The low bound comes last, so the header and one row stay visible even when the share is
        // smaller.
        return std::max(low, std::min(total * fraction, high));
    }
    const double natural = naturalFileRowsHeight(files, total) + header + 10 + 8;
    return std::max(low, std::min(natural, high));
}

std::optional<double> RepositoryDetailSplit::draggedFraction(double top, double distance, double total, double header)
{
    if (!(total > 0)) return std::nullopt;
    const double moved = std::max(minimumTop(header), std::min(top + distance, maximumTop(total, header)));
    const double fraction = moved / total;
    // topHeight reads a stored 0 as natural sizing.
    if (fraction <= 0) return 0.0;
    return clampLowFirst(fraction, minimumFraction, maximumFraction);
}

} // namespace tamb
