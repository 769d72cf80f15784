/*
 * Turns the player's command line into a PlayerOptions value and words the messages for what it
 * refuses or warns of. parsePlayerOptions walks argv once, splits each option into a name and a
 * value (after '=' or in the next argument) and hands the value to one small parser per form.
 * Every one of those parsers reads numbers through parseNumber, so all numbers follow one grammar
 * and are range-checked in double precision. Checks that need the surface size or the frame limit
 * sit in pointsOutsideTheSurface and inputsAfterTheLastFrame, which take a finished PlayerOptions
 * and can run after parsing. pointForGame and stepsForGame narrow checked numbers to float without
 * crossing a bound the checks enforced, and command-line text shown in a message passes through
 * escaped or quoted.
 */
#include "app/PlayerOptions.h"

#include "engine/base/TextEncoding.h"
#include "engine/platform/device/SystemLanguages.h"
#include "engine/platform/input/KeyTable.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <string_view>

namespace calyx::app {

namespace {

// The bytes a well-formed UTF-8 sequence starting with `lead` takes (1 for
// ASCII), or 0 when no sequence starts with it.
size_t sequenceLength(unsigned char lead)
{
    // Leads 0x80 to 0xC1 fall through to 0. These are the continuation bytes and the two leads
    // that could only start overlong two-byte forms. Leads above 0xF4 would go past the largest
    // code point.
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// `text` as a message shows it: control characters and the bytes of
// malformed UTF-8 as \xHH, so that nothing raw reaches the terminal.
std::string escaped(std::string_view text)
{
    std::string shown;
    // The index advances by a whole sequence when its bytes are legal UTF-8, else by one byte. A
    // broken sequence is therefore escaped byte by byte, and reading resumes at the very next
    // byte: the bytes C3 28 show as \xC3 followed by a parenthesis.
    for (size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        const size_t length = sequenceLength(byte);
        const bool control = byte < 0x20 || byte == 0x7F;
        // The bounds test comes before isLegalUTF8Sequence, so a lead near the end whose sequence
        // is cut short is escaped rather than read past the view.
        if (!control && length > 0 && at + length <= text.size()
            && isLegalUTF8Sequence(reinterpret_cast<const UTF8*>(text.data() + at), static_cast<long>(length))) {
            shown.append(text.substr(at, length));
            at += length;
            continue;
        }
        // Each escaped byte becomes four characters, high nibble first: the byte 0x1B shows as
        // \x1B.
        constexpr char kDigits[] = "0123456789ABCDEF";
        shown += "\\x";
        shown += kDigits[byte >> 4];
        shown += kDigits[byte & 0xF];
        ++at;
    }
    return shown;
}

// A quote inside the text is printable and stays as it is, so the outer quotes only mark where the
// value starts and ends.
std::string quoted(std::string_view text)
{
    return "\"" + escaped(text) + "\"";
}

// Whether a number of the grammar below, not 0, lies below 1 in magnitude:
// its first significant digit comes after the decimal point once the
// exponent has moved it.
bool belowOne(std::string_view text)
{
    long long place = 0; // of the first significant digit: 0 for units, -1 for tenths
    bool found = false;
    // The search skips a leading sign. The text has already passed parseNumber's grammar, so what
    // follows is digits, an optional point with a fraction and an optional exponent.
    size_t at = text.find_first_of("0123456789.");
    long long integerDigits = 0;
    // Leading zeros of the integer part are not counted: for 0012, integerDigits is 2 and place
    // becomes 1, the tens.
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        found = found || text[at] != '0';
        if (found)
            ++integerDigits;
    }
    if (found) {
        place = integerDigits - 1;
    } else if (at < text.size() && text[at] == '.') {
        for (++at; at < text.size() && text[at] == '0'; ++at)
            --place;
        --place;
    }
    const size_t e = text.find_first_of("eE");
    long long exponent = 0;
    if (e != std::string_view::npos) {
        size_t digit = e + 1;
        const bool negative = digit < text.size() && text[digit] == '-';
        if (digit < text.size() && (text[digit] == '-' || text[digit] == '+'))
            ++digit;
        // Past a million the size of the exponent tells alone.
        for (; digit < text.size() && exponent < 1000000; ++digit)
            exponent = exponent * 10 + (text[digit] - '0');
        // The sign is read before it is skipped, so 1e-5 gives -5, while 1e+5 and 1e5 both give 5.
        exponent = negative ? -exponent : exponent;
    }
    // The sum is the decimal place of the first significant digit in the value itself. For 12e-2,
    // place 1 plus exponent -2 is -1, so 0.12 is below one. For 5e0 the sum is 0, so it is not.
    return place + exponent < 0;
}

// A number as every option writes it, filling all of `text`: an optional
// sign, digits with an optional decimal point (at least one digit on either
// side of it) and an optional exponent, e or E with an optional sign and
// digits. No spaces, hexadecimal, inf or nan; a finite value only.
bool parseNumber(std::string_view text, double& value)
{
    // The grammar is walked by hand first, so only the forms above reach from_chars, which on its
    // own would also take inf and nan.
    size_t at = 0;
    // digits consumes a run of decimal digits starting at `at` and returns how many it took, so a
    // count of zero marks a missing part.
    const auto digits = [&] {
        const size_t from = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            ++at;
        return at - from;
    };
    const bool plus = !text.empty() && text[0] == '+';
    if (!text.empty() && (text[0] == '+' || text[0] == '-'))
        ++at;
    // mantissa sums the digits on both sides of the point. Zero means forms such as ".", "+", "-."
    // or the empty string, all of which are refused.
    size_t mantissa = digits();
    if (at < text.size() && text[at] == '.') {
        ++at;
        mantissa += digits();
    }
    if (mantissa == 0)
        return false;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-'))
            ++at;
        // An exponent marker needs at least one digit after it, so 1e and 1e+ are refused rather
        // than read as 1.
        if (digits() == 0)
            return false;
    }
    // Any trailing character, such as a space, a second point or a unit, leaves `at` short of the
    // end and refuses the text.
    if (at != text.size())
        return false;
    // from_chars ignores the locale and takes no leading '+'.
    const std::string_view unsigned_ = plus ? text.substr(1) : text;
    const char* end = unsigned_.data() + unsigned_.size();
    // Even after the grammar check, from_chars reports a value too large or too small for a double
    // as result_out_of_range, and it leaves value unmodified then.
    const auto [stop, error] = std::from_chars(unsigned_.data(), end, value);
    // Only an underflow is kept. 1e-400 is below one and becomes the smallest denormal with the
    // text's sign. 1e400 is out of range too but not below one, so it falls through and is
    // refused.
    if (error == std::errc::result_out_of_range && stop == end && belowOne(text)) {
        // Too small for a double, it still is not 0: the checks (a wheel turn
        // not 0, a point not below 0) see it as written.
        value = std::copysign(std::numeric_limits<double>::denorm_min(), text[0] == '-' ? -1.0 : 1.0);
        return true;
    }
    // isfinite is checked together with the error and the end position, so a returned true always
    // comes with a finite value.
    return error == std::errc() && stop == end && std::isfinite(value);
}

// A number (parseNumber) from `low` to `high`.
bool parseNumberIn(std::string_view text, double& value, double low, double high)
{
    // The result goes into a local first, so value stays untouched when the text is malformed or
    // out of range. Both bounds are inclusive.
    double parsed = 0;
    if (!parseNumber(text, parsed) || parsed < low || parsed > high)
        return false;
    value = parsed;
    return true;
}

// A whole number from `low` to `high`, written as any number is ("12",
// "+12", "1.2e1").
template <typename Whole> bool parseWhole(std::string_view text, Whole& value, Whole low, Whole high)
{
    // Whole means the parsed double equals its floor, so 1.2e1 is 12 and passes while 1.5 fails.
    // The range is compared in double before the cast, so the cast only ever sees values from low
    // to high.
    double parsed = 0;
    if (!parseNumber(text, parsed) || parsed != std::floor(parsed) || parsed < static_cast<double>(low)
        || parsed > static_cast<double>(high))
        return false;
    value = static_cast<Whole>(parsed);
    return true;
}

bool parseSize(std::string_view text, int& width, int& height)
{
    // Only a lowercase x splits the size, at its first occurrence. 960x640 gives 960 and 640.
    // 960X640 fails, and so does 10x20x30, because 20x30 is no number.
    const size_t cross = text.find('x');
    if (cross == std::string_view::npos)
        return false;
    int w = 0;
    int h = 0;
    // Both sides are parsed into locals and written only when both pass, so a bad --size leaves
    // any earlier size in place.
    if (!parseWhole(text.substr(0, cross), w, 1, kMaxSurfaceSide)
        || !parseWhole(text.substr(cross + 1), h, 1, kMaxSurfaceSide))
        return false;
    width = w;
    height = h;
    return true;
}

// "A,B": two numbers, each from `low` to `high`.
bool parsePair(std::string_view text, double& a, double& b, double low, double high)
{
    // The first comma splits the pair. A second comma stays in the second half and fails
    // parseNumber, so 1,2,3 is refused. a may already hold its number when b fails.
    const size_t comma = text.find(',');
    if (comma == std::string_view::npos)
        return false;
    return parseNumberIn(text.substr(0, comma), a, low, high) && parseNumberIn(text.substr(comma + 1), b, low, high);
}

// "X,Y": two numbers from 0 to the largest surface side; whether the point
// lies inside the surface is known once the run starts.
bool parsePoint(std::string_view text, double& x, double& y)
{
    // Only the lower bound 0 is final here. pointsOutsideTheSurface later checks the upper bound
    // against the actual width and height.
    return parsePair(text, x, y, 0, kMaxSurfaceSide);
}

// "F:REST": a whole frame number from 1 to kMaxFrames, a colon and the rest.
bool parseFrame(std::string_view text, long& frame, std::string_view& rest)
{
    // The frame ends at the first colon. Everything after it, further colons included, is handed
    // back as rest for the caller to split.
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos || !parseWhole(text.substr(0, colon), frame, 1L, kMaxFrames))
        return false;
    rest = text.substr(colon + 1);
    return true;
}

