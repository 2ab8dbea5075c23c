#include "webview/ScaleSource.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace ruvo::ScaleSource
{
namespace
{
bool isSane (double scale) { return std::isfinite (scale) && scale >= 0.25 && scale <= 8.0; }
} // namespace

EngineScale engineScaleFor (double scale)
{
    if (! isSane (scale))
        return {};

    // Within a hair of a whole number it is one: no zoom, crisp pixel-for-pixel text.
    const auto nearest = std::round (scale);

    if (nearest >= 1.0 && std::abs (scale - nearest) < 0.01)
        return { static_cast<int> (nearest), 1.0 };

    const auto whole = std::max (1.0, std::floor (scale));
    return { static_cast<int> (whole), scale / whole };
}

EngineScale engineScaleWithin (double scale, int windowScale)
{
    if (windowScale < 1)
        return engineScaleFor (scale);

    const auto zoom = (isSane (scale) ? scale : 1.0) / windowScale;
    // Within a hair of the window scale: no zoom, as engineScaleFor would say.
    return { windowScale, std::abs (zoom - 1.0) < 0.01 / windowScale ? 1.0 : zoom };
}

std::string scaleText (double scale)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%.4f", isSane (scale) ? scale : 1.0);
    return text;
}

std::optional<double> parseScale (std::string_view text)
{
    const std::string copy (text);
    char* end = nullptr;
    const auto value = std::strtod (copy.c_str(), &end);

    // Exactly a number: strtod would also take leading blanks.
    if (copy.empty() || ! (std::isdigit (static_cast<unsigned char> (copy.front())) || copy.front() == '.') ||
        end != copy.c_str() + copy.size() || ! isSane (value))
        return {};

    return value;
}
} // namespace ruvo::ScaleSource
