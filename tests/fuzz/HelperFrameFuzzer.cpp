// libFuzzer entry: any bytes on the helper's events pipe, cut into reads of any sizes, go
// through the frame reader and each frame's decoding as the editor's side does it (page
// messages, evaluation results, window ids, the views' commands), each body's memory handed back
// for the next large frame, and must end cleanly. Built only with RUVO_BUILD_FUZZERS; run by
// scripts/fuzz.sh.
#include "webview/HelperProtocol.h"
#include "webview/JsonReader.h"
#include "webview/KeyForwarding.h"
#include "webview/NativeIntegration.h"
#include "webview/ScaleSource.h"
#include "webview/WebViewDiagnosis.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    namespace Protocol = ruvo::HelperProtocol;

    if (size == 0)
        return 0;

    // The first byte sets the size of the reads the bytes arrive in, as a pipe may split them.
    const auto readSize = (std::size_t) data[0] + 1;
    const auto* bytes = reinterpret_cast<const char*> (data + 1);
    const auto length = size - 1;

    Protocol::FrameReader reader;

    for (std::size_t offset = 0; offset < length && ! reader.failed(); offset += readSize)
    {
        reader.append (bytes + offset, std::min (readSize, length - offset));

        while (auto frame = reader.next())
        {
            switch (frame->type)
            {
            case Protocol::FrameType::pageMessage:
                if (auto event = ruvo::NativeIntegration::parsePageMessage (std::string_view (frame->body)))
                    ruvo::NativeIntegration::parseInvocation (*event);
                break;

            case Protocol::FrameType::evaluationResult:
                if (const auto result = Protocol::parseEvaluationResultBody (frame->body); result && result->ok)
                    ruvo::readJson (result->text);
                break;

            case Protocol::FrameType::startFailed:
            case Protocol::FrameType::viewEnded:
                ruvo::WebViewDiagnosis::problemForKeyword (frame->body);
                break;

            case Protocol::FrameType::openView:
                if (const auto request = Protocol::parseOpenViewBody (frame->body))
                    ruvo::ScaleSource::parseScale (request->scaleText);
                break;

            case Protocol::FrameType::plugWindow:
                std::strtoul (frame->body.c_str(), nullptr, 10);
                break;

            case Protocol::FrameType::pageLoaded:
            case Protocol::FrameType::addUserScript:
            case Protocol::FrameType::loadUrl:
            case Protocol::FrameType::evaluate:
            case Protocol::FrameType::setScale:
            case Protocol::FrameType::key:
            case Protocol::FrameType::dragFiles:
            case Protocol::FrameType::closeView:
                break;

            case Protocol::FrameType::unhandledKey:
                if (const auto key = ruvo::KeyForwarding::parseKey (frame->body))
                    ruvo::KeyForwarding::keyPressFor (*key);
                break;
            }

            // As the editor does: the body's memory goes back for the next large frame.
            reader.recycle (std::move (frame->body));
        }
    }

    return 0;
}
