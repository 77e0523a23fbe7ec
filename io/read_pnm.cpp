// Netpbm grey and colour maps: P2 and P3 (plain, decimal samples), P5 and
// P6 (raw, one or two bytes per sample, the most significant first).

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "io/input_error.h"
#include "io/image_file.h"
#include "io/image_readers.h"

namespace io {
namespace {

// White space and comments may stand between any two tokens, but a stream
// that never stops offering them (a pipe from /dev/zero after '#') must end
// somewhere: no real file has this much between two numbers.
constexpr std::size_t max_gap = 65536;

// Raw rasters are read in pieces of this size, so that a stream shorter than
// its header announces costs no more than it held.
constexpr std::size_t raw_chunk = 1 << 20;

// Reads the header and samples of a Netpbm grey or colour map. Header
// numbers are decimal, at most nine digits, separated by white space and
// '#' comments that run to the end of the line.
class pnm_reader {
public:
    pnm_reader(byte_source& in, const std::string& path) : in_(in), path_(path) {}

    samples read(std::int64_t max_pixels, std::vector<std::string>& notes) {
        in_.get();  // 'P'
        const int kind = in_.get();
        const bool plain = kind == '2' || kind == '3';
        const int after_magic = in_.get();
        if (after_magic == EOF) throw input_error(path_, "truncated header: no width");
        if (after_magic != '#' && !std::isspace(after_magic)) throw input_error(path_, not_an_image);
        in_.unget(after_magic);

        samples s;
        s.channels = (kind == '3' || kind == '6') ? 3 : 1;
        const unsigned width = header_number("width");
        const unsigned height = header_number("height");
        check_size(path_, width, height, max_pixels);
        int after_maxval = EOF;
        const unsigned maxval = header_number("maxval", &after_maxval);
        if (maxval == 0 || maxval > 65535) throw input_error(path_, "invalid maxval " + std::to_string(maxval));
        if (!plain && after_maxval != EOF && !std::isspace(after_maxval))
            throw input_error(path_, "bad PNM header: expected one white-space character after maxval");
        s.width = static_cast<int>(width);
        s.height = static_cast<int>(height);
        const std::size_t count = static_cast<std::size_t>(width) * height * static_cast<std::size_t>(s.channels);
        if (plain)
            read_plain(s, count, maxval);
        else if (maxval > 255)
            read_raw_16(s, count, maxval);
        else if (s.channels == 1)
            read_raw(s, count, maxval);
        else
            read_raw_colour(s, count, maxval);
        if (maxval == 65535)
            notes.push_back(note_16_bit(path_));
        else if (maxval != 255)
            notes.push_back(path_ + ": samples rescaled from 0.." + std::to_string(maxval) + " to 0..255");
        return s;
    }

private:
    // The first character of the next token; white space and comments skipped.
    int next_token_char() {
        std::size_t gap = 0;
        auto next = [this, &gap] {
            if (++gap > max_gap)
                throw input_error(path_, "bad PNM data: more than " + std::to_string(max_gap) +
                                             " bytes of white space and comments");
            return in_.get();
        };
        for (;;) {
            int c = next();
            if (c == '#')
                while (c != '\n' && c != '\r' && c != EOF) c = next();
            if (c == EOF || !std::isspace(c)) return c;
        }
    }

