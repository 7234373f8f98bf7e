// A fresh folder under TMPDIR (or /tmp) for one test or benchmark, removed
// with everything in it when it goes, and small helpers to fill it.
#pragma once

#include <string>

class TempFolder {
   public:
    // The folder's name starts with prefix; its path is made canonical.
    explicit TempFolder(const std::string& prefix = "dfill-test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    bool made() const { return !root_.empty(); }
    const std::string& root() const { return root_; }
    // root + "/" + relative; the root itself for "".
    std::string path(const std::string& relative) const;
    // Writes a file of the given bytes, making the folders above it.
    bool write(const std::string& relative, const std::string& bytes = "") const;
    void make_folder(const std::string& relative) const;
    std::string read(const std::string& relative) const;
    bool exists(const std::string& relative) const;

   private:
    std::string root_;
};

// Removes a folder and everything below it, write-protected entries too,
// without following symbolic links.
void remove_tree(const std::string& path);
