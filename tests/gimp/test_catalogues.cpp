// The message catalogues as built: the dialog's texts in "gimp20-tessaly"
// and the menu texts in "vemo-hough-ellipse", in English and in French. The
// msgids are the plug-in's own strings, byte for byte.

#include <gtest/gtest.h>
#include <libintl.h>

#include <clocale>
#include <cstdlib>
#include <string>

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

TEST_P(Catalogue, TranslatesThePluginsText) {
    const translation& t = GetParam();
    // LANGUAGE picks the catalogue; gettext ignores it in the plain "C" locale.
    setenv("LANGUAGE", t.language, 1);
    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
    ++_nl_msg_cat_cntr;
    bindtextdomain(t.domain, HOUGH_LOCALE_BUILD_DIR);
    bind_textdomain_codeset(t.domain, "UTF-8");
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
        translation{"gimp20-tessaly", "en", "Detecting ellipses\xe2\x80\xa6", "Detecting ellipses\xe2\x80\xa6"}));

}  // namespace
