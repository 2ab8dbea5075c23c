#include "takes/LagrangeResampling.h"

#include <juce_core/juce_core.h>

namespace
{
/** One tap's term: the sample times each of the four other taps' factors, in tap order, each
    factor being (tap position - offset) times 1 / (tap - this tap) as the framework forms it. */
inline float term (float sample, float a, float b, float c, float d)
{
    sample *= a;
    sample *= b;
    sample *= c;
    sample *= d;
    return sample;
}

/** The five-point value at `offset` past h2, summed in tap order from 0, as the framework does
    (this file is built without contracting products and sums into fused multiply-adds). */
inline float valueAt (float h0, float h1, float h2, float h3, float h4, float offset)
{
    const auto m2 = -2.0f - offset;
    const auto m1 = -1.0f - offset;
    const auto z = 0.0f - offset;
    const auto p1 = 1.0f - offset;
    const auto p2 = 2.0f - offset;

    auto result = 0.0f;
    result += term (h0, m1 * (1.0f / 1.0f), z * (1.0f / 2.0f), p1 * (1.0f / 3.0f), p2 * (1.0f / 4.0f));
    result += term (h1, m2 * (1.0f / -1.0f), z * (1.0f / 1.0f), p1 * (1.0f / 2.0f), p2 * (1.0f / 3.0f));
    result += term (h2, m2 * (1.0f / -2.0f), m1 * (1.0f / -1.0f), p1 * (1.0f / 1.0f), p2 * (1.0f / 2.0f));
    result += term (h3, m2 * (1.0f / -3.0f), m1 * (1.0f / -2.0f), z * (1.0f / -1.0f), p2 * (1.0f / 1.0f));
    result += term (h4, m2 * (1.0f / -4.0f), m1 * (1.0f / -3.0f), z * (1.0f / -2.0f), p1 * (1.0f / -1.0f));
    return result;
}
} // namespace

void lagrangeResample (double rate, const float* input, int numInput, float* output, int numOutput)
{
    // Outputs are made a block at a time: first the taps and offset of each, in order (the
    // position is a running sum and so strictly sequential), then the values, a loop the
    // compiler turns into vector instructions. Taking the taps of a whole block before writing
    // any of its outputs keeps the output-may-be-input promise.
    constexpr int blockSize = 256;
    float taps[5][blockSize];
    float offsets[blockSize];

    // The last five samples taken, oldest first; silence before the first.
    float h0 = 0.0f, h1 = 0.0f, h2 = 0.0f, h3 = 0.0f, h4 = 0.0f;
    int next = 0;
    auto position = 1.0;

    // 64-bit, so that a block past the last one near int's limit does not wrap the count.
    for (juce::int64 start = 0; start < numOutput; start += blockSize)
    {
        const auto count = (int) juce::jmin ((juce::int64) blockSize, numOutput - start);

        for (int i = 0; i < count; ++i)
        {
            // The framework takes a sample and subtracts 1 for as long as the position is at
            // least 1. Each such difference is exact (a multiple of the position's unit in the
            // last place, and smaller than the position), so taking their count off at once
            // gives the same position with a shorter chain of dependent operations: that chain,
            // through the running sum, is what bounds this loop.
            int takes = 0;

            while (position >= (double) (takes + 1))
            {
                h0 = h1;
                h1 = h2;
                h2 = h3;
                h3 = h4;
                h4 = next < numInput ? input[next] : 0.0f;
                next += next < numInput ? 1 : 0;
                ++takes;
            }

            position -= (double) takes;

            taps[0][i] = h0;
            taps[1][i] = h1;
            taps[2][i] = h2;
            taps[3][i] = h3;
            taps[4][i] = h4;
            offsets[i] = (float) position;
            position += rate;
        }

        auto* out = output + start;

        for (int i = 0; i < count; ++i)
            out[i] = valueAt (taps[0][i], taps[1][i], taps[2][i], taps[3][i], taps[4][i], offsets[i]);
    }
}