// "F:X,Y": a whole frame number from 1, then a point; with `drag`,
// "F:X,Y:X2,Y2", the point where the drag ends following.
bool parseTap(std::string_view text, ScriptedTap& tap, bool drag)
{
    long frame = 0;
    std::string_view from;
    if (!parseFrame(text, frame, from))
        return false;
    std::string_view to;
    if (drag) {
        // For a drag, the rest is X,Y:X2,Y2, and its first colon separates the start point from
        // the end point.
        const size_t second = from.find(':');
        if (second == std::string_view::npos)
            return false;
        to = from.substr(second + 1);
        from = from.substr(0, second);
    }
    if (!parsePoint(from, tap.x, tap.y))
        return false;
    // A tap's end point is set equal to its start, so every tap carries a defined end point.
    tap.toX = tap.x;
    tap.toY = tap.y;
    if (drag && !parsePoint(to, tap.toX, tap.toY))
        return false;
    // frame and moves are written only after every part has parsed. x and y may already hold
    // numbers from a failed parse; the caller then drops the tap.
    tap.frame = frame;
    // moves is what tells a drag from a tap afterwards: pointsOutsideTheSurface and
    // inputsAfterTheLastFrame choose the option's name by whether it is above 0.
    tap.moves = drag ? kDragMoves : 0;
    return true;
}

