// The help maps as installed: GIMP's help browser reads gimp-help.xml of a
// language folder with GLib's markup parser and knows a help id only from a
// "help-item" element of the "gimp-help" root. The dialog asks for "tessaly";
// its page must lie beside the map.

#include <gtest/gtest.h>
#include <glib.h>

#include <memory>
#include <string>
#include <vector>

namespace {

const std::string help_dir = HOUGH_HELP_DIR;

struct help_item {
    std::string id;
    std::string ref;
};

// What the parse saw: the root element's name and every help-item under it.
struct help_map {
    std::string root;
    std::vector<help_item> items;
    int depth = 0;
};

void start_element(GMarkupParseContext*, const gchar* element, const gchar** names,
                   const gchar** values, gpointer data, GError**) {
    help_map& map = *static_cast<help_map*>(data);
    if (map.depth++ == 0) map.root = element;
    if (map.depth != 2 || std::string(element) != "help-item") return;
    help_item item;
    for (int i = 0; names[i]; ++i) {
        if (std::string(names[i]) == "id") item.id = values[i];
        if (std::string(names[i]) == "ref") item.ref = values[i];
    }
    map.items.push_back(item);
}

void end_element(GMarkupParseContext*, const gchar*, gpointer data, GError**) {
    --static_cast<help_map*>(data)->depth;
}

// The map of `path`; a parse error fails the test with GLib's own message.
help_map parse(const std::string& path) {
    help_map map;
    gchar* text = nullptr;
    gsize length = 0;
    GError* error = nullptr;
    if (!g_file_get_contents(path.c_str(), &text, &length, &error)) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
        return map;
    }
    const std::unique_ptr<gchar, decltype(&g_free)> owned(text, g_free);
    const GMarkupParser parser{start_element, end_element, nullptr, nullptr, nullptr};
    const std::unique_ptr<GMarkupParseContext, decltype(&g_markup_parse_context_free)> context(
        g_markup_parse_context_new(&parser, G_MARKUP_DEFAULT_FLAGS, &map, nullptr),
        g_markup_parse_context_free);
    if (!g_markup_parse_context_parse(context.get(), text, static_cast<gssize>(length), &error) ||
        !g_markup_parse_context_end_parse(context.get(), &error)) {
        ADD_FAILURE() << path << ": " << error->message;
        g_error_free(error);
    }
    return map;
}

class HelpMap : public testing::TestWithParam<const char*> {};

// The dialogs' own id, and the procedures' names: F1 on a menu entry asks
// for the procedure's name in the plug-in's help domain.
TEST_P(HelpMap, MapsEveryIdToAPageBesideIt) {
    const std::string folder = help_dir + "/" + GetParam();
    const help_map map = parse(folder + "/gimp-help.xml");
    EXPECT_EQ(map.root, "gimp-help");
    std::vector<std::string> ids;
    for (const help_item& item : map.items) {
        SCOPED_TRACE(item.id);
        ids.push_back(item.id);
        // A reference is a page beside the map, with an anchor that the page holds.
        const std::string ref = item.ref.substr(0, item.ref.find('#'));
        ASSERT_FALSE(ref.empty());
        const std::string page = folder + "/" + ref;
        gchar* text = nullptr;
        ASSERT_TRUE(g_file_get_contents(page.c_str(), &text, nullptr, nullptr)) << page;
        const std::string html(text);
        g_free(text);
        if (ref.size() < item.ref.size()) {
            const std::string anchor = "id=\"" + item.ref.substr(ref.size() + 1) + "\"";
            EXPECT_NE(html.find(anchor), std::string::npos) << page << " has no " << anchor;
        }
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"tessaly", "vemo-hough-ellipse", "vemo-hough-ellipse-paths",
                                             "vemo-hough-ellipse-paths2"}));
}

INSTANTIATE_TEST_SUITE_P(Languages, HelpMap, testing::Values("en", "fr"),
                         [](const testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

}  // namespace
