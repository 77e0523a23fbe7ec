#include "cli/batch_plan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cli/errors.h"

namespace cli {
namespace {

// A file as the checks compare it: where it goes once links are followed,
// and the file itself when it exists (hard links share nothing else).
struct place {
    std::string location;
    std::optional<file_id> id;
};

// The first of a list of places that is the same as a given one.
class place_index {
public:
    explicit place_index(const std::vector<place>& places) {
        for (std::size_t i = places.size(); i-- > 0;) {
            if (!places[i].location.empty()) by_location_[places[i].location] = i;
            if (places[i].id) by_file_[{places[i].id->device, places[i].id->inode}] = i;
        }
    }
    // no_image when there is none
    std::size_t first(const place& p) const {
        std::size_t found = no_image;
        if (!p.location.empty()) {
            const auto at = by_location_.find(p.location);
            if (at != by_location_.end()) found = at->second;
        }
        if (p.id) {
            const auto at = by_file_.find({p.id->device, p.id->inode});
            if (at != by_file_.end() && (found == no_image || at->second < found)) found = at->second;
        }
        return found;
    }

private:
    std::map<std::string, std::size_t> by_location_;
    std::map<std::pair<dev_t, ino_t>, std::size_t> by_file_;
};

// A name in a folder that does not exist yet has no real path; its plain
// absolute form stands for it (nothing can be there yet to collide with but
// the run's own names).
place place_of(const std::string& path) {
    std::string location = file_location(path);
    if (location.empty()) {
        std::error_code ec;
        location = std::filesystem::absolute(path, ec).lexically_normal().string();
    }
    return {location, file_identity(path)};
}

// The summaries of an earlier run are small; a larger file there is not one.
constexpr std::uintmax_t largest_summary = 64u << 20;

std::optional<nlohmann::json> read_summary(const std::string& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > largest_summary) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    nlohmann::json j = nlohmann::json::parse(text.str(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    return j;
}

}  // namespace

std::vector<planned_file> image_plan(const options& c, std::size_t image) {
    const std::string of = " of " + c.input;
    std::vector<planned_file> files;
    const std::pair<const std::string*, const char*> roles[] = {
        {&c.output, "the result"}, {&c.edges, "the edge map"}, {&c.json, "the summary"}, {&c.overlay, "the overlay"},
        {&c.svg, "the SVG"},       {&c.csv, "the CSV"},        {&c.log, "the log"}};
    for (const auto& [path, role] : roles)
        if (!path->empty()) files.push_back({*path, role + of, image});
    return files;
}

bool written_for(const std::string& json_path, const std::string& input) {
    const auto j = read_summary(json_path);
    if (!j) return false;
    // a name that is not UTF-8 is only whole in its bytes
    if (j->contains("input_bytes") && (*j)["input_bytes"].is_array()) {
        std::string bytes;
        for (const auto& b : (*j)["input_bytes"]) {
            if (!b.is_number_unsigned() || b.get<unsigned>() > 255) return false;
            bytes.push_back(static_cast<char>(b.get<unsigned>()));
        }
        if (bytes == input) return true;
    } else if (j->contains("input") && (*j)["input"].is_string() && (*j)["input"].get<std::string>() == input) {
        return true;
    }
    // the same file by another name (the run started from another folder)
    if (!j->contains("input") || !(*j)["input"].is_string()) return false;
    const auto then = file_identity((*j)["input"].get<std::string>()), now = file_identity(input);
    return then && now && *then == *now;
}

void check_batch_plan(const options& o, const std::vector<batch_image>& images) {
    // every file given or found is an input, refused ones too
    std::vector<place> inputs;
    for (const auto& image : images) inputs.push_back(place_of(image.path));

    std::vector<planned_file> files;
    for (std::size_t i = 0; i < images.size(); ++i)
        if (images[i].refusal.empty()) {
            const auto plan = image_plan(image_options(o, images[i]), i);
            files.insert(files.end(), plan.begin(), plan.end());
        }
    std::vector<place> places;
    for (const auto& f : files) places.push_back(place_of(f.path));
    if (!o.jsonl.empty()) {
        files.push_back({o.jsonl, "the --jsonl file", no_image});
        place p;
        struct stat st {};
        if (o.jsonl != standard_output) {
            p = place_of(o.jsonl);
        } else if (::fstat(STDOUT_FILENO, &st) == 0) {
            p.id = file_id{st.st_dev, st.st_ino};  // a redirection into a file
        }
        places.push_back(p);
    }

    std::map<std::size_t, bool> earlier_run;  // image -> its outputs are there from an earlier run on it
    auto from_earlier_run = [&](std::size_t image) {
        const auto [at, fresh] = earlier_run.emplace(image, false);
        if (fresh) at->second = written_for(image_options(o, images[image]).json, images[image].path);
        return at->second;
    };

    // Indexes by location and by file, so that a run of many thousand
    // images is checked in a moment.
    const place_index input_index(inputs), output_index(places);
    for (std::size_t k = 0; k < files.size(); ++k) {
        const planned_file& f = files[k];
        const std::string shown = f.path == standard_output ? "standard output" : f.path;
        const std::size_t i = input_index.first(places[k]);
        if (i != no_image)
            throw input_error(shown, f.role + " would replace the input " + images[i].path + "; name another output");
        const std::size_t e = output_index.first(places[k]);
        if (e < k)
            throw input_error(shown, files[e].role + " and " + f.role + " would be the same file; " +
                                         (f.image == no_image ? "name another --jsonl file" : "rename one of the images"));
        // The --jsonl file is named by the user, who may replace what is
        // there; the outputs in DIR are named by the tool, which replaces
        // only what it wrote itself for that same image.
        if (f.image != no_image && places[k].id && !from_earlier_run(f.image))
            throw input_error(shown, "is already there and was not written for " + images[f.image].path +
                                         " by an earlier run (" + image_options(o, images[f.image]).json +
                                         " does not name it); move it away or choose another --out-dir");
    }
}

}  // namespace cli
