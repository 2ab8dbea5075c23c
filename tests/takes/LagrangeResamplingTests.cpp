#include "takes/LagrangeResampling.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
/** Noise with the values that test rounding and signs: zeros of both signs, subnormals, full
    scale and beyond, infinities and NaN now and then. */
std::vector<float> makeInput (int length, juce::Random& random)
{
    const float specials[] = { 0.0f,
                               -0.0f,
                               1.0f,
                               -1.0f,
                               std::numeric_limits<float>::denorm_min(),
                               -1.0e-40f,
                               3.0e38f,
                               -7.5f,
                               std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::quiet_NaN() };
    std::vector<float> input ((size_t) length);

    for (auto& sample : input)
        sample = random.nextInt (20) == 0 ? specials[random.nextInt (juce::numElementsInArray (specials))]
                                          : random.nextFloat() * 2.0f - 1.0f;

    return input;
}

std::vector<float> framework (double rate, const std::vector<float>& input, int numOutput)
{
    std::vector<float> output ((size_t) numOutput);
    juce::LagrangeInterpolator interpolator;
    interpolator.process (rate, input.data(), output.data(), numOutput, (int) input.size(), 0);
    return output;
}

/** Bit for bit, except that any NaN matches any NaN: C++ fixes no NaN's sign or payload (the
    compiler may order a commutative operation's operands either way), and the writer turns
    every NaN into silence. */
bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return false;

    for (size_t i = 0; i < a.size(); ++i)
        if (std::memcmp (&a[i], &b[i], sizeof (float)) != 0 && ! (std::isnan (a[i]) && std::isnan (b[i])))
            return false;

    return true;
}
} // namespace

TEST (LagrangeResampling, GivesTheFrameworkInterpolatorsBitsForManyRatesAndLengths)
{
    juce::Random random (20261221);
    std::vector<double> rates = {
        0.25, 0.3, 0.5, 0.75, 0.9999, 1.0000002, 1.5, 2.0, 2.5, 3.0, 1.0 / 3.0, 4.0, 6.5, 11.1
    };

    for (int i = 0; i < 40; ++i)
        rates.push_back (0.25 + random.nextDouble() * 3.75);

    for (const auto rate : rates)
    {
        for (const int length : { 1, 2, 3, 4, 5, 6, 7, 64, 1001, 4099 })
        {
            const auto input = makeInput (length, random);

            // As renderEdits asks, and further, where the input runs out into silence.
            const auto fitted = juce::jmax (1, (int) std::floor ((double) length / rate));

            for (const int numOutput : { 1, fitted, fitted + 7 })
            {
                SCOPED_TRACE (testing::Message()
                              << "rate " << rate << ", " << length << " in, " << numOutput << " out");
                std::vector<float> ours ((size_t) numOutput);
                lagrangeResample (rate, input.data(), length, ours.data(), numOutput);
                ASSERT_TRUE (sameBits (ours, framework (rate, input, numOutput)));
            }
        }
    }
}

TEST (LagrangeResampling, SpeedingUpInPlaceGivesWhatASeparateOutputGets)
{
    juce::Random random (7);

    for (const double rate : { 1.0, 1.0000002, 1.3, 2.0, 3.7, 4.0 })
    {
        SCOPED_TRACE (rate);
        const auto input = makeInput (5000, random);
        const auto numOutput = (int) std::floor (5000.0 / rate);
        auto inPlace = input;
        lagrangeResample (rate, inPlace.data(), 5000, inPlace.data(), numOutput);
        inPlace.resize ((size_t) numOutput);
        ASSERT_TRUE (sameBits (inPlace, framework (rate, input, numOutput)));
    }
}
