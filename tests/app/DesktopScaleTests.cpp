// The desktop's scale as GTK applications take it, from the raw texts and bytes that the X
// server holds: GDK_SCALE, the XSETTINGS manager's property and the X resources.
#include "app/DesktopScale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

namespace
{
namespace Scale = ruvo::DesktopScale;
using namespace std::string_literals;

/** _XSETTINGS_SETTINGS bytes, written as a manager writes them in either byte order. */
class SettingsBytes
{
public:
    // Writes the 12 bytes that precede the settings: byte order and padding, a serial of 7, and a
    // count of 0 at offset 8 that text() overwrites in its copy.
    explicit SettingsBytes (bool mostSignificantFirst = false)
        : msb (mostSignificantFirst)
    {
        // This byte tells the reader how to take every number after it, so it has to agree with
        // the order number() writes in, which follows the same msb.
        bytes.push_back (msb ? 1 : 0);
        bytes.append (3, '\0');
        number (7, 4); // serial
        countAt = bytes.size();
        number (0, 4);
    }

    // The value keeps its two's complement bits, so -2 is written as 0xfffffffe and a reader has
    // to turn it back into a signed number to see that it is negative.
    SettingsBytes& integer (const std::string& name, std::int32_t value)
    {
        header (0, name);
        number (static_cast<std::uint32_t> (value), 4);
        return *this;
    }

    // The length field counts the text without its padding: "Adwaita" gives a length of 7 followed
    // by 8 bytes.
    SettingsBytes& string (const std::string& name, const std::string& value)
    {
        header (1, name);
        number (static_cast<std::uint32_t> (value.size()), 4);
        padded (value);
        return *this;
    }

    // A colour is four 16-bit channels with no length in front, so a reader gets past it only by
    // knowing that type 2 takes 8 bytes.
    SettingsBytes& colour (const std::string& name)
    {
        header (2, name);
        bytes.append (8, '\x7f');
        return *this;
    }

    /** The count of settings as the header gives it, whatever follows. */
    SettingsBytes& claimCount (std::uint32_t count)
    {
        claimedCount = count;
        return *this;
    }

    // Patches the count into a copy and leaves the builder as it was, so more settings can be
    // added afterwards and text() called again.
    std::string text() const
    {
        auto result = bytes;
        const auto count = claimedCount.value_or (settings);

        // The shift picks the byte that belongs at place i: a count of 2 becomes 00 00 00 02 with
        // the most significant byte first (shifts 24, 16, 8, 0) and 02 00 00 00 otherwise.
        for (std::size_t i = 0; i < 4; ++i)
            result[countAt + i] = static_cast<char> ((count >> (8 * (msb ? 3 - i : i))) & 0xff);

        return result;
    }

    // Writes the low `width` bytes of the value in the chosen order and drops the rest. It is
    // public, like padded(), so that a test can put together a malformed setting by hand; bytes
    // written this way are not counted as a setting.
    void number (std::uint32_t value, std::size_t width)
    {
        for (std::size_t i = 0; i < width; ++i)
            bytes.push_back (static_cast<char> ((value >> (8 * (msb ? width - 1 - i : i))) & 0xff));
    }

    void padded (const std::string& text)
    {
        bytes += text;
        // The outer remainder turns a padding of 4 into 0 when the length is already a multiple of
        // 4. The 23 characters of the factor's name get one zero byte.
        bytes.append ((4 - text.size() % 4) % 4, '\0');
    }

private:
    // Writes what precedes a setting's value and counts the setting. For the factor's name that is
    // 1 + 1 + 2 + 24 + 4 = 32 bytes, to which integer() adds 4.
    void header (unsigned char type, const std::string& name)
    {
        ++settings;
        bytes.push_back (static_cast<char> (type));
        bytes.push_back ('\0');
        number (static_cast<std::uint32_t> (name.size()), 2);
        padded (name);
        number (3, 4); // last-change serial
    }

