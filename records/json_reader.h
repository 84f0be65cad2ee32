/*
 * Reads a document with one loop in Reader::read that switches on a small state and keeps a stack
 * of open brackets, while the detail helpers classify blanks, hex digits and UTF-8 sequences and
 * encode decoded escapes. Strings pass through read_string into the reused _text buffer. Numbers
 * pass through read_number, which calls the handler itself; read raises every other event. A false
 * from any step or handler ends the read at once, with the cursor left where it stopped.
 */
#pragma once

// A strict streaming JSON reader (RFC 8259): one pass over the bytes, no
// document tree, no recursion, events handed to a handler as they are read.
// It accepts exactly the documents of the standard (optionally behind a
// UTF-8 byte-order mark) and validates UTF-8 in strings; escapes are
// decoded, unpaired surrogate escapes refused. Integers that fit 64 bits
// arrive as integers, every other number as a double; a number too large
// for a double is refused, one too small reads as zero.
//
// The handler provides, each returning false to stop reading:
//   null(), boolean(bool), integer(qint64), number(double),
//   string(std::string_view), key(std::string_view),
//   start_object(), end_object(), start_array(), end_array().

#include <QtGlobal>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tolvane::json_reader {

namespace detail {

// Only the four blanks JSON allows between tokens; a form feed or vertical tab is not skipped, so
// one where a token is due makes the document invalid.
inline bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Encodes one code point as 1 to 4 bytes chosen by its range; e.g. U+00E9 is below 0x800, so it
// becomes 0xC0|(0xE9>>6) = 0xC3 then 0x80|(0xE9&0x3F) = 0xA9. Callers pass only decoded escapes,
// from which read_string has already refused lone surrogates.
inline void append_utf8(std::string &out, char32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Length of the well-formed UTF-8 sequence at p (lead byte >= 0x80), or 0.
inline int utf8_sequence(const unsigned char *p, const unsigned char *end)
{
    const unsigned char c = p[0];
    int n = 0;
    // lo and hi bound only the second byte, where overlong forms, surrogates and values above
    // U+10FFFF show; e.g. E0 80 80 is refused since 0x80 < 0xA0. Lead bytes 0x80 to 0xC1 and 0xF5
    // to 0xFF fall to the last branch.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0)
            lo = 0xA0; // no overlong forms
        else if (c == 0xED)
            hi = 0x9F; // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0)
            lo = 0x90;
        else if (c == 0xF4)
            hi = 0x8F; // nothing above U+10FFFF
    } else {
        return 0;
    }
    // A sequence cut off by the end of the input is refused rather than read past the end.
    if (end - p < n)
        return 0;
    if (p[1] < lo || p[1] > hi)
        return 0;
    for (int i = 2; i < n; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF)
            return 0;
    return n;
}

// Value of one hex digit in either case, or -1, which read_hex4 treats as a malformed escape.
inline int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace detail

class Reader {
public:
    // Only the two pointers are stored: the bytes must stay alive and unchanged until read
    // returns, and the cursor only ever moves forward.
    Reader(const char *begin, const char *end) : _p(begin), _end(end) {}