// "F:X,Y,Z": a whole frame number from 1, then three finite numbers.
bool parseTilt(std::string_view text, ScriptedTilt& tilt)
{
    long frame = 0;
    std::string_view rest;
    if (!parseFrame(text, frame, rest))
        return false;
    double* const axes[] = { &tilt.x, &tilt.y, &tilt.z };
    for (size_t i = 0; i < 3; ++i) {
        // The first two numbers end at a comma and the third at the end of the text. So 1:0,0,1,2
        // fails, because its third part, 1,2, is no number.
        const size_t comma = i < 2 ? rest.find(',') : rest.size();
        if (comma == std::string_view::npos || !parseNumber(rest.substr(0, comma), *axes[i]))
            return false;
        // For the third number, comma equals the size, and the min keeps remove_prefix from going
        // past the end.
        rest.remove_prefix(std::min(comma + 1, rest.size()));
    }
    tilt.frame = frame;
    return true;
}

// "F:NAME": a whole frame number from 1, then a key of the key table by
// its name. A bad form and a name that is no key's are told apart.
bool parseKeyPress(std::string_view text, ScriptedKeyPress& press, std::string& error)
{
    long frame = 0;
    std::string_view name;
    // An empty name after the colon counts as a bad form, not as an unknown key, so 5: gets the
    // form message.
    if (!parseFrame(text, frame, name) || name.empty()) {
        error = "--key needs FRAME:NAME (a frame from 1 to " + std::to_string(kMaxFrames) + ", a colon and a key's "
            + "name), got " + quoted(text);
        return false;
    }
    // Only the entry's window key code is kept in the press.
    const platform::KeyTableEntry* key = platform::keyNamed(name);
    if (!key) {
        error = "--key: no key the game gets is named " + quoted(name)
            + " (names are as in Left, A, Return, Space, Escape, F1, Left Shift or Keypad 7; the key list is in "
              "docs/api/index.md)";
        return false;
    }
    press.frame = frame;
    press.windowKey = key->windowKey;
    return true;
}

// "F:X,Y:REST": a whole frame number from 1, a point, a colon and the rest.
bool parseFramePoint(std::string_view text, long& frame, double& x, double& y, std::string_view& rest)
{
    std::string_view after;
    if (!parseFrame(text, frame, after))
        return false;
    const size_t colon = after.find(':');
    if (colon == std::string_view::npos || !parsePoint(after.substr(0, colon), x, y))
        return false;
    rest = after.substr(colon + 1);
    return true;
}

// The mouse buttons by name, in the order of their numbers.
constexpr std::string_view kButtonNames[] = { "left", "middle", "right", "back", "forward" };

