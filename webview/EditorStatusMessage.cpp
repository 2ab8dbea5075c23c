/*
 * Paints a list of text lines as one vertically centred block, styling each line by its position.
 * One pass adds up the row heights and a second draws from the resulting top, so both must compute
 * a row's height alike. The painted text then goes to a test hook, which writes a file only when
 * an environment variable names one.
 */
#include "webview/EditorStatusMessage.h"

namespace ruvo
{
namespace
{
void noteForTests (const juce::StringArray& lines)
{
    static juce::String lastWritten;
    const auto path = juce::SystemStats::getEnvironmentVariable ("RUVO_WEBVIEW_PAINTED_TEXT", {});
    const auto text = lines.joinIntoString ("\n") + "\n";

    if (path.isEmpty() || ! juce::File::isAbsolutePath (path) || text == lastWritten)
        return;

    // Set before the write, so a failed write is not retried until the text changes.
    lastWritten = text;
    juce::File (path).replaceWithText (text, false, false, "\n");
}

/** The default sans-serif face at this height, measured as JUCE 7 measures fonts: JUCE 8's own
    metrics draw the same height smaller, and the message looks the same with either. */
juce::Font messageFont (float height, bool bold)
{
    const auto style = bold ? juce::Font::bold : juce::Font::plain;
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (height, style)
                           .withName (juce::Font::getDefaultSansSerifFontName())
                           .withMetricsKind (juce::TypefaceMetricsKind::legacy));
#else
    return juce::Font (height, style);
#endif
}
} // namespace

void paintStatusMessage (juce::Graphics& g, juce::Rectangle<int> area, const juce::StringArray& lines)
{
    g.setColour (EditorLook::background);
    g.fillRect (area);

    // An empty list still clears the area, but a test file keeps its earlier text.
    if (lines.isEmpty())
        return;

    struct Style
    {
        juce::Colour colour;
        float height;
        bool bold;
    };

    const Style styles[] = { { EditorLook::title, 22.0f, true },
                             { EditorLook::text, 16.0f, false },
                             { EditorLook::fix, 16.0f, true },
                             { EditorLook::address, 13.0f, false } };

    const auto width = juce::jmin (area.getWidth() - 40, 760);
    const auto lineGap = 12;
    auto totalHeight = 0;

    // Rows hold two text lines each: height 22 gives ceil (30.8) * 2 = 62. Four lines take 62 + 46
    // + 46 + 38 plus four gaps of 12, so 240, and start 120 above the centre. Lines past the
    // fourth reuse the last style.
    for (int i = 0; i < lines.size(); ++i)
        totalHeight += (int) std::ceil (styles[juce::jmin (i, 3)].height * 1.4f) * 2 + lineGap;

    auto y = area.getCentreY() - totalHeight / 2;

    for (int i = 0; i < lines.size(); ++i)
    {
        const auto& style = styles[juce::jmin (i, 3)];
        g.setColour (style.colour);
        g.setFont (messageFont (style.height, style.bold));
        const auto height = (int) std::ceil (style.height * 1.4f) * 2;
        // The scale of 1.0 keeps long text from being squeezed horizontally to fit.
        g.drawFittedText (lines[i], juce::Rectangle<int> (area.getCentreX() - width / 2, y, width, height),
                          juce::Justification::centred, 2, 1.0f);
        y += height + lineGap;
    }

    noteForTests (lines);
}
} // namespace ruvo