    // Reads the whole document; false when it is not valid JSON or the
    // handler stopped.
    template <typename Handler> bool read(Handler &h)
    {
        // A UTF-8 byte-order mark is skipped only at the very start; the length check comes before
        // the three-byte view is made.
        if (_end - _p >= 3 && std::string_view(_p, 3) == "\xEF\xBB\xBF")
            _p += 3;
        // Value expects any value; ObjectFirst follows '{' and takes '}' or a key; ObjectKey
        // follows a comma in an object and takes only a key; ArrayFirst follows '[' and takes ']'
        // or a value; AfterValue takes a comma, the matching closer, or at the root the end.
        enum class State { Value, ObjectFirst, ObjectKey, ArrayFirst, AfterValue };
        State state = State::Value;
        // One entry per open container, '{' or '['; its top chooses what a comma leads to and
        // which closer is accepted, and its emptiness marks the root value as finished. Nesting
        // depth is bounded only by memory.
        std::vector<char> stack;
        for (;;) {
            // Runs before every state, so blanks are allowed around every token, including before
            // the first value and after the last.
            skip_space();
            switch (state) {
            case State::Value: {
                // Input that ends where a value is due, such as an empty document or '[1,', is
                // refused.
                if (_p == _end)
                    return false;
                const char c = *_p;
                if (c == '{') {
                    ++_p;
                    // The bracket is consumed before the handler is told, so a handler that stops
                    // leaves the cursor after it.
                    if (!h.start_object())
                        return false;
                    stack.push_back('{');
                    state = State::ObjectFirst;
                } else if (c == '[') {
                    ++_p;
                    if (!h.start_array())
                        return false;
                    stack.push_back('[');
                    state = State::ArrayFirst;
                } else if (c == '"') {
                    // read_string leaves the decoded text in _text; the view handed to the handler
                    // is valid only during that call, as the next string or key overwrites the
                    // buffer.
                    if (!read_string() || !h.string(std::string_view(_text)))
                        return false;
                    state = State::AfterValue;
                } else if (c == '-' || (c >= '0' && c <= '9')) {
                    if (!read_number(h))
                        return false;
                    state = State::AfterValue;
                } else if (literal("true")) {
                    if (!h.boolean(true))
                        return false;
                    state = State::AfterValue;
                } else if (literal("false")) {
                    if (!h.boolean(false))
                        return false;
                    state = State::AfterValue;
                } else if (literal("null")) {
                    if (!h.null())
                        return false;
                    state = State::AfterValue;
                } else {
                    return false;
                }
                break;
            }
            // An empty object closes at once; otherwise control falls into ObjectKey, as the first
            // member needs a key just as the ones after a comma do.
            case State::ObjectFirst:
                if (_p != _end && *_p == '}') {
                    ++_p;
                    stack.pop_back();
                    if (!h.end_object())
                        return false;
                    state = State::AfterValue;
                    break;
                }
                [[fallthrough]];
            case State::ObjectKey:
                // Keys must be strings and a colon must follow; '{"a"}' fails at the colon check,
                // and '{"a":}' fails later in Value.
                if (_p == _end || *_p != '"' || !read_string() || !h.key(std::string_view(_text)))
                    return false;
                skip_space();
                if (_p == _end || *_p != ':')
                    return false;
                ++_p;
                state = State::Value;
                break;
            case State::ArrayFirst:
                // Anything but ']' is left unread for Value, so '[,1]' is refused there because
                // ',' starts no value.
                if (_p != _end && *_p == ']') {
                    ++_p;
                    stack.pop_back();
                    if (!h.end_array())
                        return false;
                    state = State::AfterValue;
                } else {
                    state = State::Value;
                }
                break;
            case State::AfterValue:
                // The root value is complete and skip_space has already passed trailing blanks, so
                // anything left, as in '1 2', makes the document invalid.
                if (stack.empty())
                    return _p == _end;
                if (_p == _end)
                    return false;
                if (*_p == ',') {
                    ++_p;
                    // A comma in an object must lead to a key, so '{"a":1,}' is refused in
                    // ObjectKey and '[1,]' in Value: trailing commas are not accepted.
                    state = stack.back() == '{' ? State::ObjectKey : State::Value;
                } else if (*_p == (stack.back() == '{' ? '}' : ']')) {
                    ++_p;
                    const bool object = stack.back() == '{';
                    stack.pop_back();
                    if (!(object ? h.end_object() : h.end_array()))
                        return false;
                } else {
                    return false;
                }
                break;
            }
        }
    }

private:
    void skip_space()
    {
        while (_p != _end && detail::is_space(*_p))
            ++_p;
    }

