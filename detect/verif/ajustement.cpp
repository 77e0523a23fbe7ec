#include "detect/verif/ajustement.h"

#include <Eigen/Dense>
#include <cmath>

#include "image/angles.h"

namespace hough {

namespace {

// A x^2 + B x y + C y^2 + D x + E y + F = 0
struct conique6 {
    double A, B, C, D, E, F;
};

// Centre, axes and angle of a conic in a frame with y up; nothing when it is
// no real ellipse.
std::optional<ellipse_geo> parametres(const conique6& q) {
    const double den = q.B * q.B - 4 * q.A * q.C;
    if (!(den < 0)) return std::nullopt;
    ellipse_geo g;
    g.xc = (2 * q.C * q.D - q.B * q.E) / den;
    g.yc = (2 * q.A * q.E - q.B * q.D) / den;
    // The value at the centre: the quadratic form equals -F0 on the curve.
    const double F0 = q.A * g.xc * g.xc + q.B * g.xc * g.yc + q.C * g.yc * g.yc + q.D * g.xc + q.E * g.yc + q.F;
    Eigen::Matrix2d Q;
    Q << q.A, q.B / 2, q.B / 2, q.C;
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix2d> es(Q);
    const Eigen::Vector2d l = es.eigenvalues();  // ascending
    const double a2 = -F0 / l(0), b2 = -F0 / l(1);
    if (!(a2 > 0 && b2 > 0)) return std::nullopt;
    // The major axis belongs to the eigenvalue of smaller magnitude: with
    // both of the sign of -F0, that is the larger semi-axis.
    const int j = a2 >= b2 ? 0 : 1;
    g.a = std::sqrt(std::max(a2, b2));
    g.b = std::sqrt(std::min(a2, b2));
    g.theta = std::atan2(es.eigenvectors()(1, j), es.eigenvectors()(0, j));
    // An axis has no sense: keep the angle in (-pi/2, pi/2].
    if (g.theta > pi_exact / 2) g.theta -= pi_exact;
    if (g.theta <= -pi_exact / 2) g.theta += pi_exact;
    return g;
}

}  // namespace

std::optional<ellipse_geo> ajuste_ellipse(const std::vector<point_image>& pts) {
    const std::size_t n = pts.size();
    if (n < 6) return std::nullopt;

    // 1. centre and scale the points (y up), so that the sums of fourth
    //    powers stay well conditioned whatever the image size
    double mx = 0, my = 0;
    for (const auto& p : pts) {
        mx += p.col;
        my += p.row;
    }
    mx /= static_cast<double>(n);
    my /= static_cast<double>(n);
    double s = 0;
    for (const auto& p : pts) s += (p.col - mx) * (p.col - mx) + (p.row - my) * (p.row - my);
    s = std::sqrt(s / (2.0 * static_cast<double>(n)));
    if (!(s > 0)) return std::nullopt;

    // 2. the scatter matrices of the quadratic part D1 = [x^2, xy, y^2] and
    //    the linear part D2 = [x, y, 1]
    Eigen::Matrix3d S1 = Eigen::Matrix3d::Zero(), S2 = Eigen::Matrix3d::Zero(), S3 = Eigen::Matrix3d::Zero();
    for (const auto& p : pts) {
        const double x = (p.col - mx) / s, y = -(p.row - my) / s;
        const Eigen::Vector3d d1(x * x, x * y, y * y), d2(x, y, 1.0);
        S1 += d1 * d1.transpose();
        S2 += d1 * d2.transpose();
        S3 += d2 * d2.transpose();
    }

    // 3. the linear part is the least-squares answer given the quadratic
    //    one: a2 = T a1. Points on a line leave S3 singular.
    const Eigen::FullPivLU<Eigen::Matrix3d> lu(S3);
    if (!lu.isInvertible()) return std::nullopt;
    const Eigen::Matrix3d T = -lu.solve(S2.transpose());
    const Eigen::Matrix3d M = S1 + S2 * T;

    // 4. the constraint 4AC - B^2 = 1 folded in: the inverse of the 3 x 3
    //    constraint matrix applied to M
    Eigen::Matrix3d Mc;
    Mc.row(0) = M.row(2) / 2;
    Mc.row(1) = -M.row(1);
    Mc.row(2) = M.row(0) / 2;
    const Eigen::EigenSolver<Eigen::Matrix3d> es(Mc);
    if (es.info() != Eigen::Success) return std::nullopt;

    // 5. the one eigenvector that satisfies the constraint
    int choisi = -1;
    double meilleur = 0;
    for (int i = 0; i < 3; ++i) {
        const Eigen::Vector3d v = es.eigenvectors().col(i).real();
        const double c = 4 * v(0) * v(2) - v(1) * v(1);
        if (c > meilleur) {
            meilleur = c;
            choisi = i;
        }
    }
    if (choisi < 0) return std::nullopt;
    const Eigen::Vector3d a1 = es.eigenvectors().col(choisi).real();
    const Eigen::Vector3d a2 = T * a1;
    std::optional<ellipse_geo> g = parametres({a1(0), a1(1), a1(2), a2(0), a2(1), a2(2)});
    if (!g) return std::nullopt;

    // 6. back to the rectangle's pixels, rows down
    g->xc = mx + s * g->xc;
    g->yc = my - s * g->yc;
    g->a *= s;
    g->b *= s;
    return g;
}

}  // namespace hough