    // A decimal number; `terminator` receives the character that ended it.
    bool number(unsigned& value, int& terminator) {
        int c = next_token_char();
        if (c == EOF) return false;
        if (!std::isdigit(c)) throw input_error(path_, "bad PNM data: expected a decimal number");
        value = 0;
        int digits = 0;
        for (; c != EOF && std::isdigit(c); c = in_.get()) {
            if (++digits > 9) throw input_error(path_, "bad PNM data: number too long");
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (c != EOF && c != '#' && !std::isspace(c))
            throw input_error(path_, "bad PNM data: expected white space after a number");
        terminator = c;
        return true;
    }

    // A header number. The raster of a raw map starts right after the one
    // white-space character that ends maxval, so that character is consumed
    // and handed back in `after`; a comment sign is put back to be skipped.
    unsigned header_number(const char* what, int* after = nullptr) {
        unsigned value = 0;
        int terminator = EOF;
        if (!number(value, terminator)) throw input_error(path_, std::string("truncated header: no ") + what);
        if (terminator == '#') in_.unget(terminator);
        if (after) *after = terminator;
        return value;
    }

    // The raster's size is known from the header: a regular file too short
    // for it is refused before any buffer is allocated.
    void check_left(std::size_t bytes) const {
        const std::int64_t left = in_.bytes_left();
        if (left >= 0 && static_cast<std::uint64_t>(left) < bytes) throw truncated(bytes, left);
    }

    // Grey samples straight into the image.
    void read_raw(samples& s, std::size_t count, unsigned maxval) {
        check_left(count);
        // A regular file holds the whole raster (check_left): its buffer is
        // made once, instead of doubling piece after piece (each time a copy
        // of what was read, into memory never touched before).
        if (in_.bytes_left() >= 0) s.data.reserve(count);
        for (std::size_t done = 0; done < count;) {
            const std::size_t want = std::min(raw_chunk, count - done);
            grow(s.data, done + want, count);
            const std::size_t got = in_.read(s.data.data() + done, want);
            done += got;
            if (got != want) throw truncated(count, static_cast<std::int64_t>(done));
        }
        check_samples(s, maxval);
        if (maxval < 255)
            for (auto& v : s.data) v = rescale(v, maxval);
    }

    // Samples already brought to 8 bits, whole pixels, made grey onto the
    // end of the image.
    static void add_grey(samples& s, const std::uint8_t* eight_bit, std::size_t count, std::size_t full) {
        const std::size_t pixels = count / static_cast<std::size_t>(s.channels), done = s.data.size();
        grow(s.data, done + pixels, full);
        grey_row(eight_bit, pixels, s.channels, s.data.data() + done);
    }

    // Colour samples a piece at a time, each piece made grey: only the grey
    // image grows with the file. A sample above maxval is reported after a
    // truncation, as the grey ones are.
    void read_raw_colour(samples& s, std::size_t count, unsigned maxval) {
        check_left(count);
        const std::size_t full = count / static_cast<std::size_t>(s.channels);
        std::vector<std::uint8_t> piece(std::min(raw_chunk / 3 * 3, count));
        unsigned above = 0;
        for (std::size_t done = 0; done < count;) {
            const std::size_t want = std::min(piece.size(), count - done);
            const std::size_t got = in_.read(piece.data(), want);
            if (got != want) throw truncated(count, static_cast<std::int64_t>(done + got));
            for (std::size_t i = 0; i < want; ++i) {
                if (piece[i] > maxval && above == 0) above = piece[i];
                if (maxval < 255) piece[i] = rescale(piece[i], maxval);
            }
            add_grey(s, piece.data(), want, full);
            done += want;
        }
        if (above != 0) throw sample_error(above, maxval);
    }

    // Two bytes per sample, brought to 8 bits and made grey as they arrive.
    void read_raw_16(samples& s, std::size_t count, unsigned maxval) {
        check_left(2 * count);
        const std::size_t full = count / static_cast<std::size_t>(s.channels);
        std::vector<std::uint8_t> piece(std::min(raw_chunk / 6 * 6, 2 * count));
        for (std::size_t done = 0; done < count;) {
            const std::size_t want = std::min(piece.size() / 2, count - done);
            const std::size_t got = in_.read(piece.data(), 2 * want);
            if (got != 2 * want) throw truncated(2 * count, static_cast<std::int64_t>(2 * done + got));
            // In place: sample i's two bytes lie at or after byte i.
            for (std::size_t i = 0; i < want; ++i) {
                const unsigned v = static_cast<unsigned>(piece[2 * i]) << 8 | piece[2 * i + 1];
                if (v > maxval) throw sample_error(v, maxval);
                piece[i] = rescale(v, maxval);
            }
            add_grey(s, piece.data(), want, full);
            done += want;
        }
    }

    void read_plain(samples& s, std::size_t count, unsigned maxval) {
        const std::size_t full = count / static_cast<std::size_t>(s.channels);
        std::vector<std::uint8_t> piece;
        piece.reserve(std::min(raw_chunk / 3 * 3, count));
        for (std::size_t i = 0; i < count; ++i) {
            unsigned v = 0;
            int terminator = EOF;
            if (!number(v, terminator))
                throw input_error(path_, "truncated: " + std::to_string(count) + " samples expected, " +
                                             std::to_string(i) + " found");
            if (terminator == '#') in_.unget(terminator);
            if (v > maxval) throw sample_error(v, maxval);
            piece.push_back(maxval == 255 ? static_cast<std::uint8_t>(v) : rescale(v, maxval));
            if (piece.size() == piece.capacity() || i + 1 == count) {
                add_grey(s, piece.data(), piece.size(), full);
                piece.clear();
            }
        }
    }

    void check_samples(const samples& s, unsigned maxval) const {
        if (maxval >= 255) return;  // no byte exceeds it: a scan of the whole raster for nothing
        const auto it = std::find_if(s.data.begin(), s.data.end(), [maxval](std::uint8_t v) { return v > maxval; });
        if (it != s.data.end()) throw sample_error(*it, maxval);
    }

    input_error truncated(std::size_t expected, std::int64_t found) const {
        return input_error(path_, "truncated: " + std::to_string(expected) + " bytes of pixels expected, " +
                                      std::to_string(found) + " found");
    }

    input_error sample_error(unsigned v, unsigned maxval) const {
        return input_error(path_, "sample " + std::to_string(v) + " exceeds maxval " + std::to_string(maxval));
    }

    byte_source& in_;
    const std::string& path_;
};

}  // namespace

samples read_pnm(byte_source& in, const std::string& path, std::int64_t max_pixels,
                 std::vector<std::string>& notes) {
    return pnm_reader(in, path).read(max_pixels, notes);
}

}  // namespace io
