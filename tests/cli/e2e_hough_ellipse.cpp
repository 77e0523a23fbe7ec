// hough-ellipse end to end: the real executable on the reference images,
// compared to the byte with the expected account and images, and on a table
// of bad inputs, each refused with one line, status 2 and no output at all.

#include <gtest/gtest.h>
#include <png.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "io/image_file.h"
#include "image/hote.h"
#include "image_fixtures.h"
#include "common/known_ellipses.h"
#include "common/pgm_fixture.h"
#include "fifo_writer.h"
#include "scratch_dir.h"
#include "tool_run.h"

namespace {

using hough::rectangle;

const std::string data = HOUGH_TEST_DATA;
const std::string prefix = "hough-ellipse: ";

using cli_test::run_result;
using cli_test::run_tool;
using cli_test::split_stderr;
using cli_test::stderr_parts;

std::vector<std::uint8_t> crop(const hough_test::pgm& im, const rectangle& r) {
    std::vector<std::uint8_t> out;
    for (int y = r.y1; y < r.y2; ++y)
        for (int x = r.x1; x < r.x2; ++x) out.push_back(im.pixels[static_cast<std::size_t>(y) * im.width + x]);
    return out;
}

// The number after `label` on the account's line that starts with it.
int account_number(const std::string& account, const std::string& label) {
    const auto at = account.find("\n" + label);
    if (at == std::string::npos) return -1000;
    return std::stoi(account.substr(at + 1 + label.size()));
}

std::vector<std::uint8_t> read_rgb_png(const std::string& path, int& width, int& height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    std::vector<std::uint8_t> rgb;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return rgb;
    image.format = PNG_FORMAT_RGB;
    rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) rgb.clear();
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    return rgb;
}

std::string png_of(int width, int height, png_uint_32 format, const std::vector<std::uint8_t>& pixels) {
    return cli_test::bytes_text(io::encode_png_as(width, height, format, pixels));
}

// ---------------------------------------------------------------------------
// The reference cases: the account from the banner's last line to " Fin ",
// the edge map of the rectangle, and the whole image after the run.

struct reference_case {
    const char* image;
    const char* stem;  // of the expected outputs
    std::optional<rectangle> rect;
    std::vector<std::string> messages;  // the detector's messages, as the tool prints them
};

std::ostream& operator<<(std::ostream& os, const reference_case& c) { return os << c.stem; }

class Reference : public testing::TestWithParam<reference_case> {};