// "F:X,Y:BUTTON": a whole frame number from 1, a point and a button's name
// (case is ignored).
bool parseClick(std::string_view text, ScriptedMouse& click)
{
    long frame = 0;
    std::string_view name;
    if (!parseFramePoint(text, frame, click.x, click.y, name))
        return false;
    // The input is lowered byte by byte and compared with the lowercase table, so Left, LEFT and
    // left all match button 0. The button number is the name's index in kButtonNames, which
    // inputsAfterTheLastFrame uses to name it back.
    for (size_t i = 0; i < std::size(kButtonNames); ++i) {
        const std::string_view known = kButtonNames[i];
        if (name.size() == known.size() && std::equal(name.begin(), name.end(), known.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == b;
            })) {
            click.kind = ScriptedMouse::Kind::Click;
            click.frame = frame;
            click.button = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

// "F:X,Y:DX,DY": a whole frame number from 1, a point and a turn of the
// wheel in steps, each finite and at most kMaxWheelSteps either way, not
// both 0.
bool parseWheel(std::string_view text, ScriptedMouse& wheel)
{
    long frame = 0;
    std::string_view turn;
    if (!parseFramePoint(text, frame, wheel.x, wheel.y, turn))
        return false;
    // Both steps must lie from -kMaxWheelSteps to kMaxWheelSteps inclusive. The zero test comes
    // after parsing, so 0,0 parses but is refused, while 0,1 or -0.5,0 pass.
    if (!parsePair(turn, wheel.scrollX, wheel.scrollY, -kMaxWheelSteps, kMaxWheelSteps)
        || (wheel.scrollX == 0 && wheel.scrollY == 0))
        return false;
    // kind tells a wheel turn from a click, since both go into the same mouse list.
    wheel.kind = ScriptedMouse::Kind::Wheel;
    wheel.frame = frame;
    return true;
}

// "ID[,ID...]": each a language identifier or locale name.
bool parseLanguages(std::string_view text, std::vector<std::string>& languages)
{
    // Identifiers collect in a local list that replaces languages only when every one succeeds. A
    // later --language therefore replaces an earlier one rather than adding to it, and a refused
    // one keeps the old list.
    std::vector<std::string> parsed;
    for (;;) {
        const size_t comma = text.find(',');
        // substr with npos as its count takes the rest of the text, so the last identifier needs
        // no comma after it. An empty piece, as in en,,de or after a trailing comma, is passed to
        // languageIdentifier as it is.
        std::string identifier = platform::languageIdentifier(text.substr(0, comma));
        if (identifier.empty())
            return false;
        parsed.push_back(std::move(identifier));
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
    }
    languages = std::move(parsed);
    return true;
}

// A --type value as keys: runs of text, with "\n" or a line break the
// Return key, "\b" the Backspace key and "\\" a backslash.
bool parseTyping(std::string_view text, std::vector<ScriptedKey>& keys)
{
    const auto* cursor = reinterpret_cast<const UTF8*>(text.data());
    // The whole text is checked as UTF-8 up front. That lets the loop below copy one byte at a
    // time: the bytes of one character all land in the same text run.
    if (text.empty() || !isLegalUTF8String(cursor, cursor + text.size()))
        return false;
    std::vector<ScriptedKey> parsed;
    // addKey pushes a key with no text. addText extends the last entry when that entry is text, so
    // consecutive characters form one run: a, backslash, n, b, c gives Text a, Return, Text bc.
    const auto addKey = [&](ScriptedKey::Kind kind) { parsed.push_back({ kind, std::string() }); };
    const auto addText = [&](std::string_view run) {
        if (parsed.empty() || parsed.back().kind != ScriptedKey::Kind::Text)
            parsed.push_back({ ScriptedKey::Kind::Text, std::string() });
        parsed.back().text += run;
    };
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '\\') {
            // A backslash at the very end has no character after it. next then becomes '\0', which
            // matches no escape, so the text is refused.
            const char next = i + 1 < text.size() ? text[i + 1] : '\0';
            if (next == 'n')
                addKey(ScriptedKey::Kind::Return);
            else if (next == 'b')
                addKey(ScriptedKey::Kind::Backspace);
            else if (next == '\\')
                addText("\\");
            else
                return false;
            // Each escape consumes two bytes: the backslash and the character after it.
            i += 2;
            continue;
        }
        // A real line break in the argument gives the same Return key as the \n escape.
        if (text[i] == '\n') {
            addKey(ScriptedKey::Kind::Return);
            ++i;
            continue;
        }
        addText(text.substr(i, 1));
        ++i;
    }
    // keys is appended to, not replaced, and only on success. Repeated --type values queue up in
    // the order given, and a refused one adds nothing.
    keys.insert(keys.end(), parsed.begin(), parsed.end());
    return true;
}

// What --type and --type-at take as text.
constexpr const char* kTextForm = "non-empty UTF-8 text whose only escapes are \\n (Return), \\b (Backspace) and "
                                  "\\\\ (a backslash)";

} // namespace

