/*
 * Scores a detection against known ellipses. Two readers turn a parameters file and a console
 * account into lists of the same struct, and the last function compares them, writing a line for
 * each true ellipse without a match.
 */
#include "common/known_ellipses.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace hough_test {

// A file that cannot be opened gives an empty list, and an empty truth list makes missed_ellipses
// report nothing.
std::vector<ellipse_params> read_known_ellipses(const std::string& path) {
    std::ifstream in(path);
    std::vector<ellipse_params> out;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        ellipse_params e{};
        if (fields >> e.xc >> e.yc >> e.a >> e.b >> e.angle) out.push_back(e);
    }
    return out;
}

std::vector<ellipse_params> reported_ellipses(const std::string& account) {
    std::vector<ellipse_params> out;
    std::istringstream lines(account);
    for (std::string line; std::getline(lines, line);) {
        int i, xc, yc, a, b, angle;
        // All six numbers must be read for the line to count; the ellipse's index is then dropped.
        if (std::sscanf(line.c_str(), "Parametres ellipse%d : centre %d %d   axes %d %d  angle %d", &i, &xc, &yc,
                        &a, &b, &angle) == 6)
            out.push_back({double(xc), double(yc), double(a), double(b), double(angle)});
    }
    return out;
}

namespace {

// Orientation repeats every 180 degrees: 178 against 3 differs by 175, which gives a gap of 5.
double angle_gap(double u, double v) {
    const double d = std::fmod(std::fabs(u - v), 180.0);
    return std::fmin(d, 180.0 - d);
}

bool close(const ellipse_params& t, const ellipse_params& f, double pixels, double degrees) {
    return std::fabs(t.xc - f.xc) <= pixels && std::fabs(t.yc - f.yc) <= pixels && std::fabs(t.a - f.a) <= pixels &&
           std::fabs(t.b - f.b) <= pixels && angle_gap(t.angle, f.angle) <= degrees;
}

}  // namespace

std::string missed_ellipses(const std::vector<ellipse_params>& truth, const std::vector<ellipse_params>& found,
                            double pixels, double degrees) {
    std::ostringstream missed;
    for (const ellipse_params& t : truth) {
        bool hit = false;
        // One found ellipse may serve several true ones, and surplus detections go unreported.
        for (const ellipse_params& f : found) hit = hit || close(t, f, pixels, degrees);
        if (!hit)
            missed << "not found: centre " << t.xc << " " << t.yc << " axes " << t.a << " " << t.b << " angle "
                   << t.angle << "\n";
    }
    return missed.str();
}

}  // namespace hough_test
