// The images of a run over many: which files a folder gives, in which
// order, and the refusal of names whose outputs would collide.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "scratch_dir.h"

namespace {

TEST(BatchImages, FoldersGiveTheirImagesByNameAndCollisionsAreRefused) {
    cli_test::scratch_dir dir;
    std::filesystem::create_directory(dir.file("f"));
    std::filesystem::create_directory(dir.file("f/sub.png"));  // a folder, whatever its name
    std::filesystem::create_directory(dir.file("none"));
    ASSERT_EQ(mkfifo(dir.file("f/fifo.pgm").c_str(), 0600), 0);  // would wait for a writer
    for (const char* name : {"f/b.PNG", "f/a.pgm", "f/c.tiff", "f/.d.pgm", "f/e.txt", "f/B.jpg", "g.pgm", "none/x"})
        dir.write(name, "");
    // The arguments mix a single file, a folder with images, a folder without any and a file the
    // first folder already gave. The second parameter, "out", turns up again in the refusal
    // checked at the end.
    const auto images = cli::batch_images({dir.file("g.pgm"), dir.file("f"), dir.file("none"), dir.file("f/a.pgm")},
                                          "out");
    struct expected {
        std::string path, stem;
        bool refused;
    };
    // Arguments keep their order and a folder is expanded in its place, sorted by bytes: 'B'
    // (0x42) comes before 'a' (0x61). The hidden file, the .txt, the pipe and the subfolder do not
    // appear. B.jpg and b.PNG both stay, as their stems differ in case. Refused entries remain in
    // the list.
    const std::vector<expected> want = {
        {dir.file("g.pgm"), "g", false},   {dir.file("f/B.jpg"), "B", false}, {dir.file("f/a.pgm"), "a", false},
        {dir.file("f/b.PNG"), "b", false}, {dir.file("f/c.tiff"), "c", false}, {dir.file("none"), "", true},
        {dir.file("f/a.pgm"), "a", true},
    };
    // Stops the test on a different count, since the loop indexes both lists by want's size.
    ASSERT_EQ(images.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(images[i].path, want[i].path) << i;
        EXPECT_EQ(images[i].stem, want[i].stem) << i;
        EXPECT_EQ(!images[i].refusal.empty(), want[i].refused) << i << ": " << images[i].refusal;
    }
    EXPECT_EQ(images.back().refusal,
              "its outputs would replace those of " + dir.file("f/a.pgm") + " (out/a.pgm ...); rename one");
}

TEST(OutputStem, FileNameWithoutItsExtension) {
    // Only the last extension goes, a dot in a folder's name does not count, and a name that is
    // nothing but a leading dot and letters is kept whole.
    const std::pair<const char*, const char*> cases[] = {
        {"a/b/coins.png", "coins"}, {"coins", "coins"}, {"x.tar.pgm", "x.tar"}, {"dir.d/file", "file"}, {".pgm", ".pgm"}};
    for (const auto& [path, stem] : cases) EXPECT_EQ(cli::output_stem(path), stem) << path;
}

}  // namespace
