/*
 * Turns messages for the page into text in two steps: makeMessage wraps a type and payload as
 * one-line JSON, and pageMessageScript embeds that text in a JavaScript call. The remaining
 * functions report the plug-in format, platform and processor as short strings, which
 * connectedPayload gathers with the protocol version and the feature list. No state is kept
 * between calls.
 */
#include "plugin/MessageProtocol.h"

juce::String makeMessage (const juce::String& type, const juce::var& payload)
{
    auto* message = new juce::DynamicObject();
    message->setProperty ("type", type);
    message->setProperty ("payload", payload);
    // The var takes ownership of the reference-counted object, which is freed once the text is
    // built.
    return toOneLineJson (juce::var (message));
}

juce::String pageMessageScript (const juce::String& messageJson)
{
    // Encoding the JSON text a second time makes it a quoted string literal: {"type":"x"} is
    // passed as "{\"type\":\"x\"}", so the page receives a string to parse, not an object.
    return "if(window.__onPluginMessage) window.__onPluginMessage(" + toOneLineJson (messageJson) + ");";
}

juce::String formatName (juce::AudioProcessor::WrapperType wrapperType)
{
    switch (wrapperType)
    {
    case juce::AudioProcessor::wrapperType_VST3:
        return "vst3";
    case juce::AudioProcessor::wrapperType_AudioUnit:
        return "au";
    case juce::AudioProcessor::wrapperType_Standalone:
        return "standalone";
    // Listing these types instead of using a default lets a compiler that checks enum switches
    // point out a newly added one.
    case juce::AudioProcessor::wrapperType_Undefined:
    case juce::AudioProcessor::wrapperType_VST:
    case juce::AudioProcessor::wrapperType_AudioUnitv3:
    case juce::AudioProcessor::wrapperType_AAX:
    case juce::AudioProcessor::wrapperType_Unity:
    case juce::AudioProcessor::wrapperType_LV2:
        break;
    }

    return "other";
}

juce::String buildPlatform()
{
#if JUCE_WINDOWS
    return "windows";
#elif JUCE_MAC
    return "macos";
#elif JUCE_LINUX
    return "linux";
#elif JUCE_BSD
    return "bsd";
#else
    return "unknown";
#endif
}

juce::String buildArchitecture()
{
#if defined(__x86_64__) || defined(_M_X64)
    return "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
    return "arm64";
#elif defined(__i386__) || defined(_M_IX86)
    return "x86";
#elif defined(__arm__) || defined(_M_ARM)
    return "arm";
#elif defined(__riscv) && __riscv_xlen == 64
    return "riscv64";
#else
    return "unknown";
#endif
}

juce::var connectedPayload (juce::AudioProcessor::WrapperType wrapperType)
{
    // Features of this side the page may rely on; the same in every format, fixed for a build.
    juce::Array<juce::var> caps;

    for (const auto* cap : { "export-edits", "flac", "resize", "export-v3", "export-fades", "export-mono", "export-mix",
                             "save-pack", "reveal", "version", "download-update" })
        caps.add (cap);

    auto* payload = new juce::DynamicObject();
    payload->setProperty ("bridge", messageProtocolVersion);
    payload->setProperty ("caps", caps);
    payload->setProperty ("version", JucePlugin_VersionString);
    payload->setProperty ("platform", buildPlatform());
    payload->setProperty ("arch", buildArchitecture());
    payload->setProperty ("format", formatName (wrapperType));
    return juce::var (payload);
}