    // Consumes word only on an exact match of its bytes; the length check keeps the comparison
    // inside the input.
    bool literal(std::string_view word)
    {
        if (_end - _p < qsizetype(word.size()) || std::string_view(_p, word.size()) != word)
            return false;
        _p += word.size();
        return true;
    }

    // Reads exactly four hex digits, most significant first, e.g. '00e9' gives 0xE9; the cursor
    // moves only when all four are valid.
    bool read_hex4(char32_t &out)
    {
        if (_end - _p < 4)
            return false;
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const int d = detail::hex_digit(_p[i]);
            if (d < 0)
                return false;
            out = out * 16 + char32_t(d);
        }
        _p += 4;
        return true;
    }

    // The string at _p (at its opening quote), decoded into _text.
    bool read_string()
    {
        // Skips the opening quote the caller has already checked; _text is cleared because it
        // still holds the previous string.
        ++_p;
        _text.clear();
        for (;;) {
            // Each pass copies one run of plain ASCII in bulk, stopping at the closing quote, an
            // escape, a control byte or a non-ASCII byte, which the code below handles one at a
            // time.
            const char *run = _p;
            while (_p != _end) {
                const unsigned char c = static_cast<unsigned char>(*_p);
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80)
                    break;
                ++_p;
            }
            _text.append(run, size_t(_p - run));
            if (_p == _end)
                return false;
            const unsigned char c = static_cast<unsigned char>(*_p);
            if (c == '"') {
                ++_p;
                return true;
            }
            // Raw control bytes below 0x20 must be escaped in JSON, so one inside the quotes
            // refuses the string.
            if (c < 0x20)
                return false;
            // A non-ASCII byte must begin a complete, well-formed UTF-8 sequence, which is copied
            // unchanged; a stray continuation byte or a truncated sequence refuses the string.
            if (c >= 0x80) {
                const int n = detail::utf8_sequence(reinterpret_cast<const unsigned char *>(_p),
                                                    reinterpret_cast<const unsigned char *>(_end));
                if (n == 0)
                    return false;
                _text.append(_p, size_t(n));
                _p += n;
                continue;
            }
            // An escape.
            ++_p;
            if (_p == _end)
                return false;
            const char e = *_p++;
            switch (e) {
            case '"':
                _text += '"';
                break;
            case '\\':
                _text += '\\';
                break;
            case '/':
                _text += '/';
                break;
            case 'b':
                _text += '\b';
                break;
            case 'f':
                _text += '\f';
                break;
            case 'n':
                _text += '\n';
                break;
            case 'r':
                _text += '\r';
                break;
            case 't':
                _text += '\t';
                break;
            // A backslash-u escape is decoded to its code point and stored as UTF-8; escaped code
            // 0000 stores a NUL byte, which the sized view still carries.
            case 'u': {
                char32_t cp = 0;
                if (!read_hex4(cp))
                    return false;
                if (cp >= 0xDC00 && cp <= 0xDFFF)
                    return false; // a low surrogate without its high one
                // A high surrogate must be followed at once by a second backslash-u escape holding
                // a low one; the pair D83D, DE00 combines to 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600.
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    char32_t low = 0;
                    if (_end - _p < 2 || _p[0] != '\\' || _p[1] != 'u')
                        return false;
                    _p += 2;
                    if (!read_hex4(low) || low < 0xDC00 || low > 0xDFFF)
                        return false;
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                detail::append_utf8(_text, cp);
                break;
            }
            // Only the eight single-character escapes above and backslash-u are allowed; any other
            // character after a backslash refuses the string.
            default:
                return false;
            }
        }
    }

    // Checks the JSON number grammar first (optional minus, then 0 or digits led by 1 to 9, an
    // optional fraction and an optional exponent, each with at least one digit), then converts the
    // checked span. '01' reads as 0 and then fails in AfterValue at '1'; '-', '1.' and '1e' are
    // refused here. The caller has seen '-' or a digit, so the first dereference stays inside the
    // input.
    template <typename Handler> bool read_number(Handler &h)
    {
        const char *start = _p;
        bool integral = true;
        if (*_p == '-')
            ++_p;
        if (_p == _end)
            return false;
        if (*_p == '0') {
            ++_p;
        } else if (*_p >= '1' && *_p <= '9') {
            while (_p != _end && *_p >= '0' && *_p <= '9')
                ++_p;
        } else {
            return false;
        }
        if (_p != _end && *_p == '.') {
            integral = false;
            ++_p;
            const char *digits = _p;
            while (_p != _end && *_p >= '0' && *_p <= '9')
                ++_p;
            if (_p == digits)
                return false;
        }
        if (_p != _end && (*_p == 'e' || *_p == 'E')) {
            integral = false;
            ++_p;
            if (_p != _end && (*_p == '+' || *_p == '-'))
                ++_p;
            const char *digits = _p;
            while (_p != _end && *_p >= '0' && *_p <= '9')
                ++_p;
            if (_p == digits)
                return false;
        }
        // A span with no fraction or exponent is tried as a 64-bit integer first; '-0' thus
        // arrives as integer 0 without its sign, while 9223372036854775808 makes from_chars fail
        // and goes to the double path.
        if (integral) {
            std::int64_t v = 0;
            const auto r = std::from_chars(start, _p, v);
            if (r.ec == std::errc() && r.ptr == _p)
                return h.integer(qint64(v));
        }
        double d = 0.0;
        const auto r = std::from_chars(start, _p, d);
        // from_chars reports result_out_of_range in both directions, e.g. for '1e400' and for
        // '1e-400'; out_of_range_is_large tells the two apart.
        if (r.ec == std::errc::result_out_of_range) {
            // Too small for a double reads as zero; too large is refused
            // (a document cannot carry an infinite number).
            if (out_of_range_is_large(start, _p))
                return false;
            // The sign of the text is kept, so '-1e-400' reads as -0.0.
            d = *start == '-' ? -0.0 : 0.0;
        } else if (r.ec != std::errc() || r.ptr != _p) {
            return false;
        }
        return h.number(d);
    }

    // Whether a number outside a double's range is too large rather than too
    // small: its decimal magnitude (digits before the point, less the zeros
    // after it, plus the exponent) is positive.
    static bool out_of_range_is_large(const char *begin, const char *end)
    {
        // Expects a span read_number accepted, so only digits follow the exponent sign.
        // '0.00012e-400' skips the leading 0, counts -3 for the zeros after the point, stops at
        // '1', adds -400: -403, too small. '123e400' gives 3 + 400 = 403, too large. Only numbers
        // already out of range arrive, far from magnitude 0, so its sign alone decides.
        const char *p = begin;
        if (*p == '-')
            ++p;
        long long magnitude = 0;
        bool leading = true;
        while (p != end && *p >= '0' && *p <= '9') {
            if (*p != '0' || !leading) {
                leading = false;
                ++magnitude;
            }
            ++p;
        }
        if (p != end && *p == '.') {
            ++p;
            while (p != end && *p >= '0' && *p <= '9') {
                if (leading && *p == '0')
                    --magnitude;
                else
                    leading = false;
                ++p;
            }
        }
        if (p != end && (*p == 'e' || *p == 'E')) {
            ++p;
            long long exponent = 0;
            const bool negative = p != end && *p == '-';
            if (p != end && (*p == '+' || *p == '-'))
                ++p;
            // Capping at 2^40 keeps a very long run of exponent digits from overflowing the long
            // long; the cap is still far beyond any double's range.
            for (; p != end; ++p)
                exponent = std::min<long long>(exponent * 10 + (*p - '0'), 1LL << 40);
            magnitude += negative ? -exponent : exponent;
        }
        return magnitude > 0;
    }

    // Read cursor, moved forward by every step and never back.
    const char *_p;
    const char *_end;
    // Scratch buffer for the latest decoded string or key; it keeps its capacity from one string
    // to the next.
    std::string _text;
};

} // namespace tolvane::json_reader
