#pragma once

// A scratch site folder that the test works in: the preview's units name
// their files relative to the current folder, as the programs do.

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace serve_test {

namespace fs = std::filesystem;

class ScratchSite {
  public:
    ScratchSite() : previous_(fs::current_path()) {
        std::string pattern = (fs::temp_directory_path() / "sitro-serve-test-XXXXXX").string();
        root = mkdtemp(pattern.data());
        fs::current_path(root);
    }
    ~ScratchSite() {
        fs::current_path(previous_);
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    ScratchSite(const ScratchSite&) = delete;
    ScratchSite& operator=(const ScratchSite&) = delete;

    // Writes in place, as an editor that overwrites the file does.
    void write(const std::string& relative, const std::string& content) const {
        fs::create_directories(fs::path(relative).parent_path().empty() ? "." : fs::path(relative).parent_path());
        std::ofstream(relative, std::ios::binary | std::ios::trunc) << content;
    }

    // Writes a temporary file beside path and renames it over path, as most
    // editors save.
    void saveByRename(const std::string& relative, const std::string& content) const {
        const std::string temporary = relative + ".swp";
        write(temporary, content);
        fs::rename(temporary, relative);
    }

    fs::path root;

  private:
    fs::path previous_;
};

}  // namespace serve_test