// Returns false with error set at the first bad argument; options then keeps whatever the earlier
// arguments filled in. An option's value is either the text after its first '=' or the whole next
// argument.
bool parsePlayerOptions(int argc, const char* const* argv, PlayerOptions& options, std::string& error)
{
    // After --, every argument is a game folder, even one that starts with a dash.
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // The game folder comes from an argument with no leading dash, from the lone dash, or from
        // anything after --. The empty string lands here too, since it has no dash.
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            // The duplicate test comes before the empty test, so an empty argument after a folder
            // reports two folders.
            if (!options.gameDir.empty()) {
                error = "only one game folder can be run; got " + quoted(options.gameDir) + " and " + quoted(arg);
                return false;
            }
            if (arg.empty()) {
                error = "the game folder is an empty string";
                return false;
            }
            options.gameDir = std::string(arg);
            continue;
        }
        // -- itself is consumed and never becomes the folder.
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }

        std::string_view name = arg;
        std::string_view value;
        bool hasValue = false;
        // Only the first '=' splits. --screenshot=a=b.png has the value a=b.png. --frames= has an
        // empty value that still counts as given, so the next argument is not taken.
        if (const size_t equals = arg.find('='); equals != std::string_view::npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
            hasValue = true;
        }

        // These flags take no value. -h is the only short name, and -h=1 is refused just as
        // --help=1 is.
        if (name == "--headless" || name == "--stats" || name == "--help" || name == "-h") {
            if (hasValue) {
                error = std::string(name) + " takes no value";
                return false;
            }
            if (name == "--headless")
                options.headless = true;
            else if (name == "--stats")
                options.stats = true;
            else
                options.help = true;
            continue;
        }
        // A name not in this list is refused before any value is consumed, so an unknown option
        // never swallows the next argument.
        if (name != "--frames" && name != "--size" && name != "--screenshot" && name != "--writable-path"
            && name != "--tap" && name != "--drag" && name != "--type" && name != "--type-at" && name != "--console"
            && name != "--tilt" && name != "--language" && name != "--key" && name != "--click" && name != "--wheel") {
            error = "unknown option " + escaped(name);
            return false;
        }
        if (!hasValue) {
            // The next argument is taken as the value whatever it looks like. --frames --headless
            // reads --headless as the frame count and fails there.
            if (i + 1 >= argc) {
                error = std::string(name) + " needs a value";
                return false;
            }
            value = argv[++i];
        }

        // Repeating --frames, --size, --console, --language, --screenshot or --writable-path
        // replaces the earlier value. --tap, --drag, --tilt, --key, --click, --wheel, --type and
        // --type-at append in the order given.
        if (name == "--frames") {
            long frames = 0;
            if (!parseWhole(value, frames, 1L, kMaxFrames)) {
                error = "--frames needs a whole number from 1 to " + std::to_string(kMaxFrames) + ", got "
                    + quoted(value);
                return false;
            }
            options.frames = frames;
        } else if (name == "--size") {
            // parseSize writes width and height only when both are valid.
            if (!parseSize(value, options.width, options.height)) {
                error = "--size needs WIDTHxHEIGHT in pixels, each from 1 to " + std::to_string(kMaxSurfaceSide)
                    + ", got " + quoted(value);
                return false;
            }
        } else if (name == "--tap" || name == "--drag") {
            ScriptedTap tap;
            const bool drag = name == "--drag";
            if (!parseTap(value, tap, drag)) {
                error = drag ? "--drag needs FRAME:X,Y:X2,Y2 (a frame from 1, then two points, each number from 0; "
                               "the points must lie inside the surface), got "
                             : "--tap needs FRAME:X,Y (a frame from 1, then a point, each number from 0; the point "
                               "must lie inside the surface), got ";
                error += quoted(value);
                return false;
            }
            options.taps.push_back(tap);
        } else if (name == "--tilt") {
            ScriptedTilt tilt;
            if (!parseTilt(value, tilt)) {
                error = "--tilt needs FRAME:X,Y,Z (a frame from 1, three finite numbers in g), got " + quoted(value);
                return false;
            }
            options.tilts.push_back(tilt);
        } else if (name == "--key") {
            ScriptedKeyPress press;
            // parseKeyPress writes its own message into error, which tells a bad form from an
            // unknown key name.
            if (!parseKeyPress(value, press, error))
                return false;
            options.keys.push_back(press);
        } else if (name == "--click") {
            ScriptedMouse click;
            if (!parseClick(value, click)) {
                error = "--click needs FRAME:X,Y:BUTTON (a frame from 1, a point, each number from 0, that must "
                        "lie inside the surface, and left, middle, right, back or forward), got "
                    + quoted(value);
                return false;
            }
            // Clicks and wheel turns share the mouse list and are told apart by kind.
            options.mouse.push_back(click);
        } else if (name == "--wheel") {
            ScriptedMouse wheel;
            if (!parseWheel(value, wheel)) {
                // The bound is cast to int for the message, so only its whole part is shown.
                const std::string most = std::to_string(static_cast<int>(kMaxWheelSteps));
                error = "--wheel needs FRAME:X,Y:DX,DY (a frame from 1, a point, each number from 0, that must "
                        "lie inside the surface, and the steps to turn along x and y, each from -"
                    + most + " to " + most + ", not both 0), got " + quoted(value);
                return false;
            }
            options.mouse.push_back(wheel);
        } else if (name == "--language") {
            if (!parseLanguages(value, options.languages)) {
                error = "--language needs language identifiers separated by commas (such as zh-Hans,en or de_DE), "
                        "got "
                    + quoted(value);
                return false;
            }
        } else if (name == "--console") {
            int port = 0;
            // Port 0 is refused as well as anything above 65535. A whole number in any form
            // passes: 8.08e3 is port 8080.
            if (!parseWhole(value, port, 1, 65535)) {
                error = "--console needs a port from 1 to 65535, got " + quoted(value);
                return false;
            }
            options.consolePort = port;
        } else if (name == "--type") {
            if (!parseTyping(value, options.typing)) {
                error = "--type needs " + std::string(kTextForm) + ", got " + quoted(value);
                return false;
            }
        } else if (name == "--type-at") {
            ScriptedTypeAt typing;
            std::string_view text;
            // The frame is parsed straight into typing.frame. The text after the first colon may
            // contain more colons, and those become typed text.
            if (!parseFrame(value, typing.frame, text) || !parseTyping(text, typing.keys)) {
                error = "--type-at needs FRAME:TEXT (a frame from 1, a colon and " + std::string(kTextForm) + "), got "
                    + quoted(value);
                return false;
            }
            options.typingAt.push_back(std::move(typing));
        } else {
            // Only --screenshot and --writable-path reach this branch, since the list above admits
            // no other name. Neither may be empty, and that includes --screenshot= with nothing
            // after it.
            if (value.empty()) {
                error = std::string(name) + " needs a non-empty value";
                return false;
            }
            (name == "--screenshot" ? options.screenshot : options.writablePath) = std::string(value);
        }
    }
    return true;
}

