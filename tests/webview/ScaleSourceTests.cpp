/*
 * Checks how a display scale is split into a whole window scale and a zoom whose product gives the
 * scale, and how a scale travels as text. The split is tested with a free choice of window scale
 * and with a given one.
 */
#include "webview/ScaleSource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
namespace Scale = ruvo::ScaleSource;

TEST (ScaleSource, WholeScalesAreGtksOwnAndTheRestIsZoom)
{
    struct Case
    {
        double scale;
        int windowScale;
        double zoom;
    };

    // 2.5 becomes window scale 2 with zoom 1.25, since 2 * 1.25 = 2.5. 1.999 counts as 2, with
    // zoom 1.0 and not 0.9995. Zero, negative, huge and non-finite scales fall back to 1.
    const Case cases[] = {
        { 1.0, 1, 1.0 },
        { 2.0, 2, 1.0 },
        { 3.0, 3, 1.0 },
        { 1.5, 1, 1.5 },
        { 1.25, 1, 1.25 },
        { 2.5, 2, 1.25 },
        { 1.999, 2, 1.0 },
        { 0.5, 1, 0.5 },
        { 0.0, 1, 1.0 },
        { -2.0, 1, 1.0 },
        { 100.0, 1, 1.0 },
        { std::nan (""), 1, 1.0 },
        { std::numeric_limits<double>::infinity(), 1, 1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.scale);
        const auto engine = Scale::engineScaleFor (c.scale);
        EXPECT_EQ (engine.windowScale, c.windowScale);
        EXPECT_NEAR (engine.zoom, c.zoom, 1e-9);
    }
}

// A view that joins others in a helper keeps the display's window scale and zooms the rest,
// also below 1; where the scales match it is the same as on its own.
TEST (ScaleSource, WithinAWindowScaleTheZoomDoesTheRest)
{
    struct Case
    {
        double scale;
        int windowScale;
        double zoom;
    };

    // The zoom is the scale divided by the window scale: 3.0 within 2 gives 1.5. An unusable 0.0
    // counts as 1.0 first, hence 0.5.
    const Case cases[] = {
        { 2.0, 2, 1.0 }, { 1.999, 2, 1.0 }, { 1.0, 2, 0.5 }, { 3.0, 2, 1.5 },
        { 1.5, 1, 1.5 }, { 2.0, 1, 2.0 },   { 0.0, 2, 0.5 }, { std::nan (""), 1, 1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.scale) + " within " + std::to_string (c.windowScale));
        const auto engine = Scale::engineScaleWithin (c.scale, c.windowScale);
        EXPECT_EQ (engine.windowScale, c.windowScale);
        EXPECT_NEAR (engine.zoom, c.zoom, 1e-9);
    }
}

TEST (ScaleSource, TextRoundTripsAndRefusesNonsense)
{
    // A refused text becomes -1.0, which is near none of these scales, so it fails too.
    for (const auto scale : { 1.0, 2.0, 1.5, 1.25, 0.25, 8.0 })
        EXPECT_NEAR (Scale::parseScale (Scale::scaleText (scale)).value_or (-1.0), scale, 1e-4) << scale;

    // The whole text must be a finite number in range: "1e400" overflows a double, and "9" lies
    // above the 8.0 accepted above.
    for (const auto* text : { "", "2x", "abc", "nan", "inf", "0", "-1", "9", " 2", "1e400" })
        EXPECT_FALSE (Scale::parseScale (text).has_value()) << text;

    // Even NaN is written as a scale that parseScale accepts.
    EXPECT_EQ (Scale::scaleText (std::nan ("")), "1.0000");
}
} // namespace
