#pragma once

#include "webview/OneLineJson.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** The envelope of the messages between the page and the native side, and the handshake's
    "connected" payload.

    A message is an object {"type": ..., "payload": ...}. The page sends its JSON text through
    the native function "sendToPlugin"; the native side hands its JSON text, as a string, to
    the page's window.__onPluginMessage.

    Pure functions: callable on any thread.
*/

/** The version of the message protocol, sent as "bridge" in "connected". */
constexpr int messageProtocolVersion = 3;

/** A message's JSON text: an object with "type" and then "payload", on one line. */
juce::String makeMessage (const juce::String& type, const juce::var& payload);

/** The script that hands a message's JSON text to the page. A page that has not yet defined
    window.__onPluginMessage is left alone, and the message is lost.
*/
juce::String pageMessageScript (const juce::String& messageJson);

/** The name of the plug-in format the page learns from "connected". */
juce::String formatName (juce::AudioProcessor::WrapperType wrapperType);

/** The operating system this build runs on, as the page knows it ("linux" here). */
juce::String buildPlatform();

/** The processor architecture this build was compiled for ("x86_64" here). */
juce::String buildArchitecture();

/** The "connected" payload: bridge, caps, version, platform, arch and format, in that order. */
juce::var connectedPayload (juce::AudioProcessor::WrapperType wrapperType);