// The float cast rounds to nearest, which can reach side. On a 960 side, 959.99999999 passed the
// check yet casts to 960.0f. So it is replaced by the largest float below 960, and the point stays
// inside the surface as the check saw it.
float pointForGame(double coordinate, int side)
{
    const auto nearest = static_cast<float>(coordinate);
    if (coordinate < side && nearest >= static_cast<float>(side))
        return std::nextafter(static_cast<float>(side), 0.0f);
    return nearest;
}

// A turn too small for a float, such as 1e-50, would cast to 0, and a turn the check required to
// be nonzero would vanish. It becomes the smallest float denormal instead, with the sign taken
// from the cast's signed zero.
float stepsForGame(double steps)
{
    const auto nearest = static_cast<float>(steps);
    if (nearest != 0 || steps == 0)
        return nearest;
    return std::copysign(std::numeric_limits<float>::denorm_min(), static_cast<float>(steps));
}

// Returns one line per scripted input that starts past options.frames, or whose release or drag
// steps fall past it. With frames at 0 or less there is no limit to pass, and the list is empty.
std::vector<std::string> inputsAfterTheLastFrame(const PlayerOptions& options)
{
    std::vector<std::string> lines;
    if (options.frames <= 0)
        return lines;
    const std::string last = "the last frame (" + std::to_string(options.frames) + ")";
    // begun adds a line and returns false for an input whose first frame is past the limit. A
    // frame equal to the limit still counts as given.
    const auto begun = [&](const char* option, long frame) {
        if (frame <= options.frames)
            return true;
        lines.push_back(
            std::string(option) + " at frame " + std::to_string(frame) + " comes after " + last + "; it is not given");
        return false;
    };
    // A press given whose release is not: `held` says what stays down.
    const auto released = [&](const char* option, long frame, long release, const std::string& held) {
        // released checks the start first, so an input wholly past the limit gets only begun's
        // line and never a release line as well.
        if (begun(option, frame) && release > options.frames)
            lines.push_back(std::string(option) + " at frame " + std::to_string(frame) + ": the release (frame "
                + std::to_string(release) + ") comes after " + last + "; it is not given, and " + held
                + " stays down to the end of the run");
    };
    for (const ScriptedTap& tap : options.taps) {
        // A tap releases one frame after the press. Under frames 100, a tap at frame 100 warns
        // that its release at 101 is not given.
        if (tap.moves == 0) {
            released("--tap", tap.frame, tap.frame + 1, "the touch (and the left button)");
            continue;
        }
        // Step k of a drag comes at frame tap.frame + k, and the release follows the last step.
        // With frames 100, a drag at 95 with 10 moves has firstMissing 6, so steps 6 to 10 (frames
        // 101 to 105) and the release at 106 are named.
        const long firstMissing = options.frames - tap.frame + 1; // the first step not given
        // The frame test keeps a drag that starts past the limit, whose firstMissing is 0 or less,
        // out of this message; the else branch reports it through begun instead.
        if (tap.frame <= options.frames && firstMissing <= tap.moves) {
            lines.push_back("--drag at frame " + std::to_string(tap.frame) + ": steps " + std::to_string(firstMissing)
                + " to " + std::to_string(tap.moves) + " (frames " + std::to_string(options.frames + 1) + " to "
                + std::to_string(tap.frame + tap.moves) + ") and the release (frame "
                + std::to_string(tap.frame + tap.moves + 1) + ") come after " + last
                + "; they are not given, and the touch (and the left button) stays down to the end of the run");
        } else {
            // Here every step fits, so only the release can fall past the limit. Under frames 100,
            // a drag at 90 with 10 moves releases at 101 and is warned of.
            released("--drag", tap.frame, tap.frame + tap.moves + 1, "the touch (and the left button)");
        }
    }
    for (const ScriptedMouse& mouse : options.mouse) {
        // Wheel turns, --type-at and tilts have no release, so only their start frame is checked.
        if (mouse.kind == ScriptedMouse::Kind::Wheel) {
            begun("--wheel", mouse.frame);
            continue;
        }
        // button indexes kButtonNames because parseClick stored the index of the matched name. The
        // left button, 0, also touches, so its message names the touch too.
        const std::string button = std::string("the ") + std::string(kButtonNames[mouse.button]) + " button";
        released("--click", mouse.frame, mouse.frame + 1, mouse.button == 0 ? button + " (and the touch)" : button);
    }
    for (const ScriptedTypeAt& typing : options.typingAt)
        begun("--type-at", typing.frame);
    for (const ScriptedKeyPress& key : options.keys)
        released("--key", key.frame, key.frame + 1, "the key");
    for (const ScriptedTilt& tilt : options.tilts)
        begun("--tilt", tilt.frame);
    return lines;
}

