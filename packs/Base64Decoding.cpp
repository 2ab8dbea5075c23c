#include "packs/Base64Decoding.h"

#include <array>

namespace
{
constexpr juce::uint8 padding = 64;
constexpr juce::uint8 invalid = 0xff;

constexpr std::array<juce::uint8, 256> makeTable()
{
    std::array<juce::uint8, 256> table {};

    for (auto& entry : table)
        entry = invalid;

    for (int i = 0; i < 26; ++i)
    {
        table[(size_t) ('A' + i)] = (juce::uint8) i;
        table[(size_t) ('a' + i)] = (juce::uint8) (26 + i);
    }

    for (int i = 0; i < 10; ++i)
        table[(size_t) ('0' + i)] = (juce::uint8) (52 + i);

    table[(size_t) '+'] = 62;
    table[(size_t) '/'] = 63;
    table[(size_t) '='] = padding;
    return table;
}

constexpr auto table = makeTable();
} // namespace

namespace Base64Decoding
{
Result decode (const char* text, size_t length, juce::uint8* out, size_t room)
{
    const auto* in = reinterpret_cast<const juce::uint8*> (text);
    size_t used = 0, written = 0;

    while (length - used >= 4 && room - written >= 3)
    {
        const juce::uint32 a = table[in[used]], b = table[in[used + 1]], c = table[in[used + 2]],
                           d = table[in[used + 3]];

        // The common case: four letters of the alphabet, three bytes.
        if ((a | b | c | d) < padding)
        {
            const auto bits = (a << 18) | (b << 12) | (c << 6) | d;
            out[written] = (juce::uint8) (bits >> 16);
            out[written + 1] = (juce::uint8) (bits >> 8);
            out[written + 2] = (juce::uint8) bits;
            written += 3;
            used += 4;
            continue;
        }

        // '=' as the first or second character, or anything outside the alphabet, fails the group.
        if (a >= padding || b >= padding || c == invalid || d == invalid)
            return { used, written, true };

        out[written++] = (juce::uint8) ((a << 2) | (b >> 4));

        // A third '=' ends the group whatever the fourth is; so does a fourth '='.
        if (c < padding)
        {
            out[written++] = (juce::uint8) ((b << 4) | (c >> 2));

            if (d < padding)
                out[written++] = (juce::uint8) ((c << 6) | d);
        }

        used += 4;
    }

    const auto partGroupLeft = length - used > 0 && length - used < 4;
    return { used, written, partGroupLeft };
}
} // namespace Base64Decoding
