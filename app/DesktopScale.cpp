/*
 * Turns the raw texts and bytes of the desktop's settings into one whole scale, and that scale
 * into a factor for the framework. Two parsers fill in the Sources fields from the resource text
 * and the XSETTINGS bytes; desktopScale then picks one source and converts it where it is still
 * text or a dpi. An empty optional means "not said here" and passes the choice on, while a present
 * but unusable value becomes 1 and ends the search. No state is kept between calls.
 */
#include "app/DesktopScale.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace ruvo::DesktopScale
{
namespace
{
std::string_view trimmed (std::string_view text)
{
    constexpr std::string_view blanks = " \t\r";
    const auto first = text.find_first_not_of (blanks);

    // Needed before the substr below, which throws when its start is npos.
    if (first == std::string_view::npos)
        return {};

    return text.substr (first, text.find_last_not_of (blanks) - first + 1);
}

/** The number a text starts with, as GTK's g_ascii_strtod takes it for a resource. */
std::optional<double> leadingNumber (std::string_view text)
{
    double value = 0.0;
    const auto [end, error] = std::from_chars (text.data(), text.data() + text.size(), value);

    // Text without a number, a value out of double's range, and the "inf" or "nan" that from_chars
    // accepts all count as no number. Trailing text is ignored, so "96dpi" gives 96.
    if (error != std::errc() || end == text.data() || ! std::isfinite (value))
        return {};

    return value;
}

/** Reads the XSETTINGS wire format with every length checked against what is left. */
class SettingsReader
{
public:
    explicit SettingsReader (std::string_view bytesToRead)
        : bytes (bytesToRead)
    {
    }

    bool skip (std::size_t count)
    {
        // Compared with what is left rather than as position + count, which could wrap for a huge
        // count. As position never passes the end, the subtraction cannot wrap either.
        if (count > bytes.size() - position)
            return false;

        position += count;
        return true;
    }

    // Strings are padded to a multiple of four bytes: a 23-byte name is followed by 1 byte, a
    // 24-byte one by none because of the outer % 4.
    bool skipPadded (std::size_t count) { return skip (count) && skip ((4 - count % 4) % 4); }

    std::optional<std::uint32_t> number (std::size_t width)
    {
        if (width > bytes.size() - position)
            return {};

        std::uint32_t value = 0;

        for (std::size_t i = 0; i < width; ++i)
        {
            // Bytes are taken from the most significant down in either order. With the least
            // significant first, 02 00 00 00 is read from its last byte back and gives 2.
            const auto byte = static_cast<unsigned char> (bytes[position + (mostSignificantFirst ? i : width - 1 - i)]);
            value = (value << 8) | byte;
        }

        position += width;
        return value;
    }

    std::optional<std::string_view> text (std::size_t length)
    {
        if (length > bytes.size() - position)
            return {};

        // A view into the caller's bytes, not a copy, so it is valid only as long as they are.
        const auto result = bytes.substr (position, length);
        return skipPadded (length) ? std::optional<std::string_view> (result) : std::nullopt;
    }

    // Must be set from the header before any number wider than one byte is read.
    bool mostSignificantFirst = false;

private:
    std::string_view bytes;
    std::size_t position = 0;
};
} // namespace

int scaleFromGdkScale (std::string_view text)
{
    // atol: blanks, a sign, then digits as far as they go.
    std::size_t i = 0;

    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;

    const auto negative = i < text.size() && text[i] == '-';

    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;

    long value = 0;

    // Stopping once the value passes largestScale keeps a long row of digits from overflowing:
    // "12" goes 1, 12 and stops, and the range check below makes it 1. "2.5" stops at the point
    // and gives 2.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && value <= largestScale; ++i)
        value = value * 10 + (text[i] - '0');

    return negative || value < 1 || value > largestScale ? 1 : static_cast<int> (value);
}

std::optional<double> xftDpiFromResources (std::string_view resources)
{
    // The names Xlib's resource lookup of Xft.dpi matches, most specific first.
    constexpr std::string_view names[] = { "Xft.dpi", "Xft*dpi", "*.dpi", "*dpi" };
    // One slot for each name, in the same order, so that precedence follows the name and not the
    // line's place in the text.
    std::optional<double> found[std::size (names)];

    while (! resources.empty())
    {
        const auto end = resources.find ('\n');
        const auto line = resources.substr (0, end);
        // A last line without a newline leaves an empty view, which ends the loop.
        resources = end == std::string_view::npos ? std::string_view() : resources.substr (end + 1);

        const auto colon = line.find (':');

        if (colon == std::string_view::npos)
            continue;

        const auto name = trimmed (line.substr (0, colon));

        for (std::size_t i = 0; i < std::size (names); ++i)
            if (name == names[i])
                found[i] = leadingNumber (trimmed (line.substr (colon + 1))).value_or (0.0); // the last one stands
    }

    // A slot holding 0 still wins over less specific names: a garbled Xft.dpi hides a good *dpi,
    // and scaleFromXftDpi then makes it 1.
    for (const auto& dpi : found)
        if (dpi.has_value())
            return *dpi > 0.0 ? *dpi : 0.0;

    return {};
}

int scaleFromXftDpi (double dpi)
{
    if (! std::isfinite (dpi) || dpi <= 0.0)
        return 1;

    // 144 dpi gives 1.5 + 0.5 and so 2; 120 dpi gives 1.75 and so 1; 40 dpi would give 0 and is
    // raised to 1.
    const auto scale = std::max (1.0, std::floor (dpi / 96.0 + 0.5));
    // The range is checked while the value is still a double, since converting one too large for
    // an int is undefined.
    return scale <= largestScale ? static_cast<int> (scale) : 1;
}

std::optional<int> windowScalingFactorFromSettings (std::string_view bytes)
{
    constexpr std::string_view wanted = "Gdk/WindowScalingFactor";
    enum Type : std::uint32_t
    {
        integer = 0,
        string = 1,
        colour = 2
    };

    SettingsReader reader (bytes);
    // A single byte reads the same in either order, so this works before the order is known.
    const auto byteOrder = reader.number (1);

    if (! byteOrder || *byteOrder > 1 || ! reader.skip (3))
        return {};

    reader.mostSignificantFirst = *byteOrder == 1; // MSBFirst
    const auto serial = reader.number (4);
    const auto count = reader.number (4);

    if (! serial || ! count)
        return {};

    // Every setting takes at least 12 bytes, so a garbled count ends with the bytes.
    for (std::uint32_t i = 0; i < *count; ++i)
    {
        const auto type = reader.number (1);
        const auto nameLength = reader.skip (1) ? reader.number (2) : std::nullopt;
        const auto name = nameLength ? reader.text (*nameLength) : std::nullopt;

        if (! type || ! name || ! reader.skip (4)) // the setting's last-change serial
            return {};

        if (*type == integer)
        {
            const auto value = reader.number (4);

            if (! value)
                return {};

            if (*name == wanted)
            {
                // Read as signed, so 0xFFFFFFFF is -1 and falls back to 1 like any value out of
                // range.
                const auto signedValue = static_cast<std::int32_t> (*value);
                return signedValue >= 1 && signedValue <= largestScale ? signedValue : 1;
            }
        }
        else if (*type == string)
        {
            // A string is skipped even under the wanted name; its length must still be read to
            // find where the next setting starts.
            const auto length = reader.number (4);

            if (! length || ! reader.text (*length))
                return {};
        }
        else if (*type != colour || ! reader.skip (8))
        {
            return {};
        }
    }

    return {};
}

std::optional<int> desktopScale (const Sources& sources)
{
    // GDK_SCALE set at all fixes GTK's scale; the desktop's settings are not read then.
    if (sources.gdkScale)
        return scaleFromGdkScale (*sources.gdkScale);

    // Passed on unchecked: windowScalingFactorFromSettings has already kept it within
    // 1..largestScale.
    if (sources.windowScalingFactor)
        return sources.windowScalingFactor;

    if (sources.xftDpi)
        return scaleFromXftDpi (*sources.xftDpi);

    return {};
}

float globalScaleFactorFor (int scale, double frameworkScale)
{
    // Guards the division below against zero and values that are not numbers.
    if (! std::isfinite (frameworkScale) || frameworkScale <= 0.0)
        frameworkScale = 1.0;

    // Scale 2 on a display the framework draws at 1.5 gives about 1.33; where both are 2 the
    // factor is 1.
    return static_cast<float> (scale / frameworkScale);
}
} // namespace ruvo::DesktopScale
