#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ruvo
{
/** The product's dark look where no page is showing. */
namespace EditorLook
{
const juce::Colour background { 0xff15161a };
const juce::Colour title { 0xfff0f1f4 };
const juce::Colour text { 0xffb9bec9 };
const juce::Colour fix { 0xff8fd0ff };
const juce::Colour address { 0xff7d828c };
} // namespace EditorLook

/** Paints the lines of a diagnosis (title, what went wrong, the fix, the address) centred in
    the area, on the dark background. Message thread only (it paints).

    For tests, which read what was painted without an accessibility layer: when
    RUVO_WEBVIEW_PAINTED_TEXT names a file, the painted lines are written to it, one a line.
*/
void paintStatusMessage (juce::Graphics&, juce::Rectangle<int> area, const juce::StringArray& lines);
} // namespace ruvo
