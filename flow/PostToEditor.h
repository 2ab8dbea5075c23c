#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>

/** Hands a worker's result back to the message thread: `step` runs there with the editor, or not
    at all when the editor has gone in the meantime (its result is dropped). Any thread. */
template <typename Editor, typename Step>
void postToEditor (juce::Component::SafePointer<Editor> editor, Step&& step)
{
    juce::MessageManager::callAsync (
        [editor, step = std::forward<Step> (step)]() mutable
        {
            if (auto* target = editor.getComponent())
                step (*target);
        });
}
