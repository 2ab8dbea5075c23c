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

// A letter's six bits already in their place for each position in a group, so that a group is
// four lookups and an or; '=' and everything outside the alphabet carry a bit no letter has.
constexpr juce::uint32 notLetter = 1u << 24;

constexpr std::array<std::array<juce::uint32, 256>, 4> makePlacedTables()
{
    std::array<std::array<juce::uint32, 256>, 4> placed {};

    for (size_t position = 0; position < 4; ++position)
        for (size_t c = 0; c < 256; ++c)
            placed[position][c] = table[c] < padding ? (juce::uint32) table[c] << (18 - 6 * position) : notLetter;

    return placed;
}

constexpr auto placed = makePlacedTables();

juce::uint32 groupBits (const juce::uint8* group)
{
    return placed[0][group[0]] | placed[1][group[1]] | placed[2][group[2]] | placed[3][group[3]];
}

void putGroup (juce::uint8* out, juce::uint32 bits)
{
    out[0] = (juce::uint8) (bits >> 16);
    out[1] = (juce::uint8) (bits >> 8);
    out[2] = (juce::uint8) bits;
}
} // namespace

namespace Base64Decoding
{
Result decode (const char* text, size_t length, juce::uint8* out, size_t room)
{
    const auto* in = reinterpret_cast<const juce::uint8*> (text);
    size_t used = 0, written = 0;

    while (length - used >= 4 && room - written >= 3)
    {
        // The bulk of a chunk: four groups of letters at a time, one check for all of them.
        while (length - used >= 16 && room - written >= 12)
        {
            const auto first = groupBits (in + used), second = groupBits (in + used + 4),
                       third = groupBits (in + used + 8), fourth = groupBits (in + used + 12);

            if (((first | second | third | fourth) & notLetter) != 0)
                break;

            putGroup (out + written, first);
            putGroup (out + written + 3, second);
            putGroup (out + written + 6, third);
            putGroup (out + written + 9, fourth);
            used += 16;
            written += 12;
        }

        if (length - used < 4 || room - written < 3)
            break;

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
