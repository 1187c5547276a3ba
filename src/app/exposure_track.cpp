/*
 * Writes the gain of each frame as a line of text and reads such a file back, so that a later run
 * can look gains up by frame index. The writer goes through open, frame and finish, and write
 * failures are remembered until finish reports them. The reader checks the whole file up front,
 * then checks the row again at each lookup. Both sides share the same line format, whose floats
 * survive the trip through text unchanged.
 */
#include "app/exposure_track.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "engine/support/in_quotes.h"

namespace {

const char* const first_line = "# raydemo exposure: frame row gain";

// Nine significant digits give a float back exactly.
std::string float_text(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
    return text;
}

// The whole text must be one number: empty or overlong text, trailing characters, a range error
// and NaN are refused, and *v is then left as it was.
bool float_from(const std::string& t, float* v) {
    if (t.empty() || t.size() > 40) return false;
    char* end = nullptr;
    errno = 0;
    const float f = std::strtof(t.c_str(), &end);
    if (*end != '\0' || errno == ERANGE || !(f == f)) return false;
    *v = f;
    return true;
}

}  // namespace

std::string exposure_line(int64_t index, float row, float gain) {
    return std::to_string(index) + " " + float_text(row) + " " + float_text(gain) + "\n";
}

// A line has exactly two spaces. In "12 3.5 1" they stand at 2 and 6, giving index 12, row 3.5 and
// gain 1. *index may already be set when a float then fails.
bool parse_exposure_line(const std::string& line, int64_t* index, float* row, float* gain) {
    const size_t a = line.find(' ');
    const size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
    if (b == std::string::npos || line.find(' ', b + 1) != std::string::npos) return false;
    const std::string n = line.substr(0, a);
    // At most twelve digits, so the conversion below cannot overflow; a sign is refused as well.
    if (n.empty() || n.size() > 12 || n.find_first_not_of("0123456789") != std::string::npos) return false;
    *index = std::strtoll(n.c_str(), nullptr, 10);
    return float_from(line.substr(a + 1, b - a - 1), row) && float_from(line.substr(b + 1), gain);
}

bool exposure_track::read(const std::string& path) {
    path_ = path;
    entries_.clear();
    std::ifstream in(path);
    if (!in) {
        error_ = "cannot read the exposure track " + in_quotes(path) + ": " + std::strerror(errno);
        return false;
    }
    std::string line;
    int64_t number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (number == 1 && line == first_line) continue;
        int64_t index = 0;
        exposure_entry e;
        auto where = [&] { return in_quotes(path) + " line " + std::to_string(number); };
        if (!parse_exposure_line(line, &index, &e.row, &e.gain)) {
            error_ = where() + " is not \"frame row gain\": " + in_quotes(line, 80);
            return false;
        }
        // The index must equal the number of entries so far, which rules out gaps and duplicates
        // and lets gain_of use it as a position in the vector.
        if (index != frames()) {
            error_ = where() + " is frame " + std::to_string(index) + " where frame " + std::to_string(frames()) +
                     " comes next";
            return false;
        }
        if (!(e.gain >= 0.2f && e.gain <= 5.0f)) {
            error_ = where() + " gives a gain the exposure never has (it stays from 0.2 to 5): " + float_text(e.gain);
            return false;
        }
        entries_.push_back(e);
    }
    // getline stops at the end of the file and on a read error alike; only bad() tells a broken
    // read from a complete one.
    if (in.bad()) {
        error_ = "cannot read the exposure track " + in_quotes(path);
        return false;
    }
    return true;
}

bool exposure_track::gain_of(int64_t index, float row, float* gain) {
    if (index < 0 || index >= frames()) {
        error_ = "the exposure track " + in_quotes(path_) + " holds " + std::to_string(frames()) +
                 " frames; this run needs frame " + std::to_string(index) + " (a track made for a shorter run?)";
        return false;
    }
    const exposure_entry& e = entries_[static_cast<size_t>(index)];
    // Exact comparison works because nine digits restore the very float that was written.
    if (e.row != row) {
        error_ = "the exposure track " + in_quotes(path_) + " has frame " + std::to_string(index) + " at row " +
                 float_text(e.row) + ", this run at row " + float_text(row) + ": it was made for another run";
        return false;
    }
    *gain = e.gain;
    return true;
}

exposure_track_writer::~exposure_track_writer() {
    if (file_) std::fclose(file_);
}

bool exposure_track_writer::open(const std::string& path) {
    path_ = path;
    file_ = std::fopen(path.c_str(), "w");
    if (!file_) {
        error_ = "cannot write the exposure track " + in_quotes(path) + ": " + std::strerror(errno);
        return false;
    }
    // A failure here does not make open fail; it is kept for finish.
    failed_ = std::fprintf(file_, "%s\n", first_line) < 0;
    return true;
}

void exposure_track_writer::frame(int64_t index, float row, float gain) {
    if (!file_) return;
    const std::string line = exposure_line(index, row, gain);
    if (std::fputs(line.c_str(), file_) < 0) failed_ = true;
}

// Closing flushes the buffered text, so a full disk may show only here. Clearing file_ keeps the
// destructor from closing it twice, and a repeated call just returns whether an error was
// recorded.
bool exposure_track_writer::finish() {
    if (!file_) return error_.empty();
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (failed_ || !closed) {
        error_ = "cannot write the exposure track " + in_quotes(path_);
        return false;
    }
    return true;
}
