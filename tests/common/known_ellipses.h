#pragma once
// Detection quality on synthetic images: the ellipses an image was drawn
// with (a data/*.ellipses file) against the ones a console account reports.

#include <string>
#include <vector>

namespace hough_test {

// Centre column and row, semi-major and semi-minor axes, angle in degrees.
struct ellipse_params {
    double xc, yc, a, b, angle;
};

// The lines of a parameters file that are not comments.
std::vector<ellipse_params> read_known_ellipses(const std::string& path);

// Every "Parametres ellipse" line of a console account, in order.
std::vector<ellipse_params> reported_ellipses(const std::string& account);

// The true ellipses that no reported one matches within `pixels` (centre
// and both semi-axes) and `degrees` (orientation, taken modulo a half turn),
// one line each; empty when every true ellipse was found.
std::string missed_ellipses(const std::vector<ellipse_params>& truth, const std::vector<ellipse_params>& found,
                            double pixels, double degrees);

}  // namespace hough_test
