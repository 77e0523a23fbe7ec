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

TEST_P(HelpMap, MapsTheDialogsIdToAPageBesideIt) {
    const std::string folder = help_dir + "/" + GetParam();
    const help_map map = parse(folder + "/gimp-help.xml");
    EXPECT_EQ(map.root, "gimp-help");
    ASSERT_EQ(map.items.size(), 1u);
    EXPECT_EQ(map.items[0].id, "tessaly");
    ASSERT_FALSE(map.items[0].ref.empty());
    const std::string page = folder + "/" + map.items[0].ref;
    EXPECT_TRUE(g_file_test(page.c_str(), G_FILE_TEST_IS_REGULAR)) << page;
}

INSTANTIATE_TEST_SUITE_P(Languages, HelpMap, testing::Values("en", "fr"),
                         [](const testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

}  // namespace
