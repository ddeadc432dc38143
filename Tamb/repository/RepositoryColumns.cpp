#include "repository/RepositoryColumns.h"

#include <algorithm>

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
    if (!(rest > 0)) return std::nullopt;
    return clampLowFirst((list + distance) / rest, minimumListFraction, maximumListFraction);
}

double RepositoryColumns::draggedMediumListFraction(double list, double distance, double width)
{
    return clampLowFirst((list + distance) / width, minimumListFraction, maximumListFraction);
}

} // namespace tamb