TEST_P(Reference, AccountAndImagesToTheByte) {
    const reference_case& c = GetParam();
    cli_test::scratch_dir work;
    const std::string input = data + "/" + c.image + ".pgm";
    std::vector<std::string> args = {"--sobel", "100", "--noise", "5"};
    if (c.rect)
        args.insert(args.end(), {"--rect", std::to_string(c.rect->x1) + "," + std::to_string(c.rect->y1) + "," +
                                               std::to_string(c.rect->x2) + "," + std::to_string(c.rect->y2)});
    args.insert(args.end(), {"--edges", work.file("edges.png"), "--json", work.file("run.json"), "--overlay",
                             work.file("overlay.png"), input, work.file("result.pgm")});
    const run_result r = run_tool(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");

    // the console account, as the detector wrote it, and the messages
    const stderr_parts parts = split_stderr(r.err);
    EXPECT_EQ(parts.own, c.messages);
    const std::string expected = hough_test::read_file(data + "/" + c.stem + ".txt");
    const std::string stars = " " + std::string(67, '*') + "\n";
    EXPECT_EQ(parts.account.rfind("\n" + stars, 0), 0u) << "the account opens with the banner";
    const auto tail = parts.account.rfind(stars);
    ASSERT_NE(tail, std::string::npos) << parts.account;
    EXPECT_EQ(parts.account.substr(tail), expected);

    // the result: the traced ellipses in the rectangle, the original outside
    EXPECT_EQ(hough_test::read_file(work.file("result.pgm")),
              hough_test::read_file(data + "/" + c.stem + "_drawable.pgm"));

    // the edge map, whole image: the edges in the rectangle, the original outside
    const hough_test::pgm original = hough_test::read_pgm(input);
    const rectangle box = c.rect.value_or(rectangle{0, 0, original.width, original.height});
    std::vector<std::string> notes;
    const io::grey_image edges = io::read_image(work.file("edges.png"), 1 << 20, notes);
    const hough_test::pgm edges_pgm{edges.width, edges.height, edges.pixels};
    ASSERT_EQ(edges.width, original.width);
    ASSERT_EQ(edges.height, original.height);
    EXPECT_EQ(crop(edges_pgm, box), hough_test::read_pgm(data + "/" + c.stem + "_edges.pgm").pixels);
    for (int y = 0; y < original.height; ++y)
        for (int x = 0; x < original.width; ++x) {
            if (x >= box.x1 && x < box.x2 && y >= box.y1 && y < box.y2) continue;
            ASSERT_EQ(edges.pixels[y * edges.width + x], original.pixels[y * original.width + x]) << x << "," << y;
        }

    // the JSON summary agrees with the account
    const auto j = nlohmann::json::parse(hough_test::read_file(work.file("run.json")));
    EXPECT_EQ(j["thresholds"]["sobel"], 100);
    EXPECT_EQ(j["thresholds"]["noise"], 5);
    EXPECT_EQ(j["rectangle"]["x1"], box.x1);
    EXPECT_EQ(j["rectangle"]["y2"], box.y2);
    EXPECT_EQ(j["nbcont"], account_number(expected, "Nombre de pixels de contours : "));
    EXPECT_EQ(j["max"], account_number(expected, " max "));
    EXPECT_EQ(j["nbcells"], account_number(expected, "nombre de cellules : "));
    const auto& ellipses = j["ellipses"];
    ASSERT_EQ(static_cast<int>(ellipses.size()), account_number(expected, "nb ellipses trouvees = "));
    // each record as the committed account reports it
    const std::vector<hough_test::ellipse_params> reported = hough_test::reported_ellipses(expected);
    ASSERT_EQ(reported.size(), ellipses.size());
    for (std::size_t i = 0; i < ellipses.size(); ++i) {
        const auto& e = ellipses[i];
        const auto& rec = e["record"];
        const hough_test::ellipse_params& want = reported[i];
        EXPECT_EQ(rec["centre_column"].get<int>(), want.xc) << "ellipse " << i + 1;
        EXPECT_EQ(rec["centre_row"].get<int>(), want.yc) << "ellipse " << i + 1;
        EXPECT_EQ(rec["semi_major"].get<int>(), want.a) << "ellipse " << i + 1;
        EXPECT_EQ(rec["semi_minor"].get<int>(), want.b) << "ellipse " << i + 1;
        EXPECT_EQ(rec["angle"].get<int>(), want.angle) << "ellipse " << i + 1;
        // each recorded integer is its bin's value truncated toward zero
        for (const char* key : {"centre_column", "centre_row", "semi_major", "semi_minor", "angle"})
            EXPECT_EQ(static_cast<int>(e["bin"][key].get<double>()), rec[key].get<int>()) << key;
        EXPECT_GT(e["votes"].get<int>(), 5);
    }

    // the overlay: the original in grey, the traced pixels of the rectangle in red
    const hough_test::pgm result = hough_test::read_pgm(work.file("result.pgm"));
    int w = 0, h = 0;
    const std::vector<std::uint8_t> rgb = read_rgb_png(work.file("overlay.png"), w, h);
    ASSERT_EQ(w, original.width);
    ASSERT_EQ(h, original.height);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * w + x;
            const bool inside = x >= box.x1 && x < box.x2 && y >= box.y1 && y < box.y2;
            const bool traced = inside && result.pixels[i] == 255;
            const std::uint8_t g = original.pixels[i];
            const std::vector<std::uint8_t> want = traced ? std::vector<std::uint8_t>{255, 0, 0}
                                                          : std::vector<std::uint8_t>{g, g, g};
            ASSERT_EQ(std::vector<std::uint8_t>(rgb.begin() + 3 * i, rgb.begin() + 3 * i + 3), want) << x << "," << y;
        }

    EXPECT_EQ(work.names(), (std::vector<std::string>{"edges.png", "overlay.png", "result.pgm", "run.json"}));

    // the same case among many images (--out-dir): the same result, and the
    // same standard error stream in its log
    cli_test::scratch_dir many;
    std::vector<std::string> batch_args = {"--sobel", "100", "--noise", "5", "--out-dir", many.path()};
    if (c.rect) batch_args.insert(batch_args.end(), {"--rect", args[5]});
    batch_args.push_back(input);
    const run_result b = run_tool(batch_args);
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(hough_test::read_file(many.file(std::string(c.image) + ".pgm")),
              hough_test::read_file(data + "/" + c.stem + "_drawable.pgm"));
    EXPECT_EQ(hough_test::read_file(many.file(std::string(c.image) + ".log")), r.err);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Reference,
    testing::Values(reference_case{"e48_one", "e48_one_s100_b5", std::nullopt, {}},
                    reference_case{"e64_two", "e64_two_s100_b5_r8-4-56-52", rectangle{8, 4, 56, 52}, {}},
                    // noise: so many edge pixels that the tool suggests a higher threshold
                    reference_case{"n64_mid", "n64_mid_s100_b5", std::nullopt,
                                   {prefix + "note: 735 edge pixels, 18 % of the rectangle: with so many, few "
                                             "ellipses are found; try a higher --sobel, or --sobel auto"}},
                    reference_case{"u32", "u32_s100_b5", std::nullopt,
                                   {prefix + "Peu de contours ont ete detectes !",
                                    prefix + "Le seuil de Sobel est peut-\xc3\xaatre trop haut."}}),
    [](const auto& info) {
        std::string name = info.param.stem;
        for (auto& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// ---------------------------------------------------------------------------
// Small and unusual inputs that run normally.

TEST(SmallImages, RunNormally) {
    struct {
        const char* name;
        std::string pgm;
        int width, height;
    } const cases[] = {
        {"one_pixel", std::string("P5 1 1 255\n\x80", 12), 1, 1},
        {"four_by_four", std::string("P5 4 4 255\n") + std::string(8, '\0') + std::string(8, '\xff'), 4, 4},
        {"one_row", std::string("P2 5 1 255 0 0 255 255 0"), 5, 1},
    };
    for (const auto& c : cases) {
        cli_test::scratch_dir work;
        const run_result r = run_tool({work.write("in.pgm", c.pgm), work.file("out.png")});
        EXPECT_EQ(r.status, 0) << c.name << "\n" << r.err;
        EXPECT_NE(r.err.find("\n Fin \n"), std::string::npos) << c.name;
        std::vector<std::string> notes;
        const io::grey_image out = io::read_image(work.file("out.png"), 100, notes);
        EXPECT_EQ(out.width, c.width) << c.name;
        EXPECT_EQ(out.height, c.height) << c.name;
    }
}

// A colour image is searched in grey, the same as its grey version, and the
// tool says so on one prefixed line.
TEST(ColourInput, ConvertedToGreyWithANote) {
    const hough_test::pgm grey = hough_test::read_pgm(data + "/e48_one.pgm");
    std::string ppm = "P6\n48 48\n255\n";
    for (const std::uint8_t v : grey.pixels) ppm.append(3, static_cast<char>(v));
    cli_test::scratch_dir work;
    const std::string input = work.write("colour.ppm", ppm);
    const run_result r = run_tool({input, work.file("out.pgm")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(split_stderr(r.err).own,
              std::vector<std::string>{prefix + "note: " + input + ": colour image converted to grey (Rec. 601 luma)"});
    EXPECT_EQ(hough_test::read_file(work.file("out.pgm")), hough_test::read_file(data + "/e48_one_s100_b5_drawable.pgm"));
}

// The same picture in every format and depth the tool reads without loss
// gives the same result to the byte; a 16-bit file says it was scaled.
TEST(OtherFormats, SameResultAsTheEightBitFile) {
    const hough_test::pgm grey = hough_test::read_pgm(data + "/e48_one.pgm");
    std::vector<std::uint16_t> deep;  // v * 257 is v in 16 bits
    for (const std::uint8_t v : grey.pixels) deep.push_back(static_cast<std::uint16_t>(v * 257));
    std::string pgm16 = "P5\n48 48\n65535\n";
    for (const std::uint16_t v : deep) pgm16 += {static_cast<char>(v >> 8), static_cast<char>(v & 0xff)};
    std::vector<std::uint8_t> png16(2 * deep.size());
    std::memcpy(png16.data(), deep.data(), png16.size());
    fixtures::tiff_layout l;
    l.width = l.height = 48;
    l.rows_per_strip = 5;
    const std::vector<std::uint16_t> grey16(grey.pixels.begin(), grey.pixels.end());
    fixtures::tiff_layout l16 = l;
    l16.bits = 16;
    l16.tiled = true;
    const std::string scaled = ": 16-bit samples scaled to 8 bits";
    const struct {
        const char* name;
        std::string bytes;
        const char* note;  // after the input's name; null: none
    } cases[] = {
        {"pgm_16bit", pgm16, scaled.c_str()},
        {"png_16bit", png_of(48, 48, PNG_FORMAT_LINEAR_Y, png16), scaled.c_str()},
        {"tiff", fixtures::tiff_bytes(l, grey16), nullptr},
        {"tiff_16bit_tiled", fixtures::tiff_bytes(l16, deep), scaled.c_str()},
    };
    for (const auto& c : cases) {
        cli_test::scratch_dir work;
        const std::string input = work.write(c.name, c.bytes);
        const run_result r = run_tool({input, work.file("out.pgm")});
        ASSERT_EQ(r.status, 0) << c.name << "\n" << r.err;
        const std::vector<std::string> notes =
            c.note ? std::vector<std::string>{prefix + "note: " + input + c.note} : std::vector<std::string>{};
        EXPECT_EQ(split_stderr(r.err).own, notes) << c.name;
        EXPECT_EQ(hough_test::read_file(work.file("out.pgm")),
                  hough_test::read_file(data + "/e48_one_s100_b5_drawable.pgm"))
            << c.name;
    }
}

// A pipe that does not end, inside a header comment (16 MiB of zeros stand
// for /dev/zero): the tool stops reading and says why, instead of reading
// for as long as the pipe gives.
TEST(PipeInput, EndlessHeaderIsRefused) {
    cli_test::scratch_dir work;
    const std::string fifo = work.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    cli_test::fifo_writer writer(fifo, "P5 #" + std::string(16 << 20, '\0'));
    const run_result r = run_tool({fifo, work.file("out.pgm")});
    writer.join();
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, prefix + "error: " + fifo + ": bad PNM data: more than 65536 bytes of white space and comments\n");
}

// The input read from a pipe, as from "<(cat in.png)" or /dev/stdin after
// "cat in.pgm |": the same result as from the file itself.
TEST(PipeInput, SameResultAsFromTheFile) {
    const hough_test::pgm grey = hough_test::read_pgm(data + "/e48_one.pgm");
    const std::string pgm = hough_test::read_file(data + "/e48_one.pgm");
    const std::string png = png_of(grey.width, grey.height, PNG_FORMAT_GRAY, grey.pixels);
    for (const std::string& bytes : {pgm, png}) {
        cli_test::scratch_dir work;
        const std::string fifo = work.file("pipe");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        cli_test::fifo_writer writer(fifo, bytes);
        const run_result r = run_tool({fifo, work.file("out.pgm")});
        writer.join();
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(hough_test::read_file(work.file("out.pgm")),
                  hough_test::read_file(data + "/e48_one_s100_b5_drawable.pgm"));
    }
}

// A file name is any bytes: one that is not UTF-8 reaches the JSON summary
// with U+FFFD in place of the stray byte, and the run succeeds.
TEST(JsonSummary, InputNameThatIsNotUtf8) {
    cli_test::scratch_dir work;
    const std::string input = work.write("in\xff.pgm", hough_test::read_file(data + "/e48_one.pgm"));
    const run_result r = run_tool({"--json", work.file("run.json"), input, work.file("out.pgm")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(split_stderr(r.err).own, std::vector<std::string>{});
    const auto j = nlohmann::json::parse(hough_test::read_file(work.file("run.json")));
    EXPECT_EQ(j["input"], work.file("in\xef\xbf\xbd.pgm"));
    EXPECT_EQ(hough_test::read_file(work.file("out.pgm")), hough_test::read_file(data + "/e48_one_s100_b5_drawable.pgm"));
}

// ---------------------------------------------------------------------------
// Bad inputs: one line "hough-ellipse: error: FILE: reason", status 2,
// nothing written.

struct bad_case {
    const char* name;
    std::string input;                 // content of in.pgm; "-" for no input file at all
    std::vector<std::string> options;  // "@" stands for the work folder
    const char* about;                 // the file the error names, in the work folder; null: an option
    const char* reason;                // part of the message
};

std::ostream& operator<<(std::ostream& os, const bad_case& c) { return os << c.name; }

std::string valid_image() { return hough_test::read_file(data + "/e48_one.pgm"); }

class BadInput : public testing::TestWithParam<bad_case> {};

// The verified mode refuses every bad input the same way.
TEST_P(BadInput, OneLineStatusTwoNothingWritten) {
    const bad_case& c = GetParam();
    std::string standard_err;
    for (const bool verify : {false, true}) {
        cli_test::scratch_dir work;
        if (c.input != "-") work.write("in.pgm", c.input);
        const std::vector<std::string> before = work.names();
        std::vector<std::string> args;
        if (verify) args.push_back("--verify");
        for (std::string o : c.options) {  // a copy: "@" is replaced in it
            if (const auto at = o.find('@'); at != std::string::npos) o.replace(at, 1, work.path());
            args.push_back(o);
        }
        // every output asked for, so that none of them may appear
        for (const auto& [option, name] : {std::pair<std::string, std::string>{"--edges", "edges.pgm"},
                                           {"--json", "run.json"},
                                           {"--overlay", "overlay.png"}})
            if (std::find(args.begin(), args.end(), option) == args.end())
                args.insert(args.end(), {option, work.file(name)});
        args.insert(args.end(), {work.file("in.pgm"), work.file("out.pgm")});
        const run_result r = run_tool(args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.out, "");
        const std::string start = std::string("hough-ellipse: error: ") + (c.about ? work.file(c.about) + ": " : "");
        EXPECT_EQ(r.err.rfind(start, 0), 0u) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_EQ(work.names(), before) << "nothing written, no temporary file left";
        // the same words, the work folder aside
        std::string err = r.err;
        for (std::size_t at; (at = err.find(work.path())) != std::string::npos;) err.replace(at, work.path().size(), "@");
        if (verify) {
            EXPECT_EQ(err, standard_err);
        } else {
            standard_err = err;
        }
    }
}

const std::vector<std::uint8_t> grey_pattern(48 * 48, 128);

std::string without_last(const std::string& bytes, std::size_t n) { return bytes.substr(0, bytes.size() - n); }

INSTANTIATE_TEST_SUITE_P(
    Cases, BadInput,
    testing::Values(
        bad_case{"missing_file", "-", {}, "in.pgm", "No such file"},
        bad_case{"not_an_image", "GIF89a and so on", {}, "in.pgm", "not a PGM, PPM, PNG, JPEG or TIFF image"},
        bad_case{"empty_file", "", {}, "in.pgm", "empty file"},
        bad_case{"truncated_pgm", valid_image().substr(0, 1000), {}, "in.pgm", "truncated"},
        bad_case{"truncated_png", png_of(48, 48, PNG_FORMAT_GRAY, grey_pattern).substr(0, 60), {}, "in.pgm", "PNG"},
        bad_case{"truncated_jpeg", without_last(fixtures::jpeg_bytes(48, 48, 1, grey_pattern), 10), {}, "in.pgm",
                 "truncated or damaged JPEG"},
        bad_case{"huge_header", "P5 100000 100000 255\n", {}, "in.pgm", "exceeds the limit of 100000000 pixels"},
        bad_case{"above_own_limit", valid_image(), {"--max-pixels", "2303"}, "in.pgm", "exceeds the limit of 2303"},
        bad_case{"zero_width", "P5 0 48 255\n", {}, "in.pgm", "no pixels"},
        bad_case{"zero_height", "P5 48 0 255\n", {}, "in.pgm", "no pixels"},
        bad_case{"rect_outside", valid_image(), {"--rect", "0,0,49,48"}, "in.pgm", "reaches outside the 48 x 48 image"},
        bad_case{"rect_negative", valid_image(), {"--rect", "-1,0,10,10"}, "in.pgm", "reaches outside"},
        bad_case{"rect_far_away", valid_image(), {"--rect", "100,100,120,120"}, "in.pgm", "reaches outside"},
        bad_case{"rect_empty", valid_image(), {"--rect", "5,5,5,10"}, "in.pgm", "is empty"},
        bad_case{"rect_reversed", valid_image(), {"--rect", "10,10,5,20"}, "in.pgm", "is empty"},
        bad_case{"sobel_not_a_number", valid_image(), {"--sobel", "ten"}, nullptr, "--sobel ten"},
        bad_case{"noise_not_a_number", valid_image(), {"--noise", "5x"}, nullptr, "--noise 5x"},
        bad_case{"unwritable_json", valid_image(), {"--json", "@/no/such/folder/run.json"}, "no/such/folder/run.json",
                 "cannot create"},
        bad_case{"output_without_format", valid_image(), {"--overlay", "@/overlay"}, nullptr, "name it .png"},
        bad_case{"json_is_the_result", valid_image(), {"--json", "@/./out.pgm"}, "./out.pgm", "named for two outputs"},
        bad_case{"edges_is_the_input", valid_image(), {"--edges", "@//in.pgm"}, "/in.pgm", "is the input file"}),
    [](const auto& info) { return std::string(info.param.name); });

// Files of a few hundred bytes whose header declares a row of 800 MB or
// 1.6 GB: refused from what they hold, under an address space of 512 MB,
// with the reader's own reason rather than a failed allocation's. Not under
// AddressSanitizer, which reserves terabytes of address space.
TEST(HostileHeader, RefusedWithinAMemoryLimitFarBelowItsRow) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit an address space limit";
#endif
    const std::pair<std::string, const char*> files[] = {
        {fixtures::wide_row_png(), "truncated or damaged PNG: too little data for 100000000 x 1 pixels"},
        {fixtures::wide_row_tiff(), "truncated or damaged TIFF: too little data for 100000000 x 1 pixels"},
    };
    for (const auto& [bytes, reason] : files) {
        cli_test::scratch_dir work;
        const std::string in = work.write("in", bytes);
        const std::string err = work.file("err");
        const std::string command = "ulimit -v 524288 && exec '" + std::string(HOUGH_CLI) + "' '" + in + "' '" +
                                    work.file("out.pgm") + "' 2>'" + err + "'";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << reason;
        EXPECT_EQ(WEXITSTATUS(status), 2) << reason;
        const std::string text = hough_test::read_file(err);
        EXPECT_EQ(text.rfind("hough-ellipse: error: " + in + ": " + reason, 0), 0u) << text;
        EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line: " << text;
        EXPECT_EQ(work.names(), (std::vector<std::string>{"err", "in"}));
    }
}

// The result's own path: in a missing folder, or a folder itself.
TEST(BadOutput, ResultPathRefusedBeforeTheDetection) {
    cli_test::scratch_dir work;
    const std::string input = work.write("in.pgm", valid_image());
    std::filesystem::create_directory(work.file("taken.pgm"));
    const std::vector<std::string> before = work.names();
    for (const std::string& out : {work.file("missing/out.pgm"), work.file("taken.pgm")}) {
        const run_result r = run_tool({input, out});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.err.rfind("hough-ellipse: error: " + out + ": ", 0), 0u) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_EQ(r.err.find("Extraction des contours"), std::string::npos) << "refused before the detection";
        EXPECT_EQ(work.names(), before);
    }
}

// The result would replace the picture it was found in, with no way back:
// refused in any spelling, and the input is left as it was.
TEST(BadOutput, ResultOverTheInputRefused) {
    cli_test::scratch_dir work;
    const std::string input = work.write("in.pgm", valid_image());
    for (const std::string& out : {input, work.file("./in.pgm")}) {
        const run_result r = run_tool({input, out});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.err, "hough-ellipse: error: " + out + ": is the input file " + input + "; name another output\n");
        EXPECT_EQ(work.names(), std::vector<std::string>{"in.pgm"});
        EXPECT_EQ(hough_test::read_file(input), valid_image());
    }
}

// Detection quality: the bundled sample was drawn with three ellipses whose
// parameters lie beside it; each must be among those reported, within a few
// pixels and degrees.
TEST(Quality, FindsTheEllipsesOfTheBundledSample) {
    const std::string sample = std::string(HOUGH_SAMPLE_DATA) + "/sample_three";
    cli_test::scratch_dir work;
    const run_result r = run_tool({sample + ".pgm", work.file("out.pgm")});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto truth = hough_test::read_known_ellipses(sample + ".ellipses");
    ASSERT_EQ(truth.size(), 3u);
    const auto found = hough_test::reported_ellipses(split_stderr(r.err).account);
    EXPECT_EQ(hough_test::missed_ellipses(truth, found, 3.0, 5.0), "") << r.err;
}

// The verified mode on the bundled sample: its three ellipses and no other,
// with their figures and refined parameters in the JSON summary.
TEST(Verified, FindsExactlyTheEllipsesOfTheBundledSample) {
    const std::string sample = std::string(HOUGH_SAMPLE_DATA) + "/sample_three";
    cli_test::scratch_dir work;
    const run_result r = run_tool({"--verify", "--json", work.file("run.json"), sample + ".pgm", work.file("out.pgm")});
    ASSERT_EQ(r.status, 0) << r.err;
    const stderr_parts parts = split_stderr(r.err);
    EXPECT_EQ(parts.own, std::vector<std::string>{});
    EXPECT_NE(parts.account.find("\nnb ellipses verifiees = 3\n\n Fin \n"), std::string::npos) << parts.account;
    const auto j = nlohmann::json::parse(hough_test::read_file(work.file("run.json")));
    EXPECT_EQ(j["verified"], true);
    EXPECT_EQ(j["sobel_used"], 100);
    std::vector<hough_test::ellipse_params> found;
    for (const auto& e : j["ellipses"]) {
        EXPECT_LT(e["nfa"].get<double>(), 0);
        EXPECT_GE(e["coverage"].get<double>(), 0.5);
        EXPECT_LE(e["coverage"].get<double>(), 1.0);
        EXPECT_GT(e["support"].get<int>(), 100);
        EXPECT_EQ(e["round"], 1);
        const auto& f = e["refined"];
        found.push_back({f["centre_column"], f["centre_row"], f["semi_major"], f["semi_minor"], f["angle"]});
    }
    ASSERT_EQ(found.size(), 3u);
    const auto truth = hough_test::read_known_ellipses(sample + ".ellipses");
    EXPECT_EQ(hough_test::missed_ellipses(truth, found, 1.5, 3.0), "");
}

// A rectangle without a single edge pixel: no ellipse, a normal run; and
// --sobel auto says which threshold it chose: the verified stage's, which
// on a flat rectangle goes down to its floor.
TEST(Verified, RectangleWithoutEdgesAndAutomaticThreshold) {
    cli_test::scratch_dir work;
    const std::string input = data + "/e48_one.pgm";
    const run_result r = run_tool({"--verify", "--sobel", "auto", "--rect", "0,0,6,6", "--json", work.file("run.json"),
                                   input, work.file("out.pgm")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(split_stderr(r.err).own, std::vector<std::string>{prefix + "note: --sobel auto: edge threshold 40"});
    const auto j = nlohmann::json::parse(hough_test::read_file(work.file("run.json")));
    EXPECT_EQ(j["thresholds"]["sobel"], "auto");
    EXPECT_EQ(j["sobel_used"], 40);
    EXPECT_EQ(j["nbcont"], 0);
    EXPECT_TRUE(j["ellipses"].empty());
}

}  // namespace
