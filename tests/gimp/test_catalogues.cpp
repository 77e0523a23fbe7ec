// The message catalogues as built: the dialog's texts in "gimp20-tessaly"
// and the menu texts in "vemo-hough-ellipse", in English and in French. The
// msgids are the plug-in's own strings, byte for byte.

#include <gtest/gtest.h>
#include <libintl.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "detect/detecteur.h"
#include "image/hote_memoire.h"
#include "plugin/messages.h"
#include "plugin/result_message.h"

// The catalogue counter of GNU gettext: bumping it makes gettext forget the
// translations it looked up, as its manual advises after changing LANGUAGE.
extern "C" int _nl_msg_cat_cntr;

namespace {

struct translation {
    const char* domain;
    const char* language;
    const char* msgid;
    const char* msgstr;
};

std::ostream& operator<<(std::ostream& os, const translation& t) {
    return os << t.domain << "/" << t.language << ": " << t.msgid;
}

class Catalogue : public testing::TestWithParam<translation> {};

// Makes `language` the one gettext looks up; "C" alone gives the msgids.
void use_language(const char* domain, const char* language) {
    // LANGUAGE picks the catalogue; gettext ignores it in the plain "C" locale.
    setenv("LANGUAGE", language, 1);
    ASSERT_NE(std::setlocale(LC_ALL, std::string(language) == "C" ? "C" : "C.UTF-8"), nullptr);
    ++_nl_msg_cat_cntr;
    bindtextdomain(domain, HOUGH_LOCALE_BUILD_DIR);
    bind_textdomain_codeset(domain, "UTF-8");
}

TEST_P(Catalogue, TranslatesThePluginsText) {
    const translation& t = GetParam();
    use_language(t.domain, t.language);
    EXPECT_STREQ(dgettext(t.domain, t.msgid), t.msgstr);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Catalogue,
    testing::Values(
        translation{"gimp20-tessaly", "en", "Detection d'ellipses", "Ellipse detection"},
        translation{"gimp20-tessaly", "en", "Seuils", "Thresholds"},
        translation{"gimp20-tessaly", "fr", "Detection d'ellipses", "D\xc3\xa9tection d'ellipses"},
        translation{"gimp20-tessaly", "fr", "Seuils", "Seuils"},
        translation{"vemo-hough-ellipse", "en", "Ellipses", "Ellipses"},
        translation{"vemo-hough-ellipse", "en", "Hough", "Hough"},
        translation{"vemo-hough-ellipse", "en", "Detects ellipses", "Detects ellipses"},
        translation{"vemo-hough-ellipse", "fr", "Ellipses", "Ellipses"},
        translation{"vemo-hough-ellipse", "fr", "Detects ellipses", "D\xc3\xa9tecte des ellipses"},
        translation{"vemo-hough-ellipse", "fr", "Ellipses as Paths...", "Ellipses en chemins..."},
        translation{"gimp20-tessaly", "fr", "Ellipses as Paths", "Ellipses en chemins"},
        translation{"gimp20-tessaly", "fr", "Detecting ellipses\xe2\x80\xa6", "D\xc3\xa9tection des ellipses\xe2\x80\xa6"},
        translation{"gimp20-tessaly", "en", "Detecting ellipses\xe2\x80\xa6", "Detecting ellipses\xe2\x80\xa6"},
        // The threshold dialog's labels: English in an English run, the
        // system's own words in the C locale.
        translation{"gimp20-tessaly", "en", "_Bruit:", "_Noise:"},
        translation{"gimp20-tessaly", "en", "_Sobel:", "_Sobel:"},
        translation{"gimp20-tessaly", "fr", "_Bruit:", "_Bruit :"},
        translation{"gimp20-tessaly", "C", "_Bruit:", "_Bruit:"},
        translation{"gimp20-tessaly", "en", "L'image doit etre en niveaux de gris.\n", "The image must be greyscale.\n"}));

struct detector_message {
    const char* language;
    int channels;  // of the drawable: 2 gives the channel message
    const char* shown;
};

std::ostream& operator<<(std::ostream& os, const detector_message& m) {
    return os << m.language << " " << m.channels;
}

class DetectorMessage : public testing::TestWithParam<detector_message> {};

// The messages as the detector itself words them, through the plug-in's
// matching and the built catalogue: a change of the detector's words that
// the catalogue does not follow shows here.
TEST_P(DetectorMessage, ReachesTheUserInTheRunsLanguage) {
    const detector_message& m = GetParam();
    use_language("gimp20-tessaly", m.language);
    // A flat grey square: no edge at all, so the few-edges warning.
    hough::hote_memoire host(16, 16, std::vector<std::uint8_t>(16 * 16 * m.channels, 128), m.channels);
    hough::render(host, hough::seuils{}, std::tmpfile());
    ASSERT_EQ(host.messages().size(), 1u);
    const auto tr = [](const char* id) { return dgettext("gimp20-tessaly", id); };
    EXPECT_EQ(hough_plugin::translate_detector_message(host.messages()[0], tr), m.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, DetectorMessage,
    testing::Values(
        detector_message{"en", 2, "The image has several channels; it must have only one. Try removing the alpha "
                                  "channel with\nLayer \xe2\x86\x92 Transparency \xe2\x86\x92 Remove Alpha "
                                  "Channel.\nNumber of channels: 2\n"},
        detector_message{"en", 1, "Few edges were found!\nThe Sobel threshold may be too high.\n"},
        detector_message{"fr", 1, "Peu de contours ont \xc3\xa9t\xc3\xa9 d\xc3\xa9tect\xc3\xa9s !\n"
                                  "Le seuil de Sobel est peut-\xc3\xaatre trop haut.\n"},
        detector_message{"C", 2, "L'image contient plusieurs canaux. Elle doit en avoir un seul. Essayez de "
                                 "supprimer le canal alpha depuis le menu\nCalque->Transparence->Supprimer le "
                                 "canal alpha.\nNombre de canaux : 2\n"},
        detector_message{"C", 1, "Peu de contours ont ete detectes !\nLe seuil de Sobel est peut-\xc3\xaatre "
                                 "trop haut.\n"}),
    [](const testing::TestParamInfo<detector_message>& i) {
        return std::string(i.param.language) + "_" + std::to_string(i.param.channels);
    });

// Texts that are not the detector's pass unchanged, and a translation whose
// conversions differ from its id's is not used.
TEST(DetectorMessage, LeavesOtherTextsAndFaultyTranslations) {
    const auto echo = [](const char* id) { return id; };
    EXPECT_EQ(hough_plugin::translate_detector_message("anything\n", echo), "anything\n");
    const std::string channels = "L'image contient plusieurs canaux. Elle doit en avoir un seul. Essayez de "
                                 "supprimer le canal alpha depuis le menu\nCalque->Transparence->Supprimer le "
                                 "canal alpha.\nNombre de canaux : x\n";
    EXPECT_EQ(hough_plugin::translate_detector_message(channels, echo), channels);
    const auto faulty = [](const char*) { return "%s %d"; };
    const std::string memory = "Pas assez de memoire pour une zone de 20 x 30 pixels.\n";
    EXPECT_EQ(hough_plugin::translate_detector_message(memory, faulty), memory);
    const auto reworded = [](const char*) { return "%d by %d: no memory"; };
    EXPECT_EQ(hough_plugin::translate_detector_message(memory, reworded), "20 by 30: no memory");
}

}  // namespace

namespace {

std::vector<std::string> names(int n) {
    std::vector<std::string> v;
    for (int i = 1; i <= n; ++i) v.push_back("Ellipse " + std::to_string(i));
    return v;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> v;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        v.push_back(text.substr(start, end - start));
    v.push_back(text.substr(start));
    return v;
}

struct message_case {
    int found;
    std::size_t lines;     // of the message
    const char* last;      // its last line
};

std::ostream& operator<<(std::ostream& os, const message_case& m) { return os << m.found; }

class ResultMessage : public testing::TestWithParam<message_case> {};

// However many ellipses, the message fits its cap: the count, the first
// ones in the detector's order, then how many more the Paths dialog holds.
TEST_P(ResultMessage, FitsItsLineCap) {
    const message_case& m = GetParam();
    use_language("gimp20-tessaly", "en");
    textdomain("gimp20-tessaly");
    const std::vector<std::string> got = lines(hough_plugin::result_message(names(m.found)));
    EXPECT_LE(got.size(), static_cast<std::size_t>(hough_plugin::message_line_cap));
    EXPECT_EQ(got.size(), m.lines);
    EXPECT_EQ(got.back(), m.last);
    if (m.found > 0) {
        EXPECT_EQ(got[0], std::to_string(m.found) + (m.found == 1 ? " ellipse found:" : " ellipses found:"));
        for (std::size_t i = 1; i < got.size() && i <= static_cast<std::size_t>(m.found); ++i) {
            if (got[i].rfind("and ", 0) != 0) {
                EXPECT_EQ(got[i], "Ellipse " + std::to_string(i));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Counts, ResultMessage,
    testing::Values(message_case{0, 2, "On a photograph, keep the edge threshold automatic and Verify on; "
                                       "otherwise lower the noise threshold or the minimum coverage."},
                    message_case{1, 2, "Ellipse 1"}, message_case{19, 20, "Ellipse 19"},
                    message_case{20, 20, "and 2 more: see the Paths dialog"},
                    message_case{77, 20, "and 59 more: see the Paths dialog"}),
    [](const testing::TestParamInfo<message_case>& i) { return std::to_string(i.param.found); });

TEST(ResultMessage, SpeaksTheRunsLanguage) {
    use_language("gimp20-tessaly", "fr");
    textdomain("gimp20-tessaly");
    const std::vector<std::string> got = lines(hough_plugin::result_message(names(77)));
    EXPECT_EQ(got.front(), "77 ellipses trouv\xc3\xa9" "es :");
    EXPECT_EQ(got.back(), "et 59 autres : voir le dialogue Chemins");
    EXPECT_EQ(lines(hough_plugin::result_message({})).front(), "Aucune ellipse trouv\xc3\xa9" "e.");
}

}  // namespace