    bool msb;
    std::string bytes;
    std::size_t countAt = 0;
    std::uint32_t settings = 0;
    // Empty means that text() gives the true count; once set, it wins over whatever is added
    // later.
    std::optional<std::uint32_t> claimedCount;
};

constexpr auto factorName = "Gdk/WindowScalingFactor";

TEST (DesktopScale, TheXSettingsScalingFactorIsReadInEitherByteOrderAmongOtherSettings)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        // Empty when the property gives no factor at all, which is a different answer from 1, the
        // reading of a factor that is there but out of range.
        std::optional<int> factor;
    };

    // In the last case offset 12 is the type byte of the first setting. With type 5 there its
    // value has no known length, so the factor appended behind it cannot be reached, although the
    // count of 2 covers it. The `s` suffix on the unknown byte order keeps the zero bytes, which
    // would otherwise end the text after its first byte.
    const Case cases[] = {
        { "alone", SettingsBytes().integer (factorName, 2).text(), 2 },
        { "most significant byte first", SettingsBytes (true).integer (factorName, 3).text(), 3 },
        { "after a string, a colour and an integer",
          SettingsBytes (true)
              .string ("Net/ThemeName", "Adwaita")
              .colour ("Gtk/Colour")
              .integer ("Xft/DPI", 196608)
              .integer (factorName, 2)
              .text(),
          2 },
        { "before other settings", SettingsBytes().integer (factorName, 2).string ("Net/IconThemeName", "x").text(),
          2 },
        { "a name that only starts the same", SettingsBytes().integer ("Gdk/WindowScalingFactorX", 2).text(), {} },
        { "the factor as a string", SettingsBytes().string (factorName, "2").text(), {} },
        { "no settings", SettingsBytes().text(), {} },
        { "only others", SettingsBytes().integer ("Gdk/UnscaledDPI", 98304).text(), {} },
        { "0 reads as 1", SettingsBytes().integer (factorName, 0).text(), 1 },
        { "a negative factor reads as 1", SettingsBytes().integer (factorName, -2).text(), 1 },
        { "the largest", SettingsBytes().integer (factorName, 8).text(), 8 },
        { "beyond the largest reads as 1", SettingsBytes().integer (factorName, 9999).text(), 1 },
        { "empty", "", {} },
        { "an unknown byte order", "\x02\0\0\0\0\0\0\0\0\0\0\0"s, {} },
        { "a count of settings beyond the bytes",
          SettingsBytes().integer ("Xft/DPI", 1).claimCount (0xffffffff).text(),
          {} },
        { "a count of settings beyond the bytes, the factor first",
          SettingsBytes().integer (factorName, 2).claimCount (0xffffffff).text(), 2 },
        { "a setting of an unknown type before the factor",
          SettingsBytes().colour ("A").claimCount (2).text().replace (12, 1, "\x05") +
              SettingsBytes().integer (factorName, 2).text().substr (12),
          {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (Scale::windowScalingFactorFromSettings (c.bytes), c.factor);
    }
}

TEST (DesktopScale, GarbledXSettingsBytesEndWithoutAFactorAndReadNothingOutside)
{
    // The factor last, so that every shorter piece of the property cuts it or what comes before.
    const auto whole = SettingsBytes().string ("Net/ThemeName", "Adwaita").colour ("C").integer (factorName, 2).text();
    // If the whole property were not read, the empty answers for its pieces below would prove
    // nothing.
    ASSERT_EQ (Scale::windowScalingFactorFromSettings (whole), 2);

    // Stops one short of the whole: the longest piece lacks only the last byte of the factor's
    // value, while its count still promises three settings.
    for (std::size_t length = 0; length < whole.size(); ++length)
    {
        SCOPED_TRACE (length);
        // A copy of its own, so that a read past the piece's end is one the address checker sees.
        const std::string piece = whole.substr (0, length);
        EXPECT_EQ (Scale::windowScalingFactorFromSettings (piece), std::nullopt);
    }

    // Lengths that would run past the end, or wrap around, if added before being checked.
    SettingsBytes longString;
    // A string setting named "A", written field by field because string() would give the true
    // length.
    longString.number (1, 1);
    longString.number (0, 1);
    longString.number (1, 2);
    longString.padded ("A");
    longString.number (0, 4);
    // A multiple of 4, so rounding up for padding leaves it as it is. The value would start at
    // offset 28, and 28 + 0xfffffffc wraps to 24 in 32 bits, which looks like a place inside the
    // property.
    longString.number (0xfffffffc, 4); // the string's length
    // The count has to be claimed, since number() and padded() leave it at 0 and the reader would
    // then have no setting to look at.
    EXPECT_EQ (Scale::windowScalingFactorFromSettings (longString.claimCount (1).text() + "abcd"), std::nullopt);

    SettingsBytes longName;
    longName.number (0, 1);
    longName.number (0, 1);
    // The name claims 65535 bytes where only the 23 of the factor's name follow.
    longName.number (0xffff, 2);
    EXPECT_EQ (Scale::windowScalingFactorFromSettings (longName.claimCount (1).text() + factorName), std::nullopt);

    // Whatever the bytes, an answer inside the range or none.
    std::mt19937 random (17);
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    for (int i = 0; i < 20000; ++i)
    {
        auto bytes = whole;
        // Overwrites one to four bytes, as i % 4 goes from 0 to 3; the same place may be hit
        // twice.
        for (int flips = 1 + i % 4; flips > 0; --flips)
            bytes[random() % bytes.size()] = static_cast<char> (random());
        // The + 1 lets the full length come up too, so some inputs are damaged without being cut.
        bytes.resize (random() % (bytes.size() + 1));

        const auto factor = Scale::windowScalingFactorFromSettings (bytes);
        // The factor is printed only on failure, and the check can fail only when there is one, so
        // the dereference is never of an empty value.
        ASSERT_TRUE (! factor || (*factor >= 1 && *factor <= Scale::largestScale)) << *factor;
    }
}

TEST (DesktopScale, XftDpiIsFoundInTheResourcesUnderTheNamesXlibMatches)
{
    struct Case
    {
        std::string resources;
        std::optional<double> dpi;
    };

    // The more exact name wins wherever it stands: Xft.dpi over Xft*dpi over *dpi. Between equal
    // names the later line wins, even when its value is garbled. In the last case the literal is
    // split because "\0192" would read as the octal escape \01 followed by "92".
    const Case cases[] = {
        { "Xft.dpi:\t192\n", 192.0 },
        { "Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", 144.0 },
        { "Xft.dpi:\t192", 192.0 },
        { "  Xft.dpi  :   192.5  \r\n", 192.5 },
        { "Xft*dpi:\t120\n", 120.0 },
        { "*dpi:\t168\n", 168.0 },
        { "*.dpi:\t168\n", 168.0 },
        { "*dpi:\t192\nXft.dpi:\t96\n", 96.0 },
        { "Xft.dpi:\t96\n*dpi:\t192\n", 96.0 },
        { "*dpi:\t192\nXft*dpi:\t120\n", 120.0 },
        { "Xft.dpi:\t96\nXft.dpi:\t192\n", 192.0 },
        { "Xft.dpi:\t192dpi\n", 192.0 },
        // There but not a positive number: 0, which stands for scale 1.
        { "Xft.dpi:\tbanana\n", 0.0 },
        { "Xft.dpi:\n", 0.0 },
        { "Xft.dpi:\t-192\n", 0.0 },
        { "Xft.dpi:\t0\n", 0.0 },
        { "Xft.dpi:\t1e999\n", 0.0 },
        { "Xft.dpi:\tnan\n", 0.0 },
        { "Xft.dpi:\tinf\n", 0.0 },
        { "Xft.dpi:\t192\nXft.dpi:\tgarbled\n", 0.0 },
        // Not there.
        { "", {} },
        { "\n\n:\n::\n", {} },
        { "Xft.dpi\t192\n", {} },
        { "XXft.dpi:\t192\n", {} },
        { "Xft.dpix:\t192\n", {} },
        { "Xft.Dpi:\t192\n", {} },
        { "Emacs.dpi:\t192\n", {} },
        { "Xft.dpi:\t\0"s
          "192\n",
          0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.resources);
        EXPECT_EQ (Scale::xftDpiFromResources (c.resources), c.dpi);
    }
}

TEST (DesktopScale, EachPlaceGivesAWholeScaleAndGarbledOnesReadAsOne)
{
    // The scale is dpi / 96 rounded to the nearest whole number, halves upwards: 144 / 96 = 1.5
    // gives 2, while 143.9 gives 1. 768 reaches the largest scale, 8; 864 would be 9 and reads as
    // 1 instead of being held at 8.
    const std::pair<double, int> dpis[] = {
        { 96.0, 1 },  { 192.0, 2 }, { 288.0, 3 },  { 144.0, 2 },         { 143.9, 1 },
        { 120.0, 1 }, { 168.0, 2 }, { 768.0, 8 },  { 48.0, 1 },          { 1.0, 1 },
        { 864.0, 1 }, { 0.0, 1 },   { -192.0, 1 }, { std::nan (""), 1 }, { std::numeric_limits<double>::infinity(), 1 },
    };

    for (const auto& [dpi, scale] : dpis)
    {
        SCOPED_TRACE (dpi);
        EXPECT_EQ (Scale::scaleFromXftDpi (dpi), scale);
    }

    // GDK_SCALE as GTK's atol reads it.
    const std::pair<std::string, int> gdkScales[] = {
        { "1", 1 },     { "2", 2 },
        { "3", 3 },     { " 2", 2 },
        { "+2", 2 },    { "2.5", 2 },
        { "2x", 2 },    { "8", 8 },
        { "9", 1 },     { "0", 1 },
        { "-2", 1 },    { "", 1 },
        { "two", 1 },   { "99999999999999999999999", 1 },
        { "\t\n3", 3 },
    };

    // Leading white space and a plus sign are accepted and whatever follows the digits is ignored,
    // so "2.5" and "2x" give 2. A result outside 1 to 8 gives 1.
    for (const auto& [text, scale] : gdkScales)
    {
        SCOPED_TRACE (text);
        EXPECT_EQ (Scale::scaleFromGdkScale (text), scale);
    }
}

TEST (DesktopScale, TheDesktopsScaleIsItsFirstWordInGtksOrder)
{
    struct Case
    {
        const char* name;
        Scale::Sources sources;
        std::optional<int> scale;
    };

    // The sources stand in the order of precedence: GDK_SCALE's text, the XSETTINGS factor, the
    // Xft dpi. The first one present decides even when its value is unusable; only when all three
    // are absent is there no scale.
    const Case cases[] = {
        { "nothing said", {}, {} },
        { "GDK_SCALE", { "2", {}, {} }, 2 },
        { "XSETTINGS", { {}, 2, {} }, 2 },
        { "Xft.dpi", { {}, {}, 192.0 }, 2 },
        { "GDK_SCALE before XSETTINGS and Xft.dpi", { "1", 2, 192.0 }, 1 },
        { "a garbled GDK_SCALE still fixes the scale", { "two", 2, 192.0 }, 1 },
        { "XSETTINGS before Xft.dpi", { {}, 1, 192.0 }, 1 },
        { "XSETTINGS garbled, read as 1", { {}, 1, {} }, 1 },
        { "Xft.dpi garbled, read as 1", { {}, {}, 0.0 }, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (Scale::desktopScale (c.sources), c.scale);
    }
}

TEST (DesktopScale, TheGlobalFactorMakesUpWhatTheFrameworkLeavesOut)
{
    // The factor is the wanted scale divided by the one the framework already applies, as in 3 /
    // 1.5 = 2. A framework scale of 0 or NaN cannot be divided by and counts as 1.
    EXPECT_FLOAT_EQ (Scale::globalScaleFactorFor (2, 1.0), 2.0f);
    EXPECT_FLOAT_EQ (Scale::globalScaleFactorFor (2, 2.0), 1.0f);
    EXPECT_FLOAT_EQ (Scale::globalScaleFactorFor (1, 2.0), 0.5f);
    EXPECT_FLOAT_EQ (Scale::globalScaleFactorFor (3, 1.5), 2.0f);
    EXPECT_FLOAT_EQ (Scale::globalScaleFactorFor (2, 0.0), 2.0f);
    EXPECT_FLOAT_EQ (Scale::globalScaleFactorFor (2, std::nan ("")), 2.0f);
}
} // namespace