// Returns one line per scripted point at or past width or height. Lower bounds need no check,
// since parsePoint already refused negative coordinates. Drags check both ends, clicks and wheel
// turns check their one point, and key presses, typing and tilts carry no point.
std::vector<std::string> pointsOutsideTheSurface(const PlayerOptions& options, int width, int height)
{
    std::vector<std::string> lines;
    // to_chars with no format writes the shortest text that reads back as the same double, so
    // 959.5 prints as 959.5 with no padding digits. 32 bytes hold the longest such form.
    const auto number = [](double value) {
        char text[32];
        const auto result = std::to_chars(text, text + sizeof text, value);
        return std::string(text, result.ptr);
    };
    const std::string surface = std::to_string(width) + "x" + std::to_string(height);
    const auto check = [&](const char* option, long frame, double x, double y) {
        // Both bounds are strict: on a 960-wide surface an X of 960 is outside, while 959.9
        // passes.
        if (x < width && y < height)
            return;
        lines.push_back(std::string(option) + " at frame " + std::to_string(frame) + ": the point " + number(x) + ","
            + number(y) + " lies outside the " + surface + " surface (X must be from 0 to less than "
            + std::to_string(width) + ", Y from 0 to less than " + std::to_string(height) + ")");
    };
    for (const ScriptedTap& tap : options.taps) {
        const char* option = tap.moves > 0 ? "--drag" : "--tap";
        check(option, tap.frame, tap.x, tap.y);
        if (tap.moves > 0)
            check(option, tap.frame, tap.toX, tap.toY);
    }
    for (const ScriptedMouse& mouse : options.mouse)
        check(mouse.kind == ScriptedMouse::Kind::Click ? "--click" : "--wheel", mouse.frame, mouse.x, mouse.y);
    return lines;
}

