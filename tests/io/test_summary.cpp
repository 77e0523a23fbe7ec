// What a shell writes besides the result image: the JSON summary and the
// overlay.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "io/summary.h"
#include "common/pgm_fixture.h"

namespace {

TEST(ShortestDouble, ReadsBackAsTheSameFloat) {
    // The list mixes short decimals with a negative value, zero, a very small number and the
    // largest finite float, so the round trip is tried at the ends of the range too.
    for (const float f : {13.3f, 0.1f, -24.540857f, 16.0f, 1.0e-7f, 3.4028235e38f, 0.0f, 9.495378f}) {
        const double d = io::shortest_double(f);
        EXPECT_EQ(static_cast<float>(d), f) << f;
    }
    // Exact comparison of doubles is meant here: the result must be the double nearest to the
    // short decimal, which plain widening of the float does not give.
    EXPECT_EQ(io::shortest_double(13.3f), 13.3);  // not 13.300000190734863
    EXPECT_EQ(io::shortest_double(0.1f), 0.1);
}

TEST(Summary, CountsRectangleAndEllipses) {
    hough::bilan b;
    b.rect = {8, 4, 56, 52};
    b.nbcont = 237;
    b.nbtirages = 100000;
    b.max = 15;
    b.nbcells = 16541;
    b.ellipses.push_back({{9, 13, 15, 7, -4}, {9.5f, 13.25f, 15.75f, 7.5f, -4.75f}, 15});
    // The pixel buffer is empty, so width and height can come only from the image's own fields.
    const io::grey_image image{64, 64, {}};
    const auto j = io::summary("in.pgm", image, {100, -2}, b);
    // Comparing the whole dump fixes the key order as well as the names and values. The bin values
    // are multiples of 0.25, exact in binary, so they print briefly.
    EXPECT_EQ(j.dump(),
              R"({"input":"in.pgm","width":64,"height":64,"thresholds":{"sobel":100,"noise":-2},)"
              R"("rectangle":{"x1":8,"y1":4,"x2":56,"y2":52},"nbcont":237,"trials":100000,"max":15,)"
              R"("nbcells":16541,"ellipses":[{"record":{"centre_column":9,"centre_row":13,"semi_major":15,)"
              R"("semi_minor":7,"angle":-4},"bin":{"centre_column":9.5,"centre_row":13.25,"semi_major":15.75,)"
              R"("semi_minor":7.5,"angle":-4.75},"votes":15}]})");
    // With nothing found the key must still hold an array, so a reader can loop over it without a
    // special case.
    b.ellipses.clear();
    EXPECT_TRUE(io::summary("in.pgm", image, {}, b)["ellipses"].is_array());
}

TEST(Summary, VerifiedFieldsAndAutomaticThreshold) {
    hough::bilan b;
    b.rect = {0, 0, 64, 64};
    b.seuil_sobel = 302;
    const hough::ellipse_trouvee bin{{9, 13, 15, 7, -4}, {9.5f, 13.25f, 15.75f, 7.5f, -4.75f}, 15};
    b.ellipses.push_back(bin);
    // The order here is not that of the JSON: 0.625 comes last in the initializer but is written
    // as normal_coverage, before nfa.
    b.ellipses.back().verifiee = hough::ellipse_verifiee{{9.25f, 13.5f, 15.5f, 7.25f, -3.5f}, 90, 0.75, -42.5, 2, 0.625};
    b.tours = 3;
    hough::options_detection opt;
    opt.verify = true;
    opt.sobel_auto = true;
    const auto j = io::summary("in.pgm", {64, 64, {}}, {100, 5}, b, opt);
    // The 100 passed as threshold gives way to the word, and the 302 stored in b appears under
    // sobel_used.
    EXPECT_EQ(j["thresholds"]["sobel"], "auto");
    EXPECT_EQ(j["sobel_used"], 302);
    EXPECT_EQ(j["verified"], true);
    // Nothing above sets this value, so the check also depends on a default.
    EXPECT_EQ(j["min_coverage"], 0.5);
    EXPECT_EQ(j["rounds"], 3);
    ASSERT_EQ(j["ellipses"].size(), 1u);
    EXPECT_EQ(j["ellipses"][0].dump(),
              R"({"record":{"centre_column":9,"centre_row":13,"semi_major":15,"semi_minor":7,"angle":-4},)"
              R"("bin":{"centre_column":9.5,"centre_row":13.25,"semi_major":15.75,"semi_minor":7.5,"angle":-4.75},)"
              R"("votes":15,"support":90,"coverage":0.75,"normal_coverage":0.625,"nfa":-42.5,"round":2,)"
              R"("refined":{"centre_column":9.25,"centre_row":13.5,"semi_major":15.5,"semi_minor":7.25,"angle":-3.5}})");
    // the standard mode's summary has none of these keys
    b.ellipses = {bin};
    // b still holds 302 and 3 rounds; the keys vanish because the options are left out.
    const auto plain = io::summary("in.pgm", {64, 64, {}}, {100, 5}, b);
    EXPECT_FALSE(plain.contains("verified"));
    EXPECT_FALSE(plain.contains("sobel_used"));
    EXPECT_FALSE(plain.contains("min_coverage"));
    EXPECT_FALSE(plain["ellipses"][0].contains("refined"));
}

TEST(Summary, TextIsIndentedAndTakesAnyFileName) {
    hough::bilan b;
    const io::grey_image image{1, 1, {}};
    // The byte ff is never valid UTF-8, so it must come out as the replacement character, bytes ef
    // bf bd.
    const std::string text = io::summary_text(io::summary("in\xff.pgm", image, {}, b));
    EXPECT_EQ(text.rfind("{\n  \"input\": \"in\xef\xbf\xbd.pgm\",\n", 0), 0u) << text;
    EXPECT_EQ(text.back(), '\n');
    // Together with the check above, this means exactly one newline at the end.
    EXPECT_EQ(text.find("\n\n"), std::string::npos);
}

// Only the 255s inside the rectangle are traced ellipses: outside it the
// result holds the original image, which may have 255s of its own.
TEST(Overlay, TracedPixelsInsideTheRectangleTurnRed) {
    const io::grey_image original{3, 2, {10, 255, 30, 40, 50, 60}};
    const std::vector<std::uint8_t> result = {10, 255, 255, 40, 0, 255};
    // The far edges are exclusive: columns 1 and 2 of both rows. Pixel 4 is inside but 0 in the
    // result, so it shows the original's 50.
    const auto rgb = io::overlay_rgb(original, result, {1, 0, 3, 2});
    const std::vector<std::uint8_t> expected = {10, 10, 10, 255, 0, 0, 255, 0, 0,
                                                40, 40, 40, 50, 50, 50, 255, 0, 0};
    EXPECT_EQ(rgb, expected);
    const auto outside = io::overlay_rgb(original, result, {0, 1, 1, 2});
    EXPECT_EQ(outside[3], 255);  // the original's own white, outside the rectangle, stays grey
    // Green tells white from red, since both have 255 in the red byte.
    EXPECT_EQ(outside[4], 255);
}

}  // namespace