// Returns one static string literal, so the pointer stays valid for the whole run and needs no
// freeing.
const char* playerUsage()
{
    return "usage: calyx-player [GAME_DIR] [--headless] [--frames N] [--size WxH]\n"
           "                    [--screenshot FILE] [--writable-path DIR] [--tap F:X,Y]...\n"
           "                    [--drag F:X,Y:X2,Y2]... [--click F:X,Y:BUTTON]...\n"
           "                    [--wheel F:X,Y:DX,DY]... [--type TEXT]... [--type-at F:TEXT]...\n"
           "                    [--key F:NAME]... [--tilt F:X,Y,Z]... [--language ID[,ID...]]\n"
           "                    [--stats] [--console PORT]\n"
           "\n"
           "Runs the game folder GAME_DIR (the bundled demo when none is given).\n"
           "\n"
           "  --headless            draw offscreen, without a window\n"
           "  --frames N            run N frames, then exit (default: until the window is\n"
           "                        closed or SIGINT/SIGTERM comes)\n"
           "  --size WxH            surface size in pixels (default: \"init_cfg\" width and\n"
           "                        height of the game's config.json, else 960x640)\n"
           "  --screenshot FILE     save the last frame as a PNG image when the run ends\n"
           "                        (after --frames N, a closed window, the game's own\n"
           "                        end, or a stop signal whose teardown ended within\n"
           "                        its grace; not after a script failure)\n"
           "  --writable-path DIR   folder for the game's saved state\n"
           "                        (default $XDG_DATA_HOME/calyx/<game name>/)\n"
           "  --tap F:X,Y           touch the point X,Y (window points from the top left)\n"
           "                        at frame F and let go one frame later, also as the\n"
           "                        mouse's left button going down and up; repeatable\n"
           "  --drag F:X,Y:X2,Y2    touch X,Y at frame F, move to X2,Y2 over the next 10\n"
           "                        frames and let go one frame later, also as the mouse\n"
           "                        (left button down, moves, up); repeatable\n"
           "  --click F:X,Y:BUTTON  press the mouse button BUTTON (left, middle, right,\n"
           "                        back or forward) at X,Y at frame F and release it one\n"
           "                        frame later; the left one also touches, as --tap;\n"
           "                        repeatable\n"
           "  --wheel F:X,Y:DX,DY   turn the mouse wheel at X,Y at frame F by DX steps to\n"
           "                        the right and DY steps away from the user (negative:\n"
           "                        left, towards the user); repeatable\n"
           "  --type TEXT           type TEXT into the text field attached to the\n"
           "                        keyboard once the game's first scene has entered: at\n"
           "                        the start of the next frame (the third, for a scene\n"
           "                        run by main.js); \\n is Return, \\b Backspace, \\\\ a\n"
           "                        backslash; a character of one key of a US keyboard\n"
           "                        comes as that key pressed (with Shift where needed),\n"
           "                        its text and the key released, so keyboard listeners\n"
           "                        hear it (65 for a and A), other characters as text\n"
           "                        alone; repeatable, typed in order\n"
           "  --type-at F:TEXT      type TEXT as --type does, at frame F; repeatable,\n"
           "                        typed in order of frame, then as given\n"
           "  --key F:NAME          press the key NAME (Left, A, Return, Space, F1, Left\n"
           "                        Shift, Keypad 7 ...) at frame F and release it one\n"
           "                        frame later; repeatable\n"
           "  --tilt F:X,Y,Z        from frame F on, the accelerometer reads X,Y,Z (in g,\n"
           "                        along the screen: x right, y up, z out of it);\n"
           "                        repeatable\n"
           "  --language ID[,ID...] the user's languages in order of preference, such as\n"
           "                        zh-Hans,en or pt_BR (default: LANGUAGE, then LC_ALL,\n"
           "                        LC_MESSAGES or LANG)\n"
           "  --stats               at exit, write where the main thread's time went per\n"
           "                        frame and the peak memory to standard error\n"
           "  --console PORT        serve the debug console on 127.0.0.1:PORT (a line\n"
           "                        client such as nc; \"help\" lists its commands)\n"
           "  -h, --help            show this text\n"
           "\n"
           "A number is written the same way in every option: an optional sign,\n"
           "digits with an optional decimal point and an optional exponent (5, +1,\n"
           "-0.5, .5, 1e2); frames, sizes and ports must be whole (100, 1e2). A point\n"
           "X,Y must lie inside the surface: X from 0 to less than its width, Y from\n"
           "0 to less than its height (checked when the run starts, as a bad command\n"
           "line). Numbers are checked as written, in double precision; the game gets\n"
           "the nearest float that the check would let in.\n"
           "\n"
           "Frames F count the player's frames from 1: frame 1 launches the game,\n"
           "frame 2 draws the director's first. During frame F a script's\n"
           "cc.director.getTotalFrames() reads F - 2: to act when it reads N, give\n"
           "frame N + 2.\n"
           "\n"
           "Warnings on standard error name scripted input that does not do what it\n"
           "says: input set for a frame past --frames (not given); a tap, drag, click\n"
           "or key whose release (or a drag's steps) falls past --frames (the press\n"
           "stays down to the end of the run); a tap, drag, click, wheel turn or key\n"
           "given before the game's first scene entered (no node heard it) or while\n"
           "a transition ran (it turns the event dispatcher off: no listener heard\n"
           "it); text, Return or Backspace typed while no text field was attached,\n"
           "or while a transition ran (the field took it, no key listener heard it).\n"
           "\n"
           // The same paragraph stands in README.md; a test keeps the two equal.
           "Exit status: 0 when the run completed; 1 when no OpenGL ES 2.0 context\n"
           "could be created, a script failed (the boot script or \"main.js\" did not\n"
           "run or is not a regular file, or an uncaught script error came later) or\n"
           "the screenshot could not be saved at the end; 2 for a bad command line\n"
           "(a point outside the surface and a --screenshot into a missing folder\n"
           "among them, both refused at the start), a missing game folder or a\n"
           "writable path that cannot be created or written to; 3 when the window\n"
           "or its display was lost (another program destroyed the window, or the\n"
           "X server stopped or cut the connection): the run stops as after a\n"
           "signal; 128+N when signal N stopped the run (130 for SIGINT, 143 for\n"
           "SIGTERM), even inside a script that never ends. Messages go to standard\n"
           "error, engine log lines (\"calyx: ...\") to standard output.\n";
}

} // namespace calyx::app
